#include "sprite/zel_writer.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <unordered_map>

#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/parallel.h"
#include "sprite/zel_format.h"

namespace zel {
namespace {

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

}  // namespace

// A file that stored the low 16 bits of these values would read back as a
// different sheet.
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

namespace {

// Builds the packets of one row: literal packets of non-zero indices and
// transparent packets, each at most 127 pixels, none crossing the row's end.
class RowPackets {
 public:
  explicit RowPackets(uint8_t* out) : start_(out), next_(out) {}

  // Appends `length` pixels of one index.
  void add(uint8_t index, int length) {
    const bool transparent = index == kTransparentIndex;
    while (length > 0) {
      if (open_ == 0 || transparent != openTransparent_ || open_ == kMaxRun)
        startPacket(transparent);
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

// Pixels of a colour outside the palette: stored as transparent, and each
// reported once the frame's own log line is out.
struct PaletteMiss {
  uint32_t word;
  int pixels;
};

struct EncodedFrame {
  std::vector<uint8_t> packets;
  std::vector<PaletteMiss> misses;  // in pixel order
  bool locked = true;
};

// Packets of one row of pixel words into `out`, which has room for 2 bytes per
// pixel; returns the bytes produced. Sprites are runs of one colour, so each
// run is looked up once.
std::size_t encodeRow(const uint32_t* pixels, int width, uint8_t* out,
                      std::vector<PaletteMiss>& misses) {
  RowPackets packets(out);
  int pos = 0;
  while (pos < width) {
    const uint32_t word = pixels[pos];
    int end = pos + 1;
    while (end < width && pixels[end] == word) ++end;
    const uint8_t index = findPaletteIndexOfWord(word);
    if (index == kTransparentIndex && isOpaqueWord(word)) misses.push_back({word, end - pos});
    packets.add(index, end - pos);
    pos = end;
  }
  return packets.finish();
}

// `scratch` is room that one thread reuses frame by frame.
void encodeFrame(const LockedPixels& pixels, std::vector<uint8_t>& scratch, EncodedFrame& frame) {
  const int width = pixels.width();
  const std::size_t room = 2 * static_cast<std::size_t>(width) * pixels.height();
  if (scratch.size() < room) scratch.resize(room);
  std::size_t used = 0;
  for (int y = 0; y < pixels.height(); ++y) {
    used += encodeRow(pixels.row(y), width, scratch.data() + used, frame.misses);
  }
  frame.packets.assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(used));
}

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
      encoded[k].locked = lock.locked();
      if (lock.locked()) encodeFrame(lock, scratch, encoded[k]);
    }
  };
  runInParallel(std::min(workersFor(pixels), encoded.size()), encodeEvery);
  return encoded;
}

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

}  // namespace

bool encodeSheet(const std::vector<Frame>& frames, std::vector<uint8_t>& bytes,
                 std::string& error) {
  const std::size_t count = frames.size();
  const std::size_t headBytes = kCountBytes + kRecordBytes * count;
  bytes.assign(headBytes, 0);
  putLittle(bytes.data(), static_cast<uint32_t>(count), 2);
  for (std::size_t first = 0; first < count;) {
    const std::size_t end = batchEnd(frames, first);
    std::vector<EncodedFrame> encoded = encodeBatch(frames, first, end);
    for (std::size_t i = first; i < end; ++i) {
      const EncodedFrame& frame = encoded[i - first];
      std::cout << "encoding frame #" << i << std::endl;
      if (!frame.locked) {
        error = "could not read the pixels of frame #" + std::to_string(i);
        return false;
      }
      for (const PaletteMiss& miss : frame.misses) {
        for (int pixel = 0; pixel < miss.pixels; ++pixel) reportPaletteMiss(miss.word);
      }
      FrameInfo info = frameInfoOf(frames[i], i);
      info.size = static_cast<uint32_t>(frame.packets.size());
      putRecord(bytes.data() + kCountBytes + kRecordBytes * i, info);
      bytes.insert(bytes.end(), frame.packets.begin(), frame.packets.end());
    }
    first = end;
  }
  return true;
}

}  // namespace zel
