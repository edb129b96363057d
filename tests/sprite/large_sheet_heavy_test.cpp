// Sheets at the edge of what the memory rule admits, which must still open:
// many small frames, and one frame of a gigabyte.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/zel_model.h"
#include "sprite/sprite_sheet.h"
#include "tests/sprite/sprite_fixtures.h"

namespace {

using RealSheets = spritetest::SpriteFileTest;

// `count` transparent frames: one row's packets, repeated, as the model
// would otherwise hold an index for each of a large frame's pixels.
zelmodel::Bytes transparentSheet(int count, int width, int height) {
  const zelmodel::Bytes row = zelmodel::packetsOf({width, 1, 0, 0, zelmodel::Bytes(width, 0)});
  zelmodel::Bytes data;
  for (int i = 0; i < count * height; ++i) data.insert(data.end(), row.begin(), row.end());
  return zelmodel::sheetOf(count, width, height, static_cast<uint32_t>(row.size() * height), data);
}

TEST_F(RealSheets, TwentyThousandFramesOpen) {
  spritetest::writeBytes(pathOf("many.zel"), transparentSheet(20000, 32, 32));
  SpriteSheet sheet;
  ASSERT_TRUE(sheet.load(pathOf("many.zel"))) << sheet.error;
  EXPECT_EQ(sheet.frames.size(), 20000u);
}

TEST_F(RealSheets, AFrameOf16384x16384Opens) {
  spritetest::writeBytes(pathOf("large.zel"), transparentSheet(1, 16384, 16384));
  SpriteSheet sheet;
  ASSERT_TRUE(sheet.load(pathOf("large.zel"))) << sheet.error;
  ASSERT_EQ(sheet.frames.size(), 1u);
  EXPECT_EQ(al_get_bitmap_width(sheet.frames[0].bitmap.get()), 16384);
  EXPECT_EQ(al_get_bitmap_height(sheet.frames[0].bitmap.get()), 16384);
}

}  // namespace
