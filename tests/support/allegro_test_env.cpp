#include "tests/support/allegro_test_env.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/library_startup.h"
#include "framework/resources.h"

namespace testenv {
namespace {

void require(const char* failedStep, const char* why = "") {
  if (failedStep != nullptr) throw std::runtime_error(std::string(failedStep) + " failed" + why);
}

}  // namespace

void startAllegro() {
  static bool started = false;
  if (started) return;
  // The GL driver keeps a shader cache in the user's cache folder; the tests
  // keep theirs in the build folder, and leave the user's home alone.
  if (setenv("XDG_CACHE_HOME", PELMORA_BUILD_DIR "/test-cache", 1) != 0) {
    throw std::runtime_error("setenv XDG_CACHE_HOME");
  }
  require(startLibrary(LibraryParts{false, false}));
  require(loadGlobalFonts(PELMORA_BUILD_DIR));
  // Release the fonts while the library still runs.
  std::atexit(releaseGlobals);
  started = true;
}

void startAllegroWithInput() {
  startAllegro();
  require(startLibrary(LibraryParts{true, false}), ": these tests need an X server (DISPLAY)");
}

}  // namespace testenv
