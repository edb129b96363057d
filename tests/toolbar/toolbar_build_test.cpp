/*
 * Checks that Toolbar::addButton and addIconButton copy geometry, shortcut and font choice onto
 * the new Button and share the caller's label and tooltip handles, and that buttonAt returns the
 * earliest-added button whose inclusive rectangle holds a point. Every fixture here derives from
 * ToolbarBuild, whose SetUp calls testenv::startAllegro before each test. Parameterised suites
 * reuse that fixture for a table of glyph codes and a table of hit points against four fixed
 * buttons.
 */
#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "editor/toolbar.h"
#include "tests/support/allegro_test_env.h"
#include "tests/support/case_names.h"
#include "tests/toolbar/toolbar_fixture.h"

namespace {

// Builds the string from the UString's byte size rather than stopping at a NUL, so an empty
// UString yields "" and the comparison checks the exact UTF-8 bytes.
std::string bytesOf(const UString& text) {
  return std::string(al_cstr(text.get()), al_ustr_size(text.get()));
}

class ToolbarBuild : public ::testing::Test {
 protected:
  void SetUp() override { testenv::startAllegro(); }
};

TEST_F(ToolbarBuild, TextButtonSharesCallersStringsAndUsesTextFont) {
  const UString label = makeUString("Open");
  const UString tooltip = makeUString("Open ZEL");
  // Counted before the button exists: if the button shares the handle, the count rises by exactly
  // one.
  const long labelHoldersBefore = label.use_count();
  Toolbar toolbar;
  toolbar.addButton(6, 4, 106, 26, label, tooltip, ALLEGRO_KEYMOD_CTRL, ALLEGRO_KEY_O, {});

  ASSERT_EQ(toolbar.buttons.size(), 1u);
  const Button& button = toolbar.buttons[0];
  EXPECT_EQ(button.label.get(), label.get());
  EXPECT_EQ(button.tooltip.get(), tooltip.get());
  EXPECT_EQ(label.use_count(), labelHoldersBefore + 1);
  EXPECT_EQ(button.font.get(), gFont.get());
  EXPECT_EQ(button.x1, 6);
  EXPECT_EQ(button.y1, 4);
  EXPECT_EQ(button.x2, 106);
  EXPECT_EQ(button.y2, 26);
  EXPECT_EQ(button.modifiers, ALLEGRO_KEYMOD_CTRL);
  EXPECT_EQ(button.keycode, ALLEGRO_KEY_O);
  EXPECT_EQ(toolbar.hovered, nullptr);
  EXPECT_EQ(toolbar.pressed, nullptr);
}

// One icon case: the code passed to addIconButton and the exact UTF-8 bytes its label must hold.
struct GlyphCase {
  uint16_t code;
  std::string utf8;
};

// Prints the code in hex so failure messages show the code point, then restores decimal output for
// the rest of the stream.
std::ostream& operator<<(std::ostream& out, const GlyphCase& c) {
  return out << "U+" << std::hex << c.code << std::dec;
}

class IconLabel : public ToolbarBuild, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(IconLabel, HoldsTheGlyphInUtf8) {
  Toolbar toolbar;
  // Only the top-left corner is given; the expectations below require a 20 by 20 box, so (10, 80)
  // gives x2 = 30 and y2 = 100.
  toolbar.addIconButton(10, 80, GetParam().code, makeUString("First frame"), 0, ALLEGRO_KEY_HOME,
                        {});
  const Button& button = toolbar.buttons.at(0);
  ASSERT_NE(button.label, nullptr) << "an empty glyph still needs a string";
  EXPECT_EQ(bytesOf(button.label), GetParam().utf8);
  EXPECT_EQ(button.font.get(), gIconFont.get());
  EXPECT_EQ(button.x1, 10);
  EXPECT_EQ(button.y1, 80);
  EXPECT_EQ(button.x2, 30);
  EXPECT_EQ(button.y2, 100);
}

// Test names use the decimal code, so code 0 becomes U0 and every name stays a valid identifier.
INSTANTIATE_TEST_SUITE_P(Codes, IconLabel,
                         ::testing::Values(GlyphCase{0xF049, "\xEF\x81\x89"},
                                           GlyphCase{0xF0E2, "\xEF\x83\xA2"},
                                           GlyphCase{0x00E9, "\xC3\xA9"}, GlyphCase{0x0041, "A"},
                                           GlyphCase{0, ""}),
                         [](const auto& info) { return "U" + std::to_string(info.param.code); });

// Restores the icon font however the test ends.
class IconFontSwap {
 public:
  // The previous font is copied in the initialiser before the replacement is assigned, and the
  // destructor writes that copy back.
  explicit IconFontSwap(vell::Font replacement) : saved_(gIconFont) { gIconFont = replacement; }
  ~IconFontSwap() { gIconFont = saved_; }

 private:
  vell::Font saved_;
};

TEST_F(ToolbarBuild, MissingIconFontFallsBackToTextFont) {
  // With gIconFont emptied, an icon button must take gFont instead.
  IconFontSwap swap{vell::Font()};
  Toolbar toolbar;
  toolbar.addIconButton(10, 80, 0xF049, makeUString("First frame"), 0, ALLEGRO_KEY_HOME, {});
  EXPECT_EQ(toolbar.buttons.at(0).font.get(), gFont.get());
}

TEST_F(ToolbarBuild, ButtonGivenNoFontTakesTextFont) {
  const Button button(0, 0, 10, 10, vell::Font(), makeUString("x"), nullptr, 0, 0, {});
  // Guards against both fonts being empty, which would make the equality above hold trivially.
  ASSERT_NE(gFont.get(), nullptr);
  EXPECT_EQ(button.font.get(), gFont.get());
  const Button iconButton(0, 0, 10, 10, gIconFont, makeUString("x"), nullptr, 0, 0, {});
  EXPECT_EQ(iconButton.font.get(), gIconFont.get());
}

TEST_F(ToolbarBuild, MakeUStringHoldsTheText) {
  EXPECT_EQ(bytesOf(makeUString("Save ZEL As")), "Save ZEL As");
  const UString empty = makeUString("");
  // An empty text still yields a non-null handle whose byte size is 0.
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(al_ustr_size(empty.get()), 0u);
}

struct HitCase {
  int x;
  int y;
  int expectedButton;  // index in the toolbar, -1 for none
};

// The four buttons are added in a fixed order so their indices match expectedButton; button 2
// overlaps button 0 over x 180 to 200 and y 20 to 26.
class HitTest : public ToolbarBuild, public ::testing::WithParamInterface<HitCase> {
 protected:
  Toolbar toolbar;
  void SetUp() override {
    ToolbarBuild::SetUp();
    toolbar.addButton(100, 4, 200, 26, makeUString("A"), nullptr, 0, 0, {});   // 0
    toolbar.addIconButton(10, 80, 0xF049, nullptr, 0, 0, {});                  // 1
    toolbar.addButton(180, 20, 260, 40, makeUString("B"), nullptr, 0, 0, {});  // 2, overlaps 0
    toolbar.addButton(-10, -10, 5, 5, makeUString("C"), nullptr, 0, 0, {});    // 3
  }
};

TEST_P(HitTest, FindsFirstButtonHoldingThePoint) {
  const HitCase c = GetParam();
  Button* found = toolbar.buttonAt(c.x, c.y);
  // No buttons are added after SetUp, so the element addresses stay valid and can be compared
  // directly with buttonAt's result.
  Button* expected = c.expectedButton < 0 ? nullptr : &toolbar.buttons[c.expectedButton];
  EXPECT_EQ(found, expected) << "at (" << c.x << ", " << c.y << ")";
}

INSTANTIATE_TEST_SUITE_P(
    Points, HitTest,
    ::testing::Values(
        // Corners of the text button are inside; one pixel beyond is not.
        HitCase{100, 4, 0}, HitCase{200, 4, 0}, HitCase{100, 26, 0}, HitCase{179, 26, 0},
        HitCase{201, 4, -1}, HitCase{100, 3, -1}, HitCase{99, 10, -1}, HitCase{150, 27, -1},
        // The icon button spans 21 pixels each way.
        HitCase{10, 80, 1}, HitCase{30, 80, 1}, HitCase{10, 100, 1}, HitCase{30, 100, 1},
        HitCase{20, 90, 1}, HitCase{9, 90, -1}, HitCase{31, 90, -1}, HitCase{20, 79, -1},
        HitCase{20, 101, -1},
        // Overlap: the button added first wins; outside it the later one is found.
        HitCase{190, 20, 0}, HitCase{200, 26, 0}, HitCase{201, 26, 2}, HitCase{190, 27, 2},
        HitCase{260, 40, 2}, HitCase{261, 40, -1},
        // Coordinates are signed.
        HitCase{-10, -10, 3}, HitCase{-11, 0, -1}, HitCase{5, 5, 3}, HitCase{0, -11, -1}),
    [](const auto& info) {
      // Names read like At100_4Button0, or end in Nothing when expectedButton is -1.
      const HitCase& c = info.param;
      return "At" + testenv::caseName(c.x) + "_" + testenv::caseName(c.y) +
             (c.expectedButton < 0 ? "Nothing" : "Button" + std::to_string(c.expectedButton));
    });

// With no buttons, buttonAt must return nullptr for any point.
TEST_F(ToolbarBuild, EmptyToolbarHitsNothing) {
  Toolbar toolbar;
  EXPECT_EQ(toolbar.buttonAt(0, 0), nullptr);
}

}  // namespace
