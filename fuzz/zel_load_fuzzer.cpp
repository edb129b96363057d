// Feeds arbitrary bytes to the Zel reader, straight from memory: every input
// must load or fail with one of the reader's own texts, never crash, leak or
// hang.

#include <allegro5/allegro.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sprite/zel_reader.h"

namespace {

// A hostile record may ask for an image of up to 65535 x 65535 pixels, and a
// file may hold 65535 records. The reader weighs what the records claim
// against the limit it is given before it makes any image, so a small limit
// turns those inputs away cheaply and keeps every run of the fuzzer small.
constexpr uint64_t kImageMemoryLimit = uint64_t(32) << 20;

const std::set<std::string> kReaderTexts{"couldn't read ct", "couldn't read frameinfo",
                                         "couldn't read images"};
const std::string kMemoryRefusalStart = "the frames need ";

bool isReaderText(const std::string& error) {
  return kReaderTexts.count(error) != 0 || error.rfind(kMemoryRefusalStart, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!al_install_system(ALLEGRO_VERSION_INT, nullptr)) std::abort();
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
  std::vector<Frame> frames;
  std::string error;
  zel::ReadListener quiet;
  if (!zel::readSheet(in, frames, error, kImageMemoryLimit, quiet)) {
    if (!isReaderText(error)) std::abort();
    return 0;
  }
  for (const Frame& frame : frames) {
    if (!frame.bitmap) std::abort();
  }
  return 0;
}
