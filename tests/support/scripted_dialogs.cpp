/*
 * Defines the native chooser and message box calls over one process-wide script. Each call records
 * what was shown, runs whileShown, then takes the next queued path or answer. boxes and choosers
 * pick one kind out of that record, in order.
 */
#include "tests/support/scripted_dialogs.h"

#include "editor/dialogs.h"

namespace testenv {

DialogScript& dialogScript() {
  static DialogScript script;
  return script;
}

std::vector<ShownDialog> DialogScript::boxes() const {
  std::vector<ShownDialog> result;
  for (const ShownDialog& dialog : shown) {
    if (dialog.kind == ShownDialog::Kind::Box) result.push_back(dialog);
  }
  return result;
}

std::vector<ShownDialog> DialogScript::choosers() const {
  std::vector<ShownDialog> result;
  for (const ShownDialog& dialog : shown) {
    if (dialog.kind == ShownDialog::Kind::Chooser) result.push_back(dialog);
  }
  return result;
}

}  // namespace testenv

void showFileDialog(PathCallback callback, const char* title, const char* patterns, int mode) {
  testenv::DialogScript& script = testenv::dialogScript();
  testenv::ShownDialog shown{
      testenv::ShownDialog::Kind::Chooser, title, patterns, mode, "", "", false};
  script.shown.push_back(shown);
  // whileShown runs before the path is taken, so it can still queue one for this chooser.
  if (script.whileShown) script.whileShown(shown);
  std::optional<std::string> path;
  if (!script.paths.empty()) {
    path = script.paths.front();
    script.paths.pop_front();
  }
  // A cancelled chooser, or one with nothing queued, never calls the callback.
  if (path) callback(*path);
}

int showMessageBox(const char* heading, const char* text, int flags) {
  testenv::DialogScript& script = testenv::dialogScript();
  script.shown.push_back(
      {testenv::ShownDialog::Kind::Box, "", "", flags, heading, text ? text : "", text == nullptr});
  if (script.whileShown) script.whileShown(script.shown.back());
  // With no answer queued the box returns 1, OK.
  if (script.answers.empty()) return 1;
  const int answer = script.answers.front();
  script.answers.pop_front();
  return answer;
}
