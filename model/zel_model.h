#pragma once
// The Zel file as the format describes it, written apart from the program's
// writer so that the writer can be checked against it: frames of palette
// indices, their packets found pixel position by pixel position, and the
// whole file; and the pieces of the layout, for files whose records need not
// match their data. The tests check the writer and feed the reader with it;
// the benchmark writes its inputs with it.

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "sprite/palette.h"

namespace zelmodel {

using Bytes = std::vector<uint8_t>;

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

// `bytes` bytes of the value, least significant first.
inline void putLittle(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The count at the head of a file.
inline Bytes countOf(uint32_t count) {
  Bytes out;
  putLittle(out, count, 2);
  return out;
}

// One frame's 16-byte record; values are cut to their fields' bits. Frame
// 0's record, the `first`, carries the tag.
inline Bytes record(int width, int height, int x, int y, uint32_t size, bool first) {
  Bytes out;
  putLittle(out, static_cast<uint16_t>(width), 2);
  putLittle(out, static_cast<uint16_t>(height), 2);
  putLittle(out, static_cast<uint16_t>(x), 2);
  putLittle(out, static_cast<uint16_t>(y), 2);
  putLittle(out, size, 4);
  putLittle(out, first ? 0xBEEFED02u : 0u, 4);
  return out;
}

// A file of `count` records that all hold these values, the first with the
// tag, and then `data` as it is: nothing makes the two agree.
inline Bytes sheetOf(uint32_t count, int width, int height, uint32_t size, const Bytes& data = {}) {
  Bytes out = countOf(count);
  for (uint32_t i = 0; i < count; ++i) {
    const Bytes info = record(width, height, 0, 0, size, i == 0);
    out.insert(out.end(), info.begin(), info.end());
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline Bytes fileOf(const std::vector<IndexFrame>& frames) {
  Bytes head = countOf(static_cast<uint32_t>(frames.size()));
  Bytes data;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const IndexFrame& frame = frames[i];
    const Bytes packets = packetsOf(frame);
    const Bytes info = record(frame.width, frame.height, frame.x, frame.y,
                              static_cast<uint32_t>(packets.size()), i == 0);
    head.insert(head.end(), info.begin(), info.end());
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
