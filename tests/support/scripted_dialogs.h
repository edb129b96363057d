#pragma once
// Scripted stand-in for the native choosers and message boxes: tests queue the
// answers and chosen paths, and read back every chooser and box that was shown.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testenv {

struct ShownDialog {
  enum class Kind { Chooser, Box };
  Kind kind;
  std::string title;     // chooser title; "" for a box
  std::string patterns;  // chooser patterns; "" for a box
  int mode = 0;          // chooser mode, or box flags
  std::string heading;   // box heading; "" for a chooser
  std::string text;      // box text; "" when absent
  bool textAbsent = false;
};

struct DialogScript {
  // Paths the next choosers report, in order; std::nullopt cancels one.
  // A chooser with nothing queued is cancelled.
  std::deque<std::optional<std::string>> paths;
  // Library answers of the next boxes (0 closed, 1 OK, 2 Cancel); a box with
  // nothing queued answers 1, as a plain OK box does.
  std::deque<int> answers;
  std::vector<ShownDialog> shown;
  // Runs as each chooser or box is shown, while it would be on screen.
  std::function<void(const ShownDialog&)> whileShown;

  void reset() { *this = DialogScript(); }
  // The boxes shown, in order (choosers left out).
  std::vector<ShownDialog> boxes() const;
  std::vector<ShownDialog> choosers() const;
};

DialogScript& dialogScript();

}  // namespace testenv
