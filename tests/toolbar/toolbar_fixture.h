#pragma once
// Event builders and a recording toolbar shared by the toolbar tests.

#include <allegro5/allegro.h>

#include <string>
#include <vector>

#include "editor/toolbar.h"
#include "framework/event_loop.h"

namespace toolbar_test {

inline vell::Event keyEvent(ALLEGRO_EVENT_TYPE type, int keycode, unsigned modifiers) {
  vell::Event event;
  event.event.type = type;
  event.event.keyboard.keycode = keycode;
  event.event.keyboard.modifiers = modifiers;
  return event;
}

inline vell::Event keyChar(int keycode, unsigned modifiers) {
  return keyEvent(ALLEGRO_EVENT_KEY_CHAR, keycode, modifiers);
}

inline vell::Event mouseEvent(ALLEGRO_EVENT_TYPE type, int x, int y, unsigned button = 1) {
  vell::Event event;
  event.event.type = type;
  event.event.mouse.x = x;
  event.event.mouse.y = y;
  event.event.mouse.button = button;
  return event;
}

inline vell::Event mouseDown(int x, int y, unsigned button = 1) {
  return mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, x, y, button);
}
inline vell::Event mouseUp(int x, int y, unsigned button = 1) {
  return mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_UP, x, y, button);
}
inline vell::Event mouseMove(int x, int y) { return mouseEvent(ALLEGRO_EVENT_MOUSE_AXES, x, y); }

// Every action appends its name, so a test sees which actions ran and how often.
struct ActionLog {
  std::vector<std::string> ran;

  std::function<void()> action(const std::string& name) {
    return [this, name] { ran.push_back(name); };
  }
};

}  // namespace toolbar_test
