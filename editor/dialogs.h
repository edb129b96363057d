#pragma once
// Native file choosers and message boxes, all parented to the editor's window
// and titled "Pelmora". The editor reaches the user only through these
// functions. showFileDialog and showMessageBox are the native layer; tests
// link a scripted stand-in for those two in place of the native one.

#include <functional>
#include <string>

using PathCallback = std::function<void(std::string)>;

// Calls callback only when the user chose exactly one path.
void showFileDialog(PathCallback callback, const char* title, const char* patterns, int mode);
void openFileDialog(const char* title, const char* patterns, PathCallback callback);
void saveFileDialog(const char* title, const char* patterns, PathCallback callback);

// True for OK; ifClosed when the box was closed without a button.
[[nodiscard]] bool askOkCancel(const char* heading, bool ifClosed);
// text may be null when the box has a heading only.
void messageInfo(const char* heading, const char* text);
void messageError(const char* heading, const char* text);

// The one native message box of the editor's form; returns the library's
// answer (0 closed without a button, 1 OK, 2 Cancel).
int showMessageBox(const char* heading, const char* text, int flags);
