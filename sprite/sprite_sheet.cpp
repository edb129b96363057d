#include "sprite/sprite_sheet.h"

#include <fstream>
#include <iostream>

#include "sprite/file_replacement.h"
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
  std::ifstream in(path, std::ios::binary);
  return zel::readSheet(in, frames, error);
}
