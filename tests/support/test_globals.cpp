// The program defines these beside main; tests that link no main get them here.
#include "framework/resources.h"

Display display;
vell::Font gFont;
vell::Font gIconFont;
