#include "sprite/sprite_sheet.h"

#include <istream>
#include <optional>

#include "sprite/descriptor_buffer.h"
#include "sprite/file_replacement.h"
#include "sprite/image_memory.h"
#include "sprite/regular_file.h"
#include "sprite/sheet_log.h"
#include "sprite/zel_reader.h"
#include "sprite/zel_writer.h"

namespace {

// A frame's line, then one line for every pixel it stored as transparent.
class SaveLog : public zel::EncodeListener {
  void encodingFrame(std::size_t number) override { logEncodingFrame(number); }
  void missedColour(const zel::PaletteMiss& miss) override {
    for (int pixel = 0; pixel < miss.pixels; ++pixel) logPaletteMiss(miss.word);
  }
};

class LoadLog : public zel::ReadListener {
  void countRead(uint32_t count) override { logFrameCount(count); }
  void imageNotCreated(int width, int height, std::size_t number) override {
    logImageNotCreated(width, height, number);
  }
};

}  // namespace

bool SpriteSheet::save(std::string path) {
  logSaving(path);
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
  SaveLog log;
  if (!zel::encodeSheet(frames, bytes, error, log)) return false;
  if (!file.replaceWith(bytes)) {
    error = file.failure();
    return false;
  }
  return true;
}

bool SpriteSheet::load(std::string path) {
  logLoading(path);
  RegularFile file(path);
  if (!file.refusal().empty()) {
    error = file.refusal();
    return false;
  }
  // A file that could not be opened leaves the stream failed, which the
  // reader reports as it reports a file too short to hold a count.
  // The buffer takes over the descriptor and closes it.
  std::optional<DescriptorBuffer> buffer;
  if (file.isOpen()) buffer.emplace(file.release());
  std::istream in(buffer ? &*buffer : nullptr);
  LoadLog log;
  return zel::readSheet(in, frames, error, imageMemoryLimit(), log);
}
