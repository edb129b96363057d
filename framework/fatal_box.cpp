#include <allegro5/allegro.h>
#include <allegro5/allegro_native_dialog.h>

#include "framework/trap.h"

namespace vell {

void showFatalBox(const char* heading, const char* text) {
  // Allegro 5.2 aborts on a null text.
  al_show_native_message_box(nullptr, al_get_app_name(), heading, text ? text : "", nullptr,
                             ALLEGRO_MESSAGEBOX_ERROR);
}

}  // namespace vell
