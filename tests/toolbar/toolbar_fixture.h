#pragma once
// A recording toolbar shared by the toolbar tests, with the event builders.

#include <allegro5/allegro.h>

#include <string>
#include <vector>

#include "editor/toolbar.h"
#include "framework/event_loop.h"
#include "tests/support/events.h"

namespace toolbar_test {

using testenv::keyChar;
using testenv::keyEvent;
using testenv::mouseDown;
using testenv::mouseEvent;
using testenv::mouseMove;
using testenv::mouseUp;

// Every action appends its name, so a test sees which actions ran and how often.
struct ActionLog {
  std::vector<std::string> ran;

  std::function<void()> action(const std::string& name) {
    return [this, name] { ran.push_back(name); };
  }
};

}  // namespace toolbar_test
