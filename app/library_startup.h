#pragma once
// The library started as the editor needs it: the system, how bitmaps are
// kept, the addons, the two global fonts and the window. The program, the
// benchmark and the tests all start this way. Each step returns null when it
// worked, else its text as a failed start-up reports it ("al_init()",
// "al_install_mouse()", ...); a step that fails stops the ones after it.

#include <string>

// The parts of the library that not every user of the start-up wants.
struct LibraryParts {
  bool input = true;          // the keyboard and the mouse; the mouse needs an X server
  bool nativeDialogs = true;  // file choosers and message boxes
};

// The system and the addons in the editor's order; parts already started
// are left as they are, so that a second call can add parts.
const char* startLibrary(LibraryParts parts = {});

// gFont from vera.ttf and gIconFont from fontawesome.ttf in `folder`, both at
// size 14; an empty folder is the working directory.
const char* loadGlobalFonts(const std::string& folder = "");

// The global display: a 1024 x 768 window titled "Pelmora 2".
const char* openEditorWindow();
