#include "app/startup.h"

#include <cstdlib>

#include "framework/resources.h"
#include "framework/trap.h"

void releaseGlobals() {
  display = Display();
  gFont = vell::Font();
  gIconFont = vell::Font();
}

namespace vell {

void StartupError(const char* what) {
  showFatalBox("Error in startup:", what);
  releaseGlobals();
  std::exit(1);
}

}  // namespace vell
