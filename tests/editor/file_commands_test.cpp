// Opening and saving Zel files, and the start-up file.

#include <algorithm>
#include <optional>
#include <sstream>

#include "model/zel_model.h"
#include "sprite/zel_writer.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/case_names.h"
#include "tests/support/cout_lines.h"
#include "tests/support/hostile_zel.h"

namespace edtest {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

class FileCommandsTest : public EditorTest {
 protected:
  // A document with edits: two frames, the second current, bound to a file.
  void giveUnsavedDocument() {
    // The second frame is made current so that tests can tell a kept document (current 1) from a
    // replaced one (current 0).
    setFrames({frameOf(8, 4, PALETTE_COLOURS[0], 1, 2), frameOf(5, 6, PALETTE_COLOURS[1], -3, 4)},
              1);
    // The document ends bound to old.zel in the test folder, which is never written, and modified
    // by the makeUnsaved that follows.
    editor->document.bindTo(at("old.zel"), "old.zel");
    makeUnsaved();
  }

  // What the writer makes of the editor's frames.
  Bytes referenceBytes() {
    // The bytes every save is compared against: the writer's encoding of the editor's current
    // frames. An encoding failure fails the test through the EXPECT but still returns the bytes
    // made so far.
    Bytes bytes;
    std::string error;
    zel::EncodeListener quiet;
    EXPECT_TRUE(zel::encodeSheet(frames(), bytes, error, quiet)) << error;
    return bytes;
  }

  // Only files are listed, as relative names: SaveAsTest creates the folder "my.sprites" and still
  // expects the single entry "hero.zel".
  std::vector<std::string> writtenFiles() const { return testenv::filesBelow(folder); }
};

// getline drops the newline, so the last printed line is back() and a trailing newline adds no
// empty entry.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct NameCase {
  const char* path;
  const char* name;
};

class FileNameTest : public EditorTest, public ::testing::WithParamInterface<NameCase> {};

// Backslash, slash and colon all count as separators and only the last one found matters:
// "D:hero.zel" gives "hero.zel" and "a/b\\c:d/e" gives "e". A path ending in a separator, or an
// empty path, gives an empty name.
TEST_P(FileNameTest, TakesWhatFollowsTheLastSeparator) {
  EXPECT_EQ(editor->fileNameOf(GetParam().path), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileNameTest,
                         ::testing::Values(NameCase{"D:\\sprites\\hero.zel", "hero.zel"},
                                           NameCase{"/home/u/hero.zel", "hero.zel"},
                                           NameCase{"D:hero.zel", "hero.zel"},
                                           NameCase{"hero.zel", "hero.zel"},
                                           NameCase{"D:\\sprites\\", ""},
                                           NameCase{"a/b\\c:d/e", "e"}, NameCase{"", ""}),
                         [](const auto& info) { return testenv::caseName(info.param.path); });

// The sheet is written through SpriteSheet::save, with its output captured and dropped so that
// only the load's lines reach the log. The load must replace the frames' pixels and origins, reset
// current to 0, bind path and name, clear the modified flag, and open no dialog.
TEST_F(FileCommandsTest, ALoadedFileReplacesTheDocument) {
  giveUnsavedDocument();
  const std::vector<Frame> written = {frameOf(3, 2, PALETTE_COLOURS[2], -1, 2),
                                      frameOf(4, 5, PALETTE_COLOURS[3], 7, -8),
                                      frameOf(2, 2, PALETTE_COLOURS[4], 0, 0)};
  SpriteSheet sheet;
  sheet.frames = written;
  CaptureStdout();
  ASSERT_TRUE(sheet.save(at("walk.zel")));
  GetCapturedStdout();

  CaptureStdout();
  editor->load(at("walk.zel"));
  const std::vector<std::string> log = linesOf(GetCapturedStdout());

  ASSERT_EQ(frames().size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(pixelsOf(frames()[i].bitmap.get()), pixelsOf(written[i].bitmap.get())) << i;
    EXPECT_EQ(frames()[i].x, written[i].x) << i;
    EXPECT_EQ(frames()[i].y, written[i].y) << i;
  }
  EXPECT_EQ(editor->document.current(), 0u);
  EXPECT_FALSE(editor->document.modified());
  EXPECT_EQ(editor->document.path(), at("walk.zel"));
  EXPECT_EQ(editor->document.name(), "walk.zel");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "Editor::load " + at("walk.zel"));
  EXPECT_EQ(log.back(), "Success");
  EXPECT_TRUE(script().shown.empty());
}

// The test checks that a sheet with no frames still reports current 0 and takes the file's name.
TEST_F(FileCommandsTest, AFileOfNoFramesGivesAnEmptySheet) {
  writeBytes(folder / "empty.zel", Bytes{0x00, 0x00});
  editor->load(at("empty.zel"));
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(editor->document.current(), 0u);
  EXPECT_EQ(editor->document.name(), "empty.zel");
  EXPECT_TRUE(script().shown.empty());
}

struct BadFile {
  const char* name;
  std::string bytes;  // absent file when empty
  const char* error;
};

class LoadFailureTest : public FileCommandsTest, public ::testing::WithParamInterface<BadFile> {};

// Frames are compared by their shared bitmap pointers, not by pixels, so the failed load must keep
// the very same bitmaps, along with current 1, the old path and name, and the unsaved changes. The
// reader's text appears twice: after "Failure: " on the log's last line and as the text of the
// error box.
TEST_P(LoadFailureTest, KeepsTheOldDocumentAndReportsTheReadersText) {
  const BadFile bad = GetParam();
  if (!bad.bytes.empty()) writeBytes(folder / bad.name, Bytes(bad.bytes.begin(), bad.bytes.end()));
  giveUnsavedDocument();
  const std::vector<Frame> before = frames();

  CaptureStdout();
  editor->load(at(bad.name));
  const std::vector<std::string> log = linesOf(GetCapturedStdout());

  ASSERT_EQ(frames().size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(frames()[i].bitmap, before[i].bitmap);
  EXPECT_EQ(editor->document.current(), 1u);
  EXPECT_EQ(editor->document.path(), at("old.zel"));
  EXPECT_EQ(editor->document.name(), "old.zel");
  EXPECT_TRUE(editor->document.modified());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Editor::load " + at(bad.name));
  EXPECT_EQ(log.back(), std::string("Failure: ") + bad.error);
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to load:");
  EXPECT_EQ(boxes[0].text, bad.error);
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_ERROR);
}

// One 2 x 2 frame record announcing 5 bytes of packets, of which 2 are there.
// A 2 x 2 frame whose five bytes of packets end after two.
std::string truncatedPackets() {
  // The file ends inside the packets, after two of the five bytes the record announces.
  const Bytes bytes = zelmodel::sheetOf(1, 2, 2, 5, {0x04, 0x01});
  return std::string(bytes.begin(), bytes.end());
}

// The explicit lengths are needed because the bytes hold zeros, which would end a plain literal
// early. The absent file fails with the same text as the one-byte file.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailureTest,
    ::testing::Values(BadFile{"missing.zel", "", "couldn't read ct"},
                      BadFile{"short.zel", std::string("\x01", 1), "couldn't read ct"},
                      BadFile{"records.zel", std::string("\x02\x00\x01\x00\x01\x00\x00\x00", 8),
                              "couldn't read frameinfo"},
                      BadFile{"packets.zel", truncatedPackets(), "couldn't read images"}),
    [](const auto& info) { return testenv::caseName(info.param.name); });

// Hostile inputs through the editor: each ends with its text in the box and
// the document on screen stays as it was, unsaved changes and all.
class HostileOpenTest : public FileCommandsTest,
                        public ::testing::WithParamInterface<testenv::HostileZel> {};

// makeIn writes the table's bytes into the folder and gives the file's path. The checks match
// LoadFailureTest, with the expected text taken from the table.
TEST_P(HostileOpenTest, KeepsTheDocumentAndShowsTheText) {
  const std::string path = GetParam().makeIn(folder);
  giveUnsavedDocument();
  const std::vector<Frame> before = frames();

  CaptureStdout();
  editor->load(path);
  const std::vector<std::string> log = linesOf(GetCapturedStdout());

  ASSERT_EQ(frames().size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(frames()[i].bitmap, before[i].bitmap);
  EXPECT_EQ(editor->document.current(), 1u);
  EXPECT_EQ(editor->document.path(), at("old.zel"));
  EXPECT_TRUE(editor->document.modified());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Failure: " + GetParam().expectedError());
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to load:");
  EXPECT_EQ(boxes[0].text, GetParam().expectedError());
}

INSTANTIATE_TEST_SUITE_P(Table, HostileOpenTest, ::testing::ValuesIn(testenv::hostileZelInputs()),
                         [](const auto& info) { return info.param.name; });

// The window is cleared to black first, so any notice drawn would change the pixel at 0,0. A
// nullopt path is a cancelled chooser: nothing is printed or written, the document stays unbound
// and modified, and no box appears.
TEST_F(FileCommandsTest, SaveWithoutAPathAndACancelledChooserWritesNothing) {
  makeUnsaved();
  al_clear_to_color(al_map_rgba(0, 0, 0, 255));
  script().paths.push_back(std::nullopt);
  CaptureStdout();
  editor->save();
  EXPECT_EQ(GetCapturedStdout(), "");
  const std::vector<ShownDialog> choosers = script().choosers();
  ASSERT_EQ(choosers.size(), 1u);
  EXPECT_EQ(choosers[0].title, "Save ZEL");
  EXPECT_EQ(choosers[0].patterns, "*.zel;*.*");
  EXPECT_EQ(choosers[0].mode, ALLEGRO_FILECHOOSER_SAVE);
  EXPECT_TRUE(script().boxes().empty());
  EXPECT_TRUE(writtenFiles().empty());
  EXPECT_TRUE(editor->document.path().empty());
  EXPECT_TRUE(editor->document.modified());
  EXPECT_EQ(Picture(window.get()).at(0, 0), BLACK) << "no saving notice";
}

// The chooser returns "hero" without an extension, and the file is written and bound as
// "hero.zel". The sheet includes a fully transparent frame, and the written bytes must still match
// the writer's own output.
TEST_F(FileCommandsTest, SaveWithoutAPathWritesTheChosenFileWithTheDocumentsBytes) {
  setFrames({frameOf(6, 3, PALETTE_COLOURS[5], 2, -1), frameOf(4, 4, TRANSPARENT, 0, 9)});
  makeUnsaved();
  script().paths.push_back(at("hero"));
  CaptureStdout();
  editor->save();
  const std::vector<std::string> log = linesOf(GetCapturedStdout());

  EXPECT_EQ(readBytes(folder / "hero.zel"), referenceBytes());
  EXPECT_FALSE(editor->document.modified());
  EXPECT_EQ(editor->document.path(), at("hero.zel"));
  EXPECT_EQ(editor->document.name(), "hero.zel");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "Editor::save " + at("hero.zel"));
  EXPECT_EQ(log.back(), "Success");
  EXPECT_TRUE(script().boxes().empty());
}

// The notice must be on the window while the file is written, not after: the
// window is read when the save logs its first frame.
TEST_F(FileCommandsTest, SavingShowsTheNoticeOverTheWindowBeforeWriting) {
  // Bound beforehand, so the save needs no chooser.
  editor->document.bindTo(at("notice.zel"), "notice.zel");
  al_clear_to_color(al_map_rgba(0, 0, 0, 255));
  // Stays empty if the writer never logs the first frame's line, which the ASSERT below reports.
  std::optional<Picture> whileWriting;
  {
    // The callback copies the window's pixels at the moment "encoding frame #0" is printed,
    // mid-save.
    testenv::CoutLines lines([&](const std::string& line) {
      if (line == "encoding frame #0") whileWriting.emplace(window.get());
    });
    editor->save();
  }
  ASSERT_TRUE(whileWriting.has_value()) << "the writer encoded no frame";
  const Picture& p = *whileWriting;
  // Black lightened halfway towards white; the text in black on it.
  EXPECT_EQ(p.at(0, 0), rgba(128, 128, 128));
  EXPECT_EQ(p.at(1023, 767), rgba(128, 128, 128));
  // More than 20 black pixels in the 200 x 20 box from 412,334 show that text was drawn there over
  // the grey.
  int black = 0;
  for (int y = 334; y < 354; ++y) {
    for (int x = 412; x < 612; ++x) black += p.at(x, y) == BLACK;
  }
  EXPECT_GT(black, 20);
}

struct SaveAsCase {
  const char* chosen;   // below the test's folder
  const char* written;  // below the test's folder
  const char* name;
};

class SaveAsTest : public FileCommandsTest, public ::testing::WithParamInterface<SaveAsCase> {};

// The folder "my.sprites" exists so the third case can save into it; its dot is in a directory
// name, yet "hero" below it gets no ".zel". Any dot in the chosen path stops the extension, so
// "hero.bin" stays as chosen and only plain "hero" is extended. The empty boxes show nothing was
// asked, since no file stood in the way.
TEST_P(SaveAsTest, AddsTheExtensionOnlyToAPathWithoutAnyDot) {
  const SaveAsCase c = GetParam();
  fs::create_directories(folder / "my.sprites");
  editor->saveAs(at(c.chosen));
  EXPECT_EQ(writtenFiles(), std::vector<std::string>{c.written});
  EXPECT_EQ(readBytes(folder / c.written), referenceBytes());
  EXPECT_EQ(editor->document.path(), at(c.written));
  EXPECT_EQ(editor->document.name(), c.name);
  EXPECT_TRUE(script().boxes().empty()) << "nothing was there to be replaced";
}

INSTANTIATE_TEST_SUITE_P(Paths, SaveAsTest,
                         ::testing::Values(SaveAsCase{"hero", "hero.zel", "hero.zel"},
                                           SaveAsCase{"hero.bin", "hero.bin", "hero.bin"},
                                           SaveAsCase{"my.sprites/hero", "my.sprites/hero",
                                                      "hero"}),
                         [](const auto& info) { return testenv::caseName(info.param.chosen); });

// The user chose a name without a dot, the editor added ".zel", and a file of
// that name is there: only the user's OK replaces it. Cancel, or closing the
// box, leaves the file and the document as they were.
class SaveAsAddedNameTest : public FileCommandsTest,
                            public ::testing::WithParamInterface<edtest::AddedNameCase> {};

// A different five-byte file stands at the extended name. The question names that file, and only
// OK (1) writes the reference bytes, rebinds, clears the flag and logs Success. Cancel or a closed
// box leave the old bytes, no other file in the folder, the old binding, the unsaved changes, and
// no log at all, so no save was begun.
TEST_P(SaveAsAddedNameTest, AsksBeforeReplacingTheFileOfTheExtendedName) {
  const AddedNameCase& c = GetParam();
  giveUnsavedDocument();
  const Bytes existing{0x01, 0x00, 0xAB, 0xCD, 0xEF};
  writeBytes(folder / "demo.zel", existing);
  script().answers.push_back(c.answer);
  CaptureStdout();
  editor->saveAs(at("demo"));
  const std::string log = GetCapturedStdout();

  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "demo.zel already exists, do you want to replace it?");
  EXPECT_TRUE(boxes[0].textAbsent);
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_QUESTION | ALLEGRO_MESSAGEBOX_OK_CANCEL);
  if (c.replaced) {
    EXPECT_EQ(readBytes(folder / "demo.zel"), referenceBytes());
    EXPECT_EQ(editor->document.path(), at("demo.zel"));
    EXPECT_EQ(editor->document.name(), "demo.zel");
    EXPECT_FALSE(editor->document.modified());
    EXPECT_EQ(linesOf(log).back(), "Success");
  } else {
    EXPECT_EQ(readBytes(folder / "demo.zel"), existing);
    EXPECT_EQ(writtenFiles(), std::vector<std::string>{"demo.zel"});
    EXPECT_EQ(editor->document.path(), at("old.zel"));
    EXPECT_EQ(editor->document.name(), "old.zel");
    EXPECT_TRUE(editor->document.modified());
    EXPECT_EQ(log, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveAsAddedNameTest, edtest::addedNameAnswers(),
                         testenv::caseNamed);

// A name the user typed whole is the chooser's business, not the editor's.
TEST_F(FileCommandsTest, SaveAsToAnExistingNameWithADotAsksNothing) {
  // The file exists, but the chosen path already has a dot, so no question is asked and the file
  // is overwritten.
  writeBytes(folder / "demo.zel", Bytes{0x00, 0x00});
  CaptureStdout();
  editor->saveAs(at("demo.zel"));
  GetCapturedStdout();
  EXPECT_TRUE(script().boxes().empty());
  EXPECT_EQ(readBytes(folder / "demo.zel"), referenceBytes());
}

// The folder "missing" does not exist, so the write fails. The extended path is bound all the
// same, while the modified flag stays set, and the error text goes to both the log and the box.
// Once the folder exists, a plain save uses that path with no chooser and clears the flag.
TEST_F(FileCommandsTest, AFailedSaveKeepsTheNewPathAndTheUnsavedChanges) {
  makeUnsaved();
  CaptureStdout();
  editor->saveAs(at("missing/hero"));
  const std::vector<std::string> log = linesOf(GetCapturedStdout());

  EXPECT_EQ(editor->document.path(), at("missing/hero.zel"));
  EXPECT_EQ(editor->document.name(), "hero.zel");
  EXPECT_TRUE(editor->document.modified());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Failure: could not open file for writing");
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "Failed to save:");
  EXPECT_EQ(boxes[0].text, "could not open file for writing");
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_ERROR);

  // The next Save goes to that path without a chooser.
  fs::create_directories(folder / "missing");
  CaptureStdout();
  editor->save();
  GetCapturedStdout();
  EXPECT_TRUE(script().choosers().empty());
  EXPECT_TRUE(fs::exists(folder / "missing" / "hero.zel"));
  EXPECT_FALSE(editor->document.modified());
}

// The library's answer to the question: Cancel, or the box closed without a
// button (Escape, its close control), which counts as Cancel.
struct RefusalCase {
  const char* name;
  int answer;
};

class OpenRefusedTest : public FileCommandsTest,
                        public ::testing::WithParamInterface<RefusalCase> {};

// Both refusals stop before the chooser opens and leave the document's changes and binding as they
// were.
TEST_P(OpenRefusedTest, WithUnsavedChangesShowsNoChooser) {
  giveUnsavedDocument();
  script().answers.push_back(GetParam().answer);
  editor->openAction();
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].heading, "You have unsaved changes, do you want to open anyways?");
  EXPECT_TRUE(boxes[0].textAbsent);
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_QUESTION | ALLEGRO_MESSAGEBOX_OK_CANCEL);
  EXPECT_TRUE(script().choosers().empty());
  EXPECT_TRUE(editor->document.modified());
  EXPECT_EQ(editor->document.path(), at("old.zel"));
}

INSTANTIATE_TEST_SUITE_P(Answers, OpenRefusedTest,
                         ::testing::Values(RefusalCase{"Cancel", 2},
                                           RefusalCase{"ClosedWithoutAButton", 0}),
                         testenv::caseNamed);

// OK to the question, then a cancelled chooser. The chooser asks for an existing file, and the
// document keeps the same bitmap, current frame, binding and changes.
TEST_F(FileCommandsTest, OpenWithUnsavedChangesThenACancelledChooserKeepsEverything) {
  giveUnsavedDocument();
  const std::vector<Frame> before = frames();
  script().answers.push_back(1);
  script().paths.push_back(std::nullopt);
  editor->openAction();
  const std::vector<ShownDialog> choosers = script().choosers();
  ASSERT_EQ(choosers.size(), 1u);
  EXPECT_EQ(choosers[0].title, "Open ZEL");
  EXPECT_EQ(choosers[0].patterns, "*.zel;*.*");
  EXPECT_EQ(choosers[0].mode, ALLEGRO_FILECHOOSER_FILE_MUST_EXIST);
  ASSERT_EQ(frames().size(), 2u);
  EXPECT_EQ(frames()[1].bitmap, before[1].bitmap);
  EXPECT_EQ(editor->document.current(), 1u);
  EXPECT_EQ(editor->document.path(), at("old.zel"));
  EXPECT_TRUE(editor->document.modified());
}

// With no unsaved changes, the chooser opens at once and the chosen file is loaded.
TEST_F(FileCommandsTest, OpenWithoutUnsavedChangesAsksNothingAndLoadsTheChosenFile) {
  writeBytes(folder / "empty.zel", Bytes{0x00, 0x00});
  script().paths.push_back(at("empty.zel"));
  editor->openAction();
  EXPECT_TRUE(script().boxes().empty());
  EXPECT_EQ(script().choosers().size(), 1u);
  EXPECT_EQ(editor->document.path(), at("empty.zel"));
  EXPECT_TRUE(frames().empty());
}

// The three dialogs must come in this order: the question, then the chooser, then the error box
// for the missing file. The unbound document keeps its bitmap, its changes and its empty path.
TEST_F(FileCommandsTest, OpenWithUnsavedChangesThenAFileThatFailsKeepsEverything) {
  makeUnsaved();
  const std::shared_ptr<ALLEGRO_BITMAP> before = frames()[0].bitmap;
  script().answers.push_back(1);
  script().paths.push_back(at("missing.zel"));
  editor->openAction();
  const std::vector<ShownDialog> shown = script().shown;
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].heading, "You have unsaved changes, do you want to open anyways?");
  EXPECT_EQ(shown[1].title, "Open ZEL");
  EXPECT_EQ(shown[2].heading, "Failed to load:");
  EXPECT_EQ(shown[2].text, "couldn't read ct");
  EXPECT_TRUE(editor->document.modified());
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0].bitmap, before);
  EXPECT_TRUE(editor->document.path().empty());
}

// The whole of stdout is compared, so the call must print exactly this one line.
TEST_F(FileCommandsTest, TheStartUpFileIsLogged) {
  // The editor keeps the pointer, as it keeps main's argument: it must outlive the test.
  static char path[] = "sprites/start.zel";
  CaptureStdout();
  loadOnStartup(path);
  EXPECT_EQ(GetCapturedStdout(), "loadOnStartup sprites/start.zel\n");
}

}  // namespace
}  // namespace edtest
