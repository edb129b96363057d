// The native layer of the editor's dialogs, over Allegro's native dialog addon.
#include <allegro5/allegro_native_dialog.h>

#include <memory>
#include <string>
#include <utility>

#include "editor/dialogs.h"
#include "framework/resources.h"

namespace {

const char* const BOX_TITLE = "Pelmora";

using Chooser = std::shared_ptr<ALLEGRO_FILECHOOSER>;

Chooser makeChooser(const char* title, const char* patterns, int mode) {
  // No initial path: the editor remembers no folder between two choosers.
  return Chooser(al_create_native_file_dialog(nullptr, title, patterns, mode),
                 al_destroy_native_file_dialog);
}

bool choseExactlyOnePath(const Chooser& chooser) {
  return al_show_native_file_dialog(display.get(), chooser.get()) &&
         al_get_native_file_dialog_count(chooser.get()) == 1;
}

}  // namespace

void showFileDialog(PathCallback callback, const char* title, const char* patterns, int mode) {
  // The chooser stays held until the callback has returned or thrown.
  const Chooser chooser = makeChooser(title, patterns, mode);
  if (!chooser || !choseExactlyOnePath(chooser)) return;
  std::string path = al_get_native_file_dialog_path(chooser.get(), 0);
  callback(std::move(path));
}

int showMessageBox(const char* heading, const char* text, int flags) {
  // Allegro 5.2 aborts on a null text, so an absent text goes as "".
  return al_show_native_message_box(display.get(), BOX_TITLE, heading, text ? text : "", nullptr,
                                    flags);
}
