/*
 * Builds the editor's dialogs on the two native calls: the open and save choosers differ only in
 * the chooser mode they pass, and the two message helpers differ only in their flags.
 */
#include "editor/dialogs.h"

#include <allegro5/allegro_native_dialog.h>

#include <utility>

namespace {

// The library's answers of a message box.
constexpr int ANSWER_CLOSED = 0;
constexpr int ANSWER_OK = 1;

}  // namespace

void openFileDialog(const char* title, const char* patterns, PathCallback callback) {
  showFileDialog(std::move(callback), title, patterns, ALLEGRO_FILECHOOSER_FILE_MUST_EXIST);
}

void saveFileDialog(const char* title, const char* patterns, PathCallback callback) {
  showFileDialog(std::move(callback), title, patterns, ALLEGRO_FILECHOOSER_SAVE);
}

bool askOkCancel(const char* heading, bool ifClosed) {
  const int answer =
      showMessageBox(heading, nullptr, ALLEGRO_MESSAGEBOX_QUESTION | ALLEGRO_MESSAGEBOX_OK_CANCEL);
  // Closing the box without a button gives 0, which the caller maps through ifClosed; any answer
  // other than OK counts as refusal.
  if (answer == ANSWER_CLOSED) return ifClosed;
  return answer == ANSWER_OK;
}

void messageInfo(const char* heading, const char* text) { showMessageBox(heading, text, 0); }

void messageError(const char* heading, const char* text) {
  showMessageBox(heading, text, ALLEGRO_MESSAGEBOX_ERROR);
}
