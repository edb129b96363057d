/*
 * Extends the loop with window, keyboard and mouse sources; each tick snapshots the input state,
 * and a close request ends the run.
 */
#include "framework/game_screen.h"

namespace vell {

GameScreen::GameScreen(Display display, int fps) : EventLoop(fps) {
  if (display.holdsWindow()) registerSource(al_get_display_event_source(display.get()));
  registerSource(al_get_keyboard_event_source());
  registerSource(al_get_mouse_event_source());
}

void GameScreen::update() {
  al_get_keyboard_state(&keyboard);
  al_get_mouse_state(&mouse);
}

void GameScreen::onEvent(Event event) {
  if (event.type() == ALLEGRO_EVENT_DISPLAY_CLOSE) running = false;
}

}  // namespace vell
