/*
 * Tests vell::Font: loading and what a failed load leaves behind, copies that keep a font alive
 * across a reload, and text drawing. Each drawing case renders into a fresh white memory bitmap
 * and compares every pixel word. drawf and drawfAligned must give exactly the pixels al_draw_text
 * gives for the already formatted string.
 */
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <gtest/gtest.h>

#include <string>

#include "framework/resources.h"
#include "tests/support/allegro_test_env.h"
#include "tests/support/bitmaps.h"

namespace {

// Both font files are looked up in the build folder.
const std::string kTextFont = std::string(PELMORA_BUILD_DIR) + "/vera.ttf";
const std::string kIconFont = std::string(PELMORA_BUILD_DIR) + "/fontawesome.ttf";

// Every pixel of a 200 x 40 white memory bitmap after draw() ran on it.
std::vector<uint32_t> render(const std::function<void()>& draw) {
  // The background is white, so any pixel other than 0xFFFFFFFF counts as ink.
  const testenv::Bitmap bitmap = testenv::filledBitmap(200, 40, testenv::rawColor(255, 255, 255));
  {
    testenv::TargetGuard guard(bitmap.get());
    draw();
  }
  std::vector<uint32_t> pixels;
  // The pixels are compared as ARGB words, so two renders match only if every channel of every
  // pixel is equal.
  for (const vell::Color& pixel : testenv::pixelsOf(bitmap.get())) pixels.push_back(pixel.word());
  return pixels;
}

bool hasInk(const std::vector<uint32_t>& pixels) {
  for (uint32_t pixel : pixels) {
    if (pixel != 0xFFFFFFFFu) return true;
  }
  return false;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { testenv::startAllegro(); }
};

TEST_F(FontTest, MissingFileGivesFalseAndEmptiesAHandleThatHeldAFont) {
  vell::Font font;
  ASSERT_TRUE(font.load(kTextFont.c_str(), 14));
  EXPECT_TRUE(font.holdsFont());
  // The failing load must also drop the font the handle held before, not keep it.
  EXPECT_FALSE(font.load("/nonexistent/nothing.ttf", 14));
  EXPECT_FALSE(font.holdsFont());
}

TEST_F(FontTest, SecondLoadReplacesTheFontWhileACopyKeepsTheFirst) {
  vell::Font font;
  ASSERT_TRUE(font.load(kTextFont.c_str(), 14));
  // The copy is taken before the reload; after it, the copy must still point at the first font
  // while the original points at the new one.
  const vell::Font copy = font;
  ALLEGRO_FONT* first = font.get();
  ASSERT_TRUE(font.load(kIconFont.c_str(), 14));
  EXPECT_NE(font.get(), first);
  EXPECT_EQ(copy.get(), first);
  // The first font must still be alive: drawing with it (under the address
  // sanitizer) would catch a use after free.
  EXPECT_TRUE(hasInk(render([&] { copy.drawf(5, 5, al_map_rgb(0, 0, 0), "still here"); })));
}

TEST_F(FontTest, FormattedTextDrawsExactlyTheFormattedString) {
  const auto viaFormat =
      render([] { gFont.drawf(10, 10, al_map_rgb(0, 0, 0), "Size: (%d, %d)", 32, 24); });
  const auto plain =
      render([] { al_draw_text(gFont.get(), al_map_rgb(0, 0, 0), 10, 10, 0, "Size: (32, 24)"); });
  EXPECT_TRUE(hasInk(plain));
  // The plain render must show ink first, so two blank images cannot pass as equal.
  EXPECT_EQ(viaFormat, plain);
}

TEST_F(FontTest, AlignedTextIsCentredOnX) {
  const auto centred = render(
      [] { gFont.drawfAligned(100, 10, ALLEGRO_ALIGN_CENTRE, al_map_rgb(0, 0, 0), "%d", 1234); });
  const auto reference = render([] {
    al_draw_text(gFont.get(), al_map_rgb(0, 0, 0), 100, 10, ALLEGRO_ALIGN_CENTRE, "1234");
  });
  // The same text drawn left-aligned from x = 100 must differ, so the centring flag has a visible
  // effect.
  const auto leftAligned = render([] { gFont.drawf(100, 10, al_map_rgb(0, 0, 0), "%d", 1234); });
  EXPECT_EQ(centred, reference);
  EXPECT_NE(centred, leftAligned);
}

TEST_F(FontTest, EmptyFormatDrawsNothing) {
  // Formatting an empty argument must leave the bitmap all white.
  EXPECT_FALSE(hasInk(render([] { gFont.drawf(10, 10, al_map_rgb(0, 0, 0), "%s", ""); })));
}

}  // namespace
