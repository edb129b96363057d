// Opens one Zel file the way the editor does and reports the outcome: built
// without sanitizers, so that a test can run it under an address-space limit
// and read how much memory it took. The reader's own lines go to standard
// output as always; the outcome is the last line on standard error:
// "loaded N frames" or "failed: " and the error text.

#include <allegro5/allegro.h>

#include <fstream>
#include <iostream>
#include <string>

#include "sprite/sprite_sheet.h"

namespace {

// VmHWM belongs to the program's own memory map, which begins at exec; the
// rusage figure would also count the forked copy of the test that ran it.
std::string peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key, value;
  while (status >> key >> value) {
    if (key == "VmHWM:") return value;
    status.ignore(1 << 10, '\n');
  }
  return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zel_read_probe FILE" << std::endl;
    return 2;
  }
  // Only the system, not the tests' start-up: its addons and fonts would add
  // to the memory this probe measures.
  if (!al_install_system(ALLEGRO_VERSION_INT, nullptr)) {
    std::cerr << "the library did not start" << std::endl;
    return 2;
  }
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  SpriteSheet sheet;
  if (sheet.load(argv[1])) {
    std::cerr << "loaded " << sheet.frames.size() << " frames" << std::endl;
  } else {
    std::cerr << "failed: " << sheet.error << std::endl;
  }
  std::cerr << "peak: " << peakResidentKiB() << std::endl;
  return 0;
}
