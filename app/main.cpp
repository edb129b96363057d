#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_native_dialog.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <cstdlib>
#include <functional>

#include "app/runtime_tuning.h"
#include "app/startup.h"
#include "editor/editor.h"
#include "framework/resources.h"
#include "framework/trap.h"

namespace {

void startLibrary() {
  if (!al_install_system(ALLEGRO_VERSION_INT, atexit)) vell::StartupError("al_init()");
  keepBitmapsOnlyInTheDriver();
  if (!al_install_keyboard()) vell::StartupError("al_install_keyboard()");
  if (!al_install_mouse()) vell::StartupError("al_install_mouse()");
  if (!al_init_image_addon()) vell::StartupError("al_init_image_addon()");
  al_init_font_addon();
  if (!al_init_ttf_addon()) vell::StartupError("al_init_ttf_addon()");
  if (!al_init_primitives_addon()) vell::StartupError("al_init_primitives_addon()");
  if (!al_init_native_dialog_addon()) vell::StartupError("al_init_native_dialog_addon()");
}

void loadFonts() {
  if (!gFont.load("vera.ttf", 14)) vell::StartupError("gFont.load(\"vera.ttf\", 14)");
  if (!gIconFont.load("fontawesome.ttf", 14)) {
    vell::StartupError("gIconFont.load(\"fontawesome.ttf\", 14)");
  }
}

void openWindow() {
  al_set_new_display_flags(ALLEGRO_WINDOWED);
  display = Display(DISPLAY_WIDTH, DISPLAY_HEIGHT);
  if (!display.holdsWindow()) {
    vell::StartupError("display = Display(DISPLAY_WIDTH, DISPLAY_HEIGHT)");
  }
  al_set_window_title(display.get(), "Pelmora 2");
}

}  // namespace

int main(int argc, char** argv) {
  tuneProcessForRedraws();
  startLibrary();
  loadFonts();
  openWindow();
  if (argc > 1) loadOnStartup(argv[1]);

  int status;
  {
    std::function<void()> run = runEditor;
    status = vell::ExceptionTrapVoid(run);
  }
  releaseGlobals();
  return status;
}
