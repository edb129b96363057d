#pragma once
// A screen that also listens to the window, the keyboard and the mouse.

#include "framework/event_loop.h"
#include "framework/resources.h"

namespace vell {

class GameScreen : public EventLoop {
 public:
  GameScreen(Display display, int fps);

  // Snapshots the keyboard and the mouse.
  void update() override;
  // The window's close request stops the loop.
  void onEvent(Event event) override;

  ALLEGRO_KEYBOARD_STATE keyboard;
  ALLEGRO_MOUSE_STATE mouse;

 protected:
  ~GameScreen() = default;
};

}  // namespace vell
