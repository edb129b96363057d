#pragma once
// Small tests on the text of a path, shared by the file and image commands.

#include <string>

namespace editor {

inline bool hasNoDot(const std::string& path) { return path.find('.') == std::string::npos; }

inline bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace editor
