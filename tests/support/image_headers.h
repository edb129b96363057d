#pragma once
// The first bytes of PNG, BMP, TGA and PCX files, written field by field
// from the formats' layouts, for tests of what a header declares.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/files.h"

namespace testenv {
namespace imageheaders {

// count bytes, least significant first; past four bytes they are zero.
inline Bytes little(uint32_t value, int count) { return littleEndian(value, count); }

inline Bytes big32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

inline const Bytes PNG_SIGNATURE{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The CRC-32 that ends every PNG chunk, over its name and data.
inline uint32_t pngCrc(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

inline Bytes pngChunk(const Bytes& nameAndData) {
  return concat({big32(static_cast<uint32_t>(nameAndData.size() - 4)), nameAndData,
                 big32(pngCrc(nameAndData))});
}

// The signature and the IHDR chunk: 8-bit RGBA.
inline Bytes pngHeader(uint32_t width, uint32_t height) {
  return concat(
      {PNG_SIGNATURE,
       pngChunk(concat({{'I', 'H', 'D', 'R'}, big32(width), big32(height), {8, 6, 0, 0, 0}}))});
}

// A whole file as far as its pixel data begins, whose first chunk of it holds
// bytes that inflate to nothing: a decoder reads that far before it fails.
inline Bytes pngFileWithBrokenData(uint32_t width, uint32_t height) {
  return concat({pngHeader(width, height), pngChunk({'I', 'D', 'A', 'T', 1, 2, 3, 4, 5, 6, 7, 8})});
}

// The file header (14 bytes: "BM", the file's size, 0, where the pixels
// begin), then the 40-byte info header.
inline Bytes bmpHeaderOf(int32_t width, int32_t height, uint16_t bitsPerPixel, uint32_t compression,
                         uint32_t pixelsFrom = 54) {
  return concat({{'B', 'M'},
                 little(pixelsFrom, 4),
                 little(0, 4),
                 little(pixelsFrom, 4),
                 little(40, 4),
                 little(static_cast<uint32_t>(width), 4),
                 little(static_cast<uint32_t>(height), 4),
                 little(1, 2),
                 little(bitsPerPixel, 2),
                 little(compression, 4),
                 little(0, 20)});
}

// An uncompressed 24-bit image.
inline Bytes bmpHeader(int32_t width, int32_t height) { return bmpHeaderOf(width, height, 24, 0); }

inline Bytes bmpCoreHeader(uint16_t width, uint16_t height) {
  return concat({{'B', 'M'},
                 little(0, 12),
                 little(12, 4),
                 little(width, 2),
                 little(height, 2),
                 little(1, 2),
                 little(24, 2)});
}

// The 18-byte header: the name's length, whether a colour map follows, the
// image type, the map's first entry, length and entry bits, the origin, the
// size, the bits per pixel and the descriptor (rows from the top down). The
// name and the map are not included.
inline Bytes tgaHeaderOf(uint8_t imageType, uint16_t width, uint16_t height, uint8_t bitsPerPixel,
                         uint8_t nameLength = 0, uint16_t mapLength = 0, uint8_t mapBits = 0) {
  return concat({{nameLength, static_cast<uint8_t>(mapLength != 0), imageType},
                 little(0, 2),
                 little(mapLength, 2),
                 {mapBits},
                 little(0, 4),
                 little(width, 2),
                 little(height, 2),
                 {bitsPerPixel, 0x20}});
}

// Uncompressed true colour of 32 bits.
inline Bytes tgaHeader(uint16_t width, uint16_t height) {
  return tgaHeaderOf(2, width, height, 32);
}

// The whole 128-byte header: the window, then the planes and the bytes of each
// plane's row.
inline Bytes pcxHeaderOf(uint16_t xmin, uint16_t ymin, uint16_t xmax, uint16_t ymax,
                         uint8_t bitsPerPixel, uint8_t planes, uint16_t rowBytes,
                         uint8_t encoding = 1) {
  return concat({{0x0A, 5, encoding, bitsPerPixel},
                 little(xmin, 2),
                 little(ymin, 2),
                 little(xmax, 2),
                 little(ymax, 2),
                 little(0, 4),
                 Bytes(48, 0),
                 {0, planes},
                 little(rowBytes, 2),
                 little(1, 2),
                 Bytes(58, 0)});
}

// A run-length coded 24-bit image: three planes of 8 bits, each row of a
// plane as many bytes as the window is wide.
inline Bytes pcxHeader(uint16_t xmin, uint16_t ymin, uint16_t xmax, uint16_t ymax) {
  return pcxHeaderOf(xmin, ymin, xmax, ymax, 8, 3, static_cast<uint16_t>(xmax - xmin + 1));
}

}  // namespace imageheaders
}  // namespace testenv
