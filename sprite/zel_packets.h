#pragma once
// The run-length coding of a frame's rows into the file's packets.
//
// A packet is a header byte h and what follows it. h from 1 to 127: h pixels,
// each given by its palette index in the h bytes after it. h = 0x80 + n, n
// from 1 to 127: n transparent pixels (index 0), and nothing after it. A
// literal packet holds only non-zero indices, every packet is as long as it
// may be, and every row begins a packet of its own, so the packets of rows
// coded apart can be put one after the other.
//
// For the writer's threads only, which spend their time here: the whole unit
// is theirs alone, so that it is compiled into their loop over the spans of
// rows, with the thread's index cache kept on its own stack.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sprite/colour_cache.h"
#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/zel_format.h"
#include "sprite/zel_writer.h"

namespace zel {

// The palette index of each pixel word a thread meets: a look-up here costs
// less than one in the palette's table.
using IndexCache = ColourCache<uint8_t, findPaletteIndexOfWord, 8>;

namespace {

// Bytes that writing a short run may store past the packets' end.
constexpr std::size_t kPacketSlack = 8;

// The room that rows of `pixels` pixels in all, coded one after the other,
// may need: two bytes a pixel at most, and the slack.
std::size_t packetRoomFor(std::size_t pixels) { return 2 * pixels + kPacketSlack; }

// The packets of rows, built run by run.
class RowPackets {
 public:
  explicit RowPackets(uint8_t* out) : start_(out), next_(out) {}

  // Appends `length` pixels of one index.
  void add(uint8_t index, int length) {
    const bool transparent = index == kTransparentIndex;
    while (length > 0) {
      if (open_ == 0 || transparent != openTransparent_ || open_ == kMaxRun) {
        startPacket(transparent);
      }
      const int taken = std::min(length, kMaxRun - open_);
      if (!transparent) putIndices(index, taken);
      open_ += taken;
      length -= taken;
    }
  }

  // Closes the row's last packet: the next row begins a packet of its own.
  void endRow() { closePacket(); }

  std::size_t bytes() const { return static_cast<std::size_t>(next_ - start_); }

 private:
  // Runs in sprites and photographs are mostly a few pixels long, where one
  // 8-byte store beats a call to fill memory; the bytes it writes past the
  // run are written again by what follows, or lie in the slack.
  void putIndices(uint8_t index, int count) {
    if (count <= static_cast<int>(kPacketSlack)) {
      const uint64_t eight = index * 0x0101010101010101ull;
      std::memcpy(next_, &eight, sizeof eight);
      next_ += count;
    } else {
      next_ = std::fill_n(next_, count, index);
    }
  }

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

// Sprites are runs of one colour, so each run is looked up once.
void encodeRow(const uint32_t* pixels, int width, IndexCache& indices, RowPackets& packets,
               std::vector<PaletteMiss>& misses) {
  int pos = 0;
  while (pos < width) {
    const uint32_t word = pixels[pos];
    int end = pos + 1;
    while (end < width && pixels[end] == word) ++end;
    const uint8_t index = indices.of(word);
    if (index == kTransparentIndex && isOpaqueWord(word)) misses.push_back({word, end - pos});
    packets.add(index, end - pos);
    pos = end;
  }
  packets.endRow();
}

// Codes rows [first, end) of the pixels, one after the other, into `out`,
// which has packetRoomFor their pixels, and returns the bytes they took. A
// colour outside the palette is coded as transparent and added to `misses`.
std::size_t encodeRows(const LockedPixels& pixels, int first, int end, IndexCache& indices,
                       uint8_t* out, std::vector<PaletteMiss>& misses) {
  RowPackets packets(out);
  const int width = pixels.width();
  for (int y = first; y < end; ++y) encodeRow(pixels.row(y), width, indices, packets, misses);
  return packets.bytes();
}

}  // namespace

}  // namespace zel
