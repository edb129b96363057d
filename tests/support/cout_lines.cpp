/*
 * Takes over std::cout's buffer from construction to destruction, keeping all text and passing
 * each finished line, without its '\n', to the callback.
 */
#include "tests/support/cout_lines.h"

#include <iostream>
#include <utility>

namespace testenv {

CoutLines::CoutLines(std::function<void(const std::string&)> onLine)
    : onLine_(std::move(onLine)), previous_(std::cout.rdbuf(this)) {}

CoutLines::~CoutLines() { std::cout.rdbuf(previous_); }

// No buffer of its own: every character arrives here.
CoutLines::int_type CoutLines::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char character = traits_type::to_char_type(c);
  text_ += character;
  if (character != '\n') {
    line_ += character;
    return c;
  }
  // line_ is emptied before the callback, so text the callback writes starts a fresh line.
  const std::string line = std::move(line_);
  line_.clear();
  if (onLine_) onLine_(line);
  return c;
}

}  // namespace testenv
