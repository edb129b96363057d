// Stepping, reordering, inserting and deleting frames, and pink to alpha.

#include "tests/editor/editor_fixture.h"
#include "tests/support/case_names.h"

namespace edtest {
namespace {

using Command = void (editor::Editor::*)();

// Sheets are written as letters: P, Q and R are frames of their own picture
// and origin; N is a frame the command added.
struct FrameCase {
  // Case label; PrintTo below prints only this, so a failing case is reported by its name.
  const char* name;
  // One letter per frame in order, where each letter must be P, Q or R; an empty string is a sheet
  // with no frames.
  std::string before;
  // Index of the current frame before the command runs; it is also 0 for an empty sheet.
  uint32_t current;
  // Member function the test calls on the editor with no arguments; each case names one of the
  // editor's frame actions.
  Command command;
  // Expected letters afterwards, where N marks the frame the command created.
  std::string after;
  uint32_t currentAfter;
  bool modifiedAfter;  // from a document without unsaved changes
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class FrameCommandTest : public EditorTest, public ::testing::WithParamInterface<FrameCase> {
 protected:
  // Gives each letter its own size, colour and position so a frame in the wrong place shows: P is
  // 4 by 3 with palette colour 0 at 1, -2; Q is 5 by 4 with colour 1 at 11, -12; R is 6 by 5 with
  // colour 2 at 21, -22.
  Frame lettered(char letter) {
    const int i = letter - 'P';
    return frameOf(4 + i, 3 + i, PALETTE_COLOURS[i], 10 * i + 1, -10 * i - 2);
  }

  // Checks the sheet slot by slot. An N must be a 32 by 24 frame filled with CYAN_240 at 0, 0. Any
  // other letter must hold the very bitmap object of that letter in original, compared as shared
  // pointers and not as pixels, so reordering must move the existing bitmaps rather than copy
  // them.
  void expectSheet(const std::vector<Frame>& original, const std::string& letters) {
    // ASSERT stops here when the counts differ, so the loop never indexes past the end of
    // frames().
    ASSERT_EQ(frames().size(), letters.size());
    for (size_t i = 0; i < letters.size(); ++i) {
      const Frame& frame = frames()[i];
      if (letters[i] == 'N') {
        EXPECT_EQ(al_get_bitmap_width(frame.bitmap.get()), 32);
        EXPECT_EQ(al_get_bitmap_height(frame.bitmap.get()), 24);
        // ASSERT ends the check at the first wrong pixel instead of reporting every one of the
        // 768.
        for (const vell::Color& pixel : pixelsOf(frame.bitmap.get())) ASSERT_EQ(pixel, CYAN_240);
        EXPECT_EQ(frame.x, 0);
        EXPECT_EQ(frame.y, 0);
        continue;
      }
      // Maps the letter back to its index in original: P is 0, Q is 1, R is 2.
      const Frame& was = original[static_cast<size_t>(letters[i] - 'P')];
      EXPECT_EQ(frame.bitmap, was.bitmap) << "position " << i;
      EXPECT_EQ(frame.x, was.x) << "position " << i;
      EXPECT_EQ(frame.y, was.y) << "position " << i;
    }
  }
};

TEST_P(FrameCommandTest, ChangesTheListTheCurrentFrameAndTheFlag) {
  const FrameCase c = GetParam();
  std::vector<Frame> original;
  // Built once so every frame placed on the sheet shares these bitmaps, which expectSheet relies
  // on to compare by identity.
  for (char letter : std::string("PQR")) original.push_back(lettered(letter));
  std::vector<Frame> before;
  // For example, "QPR" places original[1], original[0], original[2].
  for (char letter : c.before) before.push_back(original[static_cast<size_t>(letter - 'P')]);
  setFrames(before, c.current);

  (editor.get()->*c.command)();

  // The list, the current index and the unsaved flag are checked together, so a command that gets
  // one right and another wrong still fails.
  expectSheet(original, c.after);
  EXPECT_EQ(editor->document.current(), c.currentAfter);
  EXPECT_EQ(editor->document.modified(), c.modifiedAfter);
  // Any command that draws must hand the drawing target back to the window.
  EXPECT_EQ(al_get_target_bitmap(), window.get());
}

// A sheet without frames comes only from opening a file and never holds
// unsaved changes, so the cases start from sheets with frames.
class UnsavedFrameCommandTest : public FrameCommandTest {};

// The document is marked unsaved first, so any command that resets the flag, even one that changes
// nothing, fails here.
TEST_P(UnsavedFrameCommandTest, NeverClearsUnsavedChanges) {
  const FrameCase c = GetParam();
  std::vector<Frame> before;
  // Fresh frames are enough here, because only the flag is checked.
  for (char letter : c.before) before.push_back(lettered(letter));
  setFrames(before, c.current);
  makeUnsaved();
  (editor.get()->*c.command)();
  EXPECT_TRUE(editor->document.modified());
}

using E = editor::Editor;

// The current index moves with the frame: ShiftLeftFromQ moves Q from index 1 to 0 and the current
// index from 1 to 0. Deleting keeps the index unless the last frame went (DeleteR: 2 becomes 1).
// Adding inserts N at the current index and stays on it. A sheet of one frame refuses deletion
// (OneDelete), and a command that changes nothing leaves the flag false.
const FrameCase FRAME_CASES[] = {
    FrameCase{"PreviousFromQ", "PQR", 1, &E::previousFrameAction, "PQR", 0, false},
    FrameCase{"PreviousAtP", "PQR", 0, &E::previousFrameAction, "PQR", 0, false},
    FrameCase{"NextFromQ", "PQR", 1, &E::nextFrameAction, "PQR", 2, false},
    FrameCase{"NextAtR", "PQR", 2, &E::nextFrameAction, "PQR", 2, false},
    FrameCase{"ShiftLeftFromQ", "PQR", 1, &E::shiftFrameLeftAction, "QPR", 0, true},
    FrameCase{"ShiftLeftAtFirst", "QPR", 0, &E::shiftFrameLeftAction, "QPR", 0, false},
    FrameCase{"ShiftRightFromP", "PQR", 0, &E::shiftFrameRightAction, "QPR", 1, true},
    FrameCase{"ShiftRightAtR", "PQR", 2, &E::shiftFrameRightAction, "PQR", 2, false},
    FrameCase{"DeleteR", "PQR", 2, &E::deleteFrameAction, "PQ", 1, true},
    FrameCase{"DeleteP", "PQR", 0, &E::deleteFrameAction, "QR", 0, true},
    FrameCase{"DeleteQ", "PQR", 1, &E::deleteFrameAction, "PR", 1, true},
    FrameCase{"DeleteOfTwo", "PQ", 1, &E::deleteFrameAction, "P", 0, true},
    FrameCase{"AddBeforeQ", "PQ", 1, &E::addFrameAction, "PNQ", 1, true},
    FrameCase{"AddBeforeP", "PQ", 0, &E::addFrameAction, "NPQ", 0, true},
    FrameCase{"AddToEmpty", "", 0, &E::addFrameAction, "N", 0, true},
    FrameCase{"OnePrevious", "P", 0, &E::previousFrameAction, "P", 0, false},
    FrameCase{"OneNext", "P", 0, &E::nextFrameAction, "P", 0, false},
    FrameCase{"OneShiftLeft", "P", 0, &E::shiftFrameLeftAction, "P", 0, false},
    FrameCase{"OneShiftRight", "P", 0, &E::shiftFrameRightAction, "P", 0, false},
    FrameCase{"OneDelete", "P", 0, &E::deleteFrameAction, "P", 0, false},
    FrameCase{"EmptyPrevious", "", 0, &E::previousFrameAction, "", 0, false},
    FrameCase{"EmptyNext", "", 0, &E::nextFrameAction, "", 0, false},
    FrameCase{"EmptyShiftLeft", "", 0, &E::shiftFrameLeftAction, "", 0, false},
    FrameCase{"EmptyShiftRight", "", 0, &E::shiftFrameRightAction, "", 0, false},
    FrameCase{"EmptyDelete", "", 0, &E::deleteFrameAction, "", 0, false},
    FrameCase{"EmptyConvert", "", 0, &E::convertPinkAction, "", 0, false}};

// Drops the empty-sheet cases, which cannot begin with unsaved changes.
std::vector<FrameCase> casesWithFrames() {
  std::vector<FrameCase> cases;
  for (const FrameCase& c : FRAME_CASES) {
    if (!c.before.empty()) cases.push_back(c);
  }
  return cases;
}

// Every case runs against a document without unsaved changes.
INSTANTIATE_TEST_SUITE_P(Commands, FrameCommandTest, ::testing::ValuesIn(FRAME_CASES),
                         testenv::caseNamed);
// Only the cases that start with frames run against an unsaved document.
INSTANTIATE_TEST_SUITE_P(Commands, UnsavedFrameCommandTest, ::testing::ValuesIn(casesWithFrames()),
                         testenv::caseNamed);

// Each of the deltas -2, 0 and 2 is tried on both stepping and shifting, and none may move the
// current index, reorder frames or mark the document modified.
TEST_F(EditorTest, StepAndShiftIgnoreOtherDeltas) {
  setFrames({frameOf(2, 2, PALETTE_COLOURS[0]), frameOf(2, 2, PALETTE_COLOURS[1]),
             frameOf(2, 2, PALETTE_COLOURS[2])},
            1);
  // A copy of the list, so bitmap identity can be compared after the calls.
  const std::vector<Frame> before = frames();
  for (int delta : {-2, 0, 2}) {
    editor->stepFrame(delta);
    editor->shiftFrame(delta);
  }
  EXPECT_EQ(editor->document.current(), 1u);
  EXPECT_EQ(frames()[0].bitmap, before[0].bitmap);
  EXPECT_EQ(frames()[1].bitmap, before[1].bitmap);
  EXPECT_FALSE(editor->document.modified());
}

TEST_F(EditorTest, PinkBecomesTransparentAndNothingElseChanges) {
  // Pink only when all four components match: near-pinks stay as they are.
  const std::vector<vell::Color> before = {
      PINK_208, CYAN_240,           TRANSPARENT,        rgba(255, 16, 255, 254), rgba(254, 16, 255),
      PINK_208, rgba(255, 17, 255), rgba(255, 16, 254), PALETTE_COLOURS[5]};
  // Only indices 0 and 5 are exact pink; the other seven entries are expected to come through
  // unchanged.
  std::vector<vell::Color> expected = before;
  expected[0] = TRANSPARENT;
  expected[5] = TRANSPARENT;
  // A 3 by 3 frame at 4, 5 is the one converted; a 2 by 2 pink frame follows it and must stay
  // pink.
  setFrames({Frame{bitmapOf(3, 3, before), 4, 5}, frameOf(2, 2, PINK_208)});

  editor->convertPinkAction();
  EXPECT_EQ(pixelsOf(frames()[0].bitmap.get()), expected);
  EXPECT_EQ(pixelsOf(frames()[1].bitmap.get()), std::vector<vell::Color>(4, PINK_208))
      << "only the current frame";
  // The conversion keeps the frame's position.
  EXPECT_EQ(frames()[0].x, 4);
  EXPECT_TRUE(editor->document.modified());
  EXPECT_EQ(al_get_target_bitmap(), window.get());

  // Reloading the converted frames clears the unsaved flag without changing any pixels.
  setFrames(frames());  // the same frames, nothing unsaved
  editor->convertPinkAction();
  EXPECT_EQ(pixelsOf(frames()[0].bitmap.get()), expected);
  // Nothing is pink any more, so a second pass must leave the flag clear.
  EXPECT_FALSE(editor->document.modified()) << "a second conversion changes nothing";
}

// The window is cleared to black first, so a pixel that is no longer black after the add would
// mean the new frame was drawn onto the window.
TEST_F(EditorTest, AddFrameDrawsIntoItsOwnBitmapOnly) {
  al_clear_to_color(al_map_rgba(0, 0, 0, 255));
  editor->addFrameAction();
  EXPECT_EQ(al_get_target_bitmap(), window.get());
  EXPECT_EQ(Picture(window.get()).at(5, 5), BLACK);
  // The fixture's sheet begins with one frame, so a single add makes two.
  ASSERT_EQ(frames().size(), 2u);
  // The added frame must get a bitmap of its own, not share the existing one.
  EXPECT_NE(frames()[0].bitmap, frames()[1].bitmap);
}

}  // namespace
}  // namespace edtest
