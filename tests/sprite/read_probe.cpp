// Opens one Zel file, or decodes one image file, the way the editor does and
// reports the outcome: built without sanitizers, so that a test can run it
// under an address-space limit and read how much memory and time it took.
// The reader's own lines go to standard output as always; the outcome comes
// on standard error, the last lines being "loaded N frames" (or "decoded W x
// H") or "failed: " and the error text, then "seconds: " and the time the
// reading took, then "peak: " and the peak resident KiB.
//
//   read_probe zel|image FILE

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include "sprite/image_file.h"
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

std::string outcomeOfZel(const std::string& path) {
  SpriteSheet sheet;
  if (sheet.load(path)) return "loaded " + std::to_string(sheet.frames.size()) + " frames";
  return "failed: " + sheet.error;
}

std::string outcomeOfImage(const std::string& path) {
  std::string refusal;
  const auto image = decodeImageFile(path, refusal);
  if (!image) return "failed: " + refusal;
  return "decoded " + std::to_string(al_get_bitmap_width(image.get())) + " x " +
         std::to_string(al_get_bitmap_height(image.get()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc == 3 ? argv[1] : "";
  if (kind != "zel" && kind != "image") {
    std::cerr << "usage: read_probe zel|image FILE" << std::endl;
    return 2;
  }
  // Only the system and the image addon, not the tests' start-up: its other
  // addons and fonts would add to the memory this probe measures.
  if (!al_install_system(ALLEGRO_VERSION_INT, nullptr) || !al_init_image_addon()) {
    std::cerr << "the library did not start" << std::endl;
    return 2;
  }
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  const auto start = std::chrono::steady_clock::now();
  const std::string outcome = kind == "zel" ? outcomeOfZel(argv[2]) : outcomeOfImage(argv[2]);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cerr << outcome << std::endl;
  std::cerr << "seconds: " << took.count() << std::endl;
  std::cerr << "peak: " << peakResidentKiB() << std::endl;
  return 0;
}
