/*
 * Checks vell::Color against worked examples and against Allegro. The constructor clamps each
 * channel to 0..255 and scales red, green and blue by alpha. Equality also compares alpha. The
 * object's four bytes form one ARGB pixel word, the same word Allegro stores for that colour in
 * the ARGB_8888 format.
 */
#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <string>

#include "framework/resources.h"
#include "tests/support/allegro_test_env.h"
#include "tests/support/bitmaps.h"
#include "tests/support/case_names.h"

namespace {

// Four input channels, then the channels the constructed colour must hold.
struct ColorCase {
  int r, g, b, a;
  int wantR, wantG, wantB, wantA;
};

class ColorConstruction : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorConstruction, ClampsAndPremultiplies) {
  const ColorCase c = GetParam();
  const vell::Color color(c.r, c.g, c.b, c.a);
  EXPECT_EQ(color.r, c.wantR);
  EXPECT_EQ(color.g, c.wantG);
  EXPECT_EQ(color.b, c.wantB);
  EXPECT_EQ(color.a, c.wantA);
}

// Worked cases: 300 clamps to 255 and -20 to 0. With alpha 128, 10 becomes 10·128/255 ≈ 5.02, so
// 5, and 255 becomes exactly 128. Alpha 0 zeroes every channel.
INSTANTIATE_TEST_SUITE_P(Examples, ColorConstruction,
                         ::testing::Values(ColorCase{300, -20, 128, 255, 255, 0, 128, 255},
                                           ColorCase{10, 20, 30, 128, 5, 10, 15, 128},
                                           ColorCase{128, 128, 128, 128, 64, 64, 64, 128},
                                           ColorCase{255, 255, 255, 128, 128, 128, 128, 128},
                                           ColorCase{200, 100, 50, 0, 0, 0, 0, 0},
                                           ColorCase{255, 255, 255, 0, 0, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<ColorCase>& info) {
                           const ColorCase& c = info.param;
                           // Each instance is named from its four input channels.
                           return "R" + testenv::caseName(c.r) + "G" + testenv::caseName(c.g) +
                                  "B" + testenv::caseName(c.b) + "A" + testenv::caseName(c.a);
                         });

TEST(Color, AlphaAloneMakesColoursDiffer) {
  EXPECT_NE(vell::Color(0, 0, 0, 0), vell::Color(0, 0, 0, 255));
  EXPECT_EQ(vell::Color(1, 2, 3, 255), vell::Color(1, 2, 3, 255));
}

TEST(Color, BytesAreOneArgbPixelWord) {
  // Allegro must be started for the bitmap half of this test.
  testenv::startAllegro();
  const vell::Color pink(255, 0, 255, 255);
  // The expected byte order assumes a little-endian host, where the word 0xFFFF00FF is stored as
  // FF 00 FF FF.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&pink);
  EXPECT_EQ(bytes[0], 255);  // b
  EXPECT_EQ(bytes[1], 0);    // g
  EXPECT_EQ(bytes[2], 255);  // r
  EXPECT_EQ(bytes[3], 255);  // a

  auto bitmap = testenv::makeMemoryBitmap(1, 1);
  {
    // The guard makes the bitmap the drawing target only inside this scope, so the target is
    // released before the bitmap is locked.
    testenv::TargetGuard guard(bitmap.get());
    al_put_pixel(0, 0, pink.toAllegro());
  }
  // Locking in ARGB_8888 makes Allegro hand back the pixel in that layout, whatever format the
  // bitmap itself uses.
  ALLEGRO_LOCKED_REGION* region =
      al_lock_bitmap(bitmap.get(), ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_READONLY);
  ASSERT_NE(region, nullptr);
  // Read while still locked; the data pointer is only valid until the unlock.
  const uint32_t pixel = *static_cast<const uint32_t*>(region->data);
  al_unlock_bitmap(bitmap.get());
  EXPECT_EQ(pink.word(), pixel);
  // Alpha FF, red FF, green 00, blue FF.
  EXPECT_EQ(pink.word(), 0xFFFF00FFu);
}

}  // namespace
