// The library objects the whole program shares, and their one release.
#include "framework/resources.h"

Display display;
vell::Font gFont;
vell::Font gIconFont;

void releaseGlobals() {
  display = Display();
  gFont = vell::Font();
  gIconFont = vell::Font();
}
