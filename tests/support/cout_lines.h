#pragma once
// Stands in for the buffer of std::cout while it lives: keeps what is written
// and hands each line to a callback the moment it is complete, so that a test
// can look at the program while it is in the middle of what it logs.

#include <functional>
#include <streambuf>
#include <string>

namespace testenv {

class CoutLines : public std::streambuf {
 public:
  explicit CoutLines(std::function<void(const std::string&)> onLine);
  ~CoutLines() override;
  CoutLines(const CoutLines&) = delete;
  CoutLines& operator=(const CoutLines&) = delete;

  // Everything written so far.
  const std::string& text() const { return text_; }

 protected:
  int_type overflow(int_type c) override;

 private:
  std::function<void(const std::string&)> onLine_;
  std::streambuf* previous_;
  std::string text_;
  std::string line_;
};

}  // namespace testenv
