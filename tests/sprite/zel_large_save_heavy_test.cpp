// Sheets large enough that the writer splits its work: frames wide and tall
// enough to be encoded in pieces of rows on several threads, and more frames
// than one batch holds. The bytes must still be, byte for byte, what the
// format's encoder gives, written here as the format describes it, pixel
// position by pixel position.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/zel_model.h"
#include "sprite/palette.h"
#include "sprite/zel_writer.h"
#include "tests/sprite/sprite_fixtures.h"

namespace {

using spritetest::Bytes;
using zelmodel::fileOf;
using zelmodel::IndexFrame;
using zelmodel::randomFrame;
using zelmodel::speckledFrame;

struct LargeCase {
  const char* name;
  std::vector<std::pair<int, int>> sizes;  // width and height of each frame
  int repeat;                              // how many times the sizes follow each other
  IndexFrame (*makeFrame)(int width, int height, int number, std::mt19937& random) = randomFrame;
  bool oneCore = false;  // saved by a process allowed one core only
};

// Confines the process to the first core it may run on while it lives.
class OneCore {
 public:
  OneCore() {
    if (sched_getaffinity(0, sizeof old_, &old_) != 0) {
      throw std::runtime_error(std::string("sched_getaffinity: ") + std::strerror(errno));
    }
    int first = 0;
    while (!CPU_ISSET(first, &old_)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      throw std::runtime_error(std::string("sched_setaffinity: ") + std::strerror(errno));
    }
  }
  ~OneCore() { sched_setaffinity(0, sizeof old_, &old_); }
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  cpu_set_t old_;
};

std::ostream& operator<<(std::ostream& out, const LargeCase& c) { return out << c.name; }

Bytes encoded(const std::vector<Frame>& frames) {
  Bytes bytes;
  std::string error;
  zel::EncodeListener quiet;
  EXPECT_TRUE(zel::encodeSheet(frames, bytes, error, quiet)) << error;
  return bytes;
}

class ZelLargeSave : public spritetest::SpriteFileTest,
                     public ::testing::WithParamInterface<LargeCase> {};

TEST_P(ZelLargeSave, WritesWhatTheFormatsEncoderGives) {
  std::mt19937 random(20261214);
  std::vector<IndexFrame> plans;
  for (int round = 0; round < GetParam().repeat; ++round) {
    for (const auto& [width, height] : GetParam().sizes) {
      plans.push_back(GetParam().makeFrame(width, height, static_cast<int>(plans.size()), random));
    }
  }
  std::vector<Frame> frames;
  for (const IndexFrame& plan : plans) {
    frames.push_back(
        Frame{spritetest::bitmapOfIndices(plan.width, plan.height, plan.indices), plan.x, plan.y});
  }
  std::optional<OneCore> oneCore;
  if (GetParam().oneCore) oneCore.emplace();
  const Bytes bytes = encoded(frames);
  oneCore.reset();
  EXPECT_EQ(bytes, fileOf(plans));
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, ZelLargeSave,
    ::testing::Values(
        // Pieces of rows: 1500 pixels a row gives pieces of 43 rows.
        LargeCase{"OneWideTallFrame", {{1500, 700}}, 1},
        LargeCase{"OneRowTooWideForAPiece", {{65535, 2}}, 1},
        LargeCase{"ColumnsOfOnePixel", {{1, 3000}}, 1},
        // More pixels than one batch (4 Mi) takes, in frames of every size.
        LargeCase{"ManySmallFramesOverSeveralBatches", {{64, 64}, {17, 5}, {0, 3}, {3, 0}}, 1050},
        LargeCase{"LargeAndSmallFramesMixed", {{1024, 1100}, {33, 31}, {1700, 700}, {1, 1}}, 2},
        // More pixels in one frame than a batch: locked and encoded in bands of rows.
        LargeCase{"FrameLargerThanABatchBetweenSmallOnes", {{64, 64}, {2050, 2100}, {40, 3}}, 1},
        // One packet a pixel, the most bytes packets take: on one core all of
        // them follow each other in the same memory, rows after rows, so a
        // writer that kept them less room would write past it.
        LargeCase{"SpeckledFrameOnOneCore", {{1000, 715}}, 1, speckledFrame, true},
        LargeCase{"ThinColumnsOnOneCore", {{1, 60000}}, 12, speckledFrame, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames may share a bitmap, also one that is locked in bands: each frame is
// stored with the shared pixels.
TEST_F(ZelLargeSave, FramesSharingBitmapsOfEverySize) {
  std::mt19937 random(7);
  const IndexFrame large = randomFrame(2100, 2050, 0, random);
  const IndexFrame small = randomFrame(50, 40, 1, random);
  const auto largeBitmap = spritetest::bitmapOfIndices(large.width, large.height, large.indices);
  const auto smallBitmap = spritetest::bitmapOfIndices(small.width, small.height, small.indices);
  std::vector<Frame> frames;
  std::vector<IndexFrame> plans;
  for (int k = 0; k < 5; ++k) {
    const IndexFrame& plan = k % 2 == 0 ? large : small;
    frames.push_back(Frame{k % 2 == 0 ? largeBitmap : smallBitmap, k, -k});
    plans.push_back(IndexFrame{plan.width, plan.height, k, -k, plan.indices});
  }
  EXPECT_EQ(encoded(frames), fileOf(plans));
}

}  // namespace
