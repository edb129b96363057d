#include "sprite/zel_packets.h"

#include <algorithm>
#include <cstring>

#include "sprite/zel_format.h"

namespace zel {
namespace {

// Bytes that writing a short run may store past the packets' end.
constexpr std::size_t kSlack = 8;

// The packets of one row, built run by run.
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

  // Closes the last packet; returns the bytes the row took.
  std::size_t end() {
    closePacket();
    return static_cast<std::size_t>(next_ - start_);
  }

 private:
  // Runs in sprites and photographs are mostly a few pixels long, where one
  // 8-byte store beats a call to fill memory; the bytes it writes past the
  // run are written again by what follows, or lie in the slack.
  void putIndices(uint8_t index, int count) {
    if (count <= static_cast<int>(kSlack)) {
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

}  // namespace

std::size_t packetRoomFor(std::size_t pixels) { return 2 * pixels + kSlack; }

// Sprites are runs of one colour, so each run is looked up once.
std::size_t encodeRow(const uint32_t* pixels, int width, IndexCache& indices, uint8_t* out,
                      std::vector<PaletteMiss>& misses) {
  RowPackets packets(out);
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
  return packets.end();
}

}  // namespace zel
