#include "sprite/sprite_sheet.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <unordered_map>

#include "sprite/file_replacement.h"
#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/palette_words.h"
#include "sprite/parallel.h"

namespace {

constexpr std::size_t kCountBytes = 2;
constexpr std::size_t kRecordBytes = 16;
constexpr int kMaxRun = 127;
constexpr uint8_t kTransparentRun = 0x80;

void putLittle(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getLittle(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

void putRecord(uint8_t* at, const FrameInfo& info) {
  putLittle(at, info.width, 2);
  putLittle(at + 2, info.height, 2);
  putLittle(at + 4, static_cast<uint16_t>(info.originX), 2);
  putLittle(at + 6, static_cast<uint16_t>(info.originY), 2);
  putLittle(at + 8, info.size, 4);
  putLittle(at + 12, info.magic, 4);
}

FrameInfo getRecord(const uint8_t* at) {
  FrameInfo info;
  info.width = static_cast<uint16_t>(getLittle(at, 2));
  info.height = static_cast<uint16_t>(getLittle(at + 2, 2));
  info.originX = static_cast<int16_t>(getLittle(at + 4, 2));
  info.originY = static_cast<int16_t>(getLittle(at + 6, 2));
  info.size = getLittle(at + 8, 4);
  info.magic = getLittle(at + 12, 4);
  return info;
}

// ---- limits of the format ----

std::string frameLimitViolation(const Frame& frame, std::size_t number) {
  const std::string prefix = "frame #" + std::to_string(number) + ": ";
  if (!frame.bitmap) return prefix + "has no image";
  constexpr int kMaxSide = std::numeric_limits<uint16_t>::max();
  constexpr int kMinOrigin = std::numeric_limits<int16_t>::min();
  constexpr int kMaxOrigin = std::numeric_limits<int16_t>::max();
  const std::string originRange =
      " is outside " + std::to_string(kMinOrigin) + ".." + std::to_string(kMaxOrigin);
  const int width = al_get_bitmap_width(frame.bitmap.get());
  const int height = al_get_bitmap_height(frame.bitmap.get());
  if (width > kMaxSide) return prefix + "width " + std::to_string(width) + " is above 65535";
  if (height > kMaxSide) return prefix + "height " + std::to_string(height) + " is above 65535";
  if (frame.x < kMinOrigin || frame.x > kMaxOrigin) {
    return prefix + "origin x " + std::to_string(frame.x) + originRange;
  }
  if (frame.y < kMinOrigin || frame.y > kMaxOrigin) {
    return prefix + "origin y " + std::to_string(frame.y) + originRange;
  }
  return "";
}

// Empty when the whole sheet fits the format; a file that stored the low
// 16 bits of these values would read back as a different sheet.
std::string limitViolation(const std::vector<Frame>& frames) {
  constexpr std::size_t kMaxFrames = std::numeric_limits<uint16_t>::max();
  if (frames.size() > kMaxFrames) {
    return "the sheet has " + std::to_string(frames.size()) + " frames; a file holds at most 65535";
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::string violation = frameLimitViolation(frames[i], i);
    if (!violation.empty()) return violation;
  }
  return "";
}

// ---- writer ----

// Builds the packets of one row: literal packets of non-zero indices and
// transparent packets, each at most 127 pixels, none crossing the row's end.
class RowPackets {
 public:
  explicit RowPackets(uint8_t* out) : start_(out), next_(out) {}

  // Appends `length` pixels of one index.
  void add(uint8_t index, int length) {
    const bool transparent = index == kTransparentIndex;
    while (length > 0) {
      if (open_ == 0 || transparent != openTransparent_ || open_ == kMaxRun) startPacket(transparent);
      const int taken = std::min(length, kMaxRun - open_);
      if (!transparent) next_ = std::fill_n(next_, taken, index);
      open_ += taken;
      length -= taken;
    }
  }

  // Closes the row's last packet; returns the bytes produced.
  std::size_t finish() {
    closePacket();
    return static_cast<std::size_t>(next_ - start_);
  }

 private:
  void startPacket(bool transparent) {
    closePacket();
    header_ = next_++;
    openTransparent_ = transparent;
  }
  void closePacket() {
    if (open_ == 0) return;
    *header_ = static_cast<uint8_t>(openTransparent_ ? kTransparentRun + open_ : open_);
    open_ = 0;
  }

  uint8_t* start_;
  uint8_t* next_;
  uint8_t* header_ = nullptr;
  int open_ = 0;  // pixels in the packet being built
  bool openTransparent_ = false;
};

constexpr std::size_t kMissedPalette = std::numeric_limits<std::size_t>::max();

// Packets of one row of pixel words into `out`, which has room for 2 bytes per
// pixel; returns the bytes produced. Sprites are runs of one colour, so each
// run is looked up once. When reporting, a colour missing from the palette is
// looked up for every one of its pixels, each of which prints its own
// exactness line; otherwise the first such pixel gives kMissedPalette.
std::size_t encodeRow(const uint32_t* pixels, int width, uint8_t* out, bool reportMisses) {
  RowPackets packets(out);
  int pos = 0;
  while (pos < width) {
    const uint32_t word = pixels[pos];
    int end = pos + 1;
    while (end < width && pixels[end] == word) ++end;
    const uint8_t index = findPaletteIndexOfWord(word);
    if (index == kTransparentIndex && (word >> 24) >= 128) {
      if (!reportMisses) return kMissedPalette;
      for (int pixel = pos; pixel < end; ++pixel) exactPaletteIndexOfWord(word);
    }
    packets.add(index, end - pos);
    pos = end;
  }
  return packets.finish();
}

// A frame's packets; false when a pixel missed the palette and misses are
// not being reported. `scratch` is room that one thread reuses frame by frame.
bool encodeFrame(const LockedPixels& pixels, bool reportMisses, std::vector<uint8_t>& scratch,
                 std::vector<uint8_t>& packets) {
  const int width = pixels.width();
  const std::size_t room = 2 * static_cast<std::size_t>(width) * pixels.height();
  if (scratch.size() < room) scratch.resize(room);
  std::size_t used = 0;
  for (int y = 0; y < pixels.height(); ++y) {
    const std::size_t size = encodeRow(pixels.row(y), width, scratch.data() + used, reportMisses);
    if (size == kMissedPalette) return false;
    used += size;
  }
  packets.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

struct EncodedFrame {
  std::vector<uint8_t> packets;
  // A colour missed the palette (each miss must print its line in order), or
  // the bitmap could not be locked beside the others of its batch.
  bool encodeInOrder = false;
};

// Frames [first, end) encoded on every core. The bitmaps are locked here, on
// the calling thread: a window's bitmaps can be locked only on the thread that
// owns them, while their locked memory can be read from any. Frames may share
// a bitmap, which takes one lock for all of them.
std::vector<EncodedFrame> encodeBatch(const std::vector<Frame>& frames, std::size_t first,
                                      std::size_t end) {
  std::vector<std::unique_ptr<LockedPixels>> locks;
  std::unordered_map<ALLEGRO_BITMAP*, const LockedPixels*> lockOf;
  std::vector<const LockedPixels*> frameLocks;
  long pixels = 0;
  for (std::size_t i = first; i < end; ++i) {
    ALLEGRO_BITMAP* bitmap = frames[i].bitmap.get();
    auto [found, added] = lockOf.emplace(bitmap, nullptr);
    if (added) {
      locks.push_back(std::make_unique<LockedPixels>(bitmap, ALLEGRO_LOCK_READONLY));
      found->second = locks.back().get();
    }
    frameLocks.push_back(found->second);
    pixels += static_cast<long>(found->second->width()) * found->second->height();
  }
  std::vector<EncodedFrame> encoded(end - first);
  auto encodeEvery = [&](std::size_t start, std::size_t step) {
    std::vector<uint8_t> scratch;
    for (std::size_t k = start; k < encoded.size(); k += step) {
      const LockedPixels& lock = *frameLocks[k];
      if (lock.width() <= 0 || lock.height() <= 0) continue;
      encoded[k].encodeInOrder =
          !lock.locked() || !encodeFrame(lock, false, scratch, encoded[k].packets);
    }
  };
  runInParallel(std::min(workersFor(pixels), encoded.size()), encodeEvery);
  return encoded;
}

// The packet bytes on their way to the file. When the file can be written
// again at its start, the records go there last and the packets leave in
// chunks, so a large sheet is never held in memory whole; otherwise (a device
// or pipe written in place) everything waits until the records are known.
class PacketOutput {
 public:
  explicit PacketOutput(FileReplacement& file) : file_(file), streaming_(file.canWriteAt()) {}

  bool append(const std::vector<uint8_t>& bytes) {
    if (pending_.size() < used_ + bytes.size()) {
      pending_.resize(std::max(used_ + bytes.size(), 2 * pending_.size()));
    }
    std::copy(bytes.begin(), bytes.end(), pending_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += bytes.size();
    return !streaming_ || used_ < kChunk || flush();
  }
  bool flush() {
    const bool written = file_.write(pending_.data(), used_);
    used_ = 0;
    return written;
  }
  bool streaming() const { return streaming_; }

 private:
  static constexpr std::size_t kChunk = 1 << 18;

  FileReplacement& file_;
  const bool streaming_;
  std::vector<uint8_t> pending_;
  std::size_t used_ = 0;
};

// The frames that one batch encodes: enough pixels to keep every core busy,
// few enough that their packets are not held in memory for long.
std::size_t batchEnd(const std::vector<Frame>& frames, std::size_t first) {
  constexpr long kBatchPixels = 1 << 22;
  long pixels = 0;
  std::size_t end = first;
  while (end < frames.size() && pixels < kBatchPixels) {
    pixels += static_cast<long>(al_get_bitmap_width(frames[end].bitmap.get())) *
              al_get_bitmap_height(frames[end].bitmap.get());
    ++end;
  }
  return end;
}

FrameInfo frameInfoOf(const Frame& frame, std::size_t number) {
  FrameInfo info;
  info.width = static_cast<uint16_t>(al_get_bitmap_width(frame.bitmap.get()));
  info.height = static_cast<uint16_t>(al_get_bitmap_height(frame.bitmap.get()));
  info.originX = static_cast<int16_t>(frame.x);
  info.originY = static_cast<int16_t>(frame.y);
  info.magic = number == 0 ? kZelMagic : 0;
  return info;
}

// Count and records first, then every frame's packets in frame order.
bool writeSheet(const std::vector<Frame>& frames, FileReplacement& file, std::string& error) {
  const std::size_t count = frames.size();
  std::vector<uint8_t> head(kCountBytes + kRecordBytes * count, 0);
  putLittle(head.data(), static_cast<uint32_t>(count), 2);
  PacketOutput out(file);
  if (out.streaming() && !file.write(head.data(), head.size())) {
    error = file.failure();
    return false;
  }
  for (std::size_t first = 0; first < count;) {
    const std::size_t end = batchEnd(frames, first);
    std::vector<EncodedFrame> encoded = encodeBatch(frames, first, end);
    for (std::size_t i = first; i < end; ++i) {
      EncodedFrame& frame = encoded[i - first];
      std::cout << "encoding frame #" << i << std::endl;
      if (frame.encodeInOrder) {
        // Alone and in order, so that its exactness lines follow the line above.
        const LockedPixels pixels(frames[i].bitmap.get(), ALLEGRO_LOCK_READONLY);
        std::vector<uint8_t> scratch;
        if (!pixels.locked()) {
          error = "could not read the pixels of frame #" + std::to_string(i);
          return false;
        }
        encodeFrame(pixels, true, scratch, frame.packets);
      }
      FrameInfo info = frameInfoOf(frames[i], i);
      info.size = static_cast<uint32_t>(frame.packets.size());
      if (!out.append(frame.packets)) {
        error = file.failure();
        return false;
      }
      putRecord(head.data() + kCountBytes + kRecordBytes * i, info);
    }
    first = end;
  }
  const bool written = out.streaming() ? out.flush() && file.writeAt(0, head.data(), head.size())
                                       : file.write(head.data(), head.size()) && out.flush();
  if (!written) error = file.failure();
  return written;
}

// ---- reader ----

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

}  // namespace

bool SpriteSheet::save(std::string path) {
  std::cout << "saving " << path << std::endl;
  const std::string violation = limitViolation(frames);
  if (!violation.empty()) {
    error = violation;
    return false;
  }
  FileReplacement file;
  if (!file.open(path)) {
    error = file.failure();
    return false;
  }
  if (!writeSheet(frames, file, error)) return false;
  if (!file.commit()) {
    error = file.failure();
    return false;
  }
  return true;
}

bool SpriteSheet::load(std::string path) {
  std::cout << "loading " << path << std::endl;
  std::ifstream in(path, std::ios::binary);
  uint8_t countBytes[kCountBytes];
  in.read(reinterpret_cast<char*>(countBytes), kCountBytes);
  if (!in) {
    error = "couldn't read ct";
    return false;
  }
  const uint32_t count = getLittle(countBytes, 2);
  std::cout << "count: " << count << std::endl;

  std::vector<uint8_t> records(kRecordBytes * count);
  in.read(reinterpret_cast<char*>(records.data()), static_cast<std::streamsize>(records.size()));
  if (!in) {
    error = "couldn't read frameinfo";
    return false;
  }

  frames.clear();
  PacketSource source(in);
  for (uint32_t i = 0; i < count; ++i) {
    const FrameInfo info = getRecord(records.data() + kRecordBytes * i);
    std::shared_ptr<ALLEGRO_BITMAP> bitmap;
    if (!readFrame(source, info, bitmap)) {
      if (!bitmap) {
        std::cout << "could not create " << info.width << "x" << info.height << " image for frame #"
                  << i << std::endl;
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
