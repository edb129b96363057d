/*
 * Tests the Zel sheet writer and reader against exact bytes, and checks what each promises on
 * failure. ZelFile, built on SpriteFileTest, builds sheets from FramePlan lists and saves them
 * into the test's own folder, or writes given bytes to in.zel and loads them. Told collects the
 * writer's and reader's listener calls as text lines, so their order can be compared whole. Each
 * parameterised suite has a case struct with a PrintTo and a name lambda, so a failing case is
 * reported by its name rather than by a dump of its bytes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/zel_model.h"
#include "sprite/palette.h"
#include "sprite/sprite_sheet.h"
#include "sprite/zel_reader.h"
#include "sprite/zel_writer.h"
#include "tests/sprite/sprite_fixtures.h"
#include "tests/support/case_names.h"
#include "tests/support/cout_lines.h"

namespace {

using spritetest::Bytes;
using spritetest::concat;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using zelmodel::record;

// One frame to be built: its sides, its palette indices row by row, and its origin, which is (0,
// 0) unless given.
struct FramePlan {
  int width, height;
  Bytes indices;
  int x = 0, y = 0;
};

// Each plan gets a bitmap of its own, holding the palette colour of each index, so frames made
// here never share pixels.
std::vector<Frame> framesOf(const std::vector<FramePlan>& plans) {
  std::vector<Frame> frames;
  for (const FramePlan& plan : plans) {
    frames.push_back(
        Frame{spritetest::bitmapOfIndices(plan.width, plan.height, plan.indices), plan.x, plan.y});
  }
  return frames;
}

Bytes repeated(std::size_t count, uint8_t value) { return Bytes(count, value); }

// What the writer and the reader tell as they go, a line of text for each
// thing told.
class Told : public zel::EncodeListener, public zel::ReadListener {
 public:
  // Filled in the order the callbacks arrive; tests compare the whole vector, so order counts as
  // much as content.
  std::vector<std::string> lines;

 private:
  void encodingFrame(std::size_t number) override {
    lines.push_back("frame " + std::to_string(number));
  }
  // The word is printed as eight hex digits with alpha first, as the test below shows: rgba(1, 2,
  // 3, 255) becomes ff010203, and alpha 200 becomes the leading c8.
  void missedColour(const zel::PaletteMiss& miss) override {
    char line[32];
    std::snprintf(line, sizeof line, "missed %08x x%d", miss.word, miss.pixels);
    lines.push_back(line);
  }
  void countRead(uint32_t count) override { lines.push_back("count " + std::to_string(count)); }
  // The last number is the frame's place in the sheet: the second record of a file is told as 1.
  void imageNotCreated(int width, int height, std::size_t number) override {
    lines.push_back("no image of " + std::to_string(width) + "x" + std::to_string(height) +
                    " for " + std::to_string(number));
  }
};

// The example frame: 4 x 2, origin (-1, 2), rows 0 0 5 6 and 7 0 0 0.
const FramePlan kExampleFrame{4, 2, {0, 0, 5, 6, 7, 0, 0, 0}, -1, 2};
// The bytes the writer must produce for kExampleFrame, and the file the reader tests load to get
// that frame back.
const Bytes kExampleFile{0x01, 0x00, 0x04, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x02,
                         0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0xED, 0xEF, 0xBE,
                         0x82, 0x02, 0x05, 0x06, 0x01, 0x07, 0x83};

// Adds saving and loading helpers to SpriteFileTest. The files always go into the test's own
// folder.
class ZelFile : public spritetest::SpriteFileTest {
 protected:
  // Copies sheet.error into lastError before the sheet goes out of scope, so a failed ASSERT can
  // still show the text.
  bool saveFrames(const std::vector<FramePlan>& plans, const std::string& name = "out.zel") {
    SpriteSheet sheet;
    sheet.frames = framesOf(plans);
    const bool saved = sheet.save(pathOf(name));
    lastError = sheet.error;
    return saved;
  }

  // Always writes to in.zel, replacing any earlier file, and loads into the caller's sheet, so
  // tests can check what happens to frames the sheet already held.
  bool loadBytes(const Bytes& bytes, SpriteSheet& sheet) {
    spritetest::writeBytes(pathOf("in.zel"), bytes);
    return sheet.load(pathOf("in.zel"));
  }

  // Set only by saveFrames; loads report through the sheet's own error.
  std::string lastError;
};

// ---- writer, byte for byte ----

struct WriterCase {
  const char* name;
  std::vector<FramePlan> frames;
  Bytes file;
};

// Lets gtest name the case in failure output instead of printing every byte of it.
void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

class ZelWriter : public ZelFile, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(ZelWriter, WritesTheExpectedBytes) {
  ASSERT_TRUE(saveFrames(GetParam().frames)) << lastError;
  EXPECT_EQ(spritetest::readBytes(pathOf("out.zel")), GetParam().file);
}

// Worked layouts. A 300-wide row splits into literals of 127, 127 and 46 (headers 0x7F, 0x7F,
// 0x2E), and its size is 3 headers + 300 indices + 3 headers. The all-transparent row below it is
// 0xFF, 0xFF, 0xAE, that is, runs of 127, 127 and 46 with the top bit set. A 127-wide transparent
// row is one 0xFF per row, and no packet spans the two rows. In the tallest frame each row is its
// own 0x81.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ZelWriter,
    ::testing::Values(
        WriterCase{"Example", {kExampleFrame}, kExampleFile},
        WriterCase{"EmptySheet", {}, {0x00, 0x00}},
        WriterCase{"MagicOnlyInTheFirstRecord",
                   {{1, 1, {5}}, {1, 1, {0}}},
                   concat({{0x02, 0x00},
                           record(1, 1, 0, 0, 2, true),
                           record(1, 1, 0, 0, 1, false),
                           {0x01, 0x05, 0x81}})},
        WriterCase{"LongRowsSplitAt127AndNeverCrossARow",
                   {{300, 2, concat({repeated(300, 47), repeated(300, 0)})}},
                   concat({{0x01, 0x00},
                           record(300, 2, 0, 0, 3 * 1 + 300 + 3, true),
                           {0x7F},
                           repeated(127, 47),
                           {0x7F},
                           repeated(127, 47),
                           {0x2E},
                           repeated(46, 47),
                           {0xFF, 0xFF, 0xAE}})},
        WriterCase{"FullTransparentRowsArePacketsOfTheirOwn",
                   {{127, 2, repeated(254, 0)}},
                   concat({{0x01, 0x00}, record(127, 2, 0, 0, 2, true), {0xFF, 0xFF}})},
        // The largest sides a record can hold: 65535 = 516 * 127 + 3.
        WriterCase{
            "WidestFrameTheFileHolds",
            {{65535, 1, repeated(65535, 0)}},
            concat({{0x01, 0x00}, record(65535, 1, 0, 0, 517, true), repeated(516, 0xFF), {0x83}})},
        WriterCase{
            "TallestFrameTheFileHolds",
            {{1, 65535, repeated(65535, 0)}},
            concat({{0x01, 0x00}, record(1, 65535, 0, 0, 65535, true), repeated(65535, 0x81)})}),
    [](const auto& info) { return std::string(info.param.name); });

// One line for each pixel out of the palette, after its frame's line.
TEST_F(ZelFile, StoresANonPaletteColourAsTransparentWithTheExactnessLine) {
  SpriteSheet sheet;
  const vell::Color white = spritetest::rawColor(255, 255, 255, 255);
  sheet.frames.push_back(Frame{testenv::bitmapOf(3, 1, {white, white, paletteColor(5)}), 0, 0});
  CaptureStdout();
  ASSERT_TRUE(sheet.save(pathOf("out.zel")));
  // One line names the file and one names the frame, then there is one exactness line per missed
  // pixel, each carrying the pixel's four channel values.
  EXPECT_EQ(GetCapturedStdout(), "saving " + pathOf("out.zel") +
                                     "\nencoding frame #0\n"
                                     "Exactness test failed: 255,255,255,255\n"
                                     "Exactness test failed: 255,255,255,255\n");
  // The two missed pixels are stored as a transparent run of 2 (0x82), followed by a literal of
  // one index 5.
  EXPECT_EQ(spritetest::readBytes(pathOf("out.zel")),
            concat({{0x01, 0x00}, record(3, 1, 0, 0, 3, true), {0x82, 0x01, 0x05}}));
}

// Frames large enough to be encoded on several threads: every miss is still
// told after its own frame, and the pixels come back.
TEST_F(ZelFile, MissedColoursAreToldAfterTheirFramesInOrder) {
  constexpr int kSide = 300;
  SpriteSheet sheet;
  for (int k = 0; k < 3; ++k) {
    // Frames are filled with indices 10, 20 and 30, so a frame read back in the wrong place shows
    // up in the index check.
    const spritetest::Bytes indices(kSide * kSide, static_cast<uint8_t>((k + 1) * 10));
    sheet.frames.push_back(Frame{spritetest::bitmapOfIndices(kSide, kSide, indices), k, -k});
  }
  // Puts the old target bitmap back afterwards, so the pixel writes leave Allegro's drawing target
  // as it was.
  auto putPixel = [](const Frame& frame, int x, int y, ALLEGRO_COLOR color) {
    ALLEGRO_BITMAP* previous = al_get_target_bitmap();
    al_set_target_bitmap(frame.bitmap.get());
    al_put_pixel(x, y, color);
    al_set_target_bitmap(previous);
  };
  putPixel(sheet.frames[0], 0, 0, al_map_rgba(255, 255, 255, 255));
  // The three same-coloured pixels must be told as a single miss with a count of 3, not as three
  // lines.
  for (int x = 5; x < 8; ++x) putPixel(sheet.frames[2], x, kSide - 1, al_map_rgba(1, 2, 3, 255));
  // A palette colour, but not opaque.
  putPixel(sheet.frames[2], 9, kSide - 1, al_map_rgba(255, 16, 255, 200));

  std::vector<uint8_t> bytes;
  std::string error;
  Told told;
  // Calls the encoder directly rather than through sheet.save, so the listener lines can be caught
  // in Told instead of on stdout.
  ASSERT_TRUE(zel::encodeSheet(sheet.frames, bytes, error, told)) << error;
  EXPECT_EQ(told.lines,
            (std::vector<std::string>{"frame 0", "missed ffffffff x1", "frame 1", "frame 2",
                                      "missed ff010203 x3", "missed c8ff10ff x1"}));

  spritetest::writeBytes(pathOf("big.zel"), bytes);
  SpriteSheet loaded;
  ASSERT_TRUE(loaded.load(pathOf("big.zel")));
  ASSERT_EQ(loaded.frames.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    std::vector<int> expected(kSide * kSide, (k + 1) * 10);
    // A missed pixel is saved as transparent, so it reads back as index 0.
    if (k == 0) expected[0] = 0;
    if (k == 2) {
      // The last row starts at (300 - 1) * 300 = 89700, so the three missed pixels are at 89705 to
      // 89707, and the translucent one at 89709.
      std::fill_n(expected.begin() + (kSide - 1) * kSide + 5, 3, 0);
      expected[(kSide - 1) * kSide + 9] = 0;
    }
    EXPECT_EQ(spritetest::indicesOf(loaded.frames[k].bitmap.get()), expected) << "frame " << k;
    EXPECT_EQ(loaded.frames[k].x, k);
    EXPECT_EQ(loaded.frames[k].y, -k);
  }
}

// ---- reader ----

TEST_F(ZelFile, ReadsTheExampleBack) {
  SpriteSheet sheet;
  CaptureStdout();
  ASSERT_TRUE(loadBytes(kExampleFile, sheet));
  // The reader logs the path it loads and the frame count it read, nothing else for a good file.
  EXPECT_EQ(GetCapturedStdout(), "loading " + pathOf("in.zel") + "\ncount: 1\n");
  ASSERT_EQ(sheet.frames.size(), 1u);
  const Frame& frame = sheet.frames[0];
  EXPECT_EQ(al_get_bitmap_width(frame.bitmap.get()), 4);
  EXPECT_EQ(al_get_bitmap_height(frame.bitmap.get()), 2);
  EXPECT_EQ(spritetest::indicesOf(frame.bitmap.get()), (std::vector<int>{0, 0, 5, 6, 7, 0, 0, 0}));
  EXPECT_EQ(frame.x, -1);
  EXPECT_EQ(frame.y, 2);
}

TEST_F(ZelFile, ReadsTwoZeroBytesAsAnEmptySheet) {
  SpriteSheet sheet;
  // The sheet starts with a frame, so an empty result shows that loading replaces old frames
  // instead of adding to them.
  sheet.frames = framesOf({{1, 1, {5}}});
  ASSERT_TRUE(loadBytes({0x00, 0x00}, sheet));
  EXPECT_TRUE(sheet.frames.empty());
}

class OriginRoundTrip : public ZelFile, public ::testing::WithParamInterface<int> {};

TEST_P(OriginRoundTrip, ComesBackUnchanged) {
  // y is -x - 1 so the two axes differ: origin 32767 puts y at -32768, and -32768 puts y at 32767,
  // reaching both ends on both axes.
  ASSERT_TRUE(saveFrames({{1, 1, {5}, GetParam(), -GetParam() - 1}})) << lastError;
  SpriteSheet sheet;
  ASSERT_TRUE(sheet.load(pathOf("out.zel")));
  ASSERT_EQ(sheet.frames.size(), 1u);
  EXPECT_EQ(sheet.frames[0].x, GetParam());
  EXPECT_EQ(sheet.frames[0].y, -GetParam() - 1);
}

INSTANTIATE_TEST_SUITE_P(Extremes, OriginRoundTrip, ::testing::Values(-1, 0, -32768, 32767),
                         [](const auto& info) { return "Origin" + testenv::caseName(info.param); });

// size is the packet byte count the record declares; packets may hold more or fewer bytes than
// that.
struct DecodeCase {
  const char* name;
  int width, height;
  uint32_t size;
  Bytes packets;
  std::vector<int> indices;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class ZelReader : public ZelFile, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(ZelReader, DecodesThePackets) {
  const DecodeCase& c = GetParam();
  {
    // Leave opaque pixels in freed memory, where a new bitmap may find them.
    auto dirty = spritetest::bitmapOfIndices(c.width, c.height, Bytes(c.indices.size(), 208));
  }
  // The frame's record declares c.size, while the file carries all of c.packets.
  SpriteSheet sheet;
  ASSERT_TRUE(loadBytes(
      concat({{0x01, 0x00}, record(c.width, c.height, 0, 0, c.size, true), c.packets}), sheet));
  ASSERT_EQ(sheet.frames.size(), 1u);
  EXPECT_EQ(spritetest::indicesOf(sheet.frames[0].bitmap.get()), c.indices);
}

// 0x00 and 0x80 are empty literal and transparent headers and add no pixels. In PixelsPast, three
// indices are given for a 1x1 frame, so only the first is kept. UnreachedPixels needs the dirty
// bitmap above, so that it shows the reader clears pixels itself rather than relying on fresh
// memory.
INSTANTIATE_TEST_SUITE_P(
    Packets, ZelReader,
    ::testing::Values(
        DecodeCase{
            "EmptyHeadersAreSkipped", 3, 1, 6, {0x00, 0x80, 0x01, 0x05, 0x00, 0x82}, {5, 0, 0}},
        DecodeCase{"LiteralCrossesIntoTheNextRow", 2, 2, 4, {0x03, 0x05, 0x06, 0x07}, {5, 6, 7, 0}},
        DecodeCase{
            "TransparentRunCrossesIntoTheNextRow", 2, 2, 3, {0x83, 0x01, 0x09}, {0, 0, 0, 9}},
        DecodeCase{
            "IndexZeroInALiteralIsTransparent", 3, 1, 4, {0x03, 0x05, 0x00, 0x06}, {5, 0, 6}},
        DecodeCase{"UnreachedPixelsAreTransparent", 3, 2, 2, {0x01, 0x05}, {5, 0, 0, 0, 0, 0}},
        DecodeCase{"PixelsPastTheLastRowAreDropped", 1, 1, 4, {0x03, 0x05, 0x06, 0x07}, {5}},
        DecodeCase{"TrailingBytesAreIgnored", 1, 1, 2, {0x01, 0x05, 0x01, 0x06, 0xAA}, {5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where each frame's data begins: where the last packet of the frame before
// it ended, whatever that frame's size and whether its image has pixels.
struct ReadBackFrame {
  // What one frame must look like after loading.
  int width, height;
  std::vector<int> indices;
};

struct SequenceCase {
  const char* name;
  Bytes file;
  std::vector<ReadBackFrame> frames;
};

void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

class ZelFrameSequence : public ZelFile, public ::testing::WithParamInterface<SequenceCase> {};

// Checks the sides as well as the indices, so a frame with no pixels still has to come back with
// its declared shape.
TEST_P(ZelFrameSequence, EachFramesDataFollowsThePreviousFramesPackets) {
  SpriteSheet sheet;
  ASSERT_TRUE(loadBytes(GetParam().file, sheet));
  ASSERT_EQ(sheet.frames.size(), GetParam().frames.size());
  for (std::size_t i = 0; i < sheet.frames.size(); ++i) {
    const ReadBackFrame& expected = GetParam().frames[i];
    ALLEGRO_BITMAP* bitmap = sheet.frames[i].bitmap.get();
    EXPECT_EQ(al_get_bitmap_width(bitmap), expected.width) << "frame " << i;
    EXPECT_EQ(al_get_bitmap_height(bitmap), expected.height) << "frame " << i;
    EXPECT_EQ(spritetest::indicesOf(bitmap), expected.indices) << "frame " << i;
  }
}

// First case: frame 0 declares size 1, but its packet {0x02, 0x05, 0x06} is three bytes, and frame
// 1 must start after all three. Third case: the 3x0 frame's {0x83, 0x82} is skipped, and the 2x1
// frame reads {0x02, 0x05, 0x06}.
INSTANTIATE_TEST_SUITE_P(
    Frames, ZelFrameSequence,
    ::testing::Values(SequenceCase{"APacketRunningPastSizeIsReadToItsEnd",
                                   concat({{0x02, 0x00},
                                           record(2, 1, 0, 0, 1, true),
                                           record(1, 1, 0, 0, 2, false),
                                           {0x02, 0x05, 0x06},
                                           {0x01, 0x07}}),
                                   {{2, 1, {5, 6}}, {1, 1, {7}}}},
                      // An image without pixels still owns the bytes its record declares.
                      SequenceCase{"AFrameWithoutColumnsUsesItsBytes",
                                   concat({{0x02, 0x00},
                                           record(0, 2, 0, 0, 3, true),
                                           record(1, 1, 0, 0, 2, false),
                                           {0x02, 0x05, 0x06},
                                           {0x01, 0x07}}),
                                   {{0, 2, {}}, {1, 1, {7}}}},
                      SequenceCase{"AFrameWithoutRowsUsesItsBytes",
                                   concat({{0x03, 0x00},
                                           record(1, 1, 0, 0, 2, true),
                                           record(3, 0, 0, 0, 2, false),
                                           record(2, 1, 0, 0, 3, false),
                                           {0x01, 0x09},
                                           {0x83, 0x82},
                                           {0x02, 0x05, 0x06}}),
                                   {{1, 1, {9}}, {3, 0, {}}, {2, 1, {5, 6}}}},
                      SequenceCase{"AnEmptyFramesPacketRunningPastSizeIsReadToItsEnd",
                                   concat({{0x02, 0x00},
                                           record(0, 0, 0, 0, 1, true),
                                           record(1, 1, 0, 0, 2, false),
                                           {0x03, 0x05, 0x06, 0x07},
                                           {0x01, 0x08}}),
                                   {{0, 0, {}}, {1, 1, {8}}}}),
    testenv::caseNamed);

// A load that must fail, the exact error text it must give, and which frames the sheet may hold
// afterwards.
struct FailureCase {
  const char* name;
  Bytes file;  // empty: no file at all
  std::string error;
  std::size_t framesLeft;  // frames read before the failure, frame i holding index i + 1
  bool framesUntouched;    // the failure comes before the old frames are let go
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ZelReadFailure : public ZelFile, public ::testing::WithParamInterface<FailureCase> {};

// The sheet starts with one frame of index 5. Its bitmap pointer is kept so that framesUntouched
// can prove the same bitmap object remains, not just an equal one.
TEST_P(ZelReadFailure, ReportsTheTextAndKeepsWhatTheReaderPromises) {
  const FailureCase& c = GetParam();
  SpriteSheet sheet;
  sheet.frames = framesOf({{1, 1, {5}}});
  const auto oldBitmap = sheet.frames[0].bitmap;
  // With no bytes given, nothing is written, so load meets a path that does not exist.
  if (!c.file.empty()) spritetest::writeBytes(pathOf("in.zel"), c.file);
  EXPECT_FALSE(sheet.load(pathOf("in.zel")));
  EXPECT_EQ(sheet.error, c.error);
  if (c.framesUntouched) {
    ASSERT_EQ(sheet.frames.size(), 1u);
    EXPECT_EQ(sheet.frames[0].bitmap, oldBitmap);
  } else {
    ASSERT_EQ(sheet.frames.size(), c.framesLeft);
    for (std::size_t i = 0; i < c.framesLeft; ++i) {
      EXPECT_EQ(spritetest::indicesOf(sheet.frames[i].bitmap.get()),
                (std::vector<int>{int(i) + 1}));
    }
  }
}

// Three records, then one literal of index 1 for frame 0 and one of index 2 for frame 1. The 2x1
// third frame, declared as 3 bytes, gets nothing here.
const Bytes kThreeFrameHead = concat({{0x03, 0x00},
                                      record(1, 1, 0, 0, 2, true),
                                      record(1, 1, 0, 0, 2, false),
                                      record(2, 1, 0, 0, 3, false),
                                      {0x01, 0x01, 0x01, 0x02}});

// A missing file and a one-byte file fail alike, on reading the frame count. The later cases end
// at or inside frame 2's packets, after frames 0 and 1 have been read.
INSTANTIATE_TEST_SUITE_P(
    Texts, ZelReadFailure,
    ::testing::Values(FailureCase{"MissingFile", {}, "couldn't read ct", 0, true},
                      FailureCase{"OneByte", {0x01}, "couldn't read ct", 0, true},
                      FailureCase{"EndsInsideTheRecords",
                                  concat({{0x02, 0x00}, record(1, 1, 0, 0, 2, true)}),
                                  "couldn't read frameinfo", 0, true},
                      FailureCase{"EndsInsideTheThirdFramesPackets",
                                  concat({kThreeFrameHead, {0x02, 0x03}}), "couldn't read images",
                                  2, false},
                      FailureCase{"EndsBeforeTheThirdFramesPackets", kThreeFrameHead,
                                  "couldn't read images", 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The library makes no image of 2 GiB or more. The editor's memory limit
// turns such a frame away before, so the reader is given no limit here.
TEST_F(ZelFile, AnImageTheLibraryCannotCreateIsNamedAndEndsTheRead) {
  // The second frame asks for 65535 by 65535 pixels and declares no packet bytes.
  const Bytes file = concat({{0x02, 0x00},
                             record(1, 1, 0, 0, 2, true),
                             record(65535, 65535, 0, 0, 0, false),
                             {0x01, 0x01}});
  std::istringstream in(std::string(file.begin(), file.end()), std::ios::binary);
  std::vector<Frame> frames = framesOf({{1, 1, {5}}});
  std::string error;
  Told told;
  // Uses readSheet directly, on an in-memory stream, so the listener lines can be checked.
  EXPECT_FALSE(zel::readSheet(in, frames, error, std::numeric_limits<uint64_t>::max(), told));
  EXPECT_EQ(told.lines, (std::vector<std::string>{"count 2", "no image of 65535x65535 for 1"}));
  EXPECT_EQ(error, "could not create image");
  // This kept frame is the file's first, with index 1; the old index-5 frame is gone.
  ASSERT_EQ(frames.size(), 1u) << "the frame before it is kept";
  EXPECT_EQ(spritetest::indicesOf(frames[0].bitmap.get()), (std::vector<int>{1}));
}

// The line names the frame whose image the library would not make; here no
// image can be made, as there is no window for the video bitmaps asked for.
TEST_F(ZelFile, AnImageNotMadeIsNamedOnItsLine) {
  // With no display there is nothing to make video bitmaps on, so every image creation must fail.
  ASSERT_EQ(al_get_current_display(), nullptr);
  // Replaces the fixture's memory-bitmap flags for the rest of this test.
  const vell::NewBitmapFlagsGuard videoBitmaps(ALLEGRO_VIDEO_BITMAP);
  SpriteSheet sheet;
  CaptureStdout();
  const bool loaded = loadBytes(kExampleFile, sheet);
  const std::string log = GetCapturedStdout();
  EXPECT_FALSE(loaded);
  EXPECT_EQ(sheet.error, "could not create image");
  // The image line follows the count line, names the sides and the frame number, and ends the log.
  EXPECT_EQ(log, "loading " + pathOf("in.zel") +
                     "\ncount: 1\n"
                     "could not create 4x2 image for frame #0\n");
}

// ---- the writer's own guarantees ----

struct LimitCase {
  const char* name;
  // A function rather than a vector, so the large frame lists are built only when their case runs.
  std::vector<Frame> (*frames)();
  std::string error;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

std::vector<Frame> tooManyFrames() {
  // All 65536 frames share one 1x1 bitmap through the copied shared pointer, which keeps the case
  // cheap.
  return std::vector<Frame>(65536, Frame{testenv::makeMemoryBitmap(1, 1), 0, 0});
}
// Three good frames come first, so each error must name frame #3: frames are counted from 0.
std::vector<Frame> withFourthFrame(Frame fourth) {
  std::vector<Frame> frames(3, Frame{testenv::makeMemoryBitmap(1, 1), 0, 0});
  frames.push_back(fourth);
  return frames;
}

class ZelLimits : public ZelFile, public ::testing::WithParamInterface<LimitCase> {};

// Besides the failure and its text, the old two-byte file must stay as it was, and nothing else
// may appear in the folder.
TEST_P(ZelLimits, RefusesTheSheetAndLeavesTheOldFile) {
  const Bytes old{0x00, 0x00};
  spritetest::writeBytes(pathOf("out.zel"), old);
  SpriteSheet sheet;
  sheet.frames = GetParam().frames();
  EXPECT_FALSE(sheet.save(pathOf("out.zel")));
  EXPECT_EQ(sheet.error, GetParam().error);
  EXPECT_EQ(spritetest::readBytes(pathOf("out.zel")), old);
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{"out.zel"});
}

// Each value is just past its bound: 65536 against 65535 for sides and count, 40000 and 32768
// above 32767, and -32769 below -32768.
INSTANTIATE_TEST_SUITE_P(
    Format, ZelLimits,
    ::testing::Values(
        LimitCase{"FrameCount", tooManyFrames,
                  "the sheet has 65536 frames; a file holds at most 65535"},
        LimitCase{"Width",
                  [] {
                    return withFourthFrame({testenv::makeMemoryBitmap(65536, 1), 0, 0});
                  },
                  "frame #3: width 65536 is above 65535"},
        LimitCase{"Height",
                  [] {
                    return withFourthFrame({testenv::makeMemoryBitmap(1, 65536), 0, 0});
                  },
                  "frame #3: height 65536 is above 65535"},
        LimitCase{"OriginXHigh",
                  [] {
                    return withFourthFrame({testenv::makeMemoryBitmap(1, 1), 40000, 0});
                  },
                  "frame #3: origin x 40000 is outside -32768..32767"},
        LimitCase{"OriginXLow",
                  [] {
                    return withFourthFrame({testenv::makeMemoryBitmap(1, 1), -32769, 0});
                  },
                  "frame #3: origin x -32769 is outside -32768..32767"},
        LimitCase{"OriginYHigh",
                  [] {
                    return withFourthFrame({testenv::makeMemoryBitmap(1, 1), 0, 32768});
                  },
                  "frame #3: origin y 32768 is outside -32768..32767"},
        LimitCase{"OriginYLow",
                  [] {
                    return withFourthFrame({testenv::makeMemoryBitmap(1, 1), 0, -32769});
                  },
                  "frame #3: origin y -32769 is outside -32768..32767"},
        LimitCase{"NoImage",
                  [] {
                    return withFourthFrame({nullptr, 0, 0});
                  },
                  "frame #3: has no image"}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest values the format holds are saved, each exactly as the format
// lays it out. The frames are made when a case runs: listing stays cheap.
struct HeldCase {
  const char* name;
  std::vector<zelmodel::IndexFrame> (*frames)();
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class ZelLimitsHeld : public ZelFile, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(ZelLimitsHeld, SavesTheSheetAsTheFormatLaysItOut) {
  // The expected bytes come from zelmodel::fileOf on these same plans, not from a hand-written
  // table.
  const std::vector<zelmodel::IndexFrame> plans = GetParam().frames();
  SpriteSheet sheet;
  // Frames of the same pixels share a bitmap, as copied frames do.
  std::map<Bytes, std::shared_ptr<ALLEGRO_BITMAP>> bitmaps;
  for (const zelmodel::IndexFrame& plan : plans) {
    // The map is keyed by the indices, so the 65535 frames of mostFrames use just three bitmaps.
    auto& bitmap = bitmaps[plan.indices];
    if (!bitmap) bitmap = spritetest::bitmapOfIndices(plan.width, plan.height, plan.indices);
    sheet.frames.push_back(Frame{bitmap, plan.x, plan.y});
  }
  // Lives for the whole save; its callback does nothing with what it gets.
  const testenv::CoutLines quiet([](const std::string&) {});
  ASSERT_TRUE(sheet.save(pathOf("out.zel"))) << sheet.error;
  EXPECT_EQ(spritetest::readBytes(pathOf("out.zel")), zelmodel::fileOf(plans));
}

// Every origin from -32768 on, each frame one pixel.
std::vector<zelmodel::IndexFrame> mostFrames() {
  std::vector<zelmodel::IndexFrame> frames;
  for (int i = 0; i < 65535; ++i) {
    // i % 3 gives index 0, 6 or 7 in turn, so transparent and opaque frames alternate.
    const auto index = static_cast<uint8_t>(i % 3 == 0 ? 0 : 5 + i % 3);
    // i from 0 to 65534 takes x from -32768 to 32766 and y from 32767 down to -32767.
    frames.push_back({1, 1, i - 32768, 32767 - i, {index}});
  }
  return frames;
}

std::vector<zelmodel::IndexFrame> originsAtBothEnds() {
  // All four corners of the origin range, one frame of them transparent.
  return {{1, 1, -32768, -32768, {5}},
          {1, 1, 32767, 32767, {6}},
          {1, 1, -32768, 32767, {0}},
          {1, 1, 32767, -32768, {7}}};
}

INSTANTIATE_TEST_SUITE_P(Format, ZelLimitsHeld,
                         ::testing::Values(HeldCase{"MostFramesAFileHolds", mostFrames},
                                           HeldCase{"OriginsAtBothEnds", originsAtBothEnds}),
                         testenv::caseNamed);

TEST_F(ZelFile, ReportsAFailedWriteToADevice) {
  SpriteSheet sheet;
  sheet.frames = framesOf({kExampleFrame});
  // Writes to /dev/full fail, and the error text carries the system's message for the failure.
  EXPECT_FALSE(sheet.save("/dev/full"));
  EXPECT_EQ(sheet.error, "could not write the file: No space left on device");
}

TEST_F(ZelFile, CannotCreateAFileInAMissingFolder) {
  // The folder "missing" is never made, so the failure happens when opening the file, before any
  // bytes are written.
  EXPECT_FALSE(saveFrames({kExampleFrame}, "missing/out.zel"));
  EXPECT_EQ(lastError, "could not open file for writing");
}

// The write itself fails (the file size limit stands in for a full disk);
// the file that was there must survive byte for byte, with no leftovers.
TEST_F(ZelFile, AWriteThatFailsLeavesTheOldFileWhole) {
  const Bytes old = kExampleFile;
  spritetest::writeBytes(pathOf("out.zel"), old);
  // The file size limit is set only in the child, so the test process itself can still write
  // freely.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Ignoring SIGXFSZ makes a write past the limit fail with "File too large" instead of killing
    // the child.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    SpriteSheet sheet;
    // At 100 index bytes plus a header per row, this sheet needs about 10,100 bytes, well past the
    // 1000-byte limit.
    sheet.frames = framesOf({{100, 100, Bytes(10000, 5)}});
    const bool saved = sheet.save(pathOf("out.zel"));
    // _exit leaves without running the test program's exit handlers in the child. The exit code
    // tells the parent which check failed.
    _exit(saved ? 1 : sheet.error == "could not write the file: File too large" ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: wrong error text";
  EXPECT_EQ(spritetest::readBytes(pathOf("out.zel")), old);
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{"out.zel"});
}

struct ModeCase {
  const char* name;
  mode_t umask;
  // Set on the old file with chmod before saving, so the mode is not changed by the umask.
  int existingMode;  // -1: no file before
  mode_t expected;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class ZelFileMode : public ZelFile, public ::testing::WithParamInterface<ModeCase> {
 protected:
  // The umask is set after the base setup and restored before the base teardown, so it covers only
  // the test body.
  void SetUp() override {
    ZelFile::SetUp();
    oldUmask_ = umask(GetParam().umask);
  }
  void TearDown() override {
    umask(oldUmask_);
    ZelFile::TearDown();
  }

 private:
  mode_t oldUmask_ = 0;
};

TEST_P(ZelFileMode, GetsNormalPermissions) {
  if (GetParam().existingMode >= 0) {
    spritetest::writeBytes(pathOf("out.zel"), {0x00, 0x00});
    ASSERT_EQ(chmod(pathOf("out.zel").c_str(), static_cast<mode_t>(GetParam().existingMode)), 0);
  }
  ASSERT_TRUE(saveFrames({kExampleFrame})) << lastError;
  struct stat info;
  ASSERT_EQ(stat(pathOf("out.zel").c_str(), &info), 0);
  // The mask keeps permission and special bits and drops the file type bits.
  EXPECT_EQ(info.st_mode & 07777, GetParam().expected);
  EXPECT_EQ(spritetest::readBytes(pathOf("out.zel")), kExampleFile);
}

// With no old file, umask 022 gives 0644 and 077 gives 0600. An old file's 0640 survives the
// replacement even though the umask is 022.
INSTANTIATE_TEST_SUITE_P(Modes, ZelFileMode,
                         ::testing::Values(ModeCase{"NewFileFollowsTheUmask", 022, -1, 0644},
                                           ModeCase{"NewFileUnderAStrictUmask", 077, -1, 0600},
                                           ModeCase{"ReplacedFileKeepsItsMode", 022, 0640, 0640}),
                         [](const auto& info) { return std::string(info.param.name); });

// A link is kept, and the file it leads to is written, also when that file
// does not exist yet.
TEST_F(ZelFile, SavingThroughALinkWritesTheFileItLeadsTo) {
  // Both passes share one folder, so each uses names of its own.
  for (const bool targetExists : {true, false}) {
    const std::string real = targetExists ? "real.zel" : "new.zel";
    const std::string link = targetExists ? "link.zel" : "dangling.zel";
    if (targetExists) spritetest::writeBytes(pathOf(real), {0x00, 0x00});
    // The link's target is relative, so it resolves inside the test's folder.
    std::filesystem::create_symlink(real, pathOf(link));
    ASSERT_TRUE(saveFrames({kExampleFrame}, link)) << lastError;
    EXPECT_TRUE(std::filesystem::is_symlink(pathOf(link))) << link;
    EXPECT_EQ(spritetest::readBytes(pathOf(real)), kExampleFile) << real;
  }
}

// Copies of a frame share its bitmap; each frame is saved whole.
TEST_F(ZelFile, FramesSharingOneBitmapAreEachSaved) {
  // One bitmap for all three frames, which differ only in their origins.
  const auto shared = spritetest::bitmapOfIndices(4, 2, {0, 0, 5, 6, 7, 0, 0, 0});
  SpriteSheet sheet;
  for (int k = 0; k < 3; ++k) sheet.frames.push_back(Frame{shared, -1 - k, 2 + k});
  ASSERT_TRUE(sheet.save(pathOf("shared.zel"))) << sheet.error;
  SpriteSheet loaded;
  ASSERT_TRUE(loaded.load(pathOf("shared.zel")));
  ASSERT_EQ(loaded.frames.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(spritetest::indicesOf(loaded.frames[k].bitmap.get()),
              (std::vector<int>{0, 0, 5, 6, 7, 0, 0, 0}));
    EXPECT_EQ(loaded.frames[k].x, -1 - k);
    EXPECT_EQ(loaded.frames[k].y, 2 + k);
  }
}

}  // namespace
