#pragma once
// Library events built by hand, as the event queue would deliver them.

#include <allegro5/allegro.h>

#include "framework/event_loop.h"

namespace testenv {

inline vell::Event keyEvent(ALLEGRO_EVENT_TYPE type, int keycode, unsigned modifiers) {
  ALLEGRO_EVENT raw{};
  raw.type = type;
  raw.keyboard.keycode = keycode;
  raw.keyboard.modifiers = modifiers;
  return vell::Event(raw);
}

inline vell::Event keyChar(int keycode, unsigned modifiers) {
  return keyEvent(ALLEGRO_EVENT_KEY_CHAR, keycode, modifiers);
}

inline vell::Event mouseEvent(ALLEGRO_EVENT_TYPE type, int x, int y, unsigned button = 1,
                              int dx = 0, int dy = 0) {
  ALLEGRO_EVENT raw{};
  raw.type = type;
  raw.mouse.x = x;
  raw.mouse.y = y;
  raw.mouse.dx = dx;
  raw.mouse.dy = dy;
  raw.mouse.button = button;
  return vell::Event(raw);
}

inline vell::Event mouseDown(int x, int y, unsigned button = 1) {
  return mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, x, y, button);
}
inline vell::Event mouseUp(int x, int y, unsigned button = 1) {
  return mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_UP, x, y, button);
}
inline vell::Event mouseMove(int x, int y) { return mouseEvent(ALLEGRO_EVENT_MOUSE_AXES, x, y); }

// A left press and release at one point, given to anything with onEvent.
template <typename Receiver>
void click(Receiver& receiver, int x, int y) {
  receiver.onEvent(mouseDown(x, y));
  receiver.onEvent(mouseUp(x, y));
}

}  // namespace testenv
