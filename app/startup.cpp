#include "app/startup.h"

#include <cstdlib>
#include <iostream>

#include "framework/resources.h"
#include "framework/trap.h"

namespace vell {

namespace {
const char* const kStartupHeading = "Error in startup:";
}  // namespace

void StartupError(const char* what) {
  // Also on the error stream: without a desktop the box cannot appear, and
  // this line is all a user learns of why the editor did not start.
  std::cerr << kStartupHeading << " " << (what ? what : "") << std::endl;
  showFatalBox(kStartupHeading, what);
  releaseGlobals();
  std::exit(1);
}

}  // namespace vell
