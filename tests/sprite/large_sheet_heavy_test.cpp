// Sheets at the edge of what the memory rule admits, which must still open:
// many small frames, and one frame of a gigabyte.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sprite/sprite_sheet.h"
#include "tests/sprite/sprite_fixtures.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using RealSheets = spritetest::SpriteFileTest;

std::vector<uint8_t> transparentSheet(int count, int width, int height) {
  std::vector<uint8_t> packets;
  for (int y = 0; y < height; ++y) {
    for (int left = width; left > 0; left -= 127)
      packets.push_back(0x80 + (left < 127 ? left : 127));
  }
  std::vector<uint8_t> bytes{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  for (int i = 0; i < count; ++i) {
    const uint32_t size = static_cast<uint32_t>(packets.size());
    const uint8_t record[16] = {static_cast<uint8_t>(width),
                                static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(height),
                                static_cast<uint8_t>(height >> 8),
                                0,
                                0,
                                0,
                                0,
                                static_cast<uint8_t>(size),
                                static_cast<uint8_t>(size >> 8),
                                static_cast<uint8_t>(size >> 16),
                                static_cast<uint8_t>(size >> 24)};
    bytes.insert(bytes.end(), record, record + 16);
  }
  for (int i = 0; i < count; ++i) bytes.insert(bytes.end(), packets.begin(), packets.end());
  return bytes;
}

TEST_F(RealSheets, TwentyThousandFramesOpen) {
  spritetest::writeBytes(pathOf("many.zel"), transparentSheet(20000, 32, 32));
  SpriteSheet sheet;
  CaptureStdout();
  const bool loaded = sheet.load(pathOf("many.zel"));
  GetCapturedStdout();
  ASSERT_TRUE(loaded) << sheet.error;
  EXPECT_EQ(sheet.frames.size(), 20000u);
}

TEST_F(RealSheets, AFrameOf16384x16384Opens) {
  spritetest::writeBytes(pathOf("large.zel"), transparentSheet(1, 16384, 16384));
  SpriteSheet sheet;
  CaptureStdout();
  const bool loaded = sheet.load(pathOf("large.zel"));
  GetCapturedStdout();
  ASSERT_TRUE(loaded) << sheet.error;
  ASSERT_EQ(sheet.frames.size(), 1u);
  EXPECT_EQ(al_get_bitmap_width(sheet.frames[0].bitmap.get()), 16384);
  EXPECT_EQ(al_get_bitmap_height(sheet.frames[0].bitmap.get()), 16384);
}

}  // namespace
