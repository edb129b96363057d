#pragma once
// The Zel file as the format describes it, for checking the writer against:
// frames of palette indices, their packets found pixel position by pixel
// position, and the whole file.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "sprite/palette.h"
#include "tests/support/files.h"

namespace zelmodel {

using testenv::Bytes;

struct IndexFrame {
  int width, height, x, y;
  Bytes indices;
};

// The packets of one frame, position by position: a packet runs while the
// pixels stay transparent or stay opaque, up to 127 of them and never past
// the end of the row it began in.
inline Bytes packetsOf(const IndexFrame& frame) {
  Bytes out;
  const std::size_t n = static_cast<std::size_t>(frame.width) * frame.height;
  for (std::size_t pos = 0; pos < n;) {
    const std::size_t rowEnd = pos - pos % frame.width + frame.width;
    const bool transparent = frame.indices[pos] == 0;
    std::size_t length = 1;
    while (pos + length < rowEnd && length < 127 &&
           (frame.indices[pos + length] == 0) == transparent) {
      ++length;
    }
    if (transparent) {
      out.push_back(static_cast<uint8_t>(0x80 + length));
    } else {
      out.push_back(static_cast<uint8_t>(length));
      out.insert(out.end(), frame.indices.begin() + pos, frame.indices.begin() + pos + length);
    }
    pos += length;
  }
  return out;
}

inline void putLittle(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline Bytes fileOf(const std::vector<IndexFrame>& frames) {
  Bytes head, data;
  putLittle(head, static_cast<uint32_t>(frames.size()), 2);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Bytes packets = packetsOf(frames[i]);
    putLittle(head, static_cast<uint32_t>(frames[i].width), 2);
    putLittle(head, static_cast<uint32_t>(frames[i].height), 2);
    putLittle(head, static_cast<uint16_t>(frames[i].x), 2);
    putLittle(head, static_cast<uint16_t>(frames[i].y), 2);
    putLittle(head, static_cast<uint32_t>(packets.size()), 4);
    putLittle(head, i == 0 ? 0xBEEFED02u : 0u, 4);
    data.insert(data.end(), packets.begin(), packets.end());
  }
  head.insert(head.end(), data.begin(), data.end());
  return head;
}

// Indices whose colour no lower index has, read from the table: a colour is
// stored as the first index that has it.
inline std::vector<uint8_t> firstIndicesOfTheirColour() {
  std::vector<uint8_t> indices;
  for (int i = 1; i < 256; ++i) {
    if (std::find(kPalette.begin() + 1, kPalette.begin() + i, kPalette[i]) ==
        kPalette.begin() + i) {
      indices.push_back(static_cast<uint8_t>(i));
    }
  }
  return indices;
}

// Runs of one index and of transparency, some longer than a packet holds.
inline IndexFrame randomFrame(int width, int height, int number, std::mt19937& random) {
  static const std::vector<uint8_t> colours = firstIndicesOfTheirColour();
  IndexFrame frame{width, height, number - 3, 2 * number,
                   Bytes(static_cast<std::size_t>(width) * height)};
  for (std::size_t pos = 0; pos < frame.indices.size();) {
    const uint8_t index = random() % 4 == 0 ? 0 : colours[random() % colours.size()];
    const std::size_t length = 1 + random() % (random() % 8 == 0 ? 400 : 9);
    const std::size_t end = std::min(frame.indices.size(), pos + length);
    std::fill(frame.indices.begin() + pos, frame.indices.begin() + end, index);
    pos = end;
  }
  return frame;
}

// Colours where x + y is even and transparency where it is odd, so that
// every packet holds one pixel; a frame one pixel wide has colours only, a
// literal packet of one pixel a row. No pixels take more bytes of packets.
inline IndexFrame speckledFrame(int width, int height, int number, std::mt19937& random) {
  static const std::vector<uint8_t> colours = firstIndicesOfTheirColour();
  IndexFrame frame{width, height, number, -number, Bytes(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool opaque = width == 1 || (x + y) % 2 == 0;
      frame.indices[static_cast<std::size_t>(y) * width + x] =
          opaque ? colours[random() % colours.size()] : 0;
    }
  }
  return frame;
}

}  // namespace zelmodel
