// Saves a sheet or exports an image built from a seed, the way the editor
// does, and says how it went. Tests run it as another user, on a full disk,
// beside another saver, or kill it part way through.
//
//   zel_save_probe save PATH FRAMES SIDE SEED
//       one save; the last line is "saved" or "failed: " and the reason
//   zel_save_probe serve PATH FRAMES SIDE
//       one save for each seed read from the standard input, each answered
//       with a line "saved SEED" or "failed: " and the reason
//   zel_save_probe export PATH SIDE SEED
//       one export of a SIDE x SIDE image; the last line as for save
//   zel_save_probe peek FOLDER
//       until the standard input ends, opens and reads every entry of FOLDER
//       whose name begins as a temporary's; then writes "seen N opened N read N"
//
// PELMORA_PROBE_UMASK, when set, is the umask (octal) the probe works under.

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "sprite/image_encoding.h"
#include "sprite/sprite_sheet.h"
#include "tests/sprite/sample_sheet.h"

namespace {

int save(const std::string& path, int frames, int side, unsigned seed) {
  SpriteSheet sheet;
  sheet.frames = spritetest::sampleFrames(frames, side, seed);
  const bool saved = sheet.save(path);
  std::cout << (saved ? "saved" : "failed: " + sheet.error) << std::endl;
  return saved ? 0 : 1;
}

int serve(const std::string& path, int frames, int side) {
  for (unsigned seed; std::cin >> seed;) {
    SpriteSheet sheet;
    sheet.frames = spritetest::sampleFrames(frames, side, seed);
    const bool saved = sheet.save(path);
    std::cout << (saved ? "saved " + std::to_string(seed) : "failed: " + sheet.error) << std::endl;
  }
  return 0;
}

int exportImage(const std::string& path, int side, unsigned seed) {
  const std::vector<Frame> frames = spritetest::sampleFrames(1, side, seed);
  std::cout << "exporting " << path << std::endl;
  std::string failure;
  const bool written = writeImageFile(frames[0].bitmap.get(), path, failure);
  std::cout << (written ? "saved" : "failed: " + failure) << std::endl;
  return written ? 0 : 1;
}

bool inputEnded() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0;
}

int peek(const std::string& folder) {
  long seen = 0, opened = 0, read = 0;
  std::cout << "peeking" << std::endl;
  while (!inputEnded()) {
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return 2;
    while (const dirent* entry = readdir(entries)) {
      if (std::string(entry->d_name).compare(0, 9, ".pelmora-") != 0) continue;
      ++seen;
      const int fd =
          openat(dirfd(entries), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      ++opened;
      char buffer[4096];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) read += got;
      close(fd);
    }
    closedir(entries);
  }
  std::cout << "seen " << seen << " opened " << opened << " read " << read << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* mask = std::getenv("PELMORA_PROBE_UMASK")) {
    umask(static_cast<mode_t>(std::strtoul(mask, nullptr, 8)));
  }
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "peek") return peek(argv[2]);
  // Only the system and the image writers, not the tests' start-up: the probe
  // runs as another user, who may not reach the fonts in the build folder.
  if (!al_init() || !al_init_image_addon()) return 2;
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ARGB_8888);
  if (mode == "save" && argc == 6) {
    return save(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                static_cast<unsigned>(std::atoi(argv[5])));
  }
  if (mode == "serve" && argc == 5) return serve(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "export" && argc == 5) {
    return exportImage(argv[2], std::atoi(argv[3]), static_cast<unsigned>(std::atoi(argv[4])));
  }
  std::cerr << "usage: see the head of zel_save_probe.cpp\n";
  return 2;
}
