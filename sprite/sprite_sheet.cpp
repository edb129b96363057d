#include "sprite/sprite_sheet.h"

#include <ext/stdio_filebuf.h>
#include <iostream>
#include <optional>

#include "sprite/file_replacement.h"
#include "sprite/image_memory.h"
#include "sprite/regular_file.h"
#include "sprite/zel_reader.h"
#include "sprite/zel_writer.h"

bool SpriteSheet::save(std::string path) {
  std::cout << "saving " << path << std::endl;
  const std::string violation = zel::limitViolation(frames);
  if (!violation.empty()) {
    error = violation;
    return false;
  }
  FileReplacement file;
  if (!file.open(path)) {
    error = file.failure();
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!zel::encodeSheet(frames, bytes, error)) return false;
  if (!file.replaceWith(bytes)) {
    error = file.failure();
    return false;
  }
  return true;
}

bool SpriteSheet::load(std::string path) {
  std::cout << "loading " << path << std::endl;
  RegularFile file(path);
  if (!file.refusal().empty()) {
    error = file.refusal();
    return false;
  }
  // A file that could not be opened leaves the stream failed, which the
  // reader reports as it reports a file too short to hold a count.
  // The buffer takes over the descriptor and closes it.
  std::optional<__gnu_cxx::stdio_filebuf<char>> buffer;
  if (file.isOpen()) buffer.emplace(file.release(), std::ios::in | std::ios::binary);
  std::istream in(buffer ? &*buffer : nullptr);
  return zel::readSheet(in, frames, error, imageMemoryLimit());
}
