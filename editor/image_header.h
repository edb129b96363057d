#pragma once
// The image size that an image file declares in its first bytes, read before
// the file is decoded, so that a few bytes claiming gigabytes of pixels can be
// turned away before the library allocates them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace editor {

struct ImageSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// Enough of a file's first bytes for every header read here.
constexpr std::size_t IMAGE_HEADER_BYTES = 32;

// What the header of a PNG, BMP, TGA or PCX image declares, the type named as
// the image loader names it (".png", ".bmp", ".tga", ".pcx", in any case).
// Nothing for other types, for a PNG or BMP without its signature, or when the
// bytes end before the size.
std::optional<ImageSize> declaredImageSize(const std::string& type,
                                           const std::vector<uint8_t>& header);

}  // namespace editor
