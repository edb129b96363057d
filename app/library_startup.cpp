/*
 * Starts the library's parts in the order the editor needs, loads the two global fonts and opens
 * the global window. Each function stops at its first failing step and returns that step's text,
 * or null once every step has worked. Parts that an earlier call already started are skipped by
 * their is-installed and is-initialized checks.
 */
#include "app/library_startup.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_native_dialog.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <cstdlib>

#include "app/runtime_tuning.h"
#include "framework/resources.h"

namespace {

constexpr int kFontSize = 14;

}  // namespace

const char* startLibrary(LibraryParts parts) {
  // The system is installed with atexit, so the library shuts itself down when the process exits;
  // a failure here is reported under the name al_init().
  if (!al_is_system_installed() && !al_install_system(ALLEGRO_VERSION_INT, atexit)) {
    return "al_init()";
  }
  // Set once the system is up and before the first bitmap, so every bitmap made after this carries
  // the flag.
  keepBitmapsOnlyInTheDriver();
  if (parts.input) {
    if (!al_is_keyboard_installed() && !al_install_keyboard()) return "al_install_keyboard()";
    if (!al_is_mouse_installed() && !al_install_mouse()) return "al_install_mouse()";
  }
  if (!al_is_image_addon_initialized() && !al_init_image_addon()) return "al_init_image_addon()";
  if (!al_is_font_addon_initialized()) al_init_font_addon();
  if (!al_is_ttf_addon_initialized() && !al_init_ttf_addon()) return "al_init_ttf_addon()";
  if (!al_is_primitives_addon_initialized() && !al_init_primitives_addon()) {
    return "al_init_primitives_addon()";
  }
  if (parts.nativeDialogs && !al_is_native_dialog_addon_initialized() &&
      !al_init_native_dialog_addon()) {
    return "al_init_native_dialog_addon()";
  }
  return nullptr;
}

const char* loadGlobalFonts(const std::string& folder) {
  // An empty folder adds no slash, so the names resolve against the working directory; "fonts"
  // gives "fonts/vera.ttf".
  const std::string prefix = folder.empty() ? "" : folder + "/";
  if (!gFont.load((prefix + "vera.ttf").c_str(), kFontSize)) return "gFont.load(\"vera.ttf\", 14)";
  if (!gIconFont.load((prefix + "fontawesome.ttf").c_str(), kFontSize)) {
    return "gIconFont.load(\"fontawesome.ttf\", 14)";
  }
  return nullptr;
}

const char* openEditorWindow() {
  al_set_new_display_flags(ALLEGRO_WINDOWED);
  display = Display(DISPLAY_WIDTH, DISPLAY_HEIGHT);
  if (!display.holdsWindow()) return "display = Display(DISPLAY_WIDTH, DISPLAY_HEIGHT)";
  al_set_window_title(display.get(), "Pelmora 2");
  return nullptr;
}
