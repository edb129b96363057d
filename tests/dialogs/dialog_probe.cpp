// Shows the editor's real native dialogs over a small window so that a script
// can answer them under X and read what the program received.
//
//   dialog_probe open <count>      open choosers one after another
//   dialog_probe save              one save chooser
//   dialog_probe ask <true|false>  one question with that ifClosed
//   dialog_probe info|error        one box without a text
//
// Prints one line per outcome: "PATH <path>", "CANCELLED", "ANSWER <bool>",
// "SHOWN".

#include <allegro5/allegro.h>
#include <allegro5/allegro_native_dialog.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/library_startup.h"
#include "editor/dialogs.h"
#include "framework/resources.h"
#include "tests/support/allegro_test_env.h"

namespace {

const char* const OPEN_TITLE = "Probe Open ZEL";
const char* const SAVE_TITLE = "Probe Save ZEL";
const char* const PATTERNS = "*.zel;*.*";

void report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void reportChooser(void (*chooser)(const char*, const char*, PathCallback), const char* title) {
  int calls = 0;
  chooser(title, PATTERNS, [&calls](std::string path) {
    ++calls;
    report("PATH " + path);
  });
  if (calls == 0) report("CANCELLED");
}

bool startProbe() {
  try {
    testenv::startAllegro();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return false;
  }
  if (const char* failed = startLibrary(LibraryParts{false, true})) {
    std::fprintf(stderr, "%s failed\n", failed);
    return false;
  }
  al_set_new_display_flags(ALLEGRO_WINDOWED);
  display = Display(320, 200);
  if (!display.holdsWindow()) return false;
  // A title apart from "Pelmora", which window managers match as a substring.
  al_set_window_title(display.get(), "Dialog probe");
  return true;
}

int runMode(const std::string& mode, const std::string& argument) {
  if (mode == "open") {
    const int count = argument.empty() ? 1 : std::atoi(argument.c_str());
    for (int i = 0; i < count; ++i) reportChooser(openFileDialog, OPEN_TITLE);
  } else if (mode == "save") {
    reportChooser(saveFileDialog, SAVE_TITLE);
  } else if (mode == "ask") {
    const bool answer = askOkCancel("Probe question?", argument == "true");
    report(std::string("ANSWER ") + (answer ? "true" : "false"));
  } else if (mode == "info") {
    messageInfo("Probe information", nullptr);
    report("SHOWN");
  } else if (mode == "error") {
    messageError("Probe error", nullptr);
    report("SHOWN");
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s open <count> | save | ask <true|false> | info | error\n",
                 argv[0]);
    return 2;
  }
  if (!startProbe()) {
    std::fprintf(stderr, "cannot start Allegro, its dialog addon or a window\n");
    return 3;
  }
  const int status = runMode(argv[1], argc > 2 ? argv[2] : "");
  // The window goes before the library shuts down, which it does at exit.
  display = Display();
  al_shutdown_native_dialog_addon();
  return status;
}
