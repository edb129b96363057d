// Open, save and save as, and the file named on the command line.

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>
#include <sys/stat.h>

#include <iostream>
#include <string>
#include <utility>

#include "editor/dialogs.h"
#include "editor/editor.h"
#include "editor/layout.h"
#include "editor/path_text.h"
#include "framework/resources.h"

namespace {

// The file named on the command line; main's own argument, never copied.
char* gStartupFile = nullptr;

// The window lightened halfway to white with the notice on it, shown before a
// save blocks the loop.
void showSavingNotice() {
  al_draw_filled_rectangle(0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT,
                           vell::Color(255, 255, 255, 128).toAllegro());
  al_draw_text(gFont.get(), vell::Color(0, 0, 0, 255).toAllegro(), DISPLAY_WIDTH / 2,
               editor::NOTICE_ROW, ALLEGRO_ALIGN_CENTRE, "Saving, please wait...");
  // Without a window (as in the unit tests) the notice stays on the target
  // bitmap; there is nothing to present it on.
  if (al_get_current_display() != nullptr) al_flip_display();
}

}  // namespace

namespace editor {

std::string Editor::fileNameOf(std::string path) const {
  const size_t separator = path.find_last_of("/\\:");
  if (separator == std::string::npos) return path;
  return path.substr(separator + 1);
}

void Editor::load(std::string path) {
  SpriteSheet sheet;
  std::cout << "Editor::load " << path << std::endl;
  if (!sheet.load(path)) {
    std::cout << "Failure: " << sheet.error << std::endl;
    messageError("Failed to load:", sheet.error.c_str());
    return;
  }
  std::cout << "Success" << std::endl;
  std::string name = fileNameOf(path);
  document = Document(std::move(sheet.frames), std::move(path), std::move(name));
}

void Editor::save() {
  if (document.path().empty()) {
    saveFileDialog(SAVE_ZEL_TITLE, ZEL_PATTERNS,
                   [this](std::string path) { saveCallback(std::move(path)); });
    return;
  }
  std::cout << "Editor::save " << document.path() << std::endl;
  showSavingNotice();
  if (!document.save()) {
    std::cout << "Failure: " << document.error() << std::endl;
    messageError("Failed to save:", document.error().c_str());
    return;
  }
  std::cout << "Success" << std::endl;
}

bool Editor::mayReplaceAddedName(const std::string& path) const {
  struct stat existing;
  if (lstat(path.c_str(), &existing) != 0) return true;
  const std::string question = fileNameOf(path) + " already exists, do you want to replace it?";
  return askOkCancel(question.c_str(), false);
}

void Editor::saveAs(std::string path) {
  if (hasNoDot(path)) {
    path += ".zel";
    if (!mayReplaceAddedName(path)) return;
  }
  std::string name = fileNameOf(path);
  document.bindTo(std::move(path), std::move(name));
  save();
}

void Editor::openAction() {
  if (document.modified() &&
      !askOkCancel("You have unsaved changes, do you want to open anyways?", false)) {
    return;
  }
  openFileDialog(OPEN_ZEL_TITLE, ZEL_PATTERNS,
                 [this](std::string path) { openCallback(std::move(path)); });
}

void Editor::saveAction() { save(); }

void Editor::openCallback(std::string path) { load(std::move(path)); }
void Editor::saveCallback(std::string path) { saveAs(std::move(path)); }
void Editor::saveAsCallback(std::string path) { saveAs(std::move(path)); }

}  // namespace editor

void loadOnStartup(char* path) {
  gStartupFile = path;
  std::cout << "loadOnStartup " << path << std::endl;
}

void runEditor() {
  editor::Editor editor;
  if (gStartupFile != nullptr) editor.load(gStartupFile);
  editor.run();
}
