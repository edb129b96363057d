#include "sprite/zel_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "sprite/image_memory.h"
#include "sprite/palette.h"
#include "sprite/row_bands.h"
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
  explicit PixelCursor(RowBands& bands) : bands_(bands) {}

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
    while (row_ < bands_.height()) putTransparent(bands_.width() - column_);
  }

 private:
  template <typename Put>
  void forEachRowPiece(int count, Put put) {
    while (count > 0 && row_ < bands_.height()) {
      uint32_t* row = bands_.row(row_);
      if (!row) {
        row_ = bands_.height();  // nothing more can be written
        return;
      }
      const int length = std::min(count, bands_.width() - column_);
      put(row + column_, length);
      count -= length;
      column_ += length;
      if (column_ == bands_.width()) {
        column_ = 0;
        ++row_;
      }
    }
  }

  RowBands& bands_;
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

// Null when the process has no room for the frame: under an address-space
// limit the library's own allocation would fail, and it does not check every
// one of them. The room is asked about once for the whole sheet; only where
// the sheet does not fit is it asked about frame by frame.
std::shared_ptr<ALLEGRO_BITMAP> createFrameBitmap(const FrameInfo& info, bool roomForAll) {
  if (!roomForAll && !roomToMap(imageBytes(info.width, info.height) + bandLockBytes(info.width))) {
    return nullptr;
  }
  return std::shared_ptr<ALLEGRO_BITMAP>(al_create_bitmap(info.width, info.height),
                                         al_destroy_bitmap);
}

// Null bitmap: the image could not be made; false with a bitmap: the data
// ended. Every pixel is written once, those the packets do not reach as
// transparent, and the rows go to the bitmap a band at a time.
bool readFrame(PacketSource& source, const FrameInfo& info, bool roomForAll,
               std::shared_ptr<ALLEGRO_BITMAP>& bitmap) {
  bitmap = createFrameBitmap(info, roomForAll);
  if (!bitmap) return false;
  if (info.width == 0 || info.height == 0) return decodeFrame(source, info.size, nullptr);
  RowBands bands(bitmap.get());
  PixelCursor cursor(bands);
  const bool whole = decodeFrame(source, info.size, &cursor);
  if (whole) cursor.clearRest();
  if (!bands.healthy()) {
    bitmap.reset();
    return false;
  }
  return whole;
}

uint64_t imageBytesOf(const std::vector<uint8_t>& records, uint32_t count) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const FrameInfo info = getRecord(records.data() + kRecordBytes * i);
    total += imageBytes(info.width, info.height);
  }
  return total;
}

// A lock of the widest frame's band comes on top of the images.
uint64_t largestBandOf(const std::vector<uint8_t>& records, uint32_t count) {
  uint64_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    largest = std::max(largest, bandLockBytes(getRecord(records.data() + kRecordBytes * i).width));
  }
  return largest;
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

  const bool roomForAll = roomToMap(needed + largestBandOf(records, count));

  frames.clear();
  PacketSource source(in);
  for (uint32_t i = 0; i < count; ++i) {
    const FrameInfo info = getRecord(records.data() + kRecordBytes * i);
    std::shared_ptr<ALLEGRO_BITMAP> bitmap;
    if (!readFrame(source, info, roomForAll, bitmap)) {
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
