// The editor's state, its origin nudges and drags, and the close request.

#include "tests/editor/editor_fixture.h"
#include "tests/support/case_names.h"

namespace edtest {
namespace {

// Each test drives the fixture's fresh editor through onEvent with built key, mouse or close
// events, then reads the document's frames, origin and modified flag and the editor's dragging,
// crosshairs and running fields. A test that needs other frames sets them first with setFrames,
// and the close suite scripts the dialog answer before the event. Caps Lock is its own modifier
// bit so that a case can show it does not stop a Ctrl nudge.
constexpr int CAPS = ALLEGRO_KEYMOD_CAPSLOCK;

using InputTest = EditorTest;

// The start state the other tests build on: one 32 x 24 frame of CYAN_240 at origin 0,0, current,
// unbound and unmodified, with crosshairs 1 and no drag, and the drawing target still the
// fixture's window after the editor is built.
TEST_F(InputTest, NewEditorHoldsOneBlankFrame) {
  ASSERT_EQ(frames().size(), 1u);
  const Frame& frame = frames()[0];
  EXPECT_EQ(al_get_bitmap_width(frame.bitmap.get()), 32);
  EXPECT_EQ(al_get_bitmap_height(frame.bitmap.get()), 24);
  for (const vell::Color& pixel : pixelsOf(frame.bitmap.get())) ASSERT_EQ(pixel, CYAN_240);
  EXPECT_EQ(frame.x, 0);
  EXPECT_EQ(frame.y, 0);
  EXPECT_EQ(editor->document.current(), 0u);
  EXPECT_FALSE(editor->document.modified());
  EXPECT_TRUE(editor->document.path().empty());
  EXPECT_TRUE(editor->document.name().empty());
  EXPECT_EQ(editor->crosshairs, 1);
  EXPECT_FALSE(editor->dragging);
  EXPECT_EQ(al_get_target_bitmap(), window.get());
}

// A key with its modifier mask and the change the origin must take; dx and dy both zero mean the
// key must change nothing and leave the document unmodified.
struct Nudge {
  int keycode;
  unsigned modifiers;
  int dx;
  int dy;
};

// Gives the four arrow keys words for case names; any other keycode, such as Q below, becomes
// "Key" followed by its number.
std::string keyName(int keycode) {
  switch (keycode) {
    case ALLEGRO_KEY_LEFT:
      return "Left";
    case ALLEGRO_KEY_RIGHT:
      return "Right";
    case ALLEGRO_KEY_UP:
      return "Up";
    case ALLEGRO_KEY_DOWN:
      return "Down";
    default:
      return "Key" + std::to_string(keycode);
  }
}

class NudgeTest : public EditorTest, public ::testing::WithParamInterface<Nudge> {};

// The origin starts at 3,-4 so that a wrong sign or step shows. From the table, Ctrl+Left adds 1
// to x and Ctrl+Right takes 1 away; Up adds to y and Down takes away; Shift makes the step 10, so
// Ctrl+Shift+Left gives x 13. Alt and Caps do not change the step, and without Ctrl no arrow moves
// anything.
TEST_P(NudgeTest, MovesTheOriginAndMarksAChangeOnlyWithCtrl) {
  const Nudge nudge = GetParam();
  setFrames({frameOf(2, 2, PALETTE_COLOURS[0], 3, -4)});
  editor->onEvent(keyChar(nudge.keycode, nudge.modifiers));
  EXPECT_EQ(frames()[0].x, 3 + nudge.dx);
  EXPECT_EQ(frames()[0].y, -4 + nudge.dy);
  EXPECT_EQ(editor->document.modified(), nudge.dx != 0 || nudge.dy != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NudgeTest,
    ::testing::Values(
        Nudge{ALLEGRO_KEY_LEFT, CTRL, 1, 0}, Nudge{ALLEGRO_KEY_LEFT, CTRL | SHIFT, 10, 0},
        Nudge{ALLEGRO_KEY_LEFT, CTRL | ALT, 1, 0}, Nudge{ALLEGRO_KEY_LEFT, CTRL | CAPS, 1, 0},
        Nudge{ALLEGRO_KEY_RIGHT, CTRL, -1, 0}, Nudge{ALLEGRO_KEY_RIGHT, CTRL | SHIFT, -10, 0},
        Nudge{ALLEGRO_KEY_UP, CTRL, 0, 1}, Nudge{ALLEGRO_KEY_UP, CTRL | SHIFT, 0, 10},
        Nudge{ALLEGRO_KEY_DOWN, CTRL, 0, -1}, Nudge{ALLEGRO_KEY_DOWN, CTRL | SHIFT | ALT, 0, -10},
        Nudge{ALLEGRO_KEY_LEFT, 0, 0, 0}, Nudge{ALLEGRO_KEY_RIGHT, 0, 0, 0},
        Nudge{ALLEGRO_KEY_UP, 0, 0, 0}, Nudge{ALLEGRO_KEY_DOWN, 0, 0, 0},
        Nudge{ALLEGRO_KEY_UP, SHIFT, 0, 0}, Nudge{ALLEGRO_KEY_DOWN, ALT, 0, 0},
        Nudge{ALLEGRO_KEY_Q, CTRL, 0, 0}),
    [](const ::testing::TestParamInfo<Nudge>& info) {
      // Names list the modifiers in the fixed order Ctrl, Shift, Alt, Caps, then the key, so
      // Ctrl+Shift+Alt+Down becomes "CtrlShiftAltDown" and a bare Left becomes "PlainLeft"; every
      // case in the table gets a distinct name.
      std::string name;
      for (const auto& [modifier, word] : {std::pair{CTRL, "Ctrl"}, std::pair{SHIFT, "Shift"},
                                           std::pair{ALT, "Alt"}, std::pair{CAPS, "Caps"}}) {
        if (info.param.modifiers & modifier) name += word;
      }
      if (name.empty()) name = "Plain";
      return name + keyName(info.param.keycode);
    });

// With no frames the nudges and the motion have nothing to move, yet the press still sets
// dragging: whether a drag starts does not depend on there being a frame.
TEST_F(InputTest, NudgesAndDragsOnAnEmptySheetChangeNothing) {
  setFrames({});
  editor->onEvent(keyChar(ALLEGRO_KEY_LEFT, CTRL));
  editor->onEvent(keyChar(ALLEGRO_KEY_DOWN, CTRL | SHIFT));
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 600, 400));
  EXPECT_TRUE(editor->dragging);
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_AXES, 605, 397, 1, 5, -3));
  EXPECT_TRUE(frames().empty());
  EXPECT_FALSE(editor->document.modified());
}

struct Press {
  int x;
  int y;
  unsigned button;
  bool starts;
};

class DragStartTest : public EditorTest, public ::testing::WithParamInterface<Press> {};

// The cases bracket the canvas: x 181 and y 31 start a drag and 180 and 30 do not, while 1024 and
// 768 start one and 1025 and 769 do not. A right press (button 2) at the centre starts nothing. A
// press alone never marks a change.
TEST_P(DragStartTest, OnlyALeftPressOnTheCanvasStartsADrag) {
  const Press press = GetParam();
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, press.x, press.y, press.button));
  EXPECT_EQ(editor->dragging, press.starts);
  EXPECT_FALSE(editor->document.modified());
}

INSTANTIATE_TEST_SUITE_P(Points, DragStartTest,
                         ::testing::Values(Press{181, 31, 1, true}, Press{1024, 768, 1, true},
                                           Press{600, 400, 1, true}, Press{180, 400, 1, false},
                                           Press{600, 30, 1, false}, Press{1025, 400, 1, false},
                                           Press{600, 769, 1, false}, Press{600, 400, 2, false}),
                         [](const ::testing::TestParamInfo<Press>& info) {
                           // For example "Button1At181_31".
                           return "Button" + std::to_string(info.param.button) + "At" +
                                  std::to_string(info.param.x) + "_" + std::to_string(info.param.y);
                         });

struct Motion {
  ALLEGRO_EVENT_TYPE type;
  int dx;
  int dy;
};

class DragMotionTest : public EditorTest, public ::testing::WithParamInterface<Motion> {};

// The press at 600,400 starts the drag, and the motion's own delta moves the origin the other way:
// from 7,2, axes by 5,-3 give 2,5. A warped event counts like an axes event, and a zero delta is
// no change.
TEST_P(DragMotionTest, TheOriginFollowsThePointerAndAMoveIsAChange) {
  const Motion motion = GetParam();
  setFrames({frameOf(2, 2, PALETTE_COLOURS[0], 7, 2)});
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 600, 400));
  editor->onEvent(
      mouseEvent(motion.type, 600 + motion.dx, 400 + motion.dy, 0, motion.dx, motion.dy));
  EXPECT_EQ(frames()[0].x, 7 - motion.dx);
  EXPECT_EQ(frames()[0].y, 2 - motion.dy);
  EXPECT_EQ(editor->document.modified(), motion.dx != 0 || motion.dy != 0);
}

INSTANTIATE_TEST_SUITE_P(Moves, DragMotionTest,
                         ::testing::Values(Motion{ALLEGRO_EVENT_MOUSE_AXES, 5, -3},
                                           Motion{ALLEGRO_EVENT_MOUSE_WARPED, -2, 6},
                                           Motion{ALLEGRO_EVENT_MOUSE_AXES, 0, 0}),
                         [](const ::testing::TestParamInfo<Motion>& info) {
                           const bool warped = info.param.type == ALLEGRO_EVENT_MOUSE_WARPED;
                           return std::string(warped ? "Warped" : "Axes") + "By" +
                                  testenv::caseName(info.param.dx) + "_" +
                                  testenv::caseName(info.param.dy);
                         });

// The fresh editor is not dragging, so the motion leaves the default frame at 0,0.
TEST_F(InputTest, MotionWithoutADragMovesNothing) {
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_AXES, 605, 397, 0, 5, -3));
  EXPECT_EQ(frames()[0].x, 0);
  EXPECT_EQ(frames()[0].y, 0);
  EXPECT_FALSE(editor->document.modified());
}

// Both releases are at x 90, left of the canvas. The right release keeps the drag and the left one
// ends it. The motion afterwards shows an ended drag no longer moves the origin.
TEST_F(InputTest, ALeftReleaseAnywhereEndsTheDragAndOtherButtonsDoNot) {
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 600, 400));
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_UP, 90, 500, 2));
  EXPECT_TRUE(editor->dragging);
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_UP, 90, 500, 1));
  EXPECT_FALSE(editor->dragging);
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_AXES, 95, 500, 0, 5, 0));
  EXPECT_EQ(frames()[0].x, 0);
}

// The second press is at y 15, above the canvas's first row 31.
TEST_F(InputTest, AReleaseTakenByTheToolbarDoesNotEndTheDrag) {
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 600, 400));
  // A second button goes down on "Crosshairs"; the left release then belongs to the toolbar.
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, 950, 15, 2));
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_UP, 600, 400, 1));
  // The drag survives the left release, and crosshairs staying 1 shows that the release did not
  // work the button either.
  EXPECT_TRUE(editor->dragging);
  EXPECT_EQ(editor->crosshairs, 1);
}

// Whether the document has unsaved changes, the answer scripted for the question, and whether the
// editor must still be running afterwards.
struct Close {
  const char* name;
  bool modified;
  int answer;  // the library's answer to the question; -1 when none is asked
  bool keepsRunning;
};

class CloseTest : public EditorTest, public ::testing::WithParamInterface<Close> {};

// running is set true first, so a close that quits shows as false. An answer is scripted only when
// a question is expected, and the count of boxes must match it: without changes the editor quits
// and asks nothing. OK quits, while Cancel (2) and a box closed without a button (0) keep it
// running; the modified flag is left as it was either way.
TEST_P(CloseTest, AsksOnlyWithUnsavedChanges) {
  const Close close = GetParam();
  if (close.modified) makeUnsaved();
  editor->running = true;
  if (close.answer >= 0) script().answers.push_back(close.answer);
  // A zeroed raw event with only its type set, wrapped the way the event loop would pass it.
  ALLEGRO_EVENT raw{};
  raw.type = ALLEGRO_EVENT_DISPLAY_CLOSE;
  editor->onEvent(vell::Event(raw));

  EXPECT_EQ(editor->running, close.keepsRunning);
  EXPECT_EQ(editor->document.modified(), close.modified);
  const std::vector<ShownDialog> boxes = script().boxes();
  ASSERT_EQ(boxes.size(), close.answer >= 0 ? 1u : 0u);
  if (boxes.empty()) return;
  EXPECT_EQ(boxes[0].heading, "You have unsaved changes, do you want to quit anyways?");
  EXPECT_TRUE(boxes[0].textAbsent);
  EXPECT_EQ(boxes[0].mode, ALLEGRO_MESSAGEBOX_QUESTION | ALLEGRO_MESSAGEBOX_OK_CANCEL);
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseTest,
                         ::testing::Values(Close{"NoChangesNoQuestion", false, -1, false},
                                           Close{"Ok", true, 1, false},
                                           Close{"Cancel", true, 2, true},
                                           Close{"ClosedWithoutAButton", true, 0, true}),
                         testenv::caseNamed);

}  // namespace
}  // namespace edtest
