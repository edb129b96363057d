#include "sprite/zel_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "sprite/image_memory.h"
#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/zel_format.h"

namespace zel {
namespace {

// The packet data read strictly in sequence, through a buffer of its own
// so that a packet costs no stream call; running out of bytes is what a
// stream's failed read would be.
class PacketSource {
 public:
  explicit PacketSource(std::istream& in) : in_(in), buffer_(kChunk + kMaxRun + 1) {}

  // The next `count` bytes, or null when the data ends before them.
  const uint8_t* take(std::size_t count) {
    if (end_ - pos_ < count && !refill(count)) return nullptr;
    const uint8_t* bytes = buffer_.data() + pos_;
    pos_ += count;
    return bytes;
  }

 private:
  static constexpr std::size_t kChunk = 1 << 18;

  bool refill(std::size_t count) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < count && in_) {
      in_.read(reinterpret_cast<char*>(buffer_.data() + end_),
               static_cast<std::streamsize>(buffer_.size() - end_));
      end_ += static_cast<std::size_t>(in_.gcount());
    }
    return end_ >= count;
  }

  std::istream& in_;
  std::vector<uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// Where the next decoded pixel goes. Positions past the last row are
// dropped; a run may continue into the next row.
class PixelCursor {
 public:
  explicit PixelCursor(const LockedPixels& pixels) : pixels_(pixels) {}

  void putIndices(const uint8_t* indices, int count) {
    const auto& words = paletteWords();
    forEachRowPiece(count, [&](uint32_t* row, int length) {
      for (int i = 0; i < length; ++i) row[i] = words[indices[i]];
      indices += length;
    });
  }

  void putTransparent(int count) {
    const uint32_t clear = paletteWords()[kTransparentIndex];
    forEachRowPiece(count, [&](uint32_t* row, int length) { std::fill(row, row + length, clear); });
  }

  void clearRest() {
    while (row_ < pixels_.height()) putTransparent(pixels_.width() - column_);
  }

 private:
  template <typename Put>
  void forEachRowPiece(int count, Put put) {
    while (count > 0 && row_ < pixels_.height()) {
      const int length = std::min(count, pixels_.width() - column_);
      put(pixels_.row(row_) + column_, length);
      count -= length;
      column_ += length;
      if (column_ == pixels_.width()) {
        column_ = 0;
        ++row_;
      }
    }
  }

  const LockedPixels& pixels_;
  int column_ = 0;
  int row_ = 0;
};

// Reads packets until `size` bytes are used, the last packet to its end.
// Pixels go to the cursor, or nowhere when the image has no pixels.
bool decodeFrame(PacketSource& source, uint32_t size, PixelCursor* cursor) {
  uint64_t consumed = 0;
  while (consumed < size) {
    const uint8_t* header = source.take(1);
    if (!header) return false;
    const uint8_t h = *header;
    ++consumed;
    if (h < kTransparentRun) {
      const uint8_t* indices = source.take(h);
      if (!indices) return false;
      consumed += h;
      if (cursor) cursor->putIndices(indices, h);
    } else if (cursor) {
      cursor->putTransparent(h - kTransparentRun);
    }
  }
  return true;
}

std::shared_ptr<ALLEGRO_BITMAP> createFrameBitmap(const FrameInfo& info) {
  return std::shared_ptr<ALLEGRO_BITMAP>(al_create_bitmap(info.width, info.height),
                                         al_destroy_bitmap);
}

// Null bitmap: the image could not be made; false with a bitmap: the data ended.
bool readFrame(PacketSource& source, const FrameInfo& info,
               std::shared_ptr<ALLEGRO_BITMAP>& bitmap) {
  bitmap = createFrameBitmap(info);
  if (!bitmap) return false;
  if (info.width == 0 || info.height == 0) return decodeFrame(source, info.size, nullptr);
  const LockedPixels pixels(bitmap.get(), ALLEGRO_LOCK_WRITEONLY);
  if (!pixels.locked()) {
    bitmap.reset();
    return false;
  }
  PixelCursor cursor(pixels);
  if (!decodeFrame(source, info.size, &cursor)) return false;
  cursor.clearRest();
  return true;
}

uint64_t imageBytesOf(const std::vector<uint8_t>& records, uint32_t count) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const FrameInfo info = getRecord(records.data() + kRecordBytes * i);
    total += imageBytes(info.width, info.height);
  }
  return total;
}

}  // namespace

bool readSheet(std::istream& in, std::vector<Frame>& frames, std::string& error,
               uint64_t imageMemoryLimit, ReadListener& listener) {
  uint8_t countBytes[kCountBytes];
  in.read(reinterpret_cast<char*>(countBytes), kCountBytes);
  if (!in) {
    error = "couldn't read ct";
    return false;
  }
  const uint32_t count = getLittle(countBytes, 2);
  listener.countRead(count);

  std::vector<uint8_t> records(kRecordBytes * count);
  in.read(reinterpret_cast<char*>(records.data()), static_cast<std::streamsize>(records.size()));
  if (!in) {
    error = "couldn't read frameinfo";
    return false;
  }
  // The records claim the memory; a few bytes can claim gigabytes, so the
  // claim is weighed before a single image is made.
  const uint64_t needed = imageBytesOf(records, count);
  if (needed > imageMemoryLimit) {
    error = frameMemoryRefusal(needed, imageMemoryLimit);
    return false;
  }

  frames.clear();
  PacketSource source(in);
  for (uint32_t i = 0; i < count; ++i) {
    const FrameInfo info = getRecord(records.data() + kRecordBytes * i);
    std::shared_ptr<ALLEGRO_BITMAP> bitmap;
    if (!readFrame(source, info, bitmap)) {
      if (!bitmap) {
        listener.imageNotCreated(info.width, info.height, i);
        error = "could not create image";
      } else {
        error = "couldn't read images";
      }
      return false;
    }
    frames.push_back(Frame{bitmap, info.originX, info.originY});
  }
  return true;
}

}  // namespace zel
