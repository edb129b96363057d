/*
 * Checks how Toolbar::onEvent handles key and mouse events. A KEY_CHAR runs the first button whose
 * shortcut matches the key and the Ctrl, Shift and Alt bits exactly; the lock, AltGr and Windows
 * bits added in these cases do not block a match, and the event counts as consumed only when an
 * action ran. Mouse presses, releases and moves update the toolbar's pressed and hovered pointers,
 * and an action runs only when a release lands on the pressed button. ActionLog records, in order,
 * the name of each action that runs, and the fixture helpers build the events.
 */
#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "editor/keys.h"
#include "editor/toolbar.h"
#include "tests/support/allegro_test_env.h"
#include "tests/toolbar/toolbar_fixture.h"

namespace {

using namespace toolbar_test;
using editor::ALT;
using editor::CTRL;
using editor::SHIFT;

// ---------------------------------------------------------------- shortcuts

struct ShortcutCase {
  const char* name;
  // KEY_CHAR for real shortcuts; KEY_DOWN and KEY_UP cases check that those types never trigger
  // one.
  ALLEGRO_EVENT_TYPE type;
  int keycode;
  // Full modifier bitmask carried by the event, including any lock or AltGr bits.
  unsigned modifiers;
  std::string expectedAction;  // "" when nothing should run
};

std::ostream& operator<<(std::ostream& out, const ShortcutCase& c) { return out << c.name; }

// SetUp adds the buttons in a fixed order, which matters because, among buttons that share a
// shortcut, the first one with an action wins.
class Shortcut : public ::testing::TestWithParam<ShortcutCase> {
 protected:
  ActionLog log;
  Toolbar toolbar;

  void SetUp() override {
    testenv::startAllegro();
    // The resulting indices are fixed: button 1 is Home and button 2 is Ctrl+Shift+S, which the
    // test uses as its hovered and pressed buttons.
    add(CTRL, ALLEGRO_KEY_O, log.action("open"));
    add(0, ALLEGRO_KEY_HOME, log.action("home"));
    // Added before plain Ctrl+S; because matching is exact, Ctrl+S must still run save, and
    // Ctrl+Shift+S must not run it.
    add(editor::CTRL_SHIFT, ALLEGRO_KEY_S, log.action("saveAs"));
    add(CTRL, ALLEGRO_KEY_S, log.action("save"));
    // Three buttons share Ctrl+E; the first has no action.
    add(CTRL, ALLEGRO_KEY_E, {});
    // The actionless button ahead of this one is skipped, so exportFirst runs and exportSecond
    // never does.
    add(CTRL, ALLEGRO_KEY_E, log.action("exportFirst"));
    add(CTRL, ALLEGRO_KEY_E, log.action("exportSecond"));
    // The only button with Ctrl+D has no action.
    add(CTRL, ALLEGRO_KEY_D, {});
    add(ALT, ALLEGRO_KEY_X, log.action("altX"));
  }

  // Each button sits 30 pixels right of the previous one and is 20 wide, so buttons never overlap;
  // the third button added spans x 60 to 80.
  void add(int modifiers, int keycode, std::function<void()> action) {
    const int x = static_cast<int>(toolbar.buttons.size()) * 30;
    toolbar.addButton(x, 0, x + 20, 20, makeUString("b"), nullptr, modifiers, keycode, action);
  }
};

TEST_P(Shortcut, RunsOnlyExactlyMatchingButton) {
  const ShortcutCase c = GetParam();
  // Hover and press states must survive every key event.
  toolbar.hovered = &toolbar.buttons[1];
  toolbar.pressed = &toolbar.buttons[2];

  const bool consumed = toolbar.onEvent(keyEvent(c.type, c.keycode, c.modifiers));

  // A case expects either no runs or exactly one named run.
  const std::vector<std::string> expected = c.expectedAction.empty()
                                                ? std::vector<std::string>{}
                                                : std::vector<std::string>{c.expectedAction};
  EXPECT_EQ(log.ran, expected);
  // Consumed exactly when an action ran, so a matching button without an action leaves the event
  // unconsumed.
  EXPECT_EQ(consumed, !c.expectedAction.empty());
  EXPECT_EQ(toolbar.hovered, &toolbar.buttons[1]);
  EXPECT_EQ(toolbar.pressed, &toolbar.buttons[2]);
}

constexpr ALLEGRO_EVENT_TYPE CHAR = ALLEGRO_EVENT_KEY_CHAR;

INSTANTIATE_TEST_SUITE_P(
    Keys, Shortcut,
    ::testing::Values(
        ShortcutCase{"CtrlO", CHAR, ALLEGRO_KEY_O, CTRL, "open"},
        ShortcutCase{"CtrlOCapsLock", CHAR, ALLEGRO_KEY_O, CTRL | ALLEGRO_KEYMOD_CAPSLOCK, "open"},
        ShortcutCase{"CtrlONumLock", CHAR, ALLEGRO_KEY_O, CTRL | ALLEGRO_KEYMOD_NUMLOCK, "open"},
        ShortcutCase{"CtrlOAltGr", CHAR, ALLEGRO_KEY_O, CTRL | ALLEGRO_KEYMOD_ALTGR, "open"},
        ShortcutCase{"CtrlShiftO", CHAR, ALLEGRO_KEY_O, CTRL | SHIFT, ""},
        ShortcutCase{"CtrlAltO", CHAR, ALLEGRO_KEY_O, CTRL | ALT, ""},
        ShortcutCase{"PlainO", CHAR, ALLEGRO_KEY_O, 0, ""},
        ShortcutCase{"Home", CHAR, ALLEGRO_KEY_HOME, 0, "home"},
        ShortcutCase{"HomeCapsLock", CHAR, ALLEGRO_KEY_HOME, ALLEGRO_KEYMOD_CAPSLOCK, "home"},
        ShortcutCase{"HomeWindowsKey", CHAR, ALLEGRO_KEY_HOME, ALLEGRO_KEYMOD_LWIN, "home"},
        ShortcutCase{"ShiftHome", CHAR, ALLEGRO_KEY_HOME, SHIFT, ""},
        ShortcutCase{"CtrlHome", CHAR, ALLEGRO_KEY_HOME, CTRL, ""},
        ShortcutCase{"AltHome", CHAR, ALLEGRO_KEY_HOME, ALT, ""},
        ShortcutCase{"CtrlShiftS", CHAR, ALLEGRO_KEY_S, CTRL | SHIFT, "saveAs"},
        ShortcutCase{"CtrlS", CHAR, ALLEGRO_KEY_S, CTRL, "save"},
        ShortcutCase{"SharedShortcutFirstWithAction", CHAR, ALLEGRO_KEY_E, CTRL, "exportFirst"},
        ShortcutCase{"OnlyButtonHasNoAction", CHAR, ALLEGRO_KEY_D, CTRL, ""},
        ShortcutCase{"AltX", CHAR, ALLEGRO_KEY_X, ALT, "altX"},
        ShortcutCase{"NoButtonForKey", CHAR, ALLEGRO_KEY_Z, CTRL, ""},
        ShortcutCase{"KeyDownIsNotAShortcut", ALLEGRO_EVENT_KEY_DOWN, ALLEGRO_KEY_O, CTRL, ""},
        ShortcutCase{"KeyUpIsNotAShortcut", ALLEGRO_EVENT_KEY_UP, ALLEGRO_KEY_O, CTRL, ""}),
    [](const ::testing::TestParamInfo<ShortcutCase>& info) {
      return std::string(info.param.name);
    });

// Three identical KEY_CHAR events give three runs; nothing suppresses a repeated key.
TEST(ShortcutRepeat, EveryKeyCharacterRunsTheActionAgain) {
  testenv::startAllegro();
  ActionLog log;
  Toolbar toolbar;
  toolbar.addButton(0, 0, 20, 20, makeUString("b"), nullptr, 0, ALLEGRO_KEY_RIGHT,
                    log.action("next"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(toolbar.onEvent(keyChar(ALLEGRO_KEY_RIGHT, 0)));
  EXPECT_EQ(log.ran.size(), 3u);
}

// -------------------------------------------------------------- mouse state

// Button A at (10..60, 10..30), B at (100..150, 10..30), E (no action) at
// (200..250, 10..30); (400, 400) lies on no button.
enum class Spot { A, B, E, Nowhere };
// The state before the event, reached by a real mouse-down on A or E rather than by setting the
// pointer.
enum class Pressed { None, A, E };

struct Point {
  int x;
  int y;
};

// A is hit at its bottom-right corner and B at its top-left corner, which exercises the inclusive
// edges; E is hit at its centre.
Point pointOn(Spot spot) {
  switch (spot) {
    case Spot::A:
      return {60, 30};
    case Spot::B:
      return {100, 10};
    case Spot::E:
      return {225, 20};
    case Spot::Nowhere:
      break;
  }
  return {400, 400};
}

struct MouseCase {
  const char* name;
  Pressed before;
  ALLEGRO_EVENT_TYPE type;
  Spot where;
  // Allegro mouse button number: 1, 2 and 3 are the buttons named Left, Right and Middle in the
  // case names.
  unsigned mouseButton;
  bool expectedConsumed;
  Spot expectedPressed;  // Nowhere for null
  Spot expectedHovered;  // Nowhere for null
  // How many times "A" should appear in the log after the event.
  int expectedRunsOfA;
};

std::ostream& operator<<(std::ostream& out, const MouseCase& c) { return out << c.name; }

class ToolbarClick : public ::testing::Test {
 protected:
  ActionLog log;
  Toolbar toolbar;

  void SetUp() override {
    testenv::startAllegro();
    // Only A and B get actions; E has none, to check clicks on a button that has nothing to run.
    toolbar.addButton(10, 10, 60, 30, makeUString("A"), makeUString("a"), 0, 0, log.action("A"));
    toolbar.addButton(100, 10, 150, 30, makeUString("B"), makeUString("b"), 0, 0, log.action("B"));
    toolbar.addButton(200, 10, 250, 30, makeUString("E"), makeUString("e"), 0, 0, {});
  }

  // Resolves a Spot to the address of its element in the button vector, or nullptr for Nowhere.
  Button* buttonFor(Spot spot) {
    switch (spot) {
      case Spot::A:
        return &toolbar.buttons[0];
      case Spot::B:
        return &toolbar.buttons[1];
      case Spot::E:
        return &toolbar.buttons[2];
      case Spot::Nowhere:
        break;
    }
    return nullptr;
  }

  // Reaches the starting state through the toolbar's own events.
  void pressFirst(Pressed before, unsigned mouseButton) {
    // With nothing pressed, no event is sent and both pointers start null.
    if (before == Pressed::None) return;
    const Point p = pointOn(before == Pressed::A ? Spot::A : Spot::E);
    // The press uses the same mouse button as the case, so right- and middle-button releases
    // follow a press made with that button.
    ASSERT_TRUE(toolbar.onEvent(mouseDown(p.x, p.y, mouseButton)));
  }
};

class MouseState : public ToolbarClick, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MouseState, FollowsThePressReleaseTable) {
  const MouseCase c = GetParam();
  pressFirst(c.before, c.mouseButton);
  const Point p = pointOn(c.where);

  const bool consumed = toolbar.onEvent(mouseEvent(c.type, p.x, p.y, c.mouseButton));

  EXPECT_EQ(consumed, c.expectedConsumed);
  EXPECT_EQ(toolbar.pressed, buttonFor(c.expectedPressed));
  EXPECT_EQ(toolbar.hovered, buttonFor(c.expectedHovered));
  // Builds expectedRunsOfA copies of "A", or an empty vector for 0.
  const std::vector<std::string> expectedRuns(c.expectedRunsOfA, "A");
  EXPECT_EQ(log.ran, expectedRuns);
}

// Short aliases keep the table rows readable.
constexpr ALLEGRO_EVENT_TYPE DOWN = ALLEGRO_EVENT_MOUSE_BUTTON_DOWN;
constexpr ALLEGRO_EVENT_TYPE UP = ALLEGRO_EVENT_MOUSE_BUTTON_UP;
constexpr ALLEGRO_EVENT_TYPE AXES = ALLEGRO_EVENT_MOUSE_AXES;
constexpr ALLEGRO_EVENT_TYPE WARPED = ALLEGRO_EVENT_MOUSE_WARPED;
constexpr ALLEGRO_EVENT_TYPE ENTER = ALLEGRO_EVENT_MOUSE_ENTER_DISPLAY;
constexpr ALLEGRO_EVENT_TYPE LEAVE = ALLEGRO_EVENT_MOUSE_LEAVE_DISPLAY;

// In the table, a press on a button sets pressed and hovered to it and is consumed, while a press
// elsewhere clears both and is not consumed. A release is consumed only when something was
// pressed; it clears pressed, moves the hover to the release point, and runs A only when released
// on A. Moves and warps change only the hover and are never consumed, and enter and leave change
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Events, MouseState,
    ::testing::Values(
        MouseCase{"IdleDownOnB", Pressed::None, DOWN, Spot::B, 1, true, Spot::B, Spot::B, 0},
        MouseCase{"IdleDownNowhere", Pressed::None, DOWN, Spot::Nowhere, 1, false, Spot::Nowhere,
                  Spot::Nowhere, 0},
        MouseCase{"IdleUpOnA", Pressed::None, UP, Spot::A, 1, false, Spot::Nowhere, Spot::A, 0},
        MouseCase{"IdleUpNowhere", Pressed::None, UP, Spot::Nowhere, 1, false, Spot::Nowhere,
                  Spot::Nowhere, 0},
        MouseCase{"PressedADownOnB", Pressed::A, DOWN, Spot::B, 1, true, Spot::B, Spot::B, 0},
        MouseCase{"PressedADownNowhere", Pressed::A, DOWN, Spot::Nowhere, 1, false, Spot::Nowhere,
                  Spot::Nowhere, 0},
        MouseCase{"PressedAUpOnALeft", Pressed::A, UP, Spot::A, 1, true, Spot::Nowhere, Spot::A, 1},
        MouseCase{"PressedAUpOnARight", Pressed::A, UP, Spot::A, 2, true, Spot::Nowhere, Spot::A,
                  1},
        MouseCase{"PressedAUpOnAMiddle", Pressed::A, UP, Spot::A, 3, true, Spot::Nowhere, Spot::A,
                  1},
        MouseCase{"PressedAUpOnB", Pressed::A, UP, Spot::B, 1, true, Spot::Nowhere, Spot::B, 0},
        MouseCase{"PressedAUpNowhere", Pressed::A, UP, Spot::Nowhere, 1, true, Spot::Nowhere,
                  Spot::Nowhere, 0},
        MouseCase{"PressedEmptyUpOnIt", Pressed::E, UP, Spot::E, 1, true, Spot::Nowhere, Spot::E,
                  0},
        MouseCase{"PressedAMoveOnB", Pressed::A, AXES, Spot::B, 1, false, Spot::A, Spot::B, 0},
        MouseCase{"PressedAWarpNowhere", Pressed::A, WARPED, Spot::Nowhere, 1, false, Spot::A,
                  Spot::Nowhere, 0},
        MouseCase{"IdleMoveOnA", Pressed::None, AXES, Spot::A, 1, false, Spot::Nowhere, Spot::A, 0},
        MouseCase{"IdleWarpOnB", Pressed::None, WARPED, Spot::B, 1, false, Spot::Nowhere, Spot::B,
                  0},
        // Enter and leave carry a position but change nothing.
        MouseCase{"PressedALeaveNowhere", Pressed::A, LEAVE, Spot::Nowhere, 1, false, Spot::A,
                  Spot::A, 0},
        MouseCase{"PressedAEnterOnB", Pressed::A, ENTER, Spot::B, 1, false, Spot::A, Spot::A, 0}),
    [](const ::testing::TestParamInfo<MouseCase>& info) { return std::string(info.param.name); });

// Dragging off A onto B keeps A pressed while B is hovered; the release on B is consumed but runs
// nothing, clears pressed and leaves B hovered.
TEST_F(ToolbarClick, PressOnAMoveToBReleaseOnBRunsNothing) {
  EXPECT_TRUE(toolbar.onEvent(mouseDown(20, 20)));
  EXPECT_FALSE(toolbar.onEvent(mouseMove(120, 20)));
  EXPECT_EQ(toolbar.pressed, &toolbar.buttons[0]);
  EXPECT_EQ(toolbar.hovered, &toolbar.buttons[1]);
  EXPECT_TRUE(toolbar.onEvent(mouseUp(120, 20)));
  EXPECT_TRUE(log.ran.empty());
  EXPECT_EQ(toolbar.pressed, nullptr);
  EXPECT_EQ(toolbar.hovered, &toolbar.buttons[1]);
}

// A press that hits no button leaves pressed null, so the later release over A is not consumed and
// runs nothing.
TEST_F(ToolbarClick, PressOutsideEveryButtonThenReleaseIsNotConsumed) {
  EXPECT_FALSE(toolbar.onEvent(mouseDown(400, 400)));
  EXPECT_EQ(toolbar.pressed, nullptr);
  EXPECT_FALSE(toolbar.onEvent(mouseUp(20, 20)));
  EXPECT_TRUE(log.ran.empty());
}

// E has no action, yet both the press and the release on it are consumed.
TEST_F(ToolbarClick, ClickOnButtonWithoutActionIsConsumedAndRunsNothing) {
  EXPECT_TRUE(toolbar.onEvent(mouseDown(225, 20)));
  EXPECT_TRUE(toolbar.onEvent(mouseUp(225, 20)));
  EXPECT_TRUE(log.ran.empty());
}

TEST_F(ToolbarClick, ActionSeesItsButtonStillPressed) {
  // The pressed state is cleared only after the action has returned.
  Button* seen = nullptr;
  Toolbar probe;
  // The action reads probe.pressed through a reference capture at the moment it runs.
  probe.addButton(0, 0, 20, 20, makeUString("p"), nullptr, 0, 0, [&] { seen = probe.pressed; });
  probe.onEvent(mouseDown(5, 5));
  probe.onEvent(mouseUp(5, 5));
  EXPECT_EQ(seen, &probe.buttons[0]);
  EXPECT_EQ(probe.pressed, nullptr);
}

TEST_F(ToolbarClick, ExceptionFromActionReachesTheCaller) {
  Toolbar throwing;
  throwing.addButton(0, 0, 20, 20, makeUString("t"), nullptr, CTRL, ALLEGRO_KEY_T,
                     [] { throw std::runtime_error("from action"); });
  // onEvent does not catch exceptions thrown by an action; they reach the caller.
  EXPECT_THROW(throwing.onEvent(keyChar(ALLEGRO_KEY_T, CTRL)), std::runtime_error);
}

// With no buttons, every event type here returns false.
TEST(EmptyToolbar, ConsumesNothing) {
  testenv::startAllegro();
  Toolbar toolbar;
  EXPECT_FALSE(toolbar.onEvent(mouseDown(5, 5)));
  EXPECT_FALSE(toolbar.onEvent(mouseUp(5, 5)));
  EXPECT_FALSE(toolbar.onEvent(mouseMove(5, 5)));
  EXPECT_FALSE(toolbar.onEvent(keyChar(ALLEGRO_KEY_O, CTRL)));
}

}  // namespace
