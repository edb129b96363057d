#include <allegro5/allegro.h>

#include <iostream>

#include "editor/editor.h"
#include "framework/game_screen.h"

namespace {

char* gStartupFile = nullptr;

class BareScreen : public vell::GameScreen {
 public:
  BareScreen() : vell::GameScreen(display, 60) {}
  void draw() override {
    al_clear_to_color(al_map_rgba(255, 255, 255, 255));
    al_flip_display();
  }
};

}  // namespace

void loadOnStartup(char* path) {
  gStartupFile = path;
  std::cout << "loadOnStartup " << path << std::endl;
}

void runEditor() {
  BareScreen screen;
  screen.run();
}
