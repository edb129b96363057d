// Image files are checked before they are decoded: a file too short for the
// image it declares is refused as damaged, at once and without the memory it
// claims, while a file of the least length its coding allows decodes to its
// pixels; an image larger than the memory the editor may use is refused with
// both sizes named. The files are written here from the formats' layouts, with
// the pixels the library must give back.

#include "sprite/image_file.h"

#include <allegro5/allegro_image.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/sprite/read_probe_run.h"
#include "tests/sprite/sprite_fixtures.h"
#include "tests/support/case_names.h"
#include "tests/support/hostile_zel.h"
#include "tests/support/image_headers.h"
#include "tests/support/library_allocations.h"

namespace {

using namespace testenv::imageheaders;
using testenv::Bytes;
using testenv::concat;
using testenv::rawColor;
using Colors = std::vector<vell::Color>;

// ---- pictures, and how each format codes them ----

// The palette of the palette-based files: entry i is this colour.
vell::Color paletteEntry(int i) { return rawColor(i * 5 % 256, 255 - i, i * 3 % 256); }

// A picture as palette indices (below `colours`) in row order from the top.
struct Indexed {
  int width;
  int height;
  std::vector<int> indices;

  int at(int x, int y) const { return indices[static_cast<size_t>(y * width + x)]; }
  Colors colors() const {
    Colors result;
    for (int index : indices) result.push_back(paletteEntry(index));
    return result;
  }
};

// Any picture: a pattern of the colours.
Indexed patterned(int width, int height, int colours) {
  Indexed picture{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.indices.push_back((x * 7 + y * 13) % colours);
  }
  return picture;
}

// Each row in runs of `run` pixels of one colour (the last one shorter): the
// picture of a run-length file of the least length.
Indexed inRuns(int width, int height, int run, int colours) {
  Indexed picture{width, height, {}};
  int number = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x % run == 0) ++number;
      picture.indices.push_back(number % colours);
    }
  }
  return picture;
}

Bytes bgr(const vell::Color& c) { return {c.b, c.g, c.r}; }

Bytes bmpPalette(int entries) {
  Bytes palette;
  for (int i = 0; i < entries; ++i) palette = concat({palette, bgr(paletteEntry(i)), {0}});
  return palette;
}

// Rows bottom up, each padded to four bytes but the last one in the file.
Bytes bmpRows(const Indexed& picture, int bits, const std::function<Bytes(int, int)>& pixel) {
  Bytes rows;
  for (int y = picture.height - 1; y >= 0; --y) {
    Bytes row;
    if (bits >= 8) {
      for (int x = 0; x < picture.width; ++x) row = concat({row, pixel(x, y)});
    } else {
      const int perByte = 8 / bits;
      for (int x = 0; x < picture.width; x += perByte) {
        int byte = 0;
        for (int k = 0; k < perByte; ++k) {
          const int index = x + k < picture.width ? picture.at(x + k, y) : 0;
          byte |= index << (8 - bits * (k + 1));
        }
        row.push_back(static_cast<uint8_t>(byte));
      }
    }
    if (y > 0) row.resize((row.size() + 3) / 4 * 4, 0);
    rows = concat({rows, row});
  }
  return rows;
}

struct CodedFile {
  Bytes bytes;
  Colors pixels;
};

// One variant of one format: its least length for a size, its header for a
// size, and a whole file of the least length.
struct Variant {
  std::string name;
  std::string extension;
  std::function<uint64_t(uint64_t, uint64_t)> leastBytes;
  std::function<Bytes(int, int)> header;
  std::function<CodedFile(int, int)> file;
};

void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

uint64_t up(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit; }

Variant bmpPlain(int bits) {
  const int colours = bits <= 8 ? 1 << bits : 0;
  const uint32_t pixelsFrom = 54 + 4 * colours;
  Variant v;
  v.name = "BmpPlain" + std::to_string(bits);
  v.extension = ".bmp";
  v.leastBytes = [=](uint64_t w, uint64_t h) {
    return pixelsFrom + up(w * bits, 32) * 4 * (h - 1) + up(w * bits, 8);
  };
  v.header = [=](int w, int h) {
    return concat({bmpHeaderOf(w, h, bits, 0, pixelsFrom), bmpPalette(colours)});
  };
  v.file = [=](int w, int h) {
    const Indexed picture = patterned(w, h, colours ? colours : 4);
    Colors pixels = picture.colors();
    std::function<Bytes(int, int)> pixel = [&](int x, int y) {
      return bgr(paletteEntry(picture.at(x, y)));
    };
    if (bits == 8)
      pixel = [&](int x, int y) { return Bytes{static_cast<uint8_t>(picture.at(x, y))}; };
    if (bits == 32) {
      pixel = [&](int x, int y) { return concat({bgr(paletteEntry(picture.at(x, y))), {255}}); };
    }
    if (bits == 16) {
      // Five bits a channel: only 0 and 31, which are 0 and 255 however
      // they are widened.
      for (size_t i = 0; i < pixels.size(); ++i) {
        const int k = picture.indices[i];
        pixels[i] = rawColor(k & 1 ? 255 : 0, k & 2 ? 255 : 0, k & 1 ? 0 : 255);
      }
      pixel = [&](int x, int y) {
        const int k = picture.at(x, y);
        const int word = (k & 1 ? 31 << 10 : 0) | (k & 2 ? 31 << 5 : 0) | (k & 1 ? 0 : 31);
        return Bytes{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
      };
    }
    return CodedFile{concat({v.header(w, h), bmpRows(picture, bits, pixel)}), pixels};
  };
  return v;
}

// Runs of up to 255 pixels, each row ended by its mark, the last one by the
// image's (or by its own mark when `imageMark` is false).
Bytes bmpRuns(const Indexed& picture, int bits, bool imageMark = true) {
  Bytes data;
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; x += 255) {
      const int index = picture.at(x, y);
      const int twice = bits == 8 ? index : index << 4 | index;
      data = concat(
          {data,
           {static_cast<uint8_t>(std::min(255, picture.width - x)), static_cast<uint8_t>(twice)}});
    }
    data = concat({data, {0, static_cast<uint8_t>(y == 0 && imageMark ? 1 : 0)}});
  }
  return data;
}

constexpr uint32_t bmpRunsFrom(int bits) { return 54 + 4 * (1 << bits); }

Bytes bmpRunLengthHeader(int bits, int w, int h) {
  return concat(
      {bmpHeaderOf(w, h, bits, bits == 8 ? 1 : 2, bmpRunsFrom(bits)), bmpPalette(1 << bits)});
}

// The least file is the image's end mark alone: every pixel keeps index 0.
Variant bmpRunLength(int bits) {
  Variant v;
  v.name = "BmpRunLength" + std::to_string(bits);
  v.extension = ".bmp";
  v.leastBytes = [=](uint64_t, uint64_t) { return bmpRunsFrom(bits) + 2; };
  v.header = [=](int w, int h) { return bmpRunLengthHeader(bits, w, h); };
  v.file = [=](int w, int h) {
    const Indexed blank{w, h, std::vector<int>(static_cast<size_t>(w) * h, 0)};
    return CodedFile{concat({v.header(w, h), {0, 1}}), blank.colors()};
  };
  return v;
}

// Type 1 (mapped), 2 (true colour), 9 and 10 (the same run-length coded).
Variant tga(int type, int bits) {
  const bool mapped = type == 1 || type == 9;
  const bool coded = type >= 9;
  const int pixelBytes = bits / 8 + (bits % 8 != 0);
  const uint64_t pixelsFrom = 18 + (mapped ? 256 * 3 : 0);
  Variant v;
  v.name = std::string("Tga") + (coded ? "RunLength" : "Plain") + (mapped ? "Mapped" : "") +
           std::to_string(bits);
  v.extension = ".tga";
  v.leastBytes = [=](uint64_t w, uint64_t h) {
    return pixelsFrom + (coded ? h * up(w, 128) * (1 + pixelBytes) : w * h * pixelBytes);
  };
  v.header = [=](int w, int h) {
    Bytes map;
    for (int i = 0; mapped && i < 256; ++i) map = concat({map, bgr(paletteEntry(i))});
    return concat(
        {tgaHeaderOf(static_cast<uint8_t>(type), static_cast<uint16_t>(w), static_cast<uint16_t>(h),
                     static_cast<uint8_t>(bits), 0, mapped ? 256 : 0, mapped ? 24 : 0),
         map});
  };
  v.file = [=](int w, int h) {
    const int colours = bits == 16 ? 4 : 200;
    const Indexed picture = coded ? inRuns(w, h, 128, colours) : patterned(w, h, colours);
    Colors pixels = picture.colors();
    auto pixelBytesOf = [&](int index) -> Bytes {
      if (mapped) return {static_cast<uint8_t>(index)};
      if (bits == 16) {
        const int word =
            (index & 1 ? 31 << 10 : 0) | (index & 2 ? 31 << 5 : 0) | (index & 1 ? 0 : 31);
        return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
      }
      return bits == 32 ? concat({bgr(paletteEntry(index)), {255}}) : bgr(paletteEntry(index));
    };
    if (bits == 16) {
      for (size_t i = 0; i < pixels.size(); ++i) {
        const int k = picture.indices[i];
        pixels[i] = rawColor(k & 1 ? 255 : 0, k & 2 ? 255 : 0, k & 1 ? 0 : 255);
      }
    }
    Bytes data;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; x += coded ? 128 : 1) {
        if (coded) data.push_back(static_cast<uint8_t>(0x80 | (std::min(128, w - x) - 1)));
        data = concat({data, pixelBytesOf(picture.at(x, y))});
      }
    }
    return CodedFile{concat({v.header(w, h), data}), pixels};
  };
  return v;
}

// Three planes of 8 bits, or one plane of palette indices with the palette at
// the end; coded in runs of up to 63 bytes that stay within their row, or
// plain (with bytes below 0xC0, which a decoder cannot take for runs).
Variant pcx(int planes, bool coded) {
  const uint64_t palette = planes == 1 ? 769 : 0;
  Variant v;
  v.name = std::string("Pcx") + (coded ? "RunLength" : "Plain") + (planes == 1 ? "8" : "24");
  v.extension = ".pcx";
  v.leastBytes = [=](uint64_t w, uint64_t h) {
    return 128 + h * (coded ? 2 * up(w * planes, 63) : w * planes) + palette;
  };
  v.header = [=](int w, int h) {
    return pcxHeaderOf(0, 0, static_cast<uint16_t>(w - 1), static_cast<uint16_t>(h - 1), 8,
                       static_cast<uint8_t>(planes), static_cast<uint16_t>(w), coded ? 1 : 0);
  };
  v.file = [=](int w, int h) {
    // The row's bytes: each plane's in turn.
    const Indexed picture = coded ? inRuns(w * planes, h, 63, 150) : patterned(w * planes, h, 150);
    Bytes data;
    Colors pixels;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w * planes; x += coded ? 63 : 1) {
        const uint8_t value = static_cast<uint8_t>(picture.at(x, y));
        if (coded) data.push_back(static_cast<uint8_t>(0xC0 | std::min(63, w * planes - x)));
        data.push_back(value);
      }
      for (int x = 0; x < w; ++x) {
        if (planes == 1) {
          pixels.push_back(paletteEntry(picture.at(x, y)));
        } else {
          pixels.push_back(
              rawColor(picture.at(x, y), picture.at(w + x, y), picture.at(2 * w + x, y)));
        }
      }
    }
    Bytes end;
    if (planes == 1) {
      end.push_back(0x0C);
      for (int i = 0; i < 256; ++i) {
        const vell::Color c = paletteEntry(i);
        end = concat({end, {c.r, c.g, c.b}});
      }
    }
    return CodedFile{concat({v.header(w, h), data, end}), pixels};
  };
  return v;
}

std::vector<Variant> variants() {
  return {bmpPlain(1),     bmpPlain(4),     bmpPlain(8), bmpPlain(16), bmpPlain(24), bmpPlain(32),
          bmpRunLength(8), bmpRunLength(4), tga(2, 24),  tga(2, 32),   tga(2, 16),   tga(1, 8),
          tga(10, 24),     tga(10, 32),     tga(9, 8),   pcx(3, true), pcx(1, true), pcx(3, false)};
}

// Wide enough that every coding needs several runs a row, and the last one short.
constexpr int kWidth = 300;
constexpr int kHeight = 3;
// A hostile claim: 17000 x 17000 pixels, 1.1 GB.
constexpr int kHugeSide = 17000;

std::string tooShort(int width, int height) {
  return "the file is damaged or incomplete: it is too short for the " + std::to_string(width) +
         " x " + std::to_string(height) + " image it declares";
}

class ShortFile : public spritetest::SpriteFileTest, public ::testing::WithParamInterface<Variant> {
 protected:
  std::string write(const Bytes& bytes) {
    const std::string path = pathOf("image" + GetParam().extension);
    spritetest::writeBytes(path, bytes);
    return path;
  }
};

TEST_P(ShortFile, OfTheLeastLengthDecodesToItsPixels) {
  const CodedFile file = GetParam().file(kWidth, kHeight);
  ASSERT_EQ(file.bytes.size(), GetParam().leastBytes(kWidth, kHeight));
  std::string refusal;
  const auto image = decodeImageFile(write(file.bytes), refusal);
  ASSERT_TRUE(image) << refusal;
  EXPECT_EQ(al_get_bitmap_width(image.get()), kWidth);
  EXPECT_EQ(al_get_bitmap_height(image.get()), kHeight);
  EXPECT_EQ(testenv::pixelsOf(image.get()), file.pixels);
}

TEST_P(ShortFile, OneByteShortIsRefusedAsDamaged) {
  Bytes bytes = GetParam().file(kWidth, kHeight).bytes;
  bytes.pop_back();
  std::string refusal;
  EXPECT_FALSE(decodeImageFile(write(bytes), refusal));
  EXPECT_EQ(refusal, tooShort(kWidth, kHeight));
}

// The file has the length of a huge image less one byte but holds only its
// header: its holes cost no disk. The probe runs under an address-space
// limit of 300 MiB, far below the image.
TEST_P(ShortFile, OneByteShortOfAHugeImageIsRefusedAtOnceInLittleMemory) {
  const std::string path = write(GetParam().header(kHugeSide, kHugeSide));
  ASSERT_EQ(
      truncate(path.c_str(), static_cast<off_t>(GetParam().leastBytes(kHugeSide, kHugeSide) - 1)),
      0);
  spritetest::ReadLimits limits;
  limits.addressSpace = uint64_t(300) << 20;
  const spritetest::ReadOutcome run = spritetest::readWithProbe("image", path, limits);
  ASSERT_TRUE(run.ended) << "the probe was killed or kept waiting";
  EXPECT_EQ(run.verdict, "failed: " + tooShort(kHugeSide, kHugeSide));
  EXPECT_GE(run.seconds, 0);
  EXPECT_LT(run.seconds, 2);
  EXPECT_LT(run.peakResidentKiB, 64 << 10);
}

INSTANTIATE_TEST_SUITE_P(Variants, ShortFile, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return info.param.name; });

// ---- run-length BMPs, whose codes may end the image early ----

// The library's own decoder is the judge: a file it decodes must decode the
// same here, and one it refuses must be refused before it makes the image.
struct RunLengthCase {
  const char* name;
  std::function<Bytes(const Indexed&)> codes;
  bool whole;
  int bits = 8;
};

void PrintTo(const RunLengthCase& c, std::ostream* out) { *out << c.name; }

Bytes withoutLast(Bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

class BmpRunLengthCodes : public spritetest::SpriteFileTest,
                          public ::testing::WithParamInterface<RunLengthCase> {};

TEST_P(BmpRunLengthCodes, AreRefusedAsDamagedExactlyWhenTheDecoderRefusesThem) {
  const Indexed picture = inRuns(kWidth, kHeight, 255, 256);
  const std::string path = pathOf("runs.bmp");
  spritetest::writeBytes(path, concat({bmpRunLengthHeader(GetParam().bits, kWidth, kHeight),
                                       GetParam().codes(picture)}));
  const std::shared_ptr<ALLEGRO_BITMAP> byTheLibrary(al_load_bitmap(path.c_str()),
                                                     al_destroy_bitmap);
  ASSERT_EQ(byTheLibrary != nullptr, GetParam().whole) << "the case does not test what it says";
  std::string refusal;
  const auto image = decodeImageFile(path, refusal);
  if (!GetParam().whole) {
    EXPECT_FALSE(image);
    EXPECT_EQ(refusal, tooShort(kWidth, kHeight));
    return;
  }
  ASSERT_TRUE(image) << refusal;
  EXPECT_EQ(testenv::pixelsOf(image.get()), testenv::pixelsOf(byTheLibrary.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BmpRunLengthCodes,
    ::testing::Values(
        RunLengthCase{"EveryRowAndTheImageEnded", [](const Indexed& p) { return bmpRuns(p, 8); },
                      true},
        RunLengthCase{"EveryRowEndedButNotTheImage",
                      [](const Indexed& p) { return bmpRuns(p, 8, false); }, true},
        // The bottom row, then the image's mark: the rows above keep index 0.
        RunLengthCase{
            "ImageEndedAfterItsFirstRow",
            [](const Indexed& p) {
              return concat({withoutLast(bmpRuns(p, 8), 2 * 3 * (kHeight - 1) + 2), {0, 1}});
            },
            true},
        // A jump over the rows between the first and the last, whose end
        // ends the image.
        RunLengthCase{"JumpToTheLastRow",
                      [](const Indexed&) { return Bytes{4, 9, 0, 2, 0, kHeight - 1, 0, 0}; }, true},
        // Three pixels given one by one take four bytes, the last one padding.
        RunLengthCase{"PixelsOneByOnePadded",
                      [](const Indexed&) { return Bytes{0, 3, 7, 8, 9, 0, 0, 1}; }, true},
        RunLengthCase{"PixelsOneByOneWithoutTheirPadding",
                      [](const Indexed&) { return Bytes{0, 3, 7, 8, 9, 0, 1}; }, false},
        // Five pixels of four bits take three bytes, and a fourth to pad them.
        RunLengthCase{"FourBitPixelsOneByOnePadded",
                      [](const Indexed&) { return Bytes{0, 5, 0x12, 0x34, 0x50, 0, 0, 1}; }, true,
                      4},
        RunLengthCase{"FourBitPixelsOneByOneWithoutTheirPadding",
                      [](const Indexed&) { return Bytes{0, 5, 0x12, 0x34, 0x50, 0, 1}; }, false, 4},
        RunLengthCase{"CutInsideARow",
                      [](const Indexed& p) { return withoutLast(bmpRuns(p, 8), 5); }, false},
        RunLengthCase{"LastRowWithoutItsEnd",
                      [](const Indexed& p) { return withoutLast(bmpRuns(p, 8, false), 2); }, false},
        RunLengthCase{"RowsFilledButNeverEnded",
                      [](const Indexed&) {
                        Bytes runs;
                        for (int y = 0; y < kHeight; ++y) {
                          runs = concat({runs, {255, 1, 45, 2}});
                        }
                        return runs;
                      },
                      false}),
    testenv::caseNamed);

// ---- images too large for the memory the editor may use ----

struct LargeImage {
  const char* name;
  const char* file;
  std::function<Bytes()> bytes;
  uint64_t claimedMiB;
};

void PrintTo(const LargeImage& c, std::ostream* out) { *out << c.name; }

class LargeImageFile : public spritetest::SpriteFileTest,
                       public ::testing::WithParamInterface<LargeImage> {};

TEST_P(LargeImageFile, IsRefusedWithBothSizesBeforeTheLibraryAsksForItsPixels) {
  const std::string path = pathOf(GetParam().file);
  spritetest::writeBytes(path, GetParam().bytes());
  std::string refusal;
  std::size_t largestAllocation;
  {
    testenv::LargestLibraryAllocation allocations;
    EXPECT_FALSE(decodeImageFile(path, refusal));
    largestAllocation = allocations.bytes();
  }
  EXPECT_EQ(refusal, testenv::expectedImageMemoryRefusal(GetParam().claimedMiB));
  EXPECT_LT(largestAllocation, std::size_t(16) << 20);
}

INSTANTIATE_TEST_SUITE_P(Claims, LargeImageFile,
                         ::testing::Values(
                             // 1.6 GB each: the width and the height both count.
                             LargeImage{"PngOf20000x20000", "square.png",
                                        [] { return pngFileWithBrokenData(20000, 20000); }, 1526},
                             LargeImage{"PngOf1x400000000", "tall.png",
                                        [] { return pngFileWithBrokenData(1, 400000000); }, 1526},
                             LargeImage{"PngOf400000000x1", "wide.png",
                                        [] { return pngFileWithBrokenData(400000000, 1); }, 1526},
                             // 1.4 GB claimed by a run-length file of a few bytes, wider
                             // than 16 bits.
                             LargeImage{"BmpRunLengthOf70000x5000", "wide.bmp",
                                        [] {
                                          const Variant v = bmpRunLength(8);
                                          Bytes bytes = v.header(70000, 5000);
                                          bytes.resize(v.leastBytes(70000, 5000), 0);
                                          return bytes;
                                        },
                                        1336}),
                         testenv::caseNamed);

// ---- what is not an image file ----

using ImageProbe = spritetest::SpriteFileTest;

// /proc/kmsg calls itself a regular file but gives bytes only when the kernel
// logs something: reading it as root would wait for ever. The probe is given
// minutes before it counts as hung.
TEST_F(ImageProbe, AFileThatDeliversNothingFailsAtOnce) {
  ASSERT_EQ(geteuid(), 0u) << "reading /proc/kmsg needs root";
  ASSERT_EQ(access("/proc/kmsg", R_OK), 0) << "no readable /proc/kmsg";
  // Named as an image, so that it is read as one.
  const std::string path = pathOf("kmsg.bmp");
  ASSERT_EQ(symlink("/proc/kmsg", path.c_str()), 0);
  const spritetest::ReadOutcome run = spritetest::readWithProbe("image", path);
  ASSERT_TRUE(run.ended) << "the decoder was still waiting";
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.verdict.rfind("failed: ", 0), 0u) << run.verdict;
  EXPECT_LT(run.seconds, 2);
}

}  // namespace
