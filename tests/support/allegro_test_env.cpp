#include "tests/support/allegro_test_env.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "framework/resources.h"

namespace testenv {

void startAllegro() {
  static bool started = false;
  if (started) return;
  // The GL driver keeps a shader cache in the user's cache folder; the tests
  // keep theirs in the build folder, and leave the user's home alone.
  if (setenv("XDG_CACHE_HOME", PELMORA_BUILD_DIR "/test-cache", 1) != 0) {
    throw std::runtime_error("setenv XDG_CACHE_HOME");
  }
  if (!al_install_system(ALLEGRO_VERSION_INT, atexit))
    throw std::runtime_error("al_install_system");
  if (!al_init_image_addon()) throw std::runtime_error("al_init_image_addon");
  al_init_font_addon();
  if (!al_init_ttf_addon()) throw std::runtime_error("al_init_ttf_addon");
  if (!al_init_primitives_addon()) throw std::runtime_error("al_init_primitives_addon");
  const std::string dir = PELMORA_BUILD_DIR;
  if (!gFont.load((dir + "/vera.ttf").c_str(), 14)) throw std::runtime_error("vera.ttf");
  if (!gIconFont.load((dir + "/fontawesome.ttf").c_str(), 14))
    throw std::runtime_error("fontawesome.ttf");
  // Release the fonts while the library still runs.
  std::atexit(releaseGlobals);
  started = true;
}

void startAllegroWithInput() {
  startAllegro();
  if (!al_is_keyboard_installed() && !al_install_keyboard()) throw std::runtime_error("keyboard");
  if (!al_is_mouse_installed() && !al_install_mouse()) {
    throw std::runtime_error("al_install_mouse failed: these tests need an X server (DISPLAY)");
  }
}

}  // namespace testenv
