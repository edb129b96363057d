// The memory images may take: the rule on a 24 GB machine and the refusal's
// text.

#include "sprite/image_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/hostile_zel.h"

namespace {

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

}  // namespace
