// Feeds arbitrary bytes to the Zel reader: every input must load or fail
// with one of the reader's own texts, never crash, leak or hang.

#include <allegro5/allegro.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "sprite/sprite_sheet.h"

namespace {

// A hostile record may ask for an image of up to 65535 x 65535 pixels, and a
// file may hold thousands of records. The library refuses images of 2 GiB and
// more by itself, and the reader reports that; but a smaller image whose pixels
// cannot be allocated comes back from the library as a bitmap without pixels,
// which no caller can detect. So instead of failing allocations, inputs whose
// images would together need more memory than the fuzzer allows are skipped.
constexpr uint64_t kLibraryRefusesFrom = uint64_t(1) << 31;
constexpr uint64_t kPixelBudget = uint64_t(32) << 20;

uint32_t little(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint32_t(at[i]) << (8 * i);
  return value;
}

bool fitsThePixelBudget(const uint8_t* data, std::size_t size) {
  if (size < 2) return true;
  const uint32_t count = little(data, 2);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < count && 2 + 16 * (i + 1) <= size; ++i) {
    const uint8_t* record = data + 2 + 16 * i;
    const uint64_t imageBytes = uint64_t(little(record, 2)) * little(record + 2, 2) * 4;
    if (imageBytes < kLibraryRefusesFrom) bytes += imageBytes;
  }
  return bytes <= kPixelBudget;
}

std::string inputPath() {
  const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(folder) + "/zel_load_fuzzer-" + std::to_string(getpid()) + ".zel";
}

const std::set<std::string> kReaderTexts{"couldn't read ct", "couldn't read frameinfo",
                                         "could not create image", "couldn't read images"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!al_install_system(ALLEGRO_VERSION_INT, nullptr)) std::abort();
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (!fitsThePixelBudget(data, size)) return -1;
  static const std::string path = inputPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();

  SpriteSheet sheet;
  if (!sheet.load(path)) {
    if (kReaderTexts.count(sheet.error) == 0) std::abort();
    return 0;
  }
  for (const Frame& frame : sheet.frames) {
    if (!frame.bitmap) std::abort();
  }
  return 0;
}
