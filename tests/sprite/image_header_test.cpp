// What an image file's first bytes declare, for the types the import offers:
// the size, and the fewest bytes a whole file of that kind can have. Headers
// are written here byte by byte, and files are written by the library; the
// byte counts are worked out by hand from the formats' layouts.

#include "sprite/image_header.h"

#include <allegro5/allegro_image.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/sprite/sprite_fixtures.h"
#include "tests/support/case_names.h"
#include "tests/support/image_headers.h"

namespace {

using namespace testenv::imageheaders;
using testenv::Bytes;
using testenv::concat;

Bytes firstBytes(const Bytes& bytes, size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + count);
}

Bytes overwritten(Bytes bytes, size_t at, const Bytes& with) {
  std::copy(with.begin(), with.end(), bytes.begin() + at);
  return bytes;
}

struct Expected {
  uint64_t width;
  uint64_t height;
  uint64_t leastFileBytes;
};

struct HeaderCase {
  const char* name;
  const char* type;
  Bytes header;
  std::optional<Expected> expected;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class ImageHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ImageHeader, IsReadFromTheHeader) {
  const HeaderCase& c = GetParam();
  const std::optional<DeclaredImage> declared = declaredImage(c.type, c.header);
  ASSERT_EQ(declared.has_value(), c.expected.has_value());
  if (!declared) return;
  EXPECT_EQ(declared->size.width, c.expected->width);
  EXPECT_EQ(declared->size.height, c.expected->height);
  EXPECT_EQ(declared->leastFileBytes, c.expected->leastFileBytes);
}

constexpr uint64_t kNoBound = 0;

INSTANTIATE_TEST_SUITE_P(
    Headers, ImageHeader,
    ::testing::Values(
        // PNG's pixels are compressed: no length is too short for them.
        HeaderCase{"Png", ".png", pngHeader(20000, 30000), Expected{20000, 30000, kNoBound}},
        HeaderCase{"PngOfTheLargestSize", ".png", pngHeader(0xFFFFFFFF, 1),
                   Expected{0xFFFFFFFF, 1, kNoBound}},
        HeaderCase{"PngTypeInCapitals", ".PNG", pngHeader(7, 5), Expected{7, 5, kNoBound}},
        HeaderCase{"PngWithoutSignature", ".png", overwritten(pngHeader(7, 5), 0, Bytes(8, 0)),
                   std::nullopt},
        HeaderCase{"PngCutBeforeTheHeight", ".png", firstBytes(pngHeader(7, 5), 22), std::nullopt},
        // 24 bits: rows of 60000 bytes, already a multiple of four; 54 bytes of
        // headers, 30000 rows.
        HeaderCase{"Bmp", ".bmp", bmpHeader(20000, 30000),
                   Expected{20000, 30000, 54 + uint64_t{60000} * 30000}},
        HeaderCase{"BmpStoredTopDown", ".bmp", bmpHeader(20000, -30000),
                   Expected{20000, 30000, 54 + uint64_t{60000} * 30000}},
        // Rows of 3 bytes padded to 4, the last one unpadded.
        HeaderCase{"BmpOfTheMostNegativeHeight", ".bmp", bmpHeader(1, INT32_MIN),
                   Expected{1, 0x80000000u, 54 + 4 * (uint64_t{0x80000000u} - 1) + 3}},
        // Widths are 32 bits: a width of 70000 is no 4464.
        HeaderCase{"BmpWiderThan16Bits", ".bmp", bmpHeader(70000, 1),
                   Expected{70000, 1, 54 + 210000}},
        // No offset to the pixels: they follow the 26 bytes of headers.
        HeaderCase{"BmpWithTheOldestInfoHeader", ".bmp", bmpCoreHeader(300, 200),
                   Expected{300, 200, 26 + 900 * 200}},
        HeaderCase{"BmpWithTheOldestInfoHeaderCutBeforeItsBits", ".bmp",
                   firstBytes(bmpCoreHeader(300, 200), 24), Expected{300, 200, 26}},
        // 1 bit a pixel: 33 pixels are 5 bytes, padded to 8.
        HeaderCase{"BmpOfOneBit", ".bmp", bmpHeaderOf(33, 3, 1, 0, 62),
                   Expected{33, 3, 62 + 8 * 2 + 5}},
        // Run-length codes may end the image with their first mark.
        HeaderCase{"BmpRunLength8", ".bmp", bmpHeaderOf(300, 7, 8, 1, 1078),
                   Expected{300, 7, 1078 + 2}},
        HeaderCase{"BmpRunLength4", ".bmp", bmpHeaderOf(255, 2, 4, 2, 118),
                   Expected{255, 2, 118 + 2}},
        // JPEG inside a BMP: compressed, no bound.
        HeaderCase{"BmpHoldingJpeg", ".bmp", bmpHeaderOf(300, 7, 24, 4),
                   Expected{300, 7, kNoBound}},
        // The headers alone are longer than what was read.
        HeaderCase{"BmpCutInsideItsInfoHeader", ".bmp", firstBytes(bmpHeader(7, 5), 30),
                   Expected{7, 5, 54}},
        HeaderCase{"BmpWithoutItsSignature", ".bmp", overwritten(bmpHeader(7, 5), 0, {'X', 'M'}),
                   std::nullopt},
        HeaderCase{"Tga", ".tga", tgaHeader(65535, 20000),
                   Expected{65535, 20000, 18 + uint64_t{65535} * 20000 * 4}},
        // Three packets of four bytes for each row of 300 pixels of 24 bits.
        HeaderCase{"TgaRunLength", ".tga", tgaHeaderOf(10, 300, 2, 24),
                   Expected{300, 2, 18 + 2 * 3 * 4}},
        // A 5-byte name and a map of 256 entries of 3 bytes before one byte a pixel.
        HeaderCase{"TgaWithNameAndColourMap", ".tga", tgaHeaderOf(1, 10, 10, 8, 5, 256, 24),
                   Expected{10, 10, 18 + 5 + 768 + 100}},
        HeaderCase{"TgaCutBeforeTheHeight", ".tga", firstBytes(tgaHeader(7, 5), 15), std::nullopt},
        // Rows of three planes of 20000 bytes: 953 runs of two bytes.
        HeaderCase{"Pcx", ".pcx", pcxHeader(0, 0, 19999, 29999),
                   Expected{20000, 30000, 128 + uint64_t{30000} * 953 * 2}},
        // Uncoded: a byte for each byte of the row.
        HeaderCase{"PcxUncoded", ".pcx", pcxHeaderOf(0, 0, 99, 1, 8, 3, 100, 0),
                   Expected{100, 2, 128 + 2 * 300}},
        // One plane of 8 bits: the palette of 769 bytes ends the file.
        HeaderCase{"PcxWithPalette", ".pcx", pcxHeaderOf(0, 0, 125, 0, 8, 1, 126),
                   Expected{126, 1, 128 + 2 * 2 + 769}},
        HeaderCase{"PcxWindowNotAtTheOrigin", ".pcx", pcxHeader(10, 20, 19, 29),
                   Expected{10, 10, 128 + 10 * 2}},
        // The loader reads the window as signed numbers: 0xFFFF is -1.
        HeaderCase{"PcxWindowFromMinusOne", ".pcx", pcxHeader(0xFFFF, 0, 2, 0),
                   Expected{4, 1, 130}},
        HeaderCase{"PcxWidestSignedWindow", ".pcx", pcxHeader(0x8000, 0x8000, 0x7FFF, 0x7FFF),
                   Expected{65536, 65536, 128 + uint64_t{65536} * 3121 * 2}},
        HeaderCase{"PcxEmptyWindow", ".pcx", pcxHeader(10, 0, 5, 0), Expected{0, 1, 128}},
        HeaderCase{"OtherTypesDeclareNothing", ".jpg", pngHeader(7, 5), std::nullopt}),
    testenv::caseNamed);

// Files written by the library itself declare the size it wrote, and are at
// least as long as their least length.
using LibraryWrittenImage = spritetest::SpriteFileTest;

TEST_F(LibraryWrittenImage, DeclaresItsSizeAndIsLongEnough) {
  for (const char* type : {".png", ".bmp", ".tga", ".pcx"}) {
    SCOPED_TRACE(type);
    const std::string path = pathOf(std::string("written") + type);
    ASSERT_TRUE(al_save_bitmap(path.c_str(), testenv::filledBitmap(7, 5, paletteColor(208)).get()));
    const Bytes bytes = testenv::readBytes(path);
    const std::optional<DeclaredImage> declared =
        declaredImage(type, firstBytes(bytes, std::min(bytes.size(), kImageHeaderBytes)));
    ASSERT_TRUE(declared.has_value());
    EXPECT_EQ(declared->size.width, 7u);
    EXPECT_EQ(declared->size.height, 5u);
    EXPECT_LE(declared->leastFileBytes, bytes.size());
  }
}

}  // namespace
