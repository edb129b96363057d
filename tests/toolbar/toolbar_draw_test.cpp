// Draws toolbars onto a memory bitmap and reads the pixels back.
//
// How the library lays the outline down on a memory bitmap: a line of
// thickness 1 along the integer coordinate x = X covers the pixel column X - 1
// (its band [X - 0.5, X + 0.5] holds that column's centre), and a line from
// y = A to y = B covers rows A .. B - 1. The same holds for horizontal lines.
// So for a button (x1, y1, x2, y2) the four outline calls cover
//   left   column x1 - 1, rows y1 .. y2 - 2
//   right  column x2 - 1, rows y1 .. y2 - 2
//   top    row    y1 - 1, columns x1 .. x2 - 2
//   bottom row    y2 - 1, columns x1 .. x2 - 2
// the four corner pixels stay untouched (each line stops short of its far
// corner), column x2 and row y2 stay untouched, and the fill from (x1, y1) to
// (x2 - 1, y2 - 1) covers columns x1 .. x2 - 2 and rows y1 .. y2 - 2.

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "editor/toolbar.h"
#include "framework/resources.h"
#include "tests/support/allegro_test_env.h"
#include "tests/support/bitmaps.h"
#include "tests/toolbar/toolbar_fixture.h"

namespace {

using namespace toolbar_test;

const vell::Color BACKGROUND(50, 100, 150, 255);
const vell::Color BLACK(0, 0, 0, 255);
const vell::Color WHITE(255, 255, 255, 255);
const vell::Color PRESSED_GREY(230, 230, 230, 255);
const vell::Color CREDIT_GREY(128, 128, 128, 255);

const char* const CREDIT = "Pelmora 2 by Orvandel";

// The status line's band: from its baseline area to the bottom of the window.
constexpr int STATUS_TOP = 740;

using testenv::Bitmap;
using testenv::pixelAt;

Bitmap clearedWindow() { return testenv::filledBitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT, BACKGROUND); }

Bitmap render(const Toolbar& toolbar) {
  Bitmap bitmap = clearedWindow();
  testenv::TargetGuard guard(bitmap.get());
  toolbar.draw();
  return bitmap;
}

// What the library itself draws for one text call on a cleared window.
Bitmap referenceText(const vell::Font& font, const vell::Color& color, int x, int y, int flags,
                     const char* text) {
  Bitmap bitmap = clearedWindow();
  testenv::TargetGuard guard(bitmap.get());
  al_draw_text(font.get(), color.toAllegro(), static_cast<float>(x), static_cast<float>(y), flags,
               text);
  return bitmap;
}

struct Region {
  int left;
  int top;
  int right;   // inclusive
  int bottom;  // inclusive
};

int countPixels(const Bitmap& bitmap, Region r, const vell::Color& color) {
  int count = 0;
  for (int y = r.top; y <= r.bottom; ++y) {
    for (int x = r.left; x <= r.right; ++x) count += pixelAt(bitmap, x, y) == color;
  }
  return count;
}

int countDifferences(const Bitmap& a, const Bitmap& b, Region r) {
  int count = 0;
  for (int y = r.top; y <= r.bottom; ++y) {
    for (int x = r.left; x <= r.right; ++x) count += pixelAt(a, x, y) != pixelAt(b, x, y);
  }
  return count;
}

const Region STATUS_BAND{0, STATUS_TOP, DISPLAY_WIDTH - 1, DISPLAY_HEIGHT - 1};

// Columns that hold any pixel other than the background within a region.
struct InkSpan {
  int left = -1;
  int right = -1;
};

InkSpan inkColumns(const Bitmap& bitmap, Region r) {
  InkSpan span;
  for (int x = r.left; x <= r.right; ++x) {
    for (int y = r.top; y <= r.bottom; ++y) {
      if (pixelAt(bitmap, x, y) == BACKGROUND) continue;
      if (span.left < 0) span.left = x;
      span.right = x;
      break;
    }
  }
  return span;
}

class ToolbarDraw : public ::testing::Test {
 protected:
  void SetUp() override { testenv::startAllegro(); }
};

// ------------------------------------------------------- fill and outline

enum class Look { Plain, Hovered, Pressed, PressedAndHovered };

struct FrameCase {
  const char* name;
  bool icon;  // an icon button of code 0, else a text button with an empty label
  Look look;
  vell::Color fill;  // BACKGROUND when no fill is drawn
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) { return out << c.name; }

class ButtonFrame : public ToolbarDraw, public ::testing::WithParamInterface<FrameCase> {};

bool onOutline(const Button& b, int x, int y) {
  const bool alongVertical = y >= b.y1 && y <= b.y2 - 2;
  const bool alongHorizontal = x >= b.x1 && x <= b.x2 - 2;
  return ((x == b.x1 - 1 || x == b.x2 - 1) && alongVertical) ||
         ((y == b.y1 - 1 || y == b.y2 - 1) && alongHorizontal);
}

bool insideFill(const Button& b, int x, int y) {
  return x >= b.x1 && x <= b.x2 - 2 && y >= b.y1 && y <= b.y2 - 2;
}

TEST_P(ButtonFrame, CoversExactlyTheOutlineAndFillPixels) {
  const FrameCase c = GetParam();
  Toolbar toolbar;
  if (c.icon) {
    toolbar.addIconButton(10, 80, 0, makeUString("First frame"), 0, 0, {});
  } else {
    toolbar.addButton(300, 40, 400, 62, makeUString(""), makeUString("tip"), 0, 0, {});
  }
  Button& button = toolbar.buttons[0];
  if (c.look == Look::Hovered || c.look == Look::PressedAndHovered) toolbar.hovered = &button;
  if (c.look == Look::Pressed || c.look == Look::PressedAndHovered) toolbar.pressed = &button;

  const Bitmap drawn = render(toolbar);

  int mismatches = 0;
  for (int y = button.y1 - 3; y <= button.y2 + 3; ++y) {
    for (int x = button.x1 - 3; x <= button.x2 + 3; ++x) {
      const vell::Color expected = onOutline(button, x, y)    ? BLACK
                                   : insideFill(button, x, y) ? c.fill
                                                              : BACKGROUND;
      const vell::Color actual = pixelAt(drawn, x, y);
      if (actual != expected && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << ::testing::PrintToString(actual)
                      << ", expected " << ::testing::PrintToString(expected);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The far ends stop short: nothing reaches the corner on (x2, y2) or beside it.
  EXPECT_EQ(pixelAt(drawn, button.x2, button.y2), BACKGROUND);
  EXPECT_EQ(pixelAt(drawn, button.x2 - 1, button.y2 - 1), BACKGROUND);
  EXPECT_EQ(pixelAt(drawn, button.x2 - 1, button.y1 - 1), BACKGROUND);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, ButtonFrame,
    ::testing::Values(FrameCase{"TextPlain", false, Look::Plain, BACKGROUND},
                      FrameCase{"TextHovered", false, Look::Hovered, WHITE},
                      FrameCase{"TextPressed", false, Look::Pressed, PRESSED_GREY},
                      FrameCase{"TextPressedAndHovered", false, Look::PressedAndHovered,
                                PRESSED_GREY},
                      FrameCase{"EmptyIconPlain", true, Look::Plain, BACKGROUND},
                      FrameCase{"EmptyIconHovered", true, Look::Hovered, WHITE},
                      FrameCase{"EmptyIconPressed", true, Look::Pressed, PRESSED_GREY}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST_F(ToolbarDraw, PressedFillStaysWhileThePointerHoversAnotherButton) {
  Toolbar toolbar;
  toolbar.addButton(300, 40, 400, 62, makeUString(""), makeUString("Save ZEL"), 0, 0, {});
  toolbar.addButton(500, 40, 600, 62, makeUString(""), makeUString("Export to image"), 0, 0, {});
  ASSERT_TRUE(toolbar.onEvent(mouseDown(350, 50)));
  ASSERT_FALSE(toolbar.onEvent(mouseMove(550, 50)));

  const Bitmap drawn = render(toolbar);

  EXPECT_EQ(countPixels(drawn, {300, 40, 398, 60}, PRESSED_GREY), 99 * 21);
  EXPECT_EQ(countPixels(drawn, {500, 40, 598, 60}, WHITE), 99 * 21);
  const Bitmap tooltip = referenceText(gFont, BLACK, 2, 748, ALLEGRO_ALIGN_LEFT, "Export to image");
  EXPECT_EQ(countDifferences(drawn, tooltip, STATUS_BAND), 0);
}

TEST_F(ToolbarDraw, LaterOfTwoOverlappingButtonsIsDrawnOver) {
  Toolbar toolbar;
  toolbar.addButton(300, 40, 400, 62, makeUString(""), nullptr, 0, 0, {});
  toolbar.addButton(350, 50, 450, 72, makeUString(""), nullptr, 0, 0, {});
  toolbar.pressed = &toolbar.buttons[0];
  toolbar.hovered = &toolbar.buttons[1];

  const Bitmap drawn = render(toolbar);

  // The later button's white fill covers the earlier one's grey where they meet.
  EXPECT_EQ(pixelAt(drawn, 360, 55), WHITE);
  EXPECT_EQ(pixelAt(drawn, 320, 45), PRESSED_GREY);
  // The earlier outline's right column 399 is painted over by the later fill.
  EXPECT_EQ(pixelAt(drawn, 399, 55), WHITE);
  EXPECT_EQ(pixelAt(drawn, 399, 45), BLACK);
}

// ------------------------------------------------------------------ labels

struct LabelCase {
  const char* name;
  bool icon;
  int x1, y1, x2, y2;
  uint16_t glyph;    // icon buttons
  const char* text;  // text buttons; the glyph's UTF-8 for icons
  int expectedCentre;
};

std::ostream& operator<<(std::ostream& out, const LabelCase& c) { return out << c.name; }

class LabelPlacement : public ToolbarDraw, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(LabelPlacement, CentresOnTheLeftOfTheMiddleAndTwoBelowTheTop) {
  const LabelCase c = GetParam();
  Toolbar toolbar;
  if (c.icon) {
    toolbar.addIconButton(c.x1, c.y1, c.glyph, nullptr, 0, 0, {});
  } else {
    toolbar.addButton(c.x1, c.y1, c.x2, c.y2, makeUString(c.text), nullptr, 0, 0, {});
  }
  const vell::Font& font = c.icon ? gIconFont : gFont;
  const Region inside{c.x1, c.y1, c.x2 - 2, c.y2 - 2};

  const Bitmap drawn = render(toolbar);
  const Bitmap expected =
      referenceText(font, BLACK, c.expectedCentre, c.y1 + 2, ALLEGRO_ALIGN_CENTRE, c.text);
  const Bitmap oneRight =
      referenceText(font, BLACK, c.expectedCentre + 1, c.y1 + 2, ALLEGRO_ALIGN_CENTRE, c.text);

  const InkSpan ink = inkColumns(drawn, inside);
  ASSERT_GE(ink.left, 0) << "no label drawn";
  EXPECT_GT(countPixels(drawn, inside, BLACK), 0) << "the label is black";
  // The ink lies around the centre, within the glyphs' own side bearings.
  EXPECT_NEAR((ink.left + ink.right) / 2.0, c.expectedCentre, 2.0);
  // And exactly where the library puts text centred on that column.
  EXPECT_EQ(countDifferences(drawn, expected, inside), 0);
  EXPECT_GT(countDifferences(drawn, oneRight, inside), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, LabelPlacement,
    ::testing::Values(
        // 100 wide: centred on x1 + 49.
        LabelCase{"OpenText", false, 6, 4, 106, 26, 0, "Open", 55},
        LabelCase{"CrosshairsText", false, 914, 4, 1014, 26, 0, "Crosshairs", 963},
        // 101 wide, odd: (101 + 1) / 2 - 1 = 50.
        LabelCase{"OddWidthText", false, 200, 300, 301, 322, 0, "Import All", 250},
        // Icons: centred on x + 9.
        LabelCase{"FirstFrameIcon", true, 10, 80, 30, 100, 0xF049, "\xEF\x81\x89", 19},
        LabelCase{"ResetOriginIcon", true, 146, 125, 166, 145, 0xF0E2, "\xEF\x83\xA2", 155}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- status line

struct StatusCase {
  const char* name;
  bool icon;            // hover an icon button: its tooltip is still in gFont
  const char* tooltip;  // nullptr for an empty handle
  bool hover;
  const char* expectedText;
  vell::Color expectedColour;
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c) { return out << c.name; }

class StatusLine : public ToolbarDraw, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLine, ShowsTooltipOfHoveredButtonElseCredit) {
  const StatusCase c = GetParam();
  Toolbar toolbar;
  const UString tooltip = c.tooltip ? makeUString(c.tooltip) : nullptr;
  if (c.icon) {
    toolbar.addIconButton(10, 80, 0xF049, tooltip, 0, 0, {});
  } else {
    toolbar.addButton(6, 4, 106, 26, makeUString("Open"), tooltip, 0, 0, {});
  }
  const Button& button = toolbar.buttons[0];
  if (c.hover) {
    toolbar.onEvent(mouseMove((button.x1 + button.x2) / 2, (button.y1 + button.y2) / 2));
  } else {
    toolbar.onEvent(mouseMove(500, 500));
  }
  ASSERT_EQ(toolbar.hovered != nullptr, c.hover);

  const Bitmap drawn = render(toolbar);
  const Bitmap expected =
      referenceText(gFont, c.expectedColour, 2, 748, ALLEGRO_ALIGN_LEFT, c.expectedText);

  EXPECT_EQ(countDifferences(drawn, expected, STATUS_BAND), 0);
  EXPECT_GT(countPixels(drawn, STATUS_BAND, c.expectedColour), 0);
  const vell::Color otherColour = c.expectedColour == BLACK ? CREDIT_GREY : BLACK;
  EXPECT_EQ(countPixels(drawn, STATUS_BAND, otherColour), 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, StatusLine,
    ::testing::Values(
        StatusCase{"NothingHovered", false, "Open ZEL", false, CREDIT, CREDIT_GREY},
        StatusCase{"TextButtonHovered", false, "Open ZEL", true, "Open ZEL", BLACK},
        StatusCase{"IconButtonHovered", true, "First frame", true, "First frame", BLACK},
        StatusCase{"HoveredWithoutTooltip", true, nullptr, true, CREDIT, CREDIT_GREY}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(ToolbarDraw, TooltipAndCreditRendersDiffer) {
  Toolbar toolbar;
  toolbar.addButton(6, 4, 106, 26, makeUString("Open"), makeUString("Open ZEL"), 0, 0, {});
  const Bitmap credit = render(toolbar);
  toolbar.onEvent(mouseMove(50, 10));
  const Bitmap tooltip = render(toolbar);
  EXPECT_GT(countDifferences(credit, tooltip, STATUS_BAND), 0);
}

TEST_F(ToolbarDraw, EmptyToolbarDrawsOnlyTheCredit) {
  const Toolbar toolbar;
  const Bitmap drawn = render(toolbar);
  EXPECT_EQ(countPixels(drawn, {0, 0, DISPLAY_WIDTH - 1, STATUS_TOP - 1}, BACKGROUND),
            DISPLAY_WIDTH * STATUS_TOP);
  EXPECT_GT(countPixels(drawn, STATUS_BAND, CREDIT_GREY), 0);
}

TEST_F(ToolbarDraw, DrawsOntoTheCurrentTargetAndKeepsIt) {
  Toolbar toolbar;
  toolbar.addButton(6, 4, 106, 26, makeUString("Open"), makeUString("Open ZEL"), 0, 0, {});
  const Bitmap target = clearedWindow();
  testenv::TargetGuard guard(target.get());
  toolbar.draw();
  EXPECT_EQ(al_get_target_bitmap(), target.get());
  EXPECT_GT(countPixels(target, {5, 3, 105, 25}, BLACK), 0);
}

}  // namespace
