// Hostile Zel inputs end with their text, without waiting, and without the
// memory their records claim; the sheet keeps what the reader promises.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/zel_model.h"
#include "sprite/sprite_sheet.h"
#include "tests/sprite/read_probe_run.h"
#include "tests/sprite/sprite_fixtures.h"
#include "tests/support/hostile_zel.h"
#include "tests/support/library_allocations.h"

namespace {

using testenv::HostileZel;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Far below every claim of the table, and far above one small image.
constexpr std::size_t kMaxLibraryAllocation = std::size_t(16) << 20;

// The probe runs under an address-space limit (every claim of the table is
// far above it, so an image made for a claim could not be allocated at all)
// and may hold this much: its own start takes some 15 MiB.
constexpr long kMaxResidentKiB = 64 << 10;

using spritetest::ReadLimits;
using spritetest::ReadOutcome;
using spritetest::readWithProbe;

class HostileZelInput : public spritetest::SpriteFileTest,
                        public ::testing::WithParamInterface<HostileZel> {};

TEST_P(HostileZelInput, FailsWithItsTextAndTheSheetKeepsWhatIsPromised) {
  const HostileZel& input = GetParam();
  const std::string path = input.makeIn(pathOf(""));
  SpriteSheet sheet;
  sheet.frames.push_back(Frame{testenv::makeMemoryBitmap(2, 2), 3, 4});
  const auto oldBitmap = sheet.frames[0].bitmap;
  testenv::LargestLibraryAllocation allocations;
  CaptureStdout();
  EXPECT_FALSE(sheet.load(path));
  const std::string log = GetCapturedStdout();
  EXPECT_LT(allocations.bytes(), kMaxLibraryAllocation);
  EXPECT_EQ(sheet.error, input.expectedError());
  EXPECT_EQ(log.rfind("loading " + path + "\n", 0), 0u) << log;
  if (input.keepsOldFrames) {
    ASSERT_EQ(sheet.frames.size(), 1u);
    EXPECT_EQ(sheet.frames[0].bitmap, oldBitmap);
  } else {
    EXPECT_TRUE(sheet.frames.empty()) << "no frame of the input is whole";
  }
}

TEST_P(HostileZelInput, EndsWithItsTextUnderAMemoryLimitFarBelowTheClaim) {
  const HostileZel& input = GetParam();
  const ReadOutcome run = readWithProbe("zel", input.makeIn(pathOf("")));
  ASSERT_TRUE(run.ended) << "the reader was still waiting after "
                         << spritetest::kReadWaitingLimit.count() << " s";
  ASSERT_EQ(run.status, 0) << "the probe was killed (CPU limit or a crash): " << run.verdict;
  // Its address-space limit bounds it far below the machine's memory: the
  // rule gives it a twentieth of that limit.
  EXPECT_EQ(run.verdict, "failed: " + input.expectedErrorWithLimit(ReadLimits().addressSpace / 20));
  EXPECT_GT(run.peakResidentKiB, 0);
  EXPECT_LT(run.peakResidentKiB, kMaxResidentKiB);
}

size_t openDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_P(HostileZelInput, LeavesNoFileOpen) {
  const std::string path = GetParam().makeIn(pathOf(""));
  const size_t before = openDescriptors();
  SpriteSheet sheet;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(sheet.load(path));
  EXPECT_EQ(openDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileZelInput, ::testing::ValuesIn(testenv::hostileZelInputs()),
                         [](const auto& info) { return info.param.name; });

// The limit does not stop the probe from reading a real sheet: the runs above
// fail because of their inputs, not because of the limit.
using ZelProbe = spritetest::SpriteFileTest;

TEST_F(ZelProbe, ReadsARealSheetUnderTheSameLimitsAndClosesIt) {
  // 300 frames of 64 x 64, each one transparent packet per row.
  spritetest::writeBytes(pathOf("real.zel"),
                         zelmodel::sheetOf(300, 64, 64, 64, zelmodel::Bytes(300 * 64, 0xC0)));
  const ReadOutcome run = readWithProbe("zel", pathOf("real.zel"));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.verdict, "loaded 300 frames");
  // A whole read closes its file too.
  const size_t before = openDescriptors();
  SpriteSheet sheet;
  EXPECT_TRUE(sheet.load(pathOf("real.zel")));
  EXPECT_EQ(openDescriptors(), before);
}

// /proc/kmsg calls itself a regular file but gives bytes only when the kernel
// logs something: reading it as root would wait for ever. The probe is given
// minutes before it counts as hung.
TEST_F(ZelProbe, AFileThatDeliversNothingFailsAtOnce) {
  ASSERT_EQ(geteuid(), 0u) << "reading /proc/kmsg needs root";
  ASSERT_EQ(access("/proc/kmsg", R_OK), 0) << "no readable /proc/kmsg";
  const ReadOutcome run = readWithProbe("zel", "/proc/kmsg");
  ASSERT_TRUE(run.ended) << "the reader was still waiting";
  ASSERT_EQ(run.status, 0);
  // Which text depends on what the kernel had logged and not yet handed out.
  EXPECT_EQ(run.verdict.rfind("failed: ", 0), 0u) << run.verdict;
  EXPECT_LT(run.seconds, 2);
}

}  // namespace
