// The memory images may take: the rule on a 24 GB machine, the refusal's
// text, and sheets that must still open.

#include "sprite/image_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sprite/sprite_sheet.h"
#include "tests/sprite/sprite_fixtures.h"
#include "tests/support/hostile_zel.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr uint64_t kGiB = uint64_t(1) << 30;

struct MachineCase {
  const char* name;
  uint64_t physicalBytes;
};

void PrintTo(const MachineCase& c, std::ostream* out) { *out << c.name; }

class ImageMemoryRule : public ::testing::TestWithParam<MachineCase> {};

// 16384 x 16384 at four bytes a pixel is 1 GiB; 20000 x 20000 is 1.6 GB.
TEST_P(ImageMemoryRule, AdmitsA16384SquareFrameAndNoHostileClaim) {
  const uint64_t limit = imageMemoryLimitFor(GetParam().physicalBytes);
  EXPECT_LE(uint64_t(1073741824), limit);
  EXPECT_GT(uint64_t(1600000000), limit);
  EXPECT_GT(uint64_t(8) * 1073741824, limit);
}

INSTANTIATE_TEST_SUITE_P(On24GBMachines, ImageMemoryRule,
                         ::testing::Values(MachineCase{"TwentyFourBillionBytes", 24000000000},
                                           MachineCase{"TwentyFourGiB", 24 * kGiB}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageMemory, BytesAreFourAPixelAndSaturateInsteadOfWrapping) {
  EXPECT_EQ(imageBytes(65535, 65535), uint64_t(17179344900));
  EXPECT_EQ(imageBytes(0, 65535), 0u);
  EXPECT_EQ(imageBytes(uint64_t(1) << 31, uint64_t(1) << 31), std::numeric_limits<uint64_t>::max());
}

TEST(ImageMemory, TheRefusalNamesBothSizesInMiB) {
  EXPECT_EQ(frameMemoryRefusal(8 * kGiB, 1200000000),
            "the frames need 8192 MiB of memory; this computer can spare 1144 MiB for them");
  // A need just above the limit never reads as the same number.
  EXPECT_EQ(frameMemoryRefusal(kGiB + 1, kGiB),
            "the frames need 1025 MiB of memory; this computer can spare 1024 MiB for them");
}

TEST(ImageMemory, ThisMachinesLimitIsATwentiethOfItsMemory) {
  EXPECT_EQ(frameMemoryRefusal(8 * kGiB, imageMemoryLimit()), testenv::expectedMemoryRefusal(8192));
}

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
