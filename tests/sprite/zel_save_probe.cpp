// Saves a sheet built from a seed, the way the editor saves, and says how it
// went on its last line: "saved" or "failed: " and the reason. Tests run it as
// another user, on a full disk, or kill it part way through.
//
//   zel_save_probe PATH FRAMES SIDE SEED [named]

#include <allegro5/allegro.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "sprite/file_replacement.h"
#include "sprite/sprite_sheet.h"
#include "sprite/zel_writer.h"
#include "tests/sprite/sample_sheet.h"

namespace {

// The same steps as SpriteSheet::save, with the temporaries of a filesystem
// that cannot make anonymous files.
bool saveThroughNamedTemporary(const SpriteSheet& sheet, const std::string& path,
                               std::string& error) {
  std::cout << "saving " << path << std::endl;
  FileReplacement file(FileReplacement::Temporary::named);
  std::vector<uint8_t> bytes;
  zel::EncodeListener quiet;
  if (!file.open(path) || !zel::encodeSheet(sheet.frames, bytes, error, quiet) ||
      !file.replaceWith(bytes)) {
    if (error.empty()) error = file.failure();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Only the system, not the tests' start-up: the probe runs as another user,
  // who may not reach the fonts in the build folder that it loads.
  if (argc < 5 || !al_init()) {
    std::cerr << "usage: zel_save_probe PATH FRAMES SIDE SEED [named]\n";
    return 2;
  }
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ARGB_8888);
  const std::string path = argv[1];
  SpriteSheet sheet;
  sheet.frames = spritetest::sampleFrames(std::atoi(argv[2]), std::atoi(argv[3]),
                                          static_cast<unsigned>(std::atoi(argv[4])));
  const bool named = argc > 5 && std::string(argv[5]) == "named";
  std::string error;
  const bool saved = named ? saveThroughNamedTemporary(sheet, path, error) : sheet.save(path);
  if (!named) error = sheet.error;
  std::cout << (saved ? "saved" : "failed: " + error) << std::endl;
  return saved ? 0 : 1;
}
