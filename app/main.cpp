#include <functional>

#include "app/library_startup.h"
#include "app/runtime_tuning.h"
#include "app/startup.h"
#include "editor/editor.h"
#include "framework/resources.h"
#include "framework/trap.h"

namespace {

// A step that fails ends the process here, with its text in a box.
void require(const char* failedStep) {
  if (failedStep != nullptr) vell::StartupError(failedStep);
}

}  // namespace

int main(int argc, char** argv) {
  tuneProcessForRedraws();
  require(startLibrary());
  require(loadGlobalFonts());
  require(openEditorWindow());
  if (argc > 1) loadOnStartup(argv[1]);

  int status;
  {
    std::function<void()> run = runEditor;
    status = vell::ExceptionTrapVoid(run);
  }
  releaseGlobals();
  return status;
}
