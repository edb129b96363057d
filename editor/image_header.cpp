#include "editor/image_header.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace editor {
namespace {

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
// height as big-endian 32-bit numbers.
std::optional<ImageSize> pngSize(const std::vector<uint8_t>& header) {
  static const std::vector<uint8_t> signature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static const std::vector<uint8_t> chunkName{'I', 'H', 'D', 'R'};
  if (header.size() < 24 || !startsWith(header, 0, signature) ||
      !startsWith(header, 12, chunkName)) {
    return std::nullopt;
  }
  return ImageSize{bigEndian32(header, 16), bigEndian32(header, 20)};
}

// "BM", then after the 14-byte file header the info header, whose first field
// is its own size. The oldest info header (12 bytes) holds 16-bit sizes; the
// others signed 32-bit ones, the height negative for rows stored top down.
std::optional<ImageSize> bmpSize(const std::vector<uint8_t>& header) {
  constexpr uint32_t kCoreHeaderSize = 12;
  if (header.size() < 18 || !startsWith(header, 0, {'B', 'M'})) return std::nullopt;
  if (littleEndian(header, 14, 4) == kCoreHeaderSize) {
    if (header.size() < 22) return std::nullopt;
    return ImageSize{littleEndian(header, 18, 2), littleEndian(header, 20, 2)};
  }
  if (header.size() < 26) return std::nullopt;
  const auto magnitude = [](uint32_t field) {
    return static_cast<uint64_t>(std::llabs(static_cast<int32_t>(field)));
  };
  return ImageSize{magnitude(littleEndian(header, 18, 4)), magnitude(littleEndian(header, 22, 4))};
}

// Width and height as unsigned 16-bit numbers at bytes 12 and 14.
std::optional<ImageSize> tgaSize(const std::vector<uint8_t>& header) {
  if (header.size() < 16) return std::nullopt;
  return ImageSize{littleEndian(header, 12, 2), littleEndian(header, 14, 2)};
}

// The window xmin, ymin, xmax, ymax from byte 4 on, which the image loader
// takes as signed 16-bit numbers; a window that is empty that way declares
// no pixels.
std::optional<ImageSize> pcxSize(const std::vector<uint8_t>& header) {
  if (header.size() < 12) return std::nullopt;
  const auto coordinate = [&](std::size_t at) {
    return static_cast<int64_t>(static_cast<int16_t>(littleEndian(header, at, 2)));
  };
  const int64_t width = coordinate(8) - coordinate(4) + 1;
  const int64_t height = coordinate(10) - coordinate(6) + 1;
  return ImageSize{static_cast<uint64_t>(std::max<int64_t>(width, 0)),
                   static_cast<uint64_t>(std::max<int64_t>(height, 0))};
}

}  // namespace

std::optional<ImageSize> declaredImageSize(const std::string& type,
                                           const std::vector<uint8_t>& header) {
  const std::string name = lowerCase(type);
  if (name == ".png") return pngSize(header);
  if (name == ".bmp") return bmpSize(header);
  if (name == ".tga") return tgaSize(header);
  if (name == ".pcx") return pcxSize(header);
  return std::nullopt;
}

}  // namespace editor
