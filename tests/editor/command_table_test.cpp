// The 18 buttons: where they are, their shortcuts, and what each one runs.

#include <allegro5/allegro_image.h>

#include <functional>
#include <iterator>
#include <tuple>

#include "tests/editor/editor_fixture.h"
#include "tests/support/case_names.h"

namespace edtest {
namespace {

// Short names for the Allegro file chooser mode flags, compared with the mode each scripted
// chooser records in expectOnlyChooser.
constexpr int MUST_EXIST = ALLEGRO_FILECHOOSER_FILE_MUST_EXIST;
constexpr int SAVE = ALLEGRO_FILECHOOSER_SAVE;

// One expected toolbar button. Both corners are inclusive: OnlyPointsOnAButtonRunIt runs Open at
// (6, 4), and trigger clicks at (x2, y2), but (107, 26) and (106, 27) miss it.
struct ButtonRow {
  int x1, y1, x2, y2;
  const char* label;  // text buttons
  int glyph;          // icon buttons
  const char* tooltip;
  int modifiers;
  int keycode;
};

// Rows follow the toolbar's own order, so index i is compared with buttons[i] and is paired with
// EFFECTS[i]. Rows 0 to 6 are the buttons that open choosers, which CancelledChooserTest relies
// on. Text buttons are 100 by 22 and sit 10 pixels apart from x 6. Icon buttons are 20 by 20.
const ButtonRow TABLE[] = {
    {6, 4, 106, 26, "Open", 0, "Open ZEL", CTRL, ALLEGRO_KEY_O},
    {116, 4, 216, 26, "Save", 0, "Save ZEL", CTRL, ALLEGRO_KEY_S},
    {226, 4, 326, 26, "Save As", 0, "Save ZEL As", CTRL | SHIFT, ALLEGRO_KEY_S},
    {336, 4, 436, 26, "Import", 0, "Import from image", CTRL, ALLEGRO_KEY_I},
    {446, 4, 546, 26, "Export", 0, "Export to image", CTRL, ALLEGRO_KEY_E},
    {556, 4, 656, 26, "Import All", 0, "Import from folder", CTRL | SHIFT, ALLEGRO_KEY_I},
    {666, 4, 766, 26, "Export All", 0, "Export to folder", CTRL | SHIFT, ALLEGRO_KEY_E},
    {914, 4, 1014, 26, "Crosshairs", 0, "Cycle crosshairs mode", CTRL, ALLEGRO_KEY_H},
    {10, 80, 30, 100, nullptr, 0xF049, "First frame", 0, ALLEGRO_KEY_HOME},
    {44, 80, 64, 100, nullptr, 0xF060, "Previous frame", 0, ALLEGRO_KEY_LEFT},
    {112, 80, 132, 100, nullptr, 0xF061, "Next frame", 0, ALLEGRO_KEY_RIGHT},
    {146, 80, 166, 100, nullptr, 0xF050, "Last frame", 0, ALLEGRO_KEY_END},
    {146, 125, 166, 145, nullptr, 0xF0E2, "Reset origin", CTRL, ALLEGRO_KEY_R},
    {10, 150, 30, 170, nullptr, 0xF04A, "Shift frame left", SHIFT, ALLEGRO_KEY_LEFT},
    {44, 150, 64, 170, nullptr, 0xF067, "Add frame", CTRL, ALLEGRO_KEY_INSERT},
    {78, 150, 98, 170, nullptr, 0xF031, "Convert pink to alpha", CTRL, ALLEGRO_KEY_A},
    {112, 150, 132, 170, nullptr, 0xF068, "Delete frame", CTRL, ALLEGRO_KEY_DELETE},
    {146, 150, 166, 170, nullptr, 0xF04E, "Shift frame right", SHIFT, ALLEGRO_KEY_RIGHT},
};

std::string textOf(const UString& text) { return text ? al_cstr(text.get()) : "<none>"; }

// Checks every field of every row against the matching button, plus that an action is bound.
TEST_F(EditorTest, TheToolbarHoldsTheEighteenButtonsInTableOrder) {
  const std::vector<Button>& buttons = editor->toolbar.buttons;
  ASSERT_EQ(buttons.size(), std::size(TABLE));
  for (size_t i = 0; i < std::size(TABLE); ++i) {
    const ButtonRow& row = TABLE[i];
    const Button& b = buttons[i];
    SCOPED_TRACE(row.tooltip);
    // Packing the four corners into vectors reports all of them in one failure message.
    EXPECT_EQ(std::vector<int>({b.x1, b.y1, b.x2, b.y2}),
              std::vector<int>({row.x1, row.y1, row.x2, row.y2}));
    EXPECT_EQ(textOf(b.tooltip), row.tooltip);
    EXPECT_EQ(b.modifiers, row.modifiers);
    EXPECT_EQ(b.keycode, row.keycode);
    EXPECT_TRUE(static_cast<bool>(b.action));
    if (row.label != nullptr) {
      EXPECT_EQ(textOf(b.label), row.label);
      // Text buttons must use the ordinary font. Icon buttons carry their glyph as a one-character
      // label in the icon font.
      EXPECT_EQ(b.font.get(), gFont.get());
    } else {
      // ASSERT ends this case before a missing label would be read for its length and first
      // character.
      ASSERT_TRUE(b.label);
      EXPECT_EQ(al_ustr_length(b.label.get()), 1u);
      EXPECT_EQ(al_ustr_get(b.label.get(), 0), row.glyph);
      EXPECT_EQ(b.font.get(), gIconFont.get());
    }
  }
}

// Click presses the button's far corner. Key sends its shortcut with the row's modifiers.
enum class Trigger { Click, Key };

// The using-declarations make these fixture members public, so the lambdas in EFFECTS, which only
// get a CommandTableTest&, can call them.
class CommandTableTest : public EditorTest {
 public:
  using EditorTest::at;
  using EditorTest::editor;
  using EditorTest::folder;
  using EditorTest::frames;
  using EditorTest::script;
  using EditorTest::setFrames;

  // Frames 2, 3 and 4 pixels wide, so that each is known by its width.
  void threeFrames(uint32_t current) {
    setFrames({frameOf(2, 2, PALETTE_COLOURS[0]), frameOf(3, 2, PALETTE_COLOURS[1]),
               frameOf(4, 2, PALETTE_COLOURS[2])},
              current);
  }
  // Widths identify frames after a move. For example, after deleting frame 1 of widths 2, 3 and 4,
  // widthAt(1) is 4.
  int widthAt(size_t i) { return al_get_bitmap_width(frames()[i].bitmap.get()); }

  void expectOnlyChooser(const char* title, const char* patterns, int mode) {
    // ASSERT keeps shown[0] from being read when no dialog, or more than one, appeared.
    ASSERT_EQ(script().shown.size(), 1u);
    const ShownDialog& chooser = script().shown[0];
    EXPECT_EQ(chooser.kind, ShownDialog::Kind::Chooser);
    EXPECT_EQ(chooser.title, title);
    EXPECT_EQ(chooser.patterns, patterns);
    EXPECT_EQ(chooser.mode, mode);
  }
  void expectNothingShown() { EXPECT_TRUE(script().shown.empty()); }

  // Queues a path in the test folder for the next scripted chooser to return. With nothing queued,
  // the chooser is cancelled, which is what CancelledChooserTest depends on.
  void choose(const std::string& name) { script().paths.push_back(at(name)); }
  void writePng(const std::string& name, int width) {
    // The image is one row high and given width pixels wide, so an import is recognised by the
    // width of the frame it produces.
    Bitmap image = bitmapOf(width, 1, std::vector<vell::Color>(width, PINK_208));
    ASSERT_TRUE(al_save_bitmap(at(name).c_str(), image.get()));
  }

  void trigger(size_t button, Trigger how) {
    const ButtonRow& row = TABLE[button];
    if (how == Trigger::Click) {
      // Clicks at the inclusive far corner, the edge case in hit testing, rather than the centre.
      click(*editor, row.x2, row.y2);  // the far corner still belongs to the button
    } else {
      editor->onEvent(keyChar(row.keycode, static_cast<unsigned>(row.modifiers)));
    }
  }
};

// Each pattern list ends in "*.*", so the choosers always offer every file as well.
const char* const ZEL = "*.zel;*.*";
const char* const IMAGES = "*.png;*.bmp;*.tga;*.pcx;*.*";
const char* const PNGS = "*.png;*.*";

// What each button of the table does, seen from outside: how to prepare the
// editor, and what must hold afterwards.
struct ButtonEffect {
  // prepare runs before the button is triggered and check runs after, both on the same fixture.
  std::function<void(CommandTableTest&)> prepare;
  std::function<void(CommandTableTest&)> check;
};

// One entry per TABLE row, in the same order. The static_assert below checks only the count, not
// that the order matches.
const ButtonEffect EFFECTS[] = {
    {[](CommandTableTest& t) {
       // A two-byte file that loads as a sheet with no frames, so the check can see both the empty
       // sheet and the newly bound path.
       writeBytes(t.folder / "empty.zel", Bytes{0x00, 0x00});
       t.choose("empty.zel");
     },
     [](CommandTableTest& t) {
       t.expectOnlyChooser("Open ZEL", ZEL, MUST_EXIST);
       EXPECT_TRUE(t.frames().empty());
       EXPECT_EQ(t.editor->document.path(), t.at("empty.zel"));
     }},
    {[](CommandTableTest& t) { t.editor->document.bindTo(t.at("bound.zel"), "bound.zel"); },
     [](CommandTableTest& t) {
       t.expectNothingShown();
       EXPECT_TRUE(fs::exists(t.folder / "bound.zel"));
     }},
    {[](CommandTableTest& t) {
       // Save As ignores the bound path. Choosing "other" with no extension must produce
       // other.zel, and bound.zel must stay unwritten.
       t.editor->document.bindTo(t.at("bound.zel"), "bound.zel");
       t.choose("other");
     },
     [](CommandTableTest& t) {
       t.expectOnlyChooser("Save ZEL", ZEL, SAVE);
       EXPECT_TRUE(fs::exists(t.folder / "other.zel"));
       EXPECT_FALSE(fs::exists(t.folder / "bound.zel"));
     }},
    {[](CommandTableTest& t) {
       // The chosen 7-wide image replaces the sheet, so frame 0 must be 7 wide afterwards.
       t.writePng("in.png", 7);
       t.choose("in.png");
     },
     [](CommandTableTest& t) {
       t.expectOnlyChooser("Import Image", IMAGES, MUST_EXIST);
       EXPECT_EQ(t.widthAt(0), 7);
     }},
    {[](CommandTableTest& t) { t.choose("out"); },
     [](CommandTableTest& t) {
       t.expectOnlyChooser("Export Image", IMAGES, SAVE);
       EXPECT_TRUE(fs::exists(t.folder / "out.png"));
     }},
    {[](CommandTableTest& t) {
       // The chooser asks for the first frame of a numbered series. Picking s0.png must import it
       // as frame 0, seen by its width of 5.
       t.writePng("s0.png", 5);
       t.choose("s0.png");
     },
     [](CommandTableTest& t) {
       t.expectOnlyChooser("Select first frame (0.png)", PNGS, MUST_EXIST);
       EXPECT_EQ(t.widthAt(0), 5);
     }},
    {[](CommandTableTest& t) { t.choose("f.png"); },
     [](CommandTableTest& t) {
       t.expectOnlyChooser("Export all frames", PNGS, SAVE);
       EXPECT_TRUE(fs::exists(t.folder / "f0.png"));
     }},
    {[](CommandTableTest&) {}, [](CommandTableTest& t) { EXPECT_EQ(t.editor->crosshairs, 2); }},
    {[](CommandTableTest& t) { t.threeFrames(2); },
     [](CommandTableTest& t) { EXPECT_EQ(t.editor->document.current(), 0u); }},
    {[](CommandTableTest& t) { t.threeFrames(2); },
     [](CommandTableTest& t) { EXPECT_EQ(t.editor->document.current(), 1u); }},
    {[](CommandTableTest& t) { t.threeFrames(1); },
     [](CommandTableTest& t) { EXPECT_EQ(t.editor->document.current(), 2u); }},
    {[](CommandTableTest& t) { t.threeFrames(0); },
     [](CommandTableTest& t) { EXPECT_EQ(t.editor->document.current(), 2u); }},
    {[](CommandTableTest& t) { t.setFrames({frameOf(2, 2, PALETTE_COLOURS[0], 5, -3)}); },
     [](CommandTableTest& t) {
       // The frame starts with its origin at (5, -3). Reset moves it to (0, 0) and marks the sheet
       // as changed.
       EXPECT_EQ(t.frames()[0].x, 0);
       EXPECT_EQ(t.frames()[0].y, 0);
       EXPECT_TRUE(t.editor->document.modified());
     }},
    {[](CommandTableTest& t) { t.threeFrames(1); },
     [](CommandTableTest& t) {
       // Current frame 1, 3 wide, swaps with frame 0, and the current index follows it to 0.
       EXPECT_EQ(t.editor->document.current(), 0u);
       EXPECT_EQ(t.widthAt(0), 3);
     }},
    {[](CommandTableTest& t) { t.threeFrames(1); },
     [](CommandTableTest& t) {
       // The new 32-wide frame takes index 1, where the current frame was, and becomes current.
       // The old frame 1 moves to index 2.
       ASSERT_EQ(t.frames().size(), 4u);
       EXPECT_EQ(t.widthAt(1), 32);
       EXPECT_EQ(t.editor->document.current(), 1u);
     }},
    {[](CommandTableTest& t) {
       // A single pink pixel must turn transparent.
       t.setFrames({Frame{bitmapOf(1, 1, {PINK_208}), 0, 0}});
     },
     [](CommandTableTest& t) {
       EXPECT_EQ(pixelsOf(t.frames()[0].bitmap.get()), std::vector<vell::Color>{TRANSPARENT});
     }},
    {[](CommandTableTest& t) { t.threeFrames(1); },
     [](CommandTableTest& t) {
       // Deletes the current 3-wide frame, so the 4-wide frame moves up to index 1.
       ASSERT_EQ(t.frames().size(), 2u);
       EXPECT_EQ(t.widthAt(1), 4);
     }},
    {[](CommandTableTest& t) { t.threeFrames(1); },
     [](CommandTableTest& t) {
       // Frame 1 swaps with frame 2, and the current index follows it to 2.
       EXPECT_EQ(t.editor->document.current(), 2u);
       EXPECT_EQ(t.widthAt(2), 3);
     }},
};
static_assert(std::size(EFFECTS) == std::size(TABLE), "one effect per button");

class ButtonEffectTest : public CommandTableTest,
                         public ::testing::WithParamInterface<std::tuple<size_t, Trigger>> {};

TEST_P(ButtonEffectTest, RunsItsCommandByClickAndByKey) {
  // Each case is one button triggered one way. There are 18 buttons times two triggers, 36 cases
  // in all.
  const auto [button, how] = GetParam();
  SCOPED_TRACE(TABLE[button].tooltip);
  EFFECTS[button].prepare(*this);
  ::testing::internal::CaptureStdout();
  // Runs between capturing and fetching standard output, so anything the command prints is
  // discarded rather than mixed into the test log.
  trigger(button, how);
  ::testing::internal::GetCapturedStdout();
  EFFECTS[button].check(*this);
  // Only the table's own choosers appear; the other buttons show nothing.
  if (button > 6) expectNothingShown();
}

// Case names are built from the tooltip, plus _ByClick or _ByKey.
INSTANTIATE_TEST_SUITE_P(AllButtons, ButtonEffectTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(TABLE)),
                                            ::testing::Values(Trigger::Click, Trigger::Key)),
                         [](const auto& info) {
                           const size_t button = std::get<0>(info.param);
                           const bool byClick = std::get<1>(info.param) == Trigger::Click;
                           return testenv::caseName(TABLE[button].tooltip) +
                                  (byClick ? "_ByClick" : "_ByKey");
                         });

// Open, Save without a path, and the five dialog buttons, each chooser cancelled.
class CancelledChooserTest : public CommandTableTest,
                             public ::testing::WithParamInterface<size_t> {};

TEST_P(CancelledChooserTest, ChangesNothingAndShowsNothingMore) {
  // The sheet gets three frames with frame 1 current, marked as unsaved and with no path, so Save
  // (row 1) must also ask for a path.
  threeFrames(1);
  const std::vector<Frame> before = frames();
  makeUnsaved();
  script().answers.push_back(1);  // Open asks first, as there are unsaved changes
  trigger(GetParam(), Trigger::Key);
  EXPECT_EQ(script().choosers().size(), 1u);
  // Only Open (row 0) first asks about the unsaved changes. Answer 1 lets it go on to the chooser.
  // The other rows show no box at all.
  EXPECT_EQ(script().boxes().size(), GetParam() == 0 ? 1u : 0u);
  ASSERT_EQ(frames().size(), before.size());
  // Each frame must keep the same bitmap it had before, not merely an equal one.
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(frames()[i].bitmap, before[i].bitmap);
  EXPECT_EQ(editor->document.current(), 1u);
  EXPECT_TRUE(editor->document.modified());
  EXPECT_TRUE(editor->document.path().empty());
  // An empty folder shows that no cancelled command wrote anything.
  EXPECT_TRUE(fs::is_empty(folder));
}

// Range(0, 7) covers rows 0 to 6, the seven chooser buttons.
INSTANTIATE_TEST_SUITE_P(Dialogs, CancelledChooserTest, ::testing::Range<size_t>(0, 7),
                         [](const auto& info) {
                           return testenv::caseName(TABLE[info.param].tooltip);
                         });

TEST_F(CommandTableTest, CrosshairsCycleThroughTheThreeModes) {
  std::vector<int> modes;
  for (int i = 0; i < 3; ++i) {
    editor->onEvent(keyChar(ALLEGRO_KEY_H, CTRL));
    modes.push_back(editor->crosshairs);
  }
  // A new editor starts in mode 1, so three presses give 2, 0, then 1 again. None of them counts
  // as a change to the sheet.
  EXPECT_EQ(modes, (std::vector<int>{2, 0, 1}));
  EXPECT_FALSE(editor->document.modified());
}

TEST_F(CommandTableTest, HomeAndEndKeepTheUnsavedChangesFlag) {
  // Five equal frames with frame 2 current, so End lands on 4 and Home on 0.
  setFrames(std::vector<Frame>(5, frameOf(2, 2, PALETTE_COLOURS[0])), 2);
  editor->onEvent(keyChar(ALLEGRO_KEY_END, 0));
  EXPECT_EQ(editor->document.current(), 4u);
  editor->onEvent(keyChar(ALLEGRO_KEY_HOME, 0));
  EXPECT_EQ(editor->document.current(), 0u);
  EXPECT_FALSE(editor->document.modified());
}

// With no frames, Home, End and reset must leave current at 0 and the sheet unchanged.
TEST_F(CommandTableTest, OnAnEmptySheetHomeEndAndResetChangeNothingAndAddInsertsFirst) {
  setFrames({});
  editor->onEvent(keyChar(ALLEGRO_KEY_HOME, 0));
  editor->onEvent(keyChar(ALLEGRO_KEY_END, 0));
  editor->onEvent(keyChar(ALLEGRO_KEY_R, CTRL));
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(editor->document.current(), 0u);
  EXPECT_FALSE(editor->document.modified());
  // Add on an empty sheet inserts at index 0, and 0 stays the current index.
  editor->onEvent(keyChar(ALLEGRO_KEY_INSERT, CTRL));
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(editor->document.current(), 0u);
}

TEST_F(CommandTableTest, ResetAtTheOriginIsNoChange) {
  editor->onEvent(keyChar(ALLEGRO_KEY_R, CTRL));
  EXPECT_FALSE(editor->document.modified());
  // The default frame already sits at the origin, so the sheet is still unchanged. Closing then
  // ends the run without asking to save.
  editor->running = true;
  ALLEGRO_EVENT close{};
  close.type = ALLEGRO_EVENT_DISPLAY_CLOSE;
  editor->onEvent(vell::Event(close));
  EXPECT_FALSE(editor->running);
  expectNothingShown();
}

TEST_F(CommandTableTest, OnlyPointsOnAButtonRunIt) {
  // These points lie just outside a button: in the gap, one pixel past x2 106, and one pixel past
  // y2 26. They must run nothing and must not start a drag.
  click(*editor, 110, 15);  // between "Open" and "Save"
  click(*editor, 107, 26);
  click(*editor, 106, 27);
  expectNothingShown();
  EXPECT_FALSE(editor->dragging);
  click(*editor, 6, 4);
  expectOnlyChooser("Open ZEL", ZEL, MUST_EXIST);
}

TEST_F(CommandTableTest, OtherModifiersRunNoButton) {
  threeFrames(1);
  // Shortcuts need their modifiers to match exactly. An extra Shift or Alt matches no row.
  editor->onEvent(keyChar(ALLEGRO_KEY_O, CTRL | SHIFT));
  editor->onEvent(keyChar(ALLEGRO_KEY_O, CTRL | ALT));
  editor->onEvent(keyChar(ALLEGRO_KEY_HOME, SHIFT));
  expectNothingShown();
  EXPECT_EQ(editor->document.current(), 1u);
  // Ctrl+Left is no button's shortcut: it nudges instead of stepping.
  editor->onEvent(keyChar(ALLEGRO_KEY_LEFT, CTRL));
  EXPECT_EQ(editor->document.current(), 1u);
  // The nudge moves frame 1's x from 0 to 1 and keeps the current index.
  EXPECT_EQ(frames()[1].x, 1);
}

TEST_F(CommandTableTest, HeldRightStopsAtTheLastFrame) {
  threeFrames(0);
  // Num Lock is ignored when matching shortcuts. Five Right presses from frame 0 stop at the last
  // frame, 2.
  for (int i = 0; i < 5; ++i) editor->onEvent(keyChar(ALLEGRO_KEY_RIGHT, ALLEGRO_KEYMOD_NUMLOCK));
  EXPECT_EQ(editor->document.current(), 2u);
}

}  // namespace
}  // namespace edtest
