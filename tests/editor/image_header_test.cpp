// The size an image file's first bytes declare, for the types the import
// offers: headers written here byte by byte, and files the library wrote.

#include "editor/image_header.h"

#include <allegro5/allegro_image.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/editor/editor_fixture.h"
#include "tests/editor/image_headers.h"

namespace edtest {
namespace {

using namespace imageheaders;

// count must not exceed bytes.size().
Bytes firstBytes(const Bytes& bytes, size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + count);
}

// The bytes are taken by value, so the caller's header stays as built. at plus with.size() must
// fit within it.
Bytes overwritten(Bytes bytes, size_t at, const Bytes& with) {
  std::copy(with.begin(), with.end(), bytes.begin() + at);
  return bytes;
}

// An empty size means the header must be rejected.
struct HeaderCase {
  const char* name;
  const char* type;
  Bytes header;
  std::optional<editor::ImageSize> size;
};

// Makes GoogleTest print a failing case by its name rather than its raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class DeclaredSize : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DeclaredSize, IsReadFromTheHeader) {
  const HeaderCase& c = GetParam();
  const std::optional<editor::ImageSize> size = editor::declaredImageSize(c.type, c.header);
  // Asserted so that the dereferences below run only when both values hold a size.
  ASSERT_EQ(size.has_value(), c.size.has_value());
  if (!size) return;
  EXPECT_EQ(size->width, c.size->width);
  EXPECT_EQ(size->height, c.size->height);
}

using Size = editor::ImageSize;

// The PCX window bounds are inclusive: width = right − left + 1, so 0..19999 gives 20000. Read as
// signed, 0x8000..0x7FFF is −32768..32767, giving 65536. The empty window 10..5 would give −4,
// which comes out as 0. A BMP height of INT32_MIN has no positive int32 counterpart, so 0x80000000
// is expected unsigned. Under ".jpg" even a valid PNG header gives nothing, so the type, not the
// content, picks the reader.
INSTANTIATE_TEST_SUITE_P(
    Headers, DeclaredSize,
    ::testing::Values(
        HeaderCase{"Png", ".png", pngHeader(20000, 30000), Size{20000, 30000}},
        HeaderCase{"PngOfTheLargestSize", ".png", pngHeader(0xFFFFFFFF, 1), Size{0xFFFFFFFF, 1}},
        HeaderCase{"PngTypeInCapitals", ".PNG", pngHeader(7, 5), Size{7, 5}},
        HeaderCase{"PngWithoutSignature", ".png", overwritten(pngHeader(7, 5), 0, Bytes(8, 0)),
                   std::nullopt},
        HeaderCase{"PngCutBeforeTheHeight", ".png", firstBytes(pngHeader(7, 5), 22), std::nullopt},
        HeaderCase{"Bmp", ".bmp", bmpHeader(20000, 30000), Size{20000, 30000}},
        HeaderCase{"BmpStoredTopDown", ".bmp", bmpHeader(20000, -30000), Size{20000, 30000}},
        HeaderCase{"BmpOfTheMostNegativeHeight", ".bmp", bmpHeader(1, INT32_MIN),
                   Size{1, 0x80000000u}},
        HeaderCase{"BmpWithTheOldestInfoHeader", ".bmp", bmpCoreHeader(300, 200), Size{300, 200}},
        HeaderCase{"BmpWithoutItsSignature", ".bmp", overwritten(bmpHeader(7, 5), 0, {'X', 'M'}),
                   std::nullopt},
        HeaderCase{"Tga", ".tga", tgaHeader(65535, 20000), Size{65535, 20000}},
        HeaderCase{"TgaCutBeforeTheHeight", ".tga", firstBytes(tgaHeader(7, 5), 15), std::nullopt},
        HeaderCase{"Pcx", ".pcx", pcxHeader(0, 0, 19999, 29999), Size{20000, 30000}},
        HeaderCase{"PcxWindowNotAtTheOrigin", ".pcx", pcxHeader(10, 20, 19, 29), Size{10, 10}},
        // The loader reads the window as signed numbers: 0xFFFF is -1.
        HeaderCase{"PcxWindowFromMinusOne", ".pcx", pcxHeader(0xFFFF, 0, 2, 0), Size{4, 1}},
        HeaderCase{"PcxWidestSignedWindow", ".pcx", pcxHeader(0x8000, 0x8000, 0x7FFF, 0x7FFF),
                   Size{65536, 65536}},
        HeaderCase{"PcxEmptyWindow", ".pcx", pcxHeader(10, 0, 5, 0), Size{0, 1}},
        HeaderCase{"OtherTypesDeclareNothing", ".jpg", pngHeader(7, 5), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Files written by the library itself declare the size it wrote.
class LibraryWrittenHeader : public EditorTest,
                             public ::testing::WithParamInterface<const char*> {};

// Round trip: Allegro saves a 7 x 5 bitmap in each type, and the first bytes of that file must
// give the size back.
TEST_P(LibraryWrittenHeader, DeclaresTheImagesSize) {
  const std::string path = at(std::string("written") + GetParam());
  ASSERT_TRUE(al_save_bitmap(path.c_str(), filledBitmap(7, 5, PINK_208).get()));
  Bytes header = readBytes(path);
  // Only the first IMAGE_HEADER_BYTES bytes are kept, so the size must lie within them. min keeps
  // a shorter file whole.
  header.resize(std::min<size_t>(header.size(), editor::IMAGE_HEADER_BYTES));
  const std::optional<editor::ImageSize> size = editor::declaredImageSize(GetParam(), header);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 7u);
  EXPECT_EQ(size->height, 5u);
}

// Skipping the dot names the cases png, bmp, tga and pcx.
INSTANTIATE_TEST_SUITE_P(Types, LibraryWrittenHeader,
                         ::testing::Values(".png", ".bmp", ".tga", ".pcx"),
                         [](const auto& info) { return std::string(info.param + 1); });

}  // namespace
}  // namespace edtest
