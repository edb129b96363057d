#pragma once
// Readable names for the cases of parameterised suites (the fourth argument of
// INSTANTIATE_TEST_SUITE_P), so that a failing case says which one it is.

#include <cctype>
#include <string>

namespace testenv {

// For cases that carry their own `name`.
inline constexpr auto caseNamed = [](const auto& info) { return std::string(info.param.name); };

// Text made fit for a case name, which takes letters, digits and '_' only: a
// '-' becomes "Minus", anything else '_'; the empty text becomes "Empty".
inline std::string caseName(const std::string& text) {
  if (text.empty()) return "Empty";
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (c == '-') {
      name += "Minus";
    } else {
      name += '_';
    }
  }
  return name;
}

inline std::string caseName(long number) { return caseName(std::to_string(number)); }

}  // namespace testenv
