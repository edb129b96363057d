#pragma once
// What an image file declares in its first bytes, read before the file is
// decoded: its size, so that a few bytes claiming gigabytes of pixels are
// turned away before the library allocates them, and the fewest bytes a whole
// file of that kind and size can have, so that a file cut short is turned
// away before the decoder reads past its end and makes up the rest.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ImageSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// The run-length codes of a BMP. Their marks may end a row, or the whole
// image, early and jump over pixels, so no length tells a whole file from a
// cut one: only a walk through the codes does.
struct BmpRunLengthCodes {
  uint64_t from = 0;      // where they begin in the file
  bool fourBits = false;  // two pixels a byte, else one
};

struct DeclaredImage {
  DeclaredImage(ImageSize size, uint64_t leastFileBytes)
      : size(size), leastFileBytes(leastFileBytes) {}

  ImageSize size;
  // The headers, the palette where the file needs one, and the pixels coded
  // as tightly as the file's coding allows. Zero where the coding sets no
  // such bound (PNG's compression, the compressed kinds of BMP).
  uint64_t leastFileBytes = 0;
  std::optional<BmpRunLengthCodes> bmpRuns;
};

// Enough of a file's first bytes for every header read here.
constexpr std::size_t kImageHeaderBytes = 128;

// What the header of a PNG, BMP, TGA or PCX image declares, the type named as
// the image loader names it (".png", ".bmp", ".tga", ".pcx", in any case).
// Nothing for other types, for a PNG or BMP without its signature, or when the
// bytes end before the size.
std::optional<DeclaredImage> declaredImage(const std::string& type,
                                           const std::vector<uint8_t>& header);

// Whether a BMP's run-length codes, handed out a byte at a time by `next`
// (which gives -1 where the file ends), reach the image's end mark, or end
// the last of its `height` rows, before the file ends: the decoder refuses
// codes that stop short of either, but only after making the whole image.
bool bmpRunsAreWhole(const std::function<int()>& next, uint64_t height, bool fourBits);
