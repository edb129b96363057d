#include "sprite/image_header.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace {

constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// A header may declare sizes whose products do not fit in 64 bits; such a
// file can never be long enough, and the sums saturate instead of wrapping.
uint64_t times(uint64_t a, uint64_t b) {
  if (a != 0 && b > kUnbounded / a) return kUnbounded;
  return a * b;
}

uint64_t plus(uint64_t a, uint64_t b) { return b > kUnbounded - a ? kUnbounded : a + b; }

uint64_t roundedUp(uint64_t value, uint64_t unit) { return value / unit + (value % unit != 0); }

uint32_t littleEndian(const std::vector<uint8_t>& bytes, std::size_t at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

uint32_t bigEndian32(const std::vector<uint8_t>& bytes, std::size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | bytes[at + i];
  return value;
}

bool startsWith(const std::vector<uint8_t>& bytes, std::size_t at,
                const std::vector<uint8_t>& expected) {
  return bytes.size() >= at + expected.size() &&
         std::equal(expected.begin(), expected.end(), bytes.begin() + at);
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The signature, then the IHDR chunk: its length, its name, then width and
// height as big-endian 32-bit numbers. The pixels are compressed: any length
// can hold them.
std::optional<DeclaredImage> png(const std::vector<uint8_t>& header) {
  static const std::vector<uint8_t> signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static const std::vector<uint8_t> chunkName{'I', 'H', 'D', 'R'};
  if (header.size() < 24 || !startsWith(header, 0, signature) ||
      !startsWith(header, 12, chunkName)) {
    return std::nullopt;
  }
  return DeclaredImage{{bigEndian32(header, 16), bigEndian32(header, 20)}, 0};
}

constexpr uint32_t kBmpRle8 = 1, kBmpRle4 = 2;

// The pixel rows of a BMP, from where the file header says they begin.
// Uncompressed rows take their bits per pixel, each row but the last padded
// to four bytes. The run-length codings can end the image with their first
// two bytes (the end mark), leaving every pixel at index 0.
uint64_t bmpPixelBytes(uint64_t width, uint64_t height, uint32_t bitsPerPixel,
                       uint32_t compression) {
  if (width == 0 || height == 0) return 0;
  if (compression == kBmpRle8 || compression == kBmpRle4) return 2;
  const uint64_t rowBits = times(width, bitsPerPixel);
  const uint64_t paddedRow = times(roundedUp(rowBits, 32), 4);
  return plus(times(paddedRow, height - 1), roundedUp(rowBits, 8));
}

// "BM", then after the 14-byte file header the info header, whose first field
// is its own size. The oldest info header (12 bytes) holds 16-bit sizes; the
// others signed 32-bit ones, the height negative for rows stored top down.
std::optional<DeclaredImage> bmp(const std::vector<uint8_t>& header) {
  constexpr uint32_t kFileHeaderSize = 14, kCoreHeaderSize = 12;
  if (header.size() < 18 || !startsWith(header, 0, {'B', 'M'})) return std::nullopt;
  const uint32_t infoSize = littleEndian(header, 14, 4);
  const uint64_t pixelsFrom =
      std::max<uint64_t>(littleEndian(header, 10, 4), uint64_t{kFileHeaderSize} + infoSize);
  if (infoSize == kCoreHeaderSize) {
    if (header.size() < 22) return std::nullopt;
    const ImageSize size{littleEndian(header, 18, 2), littleEndian(header, 20, 2)};
    if (header.size() < 26) return DeclaredImage{size, pixelsFrom};
    const uint32_t bitsPerPixel = littleEndian(header, 24, 2);
    return DeclaredImage{size,
                         plus(pixelsFrom, bmpPixelBytes(size.width, size.height, bitsPerPixel, 0))};
  }
  if (header.size() < 26) return std::nullopt;
  const auto magnitude = [](uint32_t field) {
    return static_cast<uint64_t>(std::llabs(static_cast<int32_t>(field)));
  };
  const ImageSize size{magnitude(littleEndian(header, 18, 4)),
                       magnitude(littleEndian(header, 22, 4))};
  // A file that ends inside its headers cannot hold a single pixel.
  if (header.size() < 34) return DeclaredImage{size, pixelsFrom};
  const uint32_t bitsPerPixel = littleEndian(header, 28, 2);
  const uint32_t compression = littleEndian(header, 30, 4);
  // The rest hold JPEG or PNG data, or masks before plain rows.
  constexpr uint32_t kPlain = 0, kBitFields = 3, kAlphaBitFields = 6;
  const bool bounded =
      compression <= 2 || compression == kBitFields || compression == kAlphaBitFields;
  if (!bounded) return DeclaredImage{size, 0};
  const uint32_t coding = compression <= 2 ? compression : kPlain;
  DeclaredImage declared{
      size, plus(pixelsFrom, bmpPixelBytes(size.width, size.height, bitsPerPixel, coding))};
  if (coding == kBmpRle8 || coding == kBmpRle4) {
    declared.bmpRuns = BmpRunLengthCodes{pixelsFrom, coding == kBmpRle4};
  }
  return declared;
}

// Width and height as unsigned 16-bit numbers at bytes 12 and 14. The pixels
// follow the 18-byte header, the image's name (as long as byte 0 says) and its
// colour map (as many entries as bytes 5 and 6 say, of the bits byte 7 says).
// Uncompressed pixels take whole bytes each; a run-length packet gives at most
// 128 pixels for its header byte and one pixel's bytes, and never reaches
// into the next row.
std::optional<DeclaredImage> tga(const std::vector<uint8_t>& header) {
  if (header.size() < 18) return std::nullopt;
  const ImageSize size{littleEndian(header, 12, 2), littleEndian(header, 14, 2)};
  const uint64_t mapBytes =
      header[1] == 1 ? littleEndian(header, 5, 2) * roundedUp(header[7], 8) : 0;
  const uint64_t pixelsFrom = 18 + header[0] + mapBytes;
  const uint64_t pixelBytes = roundedUp(header[16], 8);
  const uint8_t imageType = header[2];
  if (imageType >= 1 && imageType <= 3) {
    return DeclaredImage{size, plus(pixelsFrom, times(times(size.width, size.height), pixelBytes))};
  }
  if (imageType >= 9 && imageType <= 11) {
    const uint64_t packetsPerRow = roundedUp(size.width, 128);
    return DeclaredImage{
        size, plus(pixelsFrom, times(times(size.height, packetsPerRow), 1 + pixelBytes))};
  }
  return DeclaredImage{size, 0};
}

// The window xmin, ymin, xmax, ymax from byte 4 on, which the image loader
// takes as signed 16-bit numbers; a window that is empty that way declares no
// pixels. Each row holds every plane's bytes (byte 65 planes of bytes 66-67
// bytes each). Coded (byte 2 is 1), a two-byte run gives at most 63 of them
// and never reaches into the next row; plain, each takes a byte. An image of
// 8 bits in one plane ends with its 769-byte palette.
std::optional<DeclaredImage> pcx(const std::vector<uint8_t>& header) {
  constexpr uint64_t kHeaderBytes = 128, kPaletteBytes = 769;
  if (header.size() < 12) return std::nullopt;
  const auto coordinate = [&](std::size_t at) {
    return static_cast<int64_t>(static_cast<int16_t>(littleEndian(header, at, 2)));
  };
  const int64_t width = coordinate(8) - coordinate(4) + 1;
  const int64_t height = coordinate(10) - coordinate(6) + 1;
  const ImageSize size{static_cast<uint64_t>(std::max<int64_t>(width, 0)),
                       static_cast<uint64_t>(std::max<int64_t>(height, 0))};
  if (header.size() < kHeaderBytes) return DeclaredImage{size, kHeaderBytes};
  const uint8_t bitsPerPixel = header[3];
  const uint8_t planes = header[65];
  const uint64_t planeBytes =
      std::max<uint64_t>(littleEndian(header, 66, 2), roundedUp(size.width * bitsPerPixel, 8));
  const uint64_t rowBytes = planes * planeBytes;
  const bool coded = header[2] == 1;
  const uint64_t codedRow = coded ? 2 * roundedUp(rowBytes, 63) : rowBytes;
  const uint64_t palette = bitsPerPixel == 8 && planes == 1 ? kPaletteBytes : 0;
  const uint64_t rows = size.width == 0 ? 0 : size.height;
  return DeclaredImage{size, kHeaderBytes + rows * codedRow + palette};
}

}  // namespace

std::optional<DeclaredImage> declaredImage(const std::string& type,
                                           const std::vector<uint8_t>& header) {
  const std::string name = lowerCase(type);
  if (name == ".png") return png(header);
  if (name == ".bmp") return bmp(header);
  if (name == ".tga") return tga(header);
  if (name == ".pcx") return pcx(header);
  return std::nullopt;
}

// Two bytes a code: a count of pixels and their value, or, after a count of
// 0, a mark: 0 ends the row, 1 the image, 2 jumps by the next two bytes
// (columns, rows), and 3 to 255 give that many pixels one by one, in bytes
// padded to an even number.
bool bmpRunsAreWhole(const std::function<int()>& next, uint64_t height, bool fourBits) {
  enum : int { kEndOfRow = 0, kEndOfImage = 1, kJump = 2 };
  for (uint64_t rowsEnded = 0; rowsEnded < height;) {
    const int count = next();
    const int mark = next();
    if (count < 0 || mark < 0) return false;
    if (count > 0) continue;
    if (mark == kEndOfImage) return true;
    if (mark == kEndOfRow) {
      ++rowsEnded;
    } else if (mark == kJump) {
      const int columns = next();
      const int rows = next();
      if (columns < 0 || rows < 0) return false;
      rowsEnded += static_cast<uint64_t>(rows);
    } else {
      const int bytes = fourBits ? (mark + 1) / 2 : mark;
      for (int i = 0; i < bytes + bytes % 2; ++i) {
        if (next() < 0) return false;
      }
    }
  }
  return true;
}
