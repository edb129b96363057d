// Importing and exporting frames as image files, singly and as numbered series.

#include <allegro5/allegro_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/editor/editor_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/hostile_zel.h"
#include "tests/support/image_headers.h"
#include "tests/support/library_allocations.h"

namespace edtest {
namespace {

class ImageTest : public EditorTest {
 protected:
  // Saves with Allegro's own writer into the test folder; ASSERT stops the test before the editor
  // tries to read a file that was never written.
  void writeImage(const std::string& name, const Bitmap& bitmap) {
    ASSERT_TRUE(al_save_bitmap(at(name).c_str(), bitmap.get())) << name;
  }

  // Decodes a file in the test folder to its pixels, so an exported file can be compared with a
  // frame.
  std::vector<vell::Color> imagePixels(const std::string& name) {
    return testenv::imageFilePixels(at(name));
  }

  std::vector<std::string> filesInFolder() const { return testenv::filesIn(folder); }

  // Frames of distinct pictures: frame i is 3 + i wide and holds colour i.
  void giveFrames(size_t count, uint32_t current) {
    // Frame i is 3 + i pixels wide and uses PALETTE_COLOURS[i % 8], so with twelve frames the
    // colours repeat but widths 3 to 14 still tell frames apart.
    std::vector<Frame> list;
    for (size_t i = 0; i < count; ++i) {
      list.push_back(frameOf(3 + static_cast<int>(i), 2, PALETTE_COLOURS[i % 8]));
    }
    setFrames(list, current);
  }

  std::vector<vell::Color> framePixels(size_t i) { return pixelsOf(frames()[i].bitmap.get()); }
};

// A picture of palette colours and full transparency, as an exported frame.
const std::vector<vell::Color> PALETTE_PICTURE = {
    PINK_208, CYAN_240, TRANSPARENT, PALETTE_COLOURS[0], PALETTE_COLOURS[1], PALETTE_COLOURS[2]};

TEST_F(ImageTest, AnImageOfAnotherSizeReplacesTheFrameAndKeepsTheOrigin) {
  // A 32 by 24 frame at 5, -3; the 3 by 2 import must replace its size but not its position.
  setFrames({frameOf(32, 24, CYAN_240, 5, -3)});
  writeImage("other.png", bitmapOf(3, 2, PALETTE_PICTURE));
  EXPECT_TRUE(editor->importImage(at("other.png"), false));
  EXPECT_EQ(al_get_bitmap_width(frames()[0].bitmap.get()), 3);
  EXPECT_EQ(al_get_bitmap_height(frames()[0].bitmap.get()), 2);
  EXPECT_EQ(framePixels(0), PALETTE_PICTURE);
  EXPECT_EQ(frames()[0].x, 5);
  EXPECT_EQ(frames()[0].y, -3);
  EXPECT_TRUE(editor->document.modified());
  EXPECT_TRUE(script().shown.empty()) << "an all-palette image needs no adjusting";
}

TEST_F(ImageTest, ColoursOffThePaletteAreSnappedAndTheUserIsTold) {
  writeImage("photo.png", bitmapOf(4, 1,
                                   {rgba(255, 255, 255), rgba(10, 20, 30, 100), rgba(128, 128, 128),
                                    rgba(4, 4, 4)}));
  // The box comes while the frame still shows its old image.
  const std::shared_ptr<ALLEGRO_BITMAP> before = frames()[0].bitmap;
  // Set by the hook below, which the scripted dialog runs while the box is on screen.
  bool oldImageWhileTold = false;
  script().whileShown = [&](const ShownDialog&) {
    // True only if the frame still holds its old bitmap at the moment the user is told.
    oldImageWhileTold = frames()[0].bitmap == before;
  };
  EXPECT_TRUE(editor->importImage(at("photo.png"), false));
  EXPECT_TRUE(oldImageWhileTold);
  EXPECT_NE(frames()[0].bitmap, before);
  // The nearest palette entries: FCFCFC, transparent, 828282 and 090703.
  EXPECT_EQ(framePixels(0), (std::vector<vell::Color>{rgba(252, 252, 252), TRANSPARENT,
                                                      rgba(130, 130, 130), rgba(9, 7, 3)}));
  // Exactly one box: the notice that colours were adjusted.
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "The image's colors were adjusted");
  EXPECT_TRUE(boxes[0].textAbsent);
  // Mode 0 is a plain notice, with neither the error flag nor the question flag.
  EXPECT_EQ(boxes[0].mode, 0);
  EXPECT_TRUE(editor->document.modified());
}

// With quiet set to true, neither the adjustment notice nor the failure box appears.
TEST_F(ImageTest, AQuietImportTellsNothing) {
  writeImage("photo.png", bitmapOf(1, 1, {rgba(255, 255, 255)}));
  EXPECT_TRUE(editor->importImage(at("photo.png"), true));
  // A missing file still returns false when quiet; only the box is suppressed.
  EXPECT_FALSE(editor->importImage(at("missing.png"), true));
  EXPECT_TRUE(script().shown.empty());
}

TEST_F(ImageTest, AMissingFileChangesNothing) {
  // Failure must leave the frame's bitmap, the flag and the sheet as they were.
  const Bitmap before = frames()[0].bitmap;
  EXPECT_FALSE(editor->importImage(at("missing.png"), false));
  EXPECT_EQ(frames()[0].bitmap, before);
  EXPECT_FALSE(editor->document.modified());
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to import");
  EXPECT_TRUE(boxes[0].textAbsent);
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_ERROR);
}

// ---- hostile images ----

// A few bytes whose header claims 20000 x 20000 pixels (1.6 GB): more than
// the editor lets an image take on a 24 GB machine, and far more than the
// file can hold where its coding has a least length.
struct HostileImage {
  // Case label, also used as the test name.
  const char* name;
  // File name in the test folder; its extension need not match the content.
  const char* file;
  // Header bytes declaring a 20000 by 20000 image.
  testenv::Bytes bytes;
  bool tooShort;  // refused as damaged; else for the memory it needs
};

void PrintTo(const HostileImage& image, std::ostream* out) { *out << image.name; }

class HostileImageTest : public ImageTest, public ::testing::WithParamInterface<HostileImage> {};

// The import must fail, with the right message, before the image library makes any large
// allocation.
TEST_P(HostileImageTest, IsRefusedBeforeTheLibraryAsksForItsPixels) {
  const HostileImage& image = GetParam();
  writeBytes(folder / image.file, image.bytes);
  const Bitmap before = frames()[0].bitmap;
  bool imported;
  std::size_t largestAllocation;
  {
    // Allocations are measured only inside this scope, which closes before the checks run.
    testenv::LargestLibraryAllocation allocations;
    imported = editor->importImage(at(image.file), false);
    largestAllocation = allocations.bytes();
  }
  EXPECT_FALSE(imported);
  // 16 << 20 is 16 MiB, far below what the declared pixels would take.
  EXPECT_LT(largestAllocation, std::size_t(16) << 20);
  EXPECT_EQ(frames()[0].bitmap, before);
  EXPECT_FALSE(editor->document.modified());
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to import");
  // Formats whose coding has a minimum length fail as too short. The PNG case fails on the memory
  // its declared pixels would need.
  EXPECT_EQ(boxes[0].text,
            image.tooShort ? "the file is damaged or incomplete: it is too short for the 20000 x "
                             "20000 image it declares"
                           : testenv::expectedImageMemoryRefusal(1526));
}

// BMP, TGA and PCX are refused as too short; the PNG is refused on memory.
INSTANTIATE_TEST_SUITE_P(
    Headers, HostileImageTest,
    ::testing::Values(
        HostileImage{"Png", "huge.png", testenv::imageheaders::pngFileWithBrokenData(20000, 20000),
                     false},
        HostileImage{"Bmp", "huge.bmp", testenv::imageheaders::bmpHeader(20000, 20000), true},
        HostileImage{"Tga", "huge.tga", testenv::imageheaders::tgaHeader(20000, 20000), true},
        HostileImage{"Pcx", "huge.pcx", testenv::imageheaders::pcxHeader(0, 0, 19999, 19999), true},
        // The library reads a file as what its content shows, whatever its name.
        HostileImage{"BmpNamedPng", "huge-bmp.png", testenv::imageheaders::bmpHeader(20000, 20000),
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageTest, APipeIsRefusedWithoutWaitingForAWriter) {
  // A FIFO with no writer: a plain blocking open for reading would wait forever, so the test would
  // hang rather than fail.
  ASSERT_EQ(mkfifo(at("pipe.png").c_str(), 0600), 0);
  const Bitmap before = frames()[0].bitmap;
  EXPECT_FALSE(editor->importImage(at("pipe.png"), false));
  EXPECT_EQ(frames()[0].bitmap, before);
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to import");
}

// Cut within the chunks before the pixel data. (A file cut within the pixel
// data fails too, but the library then leaks the image it had begun; the
// end-to-end tests meet that case.)
TEST_F(ImageTest, ACorruptPngChangesNothing) {
  writeImage("good.png", bitmapOf(3, 2, PALETTE_PICTURE));
  const Bytes bytes = readBytes(folder / "good.png");
  // Only the first 40 bytes are kept, which cuts the file before any pixel data.
  writeBytes(folder / "corrupt.png", Bytes(bytes.begin(), bytes.begin() + 40));
  const Bitmap before = frames()[0].bitmap;
  EXPECT_FALSE(editor->importImage(at("corrupt.png"), false));
  EXPECT_EQ(frames()[0].bitmap, before);
  EXPECT_FALSE(editor->document.modified());
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to import");
}

// The image is decoded apart, but the frame is given a bitmap made as every
// new bitmap is made (with a window: a video bitmap).
TEST_F(ImageTest, TheFrameGetsABitmapMadeAsNewBitmapsAreMade) {
  writeImage("picture.png", bitmapOf(3, 2, PALETTE_PICTURE));
  // Memory bitmaps with linear filtering, which differ from what the import would produce without
  // these settings.
  const int flags = ALLEGRO_MEMORY_BITMAP | ALLEGRO_MIN_LINEAR | ALLEGRO_MAG_LINEAR;
  bool imported;
  int newFlagsAfterwards;
  {
    // The guard sets these flags for new bitmaps and restores the old ones when the scope ends.
    // The flags are read inside the scope to catch an import that changes them.
    const vell::NewBitmapFlagsGuard newBitmaps(flags);
    imported = editor->importImage(at("picture.png"), false);
    newFlagsAfterwards = al_get_new_bitmap_flags();
  }
  ASSERT_TRUE(imported);
  // Masking checks that the frame's bitmap carries all of these bits.
  EXPECT_EQ(al_get_bitmap_flags(frames()[0].bitmap.get()) & flags, flags);
  EXPECT_EQ(newFlagsAfterwards, flags) << "the import changed the settings for new bitmaps";
  EXPECT_EQ(framePixels(0), PALETTE_PICTURE);
}

// With no frames, single and series import and export must do nothing: no frames, no flag, no box
// and no files.
TEST_F(ImageTest, OnAnEmptySheetImportAndExportDoNothing) {
  writeImage("photo.png", bitmapOf(1, 1, {PINK_208}));
  setFrames({});
  EXPECT_FALSE(editor->importImage(at("photo.png"), false));
  EXPECT_FALSE(editor->exportImage(at("out.png"), false));
  editor->importAll(at("photo0.png"));
  editor->exportAll(at("all.png"));
  EXPECT_TRUE(frames().empty());
  EXPECT_FALSE(editor->document.modified());
  EXPECT_TRUE(script().shown.empty());
  // Only the source image the test wrote remains in the folder.
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{"photo.png"});
}

struct ExportCase {
  // Name given to the export.
  const char* chosen;
  // File that must appear in the folder.
  const char* written;
  // Pixels the written file must decode to.
  std::vector<vell::Color> picture;
};

class ExportTest : public ImageTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportTest, WritesTheFramesPixelsInTheChosenType) {
  const ExportCase c = GetParam();
  setFrames({Frame{bitmapOf(3, 2, c.picture), 0, 0}});
  EXPECT_TRUE(editor->exportImage(at(c.chosen), false));
  // The folder must hold exactly the named file, with nothing left beside it.
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{c.written});
  EXPECT_EQ(imagePixels(c.written), c.picture);
  // Exporting does not mark the document modified.
  EXPECT_FALSE(editor->document.modified());
  EXPECT_TRUE(script().shown.empty());
}

// BMP keeps no transparency, so its picture is opaque.
const std::vector<vell::Color> OPAQUE_PICTURE = {PINK_208,           CYAN_240,
                                                 PALETTE_COLOURS[3], PALETTE_COLOURS[0],
                                                 PALETTE_COLOURS[1], PALETTE_COLOURS[2]};

// A name without an extension gets ".png"; ".bmp" and ".tga" keep their own type.
INSTANTIATE_TEST_SUITE_P(Types, ExportTest,
                         ::testing::Values(ExportCase{"sprite", "sprite.png", PALETTE_PICTURE},
                                           ExportCase{"sprite.png", "sprite.png", PALETTE_PICTURE},
                                           ExportCase{"sprite.bmp", "sprite.bmp", OPAQUE_PICTURE},
                                           ExportCase{"sprite.tga", "sprite.tga", PALETTE_PICTURE}),
                         [](const auto& info) { return testenv::caseName(info.param.chosen); });

// The dot belongs to the directory, not to the file. Unlike the plain "sprite" case, this export
// fails without writing anything, and the unsaved flag survives.
TEST_F(ImageTest, ExportKeepsUnsavedChangesAndFailsWhereNoTypeIsKnown) {
  makeUnsaved();
  fs::create_directories(folder / "my.sprites");
  EXPECT_FALSE(editor->exportImage(at("my.sprites/sprite"), false));
  EXPECT_TRUE(editor->document.modified());
  EXPECT_TRUE(fs::is_empty(folder / "my.sprites"));
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to export");
  EXPECT_TRUE(boxes[0].textAbsent);
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_ERROR);
}

// Through a link to a file not there yet, the file is made before the image
// is encoded; an export that then fails takes it away again.
TEST_F(ImageTest, AFailedExportThroughALinkLeavesNothingAtItsEnd) {
  // A link whose target does not exist yet.
  fs::create_symlink("made.sprite", folder / "link.sprite");
  EXPECT_FALSE(editor->exportImage(at("link.sprite"), false));
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{"link.sprite"});
  // The link itself must survive the failure, with its target unchanged and still absent.
  EXPECT_EQ(fs::read_symlink(folder / "link.sprite"), "made.sprite");
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to export");
  EXPECT_TRUE(boxes[0].textAbsent);
}

// Export to a name without a dot whose name with ".png" exists: only the
// user's OK replaces that file.
class ExportAddedNameTest : public ImageTest,
                            public ::testing::WithParamInterface<edtest::AddedNameCase> {};

// Exporting to "out" would write "out.png", which already exists. The scripted answer decides
// whether it is replaced, and the call's result reports that.
TEST_P(ExportAddedNameTest, AsksBeforeReplacingTheFileOfTheExtendedName) {
  const AddedNameCase& c = GetParam();
  setFrames({Frame{bitmapOf(3, 2, PALETTE_PICTURE), 0, 0}});
  // A short placeholder that is easy to tell apart from a real export, to show whether the file
  // was replaced.
  const Bytes existing{0x89, 'P', 'N', 'G', 0x00};
  writeBytes(folder / "out.png", existing);
  // The scripted reply given to the question box.
  script().answers.push_back(c.answer);
  EXPECT_EQ(editor->exportImage(at("out"), false), c.replaced);
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u) << "a question and nothing else";
  EXPECT_EQ(boxes[0].heading, "out.png already exists, do you want to replace it?");
  EXPECT_TRUE(boxes[0].textAbsent);
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_QUESTION | ALLEGRO_MESSAGEBOX_OK_CANCEL);
  if (c.replaced) {
    EXPECT_EQ(imagePixels("out.png"), PALETTE_PICTURE);
  } else {
    EXPECT_EQ(readBytes(folder / "out.png"), existing);
  }
  // Whether or not the file was replaced, nothing else is left in the folder.
  EXPECT_EQ(filesInFolder(), std::vector<std::string>{"out.png"});
  EXPECT_FALSE(editor->document.modified());
}

INSTANTIATE_TEST_SUITE_P(Answers, ExportAddedNameTest, edtest::addedNameAnswers(),
                         testenv::caseNamed);

// The file is made apart and put in place whole: what the library itself
// writes for the frame, byte for byte.
TEST_F(ImageTest, ExportWritesTheBytesTheLibraryWrites) {
  setFrames({Frame{bitmapOf(3, 2, PALETTE_PICTURE), 0, 0}});
  // An existing file under the exact name chosen is replaced without a question.
  writeBytes(folder / "sprite.png", Bytes{1, 2, 3});
  // A reference file written directly by Allegro from the same frame.
  ASSERT_TRUE(al_save_bitmap(at("reference.png").c_str(), frames()[0].bitmap.get()));
  EXPECT_TRUE(editor->exportImage(at("sprite.png"), false));
  EXPECT_EQ(readBytes(folder / "sprite.png"), readBytes(folder / "reference.png"));
  EXPECT_TRUE(script().shown.empty());
}

// Not a moment's wait for a reader: the box says at once why nothing was written.
TEST_F(ImageTest, ExportOntoAPipeNobodyReadsFailsAtOnceAndSaysWhy) {
  // A FIFO no one reads from, where a blocking open for writing would wait.
  ASSERT_EQ(mkfifo(at("pipe.png").c_str(), 0600), 0);
  // Should the export wait for a reader, one comes after a while, so that
  // the test ends (and fails) instead of hanging.
  std::atomic<bool> done{false};
  // After 30 seconds without done, this thread opens a reader and keeps it open until the export
  // returns. O_NONBLOCK lets its own open return without waiting for a writer.
  std::thread rescuer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done) {
      const int reader = open(at("pipe.png").c_str(), O_RDONLY | O_NONBLOCK);
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      close(reader);
    }
  });
  // Timed so that an export that waited for the rescuer, and then succeeded or failed, still fails
  // this test on the one-second limit.
  const auto started = std::chrono::steady_clock::now();
  const bool written = editor->exportImage(at("pipe.png"), false);
  const auto took = std::chrono::steady_clock::now() - started;
  // Set before join so the rescuer's loops end and the thread can be joined.
  done = true;
  rescuer.join();
  EXPECT_FALSE(written);
  EXPECT_LT(took, std::chrono::seconds(1));
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to export");
  EXPECT_EQ(boxes[0].text, "could not open file for writing: nothing is reading from this pipe");
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_ERROR);
}

// A series is the user's choice as a whole: its files are replaced without a question.
TEST_F(ImageTest, ExportAllReplacesAnExistingSeriesWithoutAQuestion) {
  // Two existing files in the series, filled with junk bytes, must be overwritten silently.
  giveFrames(2, 0);
  writeBytes(folder / "frame0.png", Bytes{1, 2, 3});
  writeBytes(folder / "frame1.png", Bytes{4, 5, 6});
  editor->exportAll(at("frame"));
  EXPECT_TRUE(script().shown.empty());
  EXPECT_EQ(imagePixels("frame0.png"), framePixels(0));
  EXPECT_EQ(imagePixels("frame1.png"), framePixels(1));
}

struct SeriesName {
  // Name the user chose.
  const char* chosen;
  // First file of the series.
  const char* first;
  // Second file of the series.
  const char* second;
};

class ExportAllTest : public ImageTest, public ::testing::WithParamInterface<SeriesName> {};

TEST_P(ExportAllTest, NumbersTheFilesAfterThePrefix) {
  const SeriesName c = GetParam();
  // The current frame is 1 and must still be 1 after the export.
  giveFrames(2, 1);
  editor->exportAll(at(c.chosen));
  EXPECT_EQ(filesInFolder(), (std::vector<std::string>{c.first, c.second}));
  EXPECT_EQ(imagePixels(c.first), framePixels(0));
  EXPECT_EQ(imagePixels(c.second), framePixels(1));
  EXPECT_EQ(editor->document.current(), 1u);
  EXPECT_TRUE(script().shown.empty());
}

// A trailing number before ".png" sets the start: "frame10.png" gives frame10 and frame11. Without
// one the series starts at 0, and ".png" is added when missing. An extension other than lowercase
// ".png", such as ".PNG" or ".bmp", stays part of the prefix.
INSTANTIATE_TEST_SUITE_P(
    Names, ExportAllTest,
    ::testing::Values(SeriesName{"frame0.png", "frame0.png", "frame1.png"},
                      SeriesName{"frame.png", "frame0.png", "frame1.png"},
                      SeriesName{"frame0", "frame0.png", "frame1.png"},
                      SeriesName{"frame", "frame0.png", "frame1.png"},
                      SeriesName{"frame10.png", "frame10.png", "frame11.png"},
                      SeriesName{"00.png", "00.png", "01.png"},
                      SeriesName{"frame.PNG", "frame.PNG0.png", "frame.PNG1.png"},
                      SeriesName{"frame.bmp", "frame.bmp0.png", "frame.bmp1.png"}),
    [](const auto& info) { return testenv::caseName(info.param.chosen); });

// Numbers go 0 to 11 as written, with no padding, so frame9 and frame10 appear with different
// widths.
TEST_F(ImageTest, TwelveFramesAreNumberedWithoutLeadingZeros) {
  giveFrames(12, 5);
  editor->exportAll(at("frame.png"));
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) expected.push_back("frame" + std::to_string(i) + ".png");
  // Sorted so the list matches the folder listing, where frame10 comes before frame2.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesInFolder(), expected);
  EXPECT_EQ(imagePixels("frame9.png"), framePixels(9));
  EXPECT_EQ(imagePixels("frame10.png"), framePixels(10));
  EXPECT_EQ(imagePixels("frame11.png"), framePixels(11));
  EXPECT_EQ(editor->document.current(), 5u);
  EXPECT_FALSE(editor->document.modified());
}

TEST_F(ImageTest, AFailedExportStopsTheSeriesAndRestoresTheCurrentFrame) {
  giveFrames(3, 2);
  // The directory does not exist, so the very first file of the series fails.
  editor->exportAll(at("missing/frame.png"));
  EXPECT_EQ(editor->document.current(), 2u);
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Batch export failed on file:");
  // The box names the file the series stopped on, here frame0.
  EXPECT_EQ(boxes[0].text, at("missing/frame0.png"));
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_ERROR);
}

TEST_F(ImageTest, ImportAllFillsTheFramesFromTheSeries) {
  // Two frames, so only walk10 and walk11 are read.
  giveFrames(2, 1);
  writeImage("walk10.png", bitmapOf(3, 2, PALETTE_PICTURE));
  // Off the palette: a quiet import within the series tells nothing.
  writeImage("walk11.png", bitmapOf(1, 1, {rgba(255, 255, 255)}));
  // walk12 exists but has no frame to fill.
  writeImage("walk12.png", bitmapOf(1, 1, {PINK_208}));
  editor->importAll(at("walk10.png"));
  EXPECT_EQ(framePixels(0), PALETTE_PICTURE);
  // Off-palette white is snapped to 252, 252, 252, the same as a single import.
  EXPECT_EQ(framePixels(1), std::vector<vell::Color>{rgba(252, 252, 252)});
  EXPECT_EQ(frames().size(), 2u) << "extra files stay unread";
  EXPECT_EQ(editor->document.current(), 1u);
  EXPECT_TRUE(editor->document.modified());
  EXPECT_TRUE(script().shown.empty());
}

// walk2 is never written, so the series reads two files and then stops.
TEST_F(ImageTest, ImportAllStopsAtTheFirstMissingFile) {
  giveFrames(3, 2);
  const Bitmap lastBefore = frames()[2].bitmap;
  writeImage("walk0.png", bitmapOf(1, 1, {PINK_208}));
  writeImage("walk1.png", bitmapOf(1, 1, {CYAN_240}));
  editor->importAll(at("walk0.png"));
  EXPECT_EQ(framePixels(0), std::vector<vell::Color>{PINK_208});
  EXPECT_EQ(framePixels(1), std::vector<vell::Color>{CYAN_240});
  // The third frame keeps its bitmap; the two frames already filled keep their imports, so the
  // flag is set.
  EXPECT_EQ(frames()[2].bitmap, lastBefore);
  EXPECT_EQ(editor->document.current(), 2u);
  EXPECT_TRUE(editor->document.modified());
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Batch import failed on file:");
  // The box names the missing file, not the one chosen.
  EXPECT_EQ(boxes[0].text, at("walk2.png"));
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_ERROR);
}

class ImportAllRefusedTest : public ImageTest, public ::testing::WithParamInterface<const char*> {};

// The chosen file must end in lowercase "0.png"; otherwise nothing changes and an error box
// explains why.
TEST_P(ImportAllRefusedTest, OnlyANameEndingInZeroDotPngIsAccepted) {
  giveFrames(2, 1);
  const Bitmap before = frames()[0].bitmap;
  writeImage(GetParam(), bitmapOf(1, 1, {PINK_208}));
  editor->importAll(at(GetParam()));
  EXPECT_EQ(frames()[0].bitmap, before);
  EXPECT_EQ(editor->document.current(), 1u);
  EXPECT_FALSE(editor->document.modified());
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Cannot batch import");
  EXPECT_EQ(boxes[0].text, "Must select file ending in 0.png");
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_ERROR);
}

// Refused for upper case, for starting at 1 and for another extension.
INSTANTIATE_TEST_SUITE_P(Names, ImportAllRefusedTest,
                         ::testing::Values("WALK0.PNG", "walk1.png", "walk0.bmp"),
                         [](const auto& info) { return testenv::caseName(info.param); });

}  // namespace
}  // namespace edtest
