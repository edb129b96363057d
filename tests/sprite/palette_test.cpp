/*
 * Tests the palette functions: paletteColor turns an index into its colour, exactPaletteIndex
 * finds an exact colour's lowest index or prints the miss, and nearestPaletteIndex maps any colour
 * to an entry. The nearest mapping is checked on worked examples, on near-ties from an independent
 * model, on per-red FNV-1a digests of every opaque colour, and against the linear scan.
 * quantizeToPalette then snaps a bitmap's pixels in place and reports whether any changed. Only
 * the quantizing fixtures start Allegro, in SetUp, because they build bitmaps.
 */
#include "sprite/palette.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sprite/palette_reference.h"
#include "tests/sprite/nearest_colour_reference.h"
#include "tests/sprite/sprite_fixtures.h"
#include "tests/support/allegro_test_env.h"
#include "tests/support/case_names.h"

namespace {

using spritetest::rawColor;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Builds parameter names such as "R255G16B255A200", which are only letters and digits as gtest
// requires; each suite's colours are distinct, so the names never collide.
std::string colourName(const vell::Color& c) {
  return "R" + std::to_string(c.r) + "G" + std::to_string(c.g) + "B" + std::to_string(c.b) + "A" +
         std::to_string(c.a);
}

struct IndexColorCase {
  int index;
  vell::Color color;
};

class PaletteColorOf : public ::testing::TestWithParam<IndexColorCase> {};

// Index 0 gives the all-zero transparent colour; the other cases come back with alpha 255.
TEST_P(PaletteColorOf, GivesTheEntryOpaqueOrTransparentForZero) {
  EXPECT_EQ(paletteColor(static_cast<uint8_t>(GetParam().index)), GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(Roles, PaletteColorOf,
                         ::testing::Values(IndexColorCase{0, rawColor(0, 0, 0, 0)},
                                           IndexColorCase{208, rawColor(255, 16, 255, 255)},
                                           IndexColorCase{240, rawColor(16, 255, 255, 255)},
                                           IndexColorCase{31, rawColor(252, 252, 252, 255)}),
                         [](const auto& info) {
                           return "Index" + std::to_string(info.param.index);
                         });

struct ExactCase {
  vell::Color color;
  int index;
  std::string printed;
};

class ExactIndexOf : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactIndexOf, FindsTheLowestIndexOrPrintsTheMiss) {
  // Capture starts before the call so that a miss message is caught; a hit must print nothing at
  // all.
  CaptureStdout();
  const int index = exactPaletteIndex(GetParam().color);
  EXPECT_EQ(GetCapturedStdout(), GetParam().printed);
  EXPECT_EQ(index, GetParam().index);
}

// A colour absent from the palette returns 0 and prints the miss when alpha is 200 or 255, but
// alpha 127 returns 0 silently; so (255,16,255,200) misses even though its opaque twin is entry
// 208.
INSTANTIATE_TEST_SUITE_P(Examples, ExactIndexOf,
                         ::testing::Values(ExactCase{rawColor(0, 0, 0, 255), 32, ""},
                                           ExactCase{rawColor(252, 252, 252, 255), 31, ""},
                                           ExactCase{rawColor(255, 16, 255, 255), 208, ""},
                                           ExactCase{rawColor(16, 255, 255, 255), 240, ""},
                                           ExactCase{rawColor(255, 255, 255, 255), 0,
                                                     "Exactness test failed: 255,255,255,255\n"},
                                           ExactCase{rawColor(255, 16, 255, 200), 0,
                                                     "Exactness test failed: 255,16,255,200\n"},
                                           ExactCase{rawColor(255, 255, 255, 127), 0, ""},
                                           ExactCase{rawColor(255, 16, 255, 127), 0, ""}),
                         [](const auto& info) { return colourName(info.param.color); });

// Repeated entries (black, FCFCFC) must give their first index, every other
// entry its own.
TEST(ExactPaletteIndex, GivesEveryEntryTheFirstIndexOfItsColour) {
  // Index 0 is skipped, since the transparent entry is never the answer for an opaque colour; the
  // scan for `first` starts at 1 and stops at `index` itself at the latest, so it always ends.
  for (int index = 1; index < 256; ++index) {
    int first = 1;
    while (kPalette[first] != kPalette[index]) ++first;
    EXPECT_EQ(exactPaletteIndex(paletteColor(static_cast<uint8_t>(index))), first) << index;
  }
}

struct NearestCase {
  vell::Color color;
  int index;
};

class NearestIndexOf : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestIndexOf, Examples) {
  // Worked cases: both translucent colours give 0; (28,126,2) lies exactly between entries 39 and
  // 40, as the tie test below proves, and the lower index wins.
  EXPECT_EQ(nearestPaletteIndex(GetParam().color), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Examples, NearestIndexOf,
                         ::testing::Values(NearestCase{rawColor(255, 255, 255, 127), 0},
                                           NearestCase{rawColor(0, 0, 0, 0), 0},
                                           NearestCase{rawColor(255, 255, 255, 255), 31},
                                           NearestCase{rawColor(128, 128, 128, 255), 16},
                                           NearestCase{rawColor(4, 4, 4, 255), 65},
                                           NearestCase{rawColor(200, 100, 50, 255), 80},
                                           NearestCase{rawColor(0, 0, 0, 255), 32},
                                           NearestCase{rawColor(28, 126, 2, 255), 39}),
                         [](const auto& info) { return colourName(info.param.color); });

// Colours within a hair of a tie between two entries, whose indices the
// independent model worked out with the formula in double precision: a weight
// or a constant of the distance off by a little moves them to another entry.
class NearestIndexOnABoundary
    : public ::testing::TestWithParam<nearest_colour_reference::BoundaryColour> {};

TEST_P(NearestIndexOnABoundary, IsTheModelsIndex) {
  const auto& colour = GetParam();
  // Alpha is forced to 255 so that only the colour distance decides.
  EXPECT_EQ(nearestPaletteIndex(rawColor(colour.r, colour.g, colour.b, 255)), colour.index);
}

INSTANTIATE_TEST_SUITE_P(Model, NearestIndexOnABoundary,
                         ::testing::ValuesIn(nearest_colour_reference::kBoundaryColours),
                         testenv::caseNamed);

// 64-bit FNV-1a with its standard offset basis and prime; passing `state` in lets a digest
// continue over several buffers.
uint64_t fnv1a(const uint8_t* bytes, std::size_t count, uint64_t state = 0xCBF29CE484222325u) {
  for (std::size_t i = 0; i < count; ++i) state = (state ^ bytes[i]) * 0x100000001B3u;
  return state;
}

// The index of every opaque colour, red slowest, blue fastest.
std::vector<uint8_t> nearestIndexOfEveryOpaqueColour() {
  // 2^24 one-byte entries (16 MiB), indexed (r<<16)|(g<<8)|b; for example r=1, g=2, b=3 lands at
  // 65536+512+3 = 66051.
  std::vector<uint8_t> indices(1u << 24);
  // hardware_concurrency may report 0, so at least one thread is used.
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, threads, &indices] {
      // Reds are dealt round-robin (with 4 threads, thread 1 takes 1, 5, 9, …), so the threads
      // write disjoint slices and need no lock.
      for (int r = t; r < 256; r += threads) {
        for (int g = 0; g < 256; ++g) {
          for (int b = 0; b < 256; ++b) {
            indices[(r << 16) | (g << 8) | b] = nearestPaletteIndex(rawColor(r, g, b, 255));
          }
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  return indices;
}

// The whole mapping against the digest the independent model computed
// (tests/sprite/make_nearest_colour_reference.py).
TEST(NearestPaletteIndex, MapsEveryOpaqueColourAsTheModelDoes) {
  const std::vector<uint8_t> indices = nearestIndexOfEveryOpaqueColour();
  std::vector<int> differingReds;
  for (int r = 0; r < 256; ++r) {
    // Each red's 65536 entries are digested separately, so a mismatch names the red slices that
    // differ, not just that something does.
    if (fnv1a(&indices[r << 16], 1u << 16) != nearest_colour_reference::kRedSliceDigests[r]) {
      differingReds.push_back(r);
    }
  }
  EXPECT_EQ(fnv1a(indices.data(), indices.size()), nearest_colour_reference::kMappingDigest);
  EXPECT_EQ(differingReds, std::vector<int>{}) << "the reds whose colours map elsewhere";
}

TEST(NearestPaletteIndex, TieCaseReallyIsATie) {
  // Equal scaled distances confirm that 39 over 40 is decided by the tie rule, not by distance.
  EXPECT_EQ(scaledPaletteDistance(28, 126, 2, 39), scaledPaletteDistance(28, 126, 2, 40));
}

// Every opaque colour, split by red over the machine's cores.
TEST(NearestPaletteIndex, AgreesWithTheLinearScanOnEveryOpaqueColour) {
  const int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // One counter per thread, summed only after every join, so no two threads write the same
  // counter.
  std::vector<long> mismatches(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t, threads, &mismatches] {
      for (int r = t; r < 256; r += threads) {
        for (int g = 0; g < 256; ++g) {
          for (int b = 0; b < 256; ++b) {
            const vell::Color color = rawColor(r, g, b, 255);
            if (nearestPaletteIndex(color) != nearestPaletteIndexLinear(color)) ++mismatches[t];
          }
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  long total = 0;
  for (long count : mismatches) total += count;
  EXPECT_EQ(total, 0);
}

TEST(NearestPaletteIndex, AlphaAtTheThresholdDecidesBetweenTransparentAndNearest) {
  // Steps of 15, 17 and 51 all divide 255, so each axis includes both 0 and 255: 18 × 16 × 6 =
  // 1728 colours. Alpha 127 must give 0, alpha 128 a non-zero index equal to the linear scan's.
  for (int r = 0; r < 256; r += 15) {
    for (int g = 0; g < 256; g += 17) {
      for (int b = 0; b < 256; b += 51) {
        ASSERT_EQ(nearestPaletteIndex(rawColor(r, g, b, 127)), 0);
        const vell::Color half = rawColor(r, g, b, 128);
        const int index = nearestPaletteIndex(half);
        ASSERT_NE(index, 0);
        ASSERT_EQ(index, nearestPaletteIndexLinear(half)) << r << "," << g << "," << b;
      }
    }
  }
}

class QuantizeToPalette : public ::testing::Test {
 protected:
  // Allegro is started for every test here, since each one makes bitmaps.
  void SetUp() override { testenv::startAllegro(); }
};

TEST_F(QuantizeToPalette, LeavesABitmapOfPaletteColoursAlone) {
  spritetest::Bytes everyIndex;
  for (int index = 0; index < 256; ++index) everyIndex.push_back(static_cast<uint8_t>(index));
  // A 16×16 bitmap holds each of the 256 indices once; having nothing to change, quantizing
  // returns false and the pixels stay as they were.
  auto bitmap = spritetest::bitmapOfIndices(16, 16, everyIndex);
  const auto before = testenv::pixelsOf(bitmap.get());
  EXPECT_FALSE(quantizeToPalette(bitmap));
  EXPECT_EQ(testenv::pixelsOf(bitmap.get()), before);
}

struct SnapCase {
  vell::Color pixel;
  vell::Color snapped;
};

class QuantizeSnaps : public QuantizeToPalette, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(QuantizeSnaps, ChangesThePixelAndSaysSo) {
  // The pixel sits between untouched palette pixels, which must stay as they are.
  const vell::Color keep = paletteColor(100);
  auto bitmap = testenv::bitmapOf(3, 1, {keep, GetParam().pixel, keep});
  // Another bitmap is made the current target while quantizing runs; the last check requires the
  // caller's target to be back afterwards.
  auto otherTarget = testenv::makeMemoryBitmap(1, 1);
  testenv::TargetGuard guard(otherTarget.get());
  EXPECT_TRUE(quantizeToPalette(bitmap));
  EXPECT_EQ(testenv::pixelsOf(bitmap.get()),
            (std::vector<vell::Color>{keep, GetParam().snapped, keep}));
  EXPECT_EQ(al_get_target_bitmap(), otherTarget.get());
}

INSTANTIATE_TEST_SUITE_P(
    Examples, QuantizeSnaps,
    ::testing::Values(SnapCase{rawColor(10, 20, 30, 100), rawColor(0, 0, 0, 0)},
                      SnapCase{rawColor(255, 255, 255, 255), rawColor(252, 252, 252, 255)},
                      SnapCase{rawColor(252, 252, 252, 200), rawColor(252, 252, 252, 255)},
                      SnapCase{rawColor(4, 4, 4, 255), rawColor(9, 7, 3, 255)}),
    [](const auto& info) { return colourName(info.param.pixel); });

// More distinct colours than the remembered answers have slots, so that
// answers are replaced over and over; every pixel must come out as the
// nearest colour of its own value.
TEST_F(QuantizeToPalette, SnapsEveryPixelOfALargeNoisyImage) {
  const int width = 700, height = 500;
  // A fixed seed keeps the 350000 pixels the same on every run; the top byte of each word becomes
  // alpha, so both the transparent and the opaque paths are taken.
  std::mt19937 random(7);
  std::vector<vell::Color> pixels;
  for (int i = 0; i < width * height; ++i) {
    const uint32_t word = random();
    pixels.push_back(rawColor(word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, word >> 24));
  }
  auto bitmap = testenv::bitmapOf(width, height, pixels);
  EXPECT_TRUE(quantizeToPalette(bitmap));
  const auto after = testenv::pixelsOf(bitmap.get());
  long wrong = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // The expected colour comes from the linear scan, which uses no remembered answers, so any
    // stale replaced answer shows up as a wrong pixel.
    if (after[i] != paletteColor(nearestPaletteIndexLinear(pixels[i]))) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
