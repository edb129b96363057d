// The painted window, pixel by pixel.

#include <allegro5/allegro_font.h>

#include <functional>
#include <initializer_list>
#include <utility>

#include "tests/editor/editor_fixture.h"

namespace edtest {
namespace {

class DrawingTest : public EditorTest {
 protected:
  Picture paint() {
    editor->paint();
    return Picture(window.get());
  }

  // Paints with everything moved down by dy; the clipping rectangle does not
  // move, so strip positions outside the band come into view.
  Picture paintMovedDown(int dy) {
    ALLEGRO_TRANSFORM moved;
    al_identity_transform(&moved);
    al_translate_transform(&moved, 0, static_cast<float>(dy));
    al_use_transform(&moved);
    editor->paint();
    ALLEGRO_TRANSFORM identity;
    al_identity_transform(&identity);
    al_use_transform(&identity);
    return Picture(window.get());
  }

  // The side panel's texts as they should look: each drawn alone on the
  // panel's grey and compared over its own rectangle, which stays clear of
  // the buttons' outlines and the panel's edge line.
  struct Text {
    int left, top, right, bottom;
    float x, y;
    int flags;
    std::string text;
  };
  void expectTexts(const Picture& painted, const std::vector<Text>& texts) {
    Bitmap reference = filledBitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT, PANEL_GREY);
    {
      testenv::TargetGuard guard(reference.get());
      for (const Text& t : texts) {
        al_draw_text(gFont.get(), al_map_rgba(0, 0, 0, 255), t.x, t.y, t.flags, t.text.c_str());
      }
    }
    const Picture expected(reference.get());
    for (const Text& t : texts) {
      int differing = 0;
      for (int y = t.top; y <= t.bottom; ++y) {
        for (int x = t.left; x <= t.right; ++x) differing += painted.at(x, y) != expected.at(x, y);
      }
      EXPECT_EQ(differing, 0) << "text \"" << t.text << "\"";
    }
  }
};

bool isCrosshairGreen(const vell::Color& c) { return c == CROSSHAIR_LINE || c == CROSSHAIR_BOX; }

TEST_F(DrawingTest, ANewEditorShowsItsFrameOnTheCrosshairAndInTheStrip) {
  const Picture p = paint();
  // Canvas: columns 602..633, rows 399..422.
  EXPECT_EQ(p.at(602, 399), CYAN_240);
  EXPECT_EQ(p.at(633, 422), CYAN_240);
  EXPECT_EQ(p.at(634, 422), WHITE);
  EXPECT_EQ(p.at(633, 423), WHITE);
  EXPECT_EQ(p.at(602, 430), CROSSHAIR_LINE);
  // Strip: the picture at (74, 460), 32 x 24, inside a red outline one pixel
  // around it: the outline's coordinates (74, 460) to (107, 485) lie on pixel
  // edges, and the pixels it covers are columns 73 and 106, rows 459 and 484.
  EXPECT_EQ(p.at(74, 460), CYAN_240);
  EXPECT_EQ(p.at(105, 483), CYAN_240);
  for (int x = 73; x <= 106; ++x) {
    EXPECT_EQ(p.at(x, 459), RED) << x;
    EXPECT_EQ(p.at(x, 484), RED) << x;
    EXPECT_EQ(p.at(x, 458), PANEL_GREY) << x;
    EXPECT_EQ(p.at(x, 485), PANEL_GREY) << x;
  }
  for (int y = 459; y <= 484; ++y) {
    EXPECT_EQ(p.at(73, y), RED) << y;
    EXPECT_EQ(p.at(106, y), RED) << y;
    EXPECT_EQ(p.at(72, y), PANEL_GREY) << y;
    EXPECT_EQ(p.at(107, y), PANEL_GREY) << y;
  }
}

// A hairline on a pixel edge (x 180; y 200, 744 and 30) lights the pixels just
// before it, so the strip's band (x 0..178, y 200..742) lies between the lines.
TEST_F(DrawingTest, PanelsEdgesAndCanvasBackground) {
  const Picture p = paint();
  EXPECT_EQ(p.at(100, 190), PANEL_GREY);
  EXPECT_EQ(p.at(178, 600), PANEL_GREY);
  EXPECT_EQ(p.at(179, 600), BLACK);
  EXPECT_EQ(p.at(180, 600), WHITE);
  EXPECT_EQ(p.at(100, 198), PANEL_GREY);
  EXPECT_EQ(p.at(100, 199), BLACK);
  EXPECT_EQ(p.at(100, 200), PANEL_GREY);
  EXPECT_EQ(p.at(100, 743), BLACK);
  EXPECT_EQ(p.at(100, 744), PANEL_GREY);
  EXPECT_EQ(p.at(800, 28), PANEL_GREY);
  EXPECT_EQ(p.at(800, 29), BLACK);
  EXPECT_EQ(p.at(800, 30), WHITE);
  EXPECT_EQ(p.at(850, 2), PANEL_GREY);
  EXPECT_EQ(p.at(1023, 767), WHITE);
  // The crosshair lines begin on the edges.
  EXPECT_EQ(p.at(180, 399), CROSSHAIR_LINE);
  EXPECT_EQ(p.at(602, 30), CROSSHAIR_LINE);
}

TEST_F(DrawingTest, TheOriginPlacesTheFrameOnTheCanvas) {
  setFrames({frameOf(20, 10, PALETTE_COLOURS[0], 10, -5)}, 0);
  const Picture p = paint();
  EXPECT_EQ(p.at(592, 404), PALETTE_COLOURS[0]);
  EXPECT_EQ(p.at(611, 413), PALETTE_COLOURS[0]);
  EXPECT_NE(p.at(591, 404), PALETTE_COLOURS[0]);
  EXPECT_NE(p.at(592, 403), PALETTE_COLOURS[0]);
  EXPECT_NE(p.at(612, 413), PALETTE_COLOURS[0]);
  EXPECT_NE(p.at(611, 414), PALETTE_COLOURS[0]);
}

// The panels are painted after the canvas, so they cover what of the frame
// reaches into them.
TEST_F(DrawingTest, ThePanelsCoverTheFrameWhereItReachesIntoThem) {
  setFrames({frameOf(600, 500, PALETTE_COLOURS[2], 500, 420)}, 0);
  const Picture p = paint();
  EXPECT_EQ(p.at(200, 100), PALETTE_COLOURS[2]);  // on the canvas
  EXPECT_EQ(p.at(170, 190), PANEL_GREY);          // side panel, clear of its texts and buttons
  EXPECT_EQ(p.at(800, 15), PANEL_GREY);           // top strip, between buttons
  EXPECT_EQ(p.at(200, 30), PALETTE_COLOURS[2]);   // the canvas begins below the edge line
}

TEST_F(DrawingTest, NeighboursStackDirectlyAboveAndBelowTheCurrentFrame) {
  setFrames({frameOf(32, 24, PALETTE_COLOURS[0]), frameOf(32, 24, PALETTE_COLOURS[1]),
             frameOf(32, 24, PALETTE_COLOURS[2])},
            1);
  const Picture p = paint();
  EXPECT_EQ(p.at(80, 435), PANEL_GREY);
  EXPECT_EQ(p.at(80, 436), PALETTE_COLOURS[0]);
  EXPECT_EQ(p.at(80, 458), PALETTE_COLOURS[0]);
  EXPECT_EQ(p.at(80, 459), RED);
  EXPECT_EQ(p.at(80, 460), PALETTE_COLOURS[1]);
  EXPECT_EQ(p.at(80, 483), PALETTE_COLOURS[1]);
  EXPECT_EQ(p.at(80, 484), RED);
  EXPECT_EQ(p.at(80, 485), PALETTE_COLOURS[2]);
  EXPECT_EQ(p.at(80, 507), PALETTE_COLOURS[2]);
  EXPECT_EQ(p.at(80, 508), PANEL_GREY);
  // Each frame is centred by its own width.
  EXPECT_EQ(p.at(74, 440), PALETTE_COLOURS[0]);
  EXPECT_EQ(p.at(73, 440), PANEL_GREY);
}

TEST_F(DrawingTest, OddSizesRoundTowardZero) {
  setFrames({frameOf(33, 25, PALETTE_COLOURS[3])}, 0);
  const Picture p = paint();
  // The picture covers columns 74..106 and rows 459..483; the outline's
  // coordinates (74, 459) to (107, 485) cover column 106 and row 484.
  EXPECT_EQ(p.at(74, 459), PALETTE_COLOURS[3]);
  EXPECT_EQ(p.at(105, 483), PALETTE_COLOURS[3]);
  EXPECT_EQ(p.at(73, 470), RED);
  EXPECT_EQ(p.at(106, 470), RED);
  EXPECT_EQ(p.at(90, 458), RED);
  EXPECT_EQ(p.at(90, 484), RED);
  EXPECT_EQ(p.at(107, 470), PANEL_GREY);
  EXPECT_EQ(p.at(90, 485), PANEL_GREY);
}

// The stacking stops just past the band, so only the frames near the current
// one are drawn; moving the painting brings what lies beyond the clip into
// view. The frames are 170 wide, so column 170 shows them clear of every text
// and button of the panel.
struct Probe {
  int y;  // row on the window, after moving by dy
  vell::Color colour;
};

vell::Color colourOf(int frame) { return PALETTE_COLOURS[frame % 8]; }

// Heights from runs of (height, how many frames).
std::vector<int> runsOf(std::initializer_list<std::pair<int, int>> runs) {
  std::vector<int> heights;
  for (const auto& run : runs)
    heights.insert(heights.end(), static_cast<size_t>(run.second), run.first);
  return heights;
}

struct StripCase {
  const char* name;
  std::vector<int> heights;  // frame i is 170 wide, in colourOf(i)
  uint32_t current;
  int dy;
  std::vector<Probe> probes;  // at column 170
};

void PrintTo(const StripCase& c, std::ostream* os) { *os << c.name; }

class StripTest : public DrawingTest, public ::testing::WithParamInterface<StripCase> {};

TEST_P(StripTest, StacksNeighboursUntilPastTheBand) {
  const StripCase c = GetParam();
  std::vector<Frame> list;
  for (size_t i = 0; i < c.heights.size(); ++i) {
    list.push_back(frameOf(170, c.heights[i], colourOf(static_cast<int>(i))));
  }
  setFrames(std::move(list), c.current);
  const Picture p = paintMovedDown(c.dy);
  for (const Probe& probe : c.probes) {
    EXPECT_EQ(p.at(170, probe.y), probe.colour)
        << "row " << probe.y << " (unmoved " << probe.y - c.dy << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripTest,
    ::testing::Values(
        // Current frame 24 high at 460; earlier ones 100 high at 360, 260 and
        // 160, and frame 0, which would start at 60, is not drawn.
        StripCase{"earlier",
                  {100, 100, 100, 100, 24},
                  4,
                  0,
                  {{360, colourOf(3)},
                   {458, colourOf(3)},
                   {260, colourOf(2)},
                   {359, colourOf(2)},
                   {200, colourOf(1)},
                   {259, colourOf(1)},
                   {459, RED}}},
        StripCase{"earlierBeyondTheBand",
                  {100, 100, 100, 100, 24},
                  4,
                  150,
                  {{310, colourOf(1)}, {409, colourOf(1)}, {210, PANEL_GREY}, {309, PANEL_GREY}}},
        // Later ones at 484, 584, 684 and 784; none at 884.
        StripCase{"later",
                  {24, 100, 100, 100, 100, 100},
                  0,
                  0,
                  {{484, RED},
                   {485, colourOf(1)},
                   {583, colourOf(1)},
                   {584, colourOf(2)},
                   {683, colourOf(2)},
                   {684, colourOf(3)},
                   {742, colourOf(3)}}},
        StripCase{"laterBeyondTheBand",
                  {24, 100, 100, 100, 100, 100},
                  0,
                  -200,
                  {{484, colourOf(3)},
                   {583, colourOf(3)},
                   {584, colourOf(4)},
                   {683, colourOf(4)},
                   {684, WHITE},
                   {742, WHITE}}},
        // 545 high: its top at 200 (the halving truncates toward zero), nothing
        // above it, the next frame at 745.
        StripCase{"tall545",
                  {100, 545, 100},
                  1,
                  100,
                  {{250, PANEL_GREY}, {299, RED}, {300, colourOf(1)}, {742, colourOf(1)}}},
        StripCase{"tall545Below",
                  {100, 545, 100},
                  1,
                  -100,
                  {{644, colourOf(1)}, {645, RED}, {646, colourOf(2)}, {742, colourOf(2)}}},
        // 600 high: its top at 172, nothing above; the next at 772 (under the
        // outline's bottom row) and no further one.
        StripCase{"tall600",
                  {100, 600, 100, 100},
                  1,
                  100,
                  {{200, PANEL_GREY}, {270, PANEL_GREY}, {271, RED}, {272, colourOf(1)}}},
        StripCase{"tall600Below",
                  {100, 600, 100, 100},
                  1,
                  -200,
                  {{571, colourOf(1)},
                   {572, RED},
                   {573, colourOf(2)},
                   {671, colourOf(2)},
                   {672, WHITE},
                   {742, WHITE}}},
        // Frames of height 0 take no room: a thousand of them between two
        // frames leave the two touching. Frames 1001 and 0 stack above the
        // current frame 2002 (top 460), frames 3003 and 4004 below it.
        StripCase{"zeroHeightsBetween",
                  runsOf({{100, 1},
                          {0, 1000},
                          {100, 1},
                          {0, 1000},
                          {24, 1},
                          {0, 1000},
                          {100, 1},
                          {0, 1000},
                          {100, 1}}),
                  2002,
                  0,
                  {{259, PANEL_GREY},
                   {260, colourOf(0)},
                   {359, colourOf(0)},
                   {360, colourOf(1001)},
                   {458, colourOf(1001)},
                   {459, RED},
                   {484, RED},
                   {485, colourOf(3003)},
                   {583, colourOf(3003)},
                   {584, colourOf(4004)},
                   {683, colourOf(4004)},
                   {684, PANEL_GREY}}},
        // A current frame of height 0 has its top at 472 and its outline
        // round rows 471 to 473; its neighbours touch that top.
        StripCase{"zeroHeightCurrent",
                  {100, 0, 100},
                  1,
                  0,
                  {{371, PANEL_GREY},
                   {372, colourOf(0)},
                   {470, colourOf(0)},
                   {474, colourOf(2)},
                   {571, colourOf(2)},
                   {572, PANEL_GREY}}},
        // 65535 frames, all of height 0 but the current one in the middle.
        StripCase{"sixtyFiveThousandZeroHeights",
                  runsOf({{0, 32767}, {24, 1}, {0, 32767}}),
                  32767,
                  0,
                  {{300, PANEL_GREY},
                   {458, PANEL_GREY},
                   {459, RED},
                   {460, colourOf(32767)},
                   {484, RED},
                   {485, PANEL_GREY},
                   {700, PANEL_GREY}}}),
    [](const ::testing::TestParamInfo<StripCase>& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, AFrameWiderThanTheStripIsCutAtItsEdges) {
  setFrames({frameOf(300, 24, PALETTE_COLOURS[4])}, 0);
  const Picture p = paint();
  EXPECT_EQ(p.at(0, 470), PALETTE_COLOURS[4]);
  EXPECT_EQ(p.at(178, 470), PALETTE_COLOURS[4]);
  EXPECT_EQ(p.at(179, 470), BLACK);
  EXPECT_EQ(p.at(180, 470), WHITE);
  EXPECT_EQ(p.at(0, 459), RED);
  EXPECT_EQ(p.at(178, 459), RED);
  EXPECT_EQ(p.at(179, 459), BLACK);
}

TEST_F(DrawingTest, ModeZeroDrawsNoCrosshair) {
  editor->crosshairs = 0;
  const Picture p = paint();
  int green = 0;
  for (const vell::Color& pixel : p.pixels) green += isCrosshairGreen(pixel);
  EXPECT_EQ(green, 0);
  EXPECT_EQ(p.at(602, 399), CYAN_240);
}

struct Mode {
  int crosshairs;
  vell::Color onTheFrame;  // where the horizontal line crosses the frame
};

class CrosshairModeTest : public DrawingTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(CrosshairModeTest, ModeOneIsUnderTheFrameAndModeTwoOver) {
  editor->crosshairs = GetParam().crosshairs;
  const Picture p = paint();
  EXPECT_EQ(p.at(620, 399), GetParam().onTheFrame);
  EXPECT_EQ(p.at(602, 415), GetParam().onTheFrame);
  // Away from the frame both modes show the lines and the 32 x 24 box.
  EXPECT_EQ(p.at(181, 399), CROSSHAIR_LINE);
  EXPECT_EQ(p.at(1023, 399), CROSSHAIR_LINE);
  EXPECT_EQ(p.at(602, 31), CROSSHAIR_LINE);
  EXPECT_EQ(p.at(602, 767), CROSSHAIR_LINE);
  EXPECT_EQ(p.at(586, 390), CROSSHAIR_BOX);
  EXPECT_EQ(p.at(590, 387), CROSSHAIR_BOX);
  EXPECT_EQ(p.at(590, 410), CROSSHAIR_BOX);
  EXPECT_EQ(p.at(585, 390), WHITE);
  EXPECT_EQ(p.at(590, 411), WHITE);
  EXPECT_EQ(p.at(601, 398), WHITE);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrosshairModeTest,
                         ::testing::Values(Mode{1, CYAN_240}, Mode{2, CROSSHAIR_LINE}),
                         [](const auto& info) {
                           return info.param.crosshairs == 1 ? "UnderTheFrame" : "OverTheFrame";
                         });

TEST_F(DrawingTest, TheFactsOfTheCurrentFrame) {
  setFrames({frameOf(32, 24, PALETTE_COLOURS[0]), frameOf(40, 17, PALETTE_COLOURS[1], 7, -12)}, 1);
  editor->document.bindTo(at("100%d%s.zel"), "100%d%s.zel");
  const Picture p = paint();
  expectTexts(p, {{0, 31, 178, 54, 5, 35, ALLEGRO_ALIGN_LEFT, "100%d%s.zel"},
                  {0, 55, 178, 78, 5, 55, ALLEGRO_ALIGN_LEFT, "Sprite count: 2"},
                  {66, 80, 110, 100, 88, 80, ALLEGRO_ALIGN_CENTRE, "1"},
                  {0, 101, 178, 123, 5, 105, ALLEGRO_ALIGN_LEFT, "Size: (40, 17)"},
                  {0, 125, 144, 148, 5, 125, ALLEGRO_ALIGN_LEFT, "Origin: (7, -12)"}});
}

TEST_F(DrawingTest, ANewEditorShowsNoNameAndItsFirstFrame) {
  const Picture p = paint();
  expectTexts(p, {{0, 31, 178, 54, 5, 35, ALLEGRO_ALIGN_LEFT, ""},
                  {0, 55, 178, 78, 5, 55, ALLEGRO_ALIGN_LEFT, "Sprite count: 1"},
                  {66, 80, 110, 100, 88, 80, ALLEGRO_ALIGN_CENTRE, "0"},
                  {0, 101, 178, 123, 5, 105, ALLEGRO_ALIGN_LEFT, "Size: (32, 24)"},
                  {0, 125, 144, 148, 5, 125, ALLEGRO_ALIGN_LEFT, "Origin: (0, 0)"}});
}

TEST_F(DrawingTest, AnEmptySheetShowsNoFileOpenAndNoStrip) {
  setFrames({});
  const Picture p = paint();
  expectTexts(p, {{0, 31, 178, 78, 5, 35, ALLEGRO_ALIGN_LEFT, "No file open"},
                  {66, 80, 110, 100, 88, 80, ALLEGRO_ALIGN_CENTRE, ""},
                  {0, 101, 144, 123, 5, 105, ALLEGRO_ALIGN_LEFT, ""},
                  {0, 125, 144, 148, 5, 125, ALLEGRO_ALIGN_LEFT, ""}});
  int notGrey = 0;
  for (int y = 201; y <= 742; ++y) {
    for (int x = 0; x <= 178; ++x) notGrey += p.at(x, y) != PANEL_GREY;
  }
  EXPECT_EQ(notGrey, 0);
  EXPECT_EQ(p.at(620, 399), CROSSHAIR_LINE);
}

TEST_F(DrawingTest, TheToolbarIsDrawnOverTheStrips) {
  editor->onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_AXES, 50, 15));  // hovers "Open"
  const Picture p = paint();
  Bitmap reference = filledBitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT, PANEL_GREY);
  {
    testenv::TargetGuard guard(reference.get());
    editor->toolbar.draw();
  }
  const Picture expected(reference.get());
  int differing = 0;
  int toolbarPixels = 0;
  auto compare = [&](int left, int top, int right, int bottom) {
    for (int y = top; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        differing += p.at(x, y) != expected.at(x, y);
        toolbarPixels += expected.at(x, y) != PANEL_GREY;
      }
    }
  };
  compare(0, 0, DISPLAY_WIDTH - 1, 28);      // the text buttons, the hovered one filled
  compare(0, 745, 178, DISPLAY_HEIGHT - 1);  // the status line with the tooltip
  EXPECT_EQ(differing, 0);
  EXPECT_GT(toolbarPixels, 0);
}

TEST_F(DrawingTest, PaintingRestoresTheClipAndTheTarget) {
  al_set_clipping_rectangle(3, 4, 500, 600);
  editor->paint();
  int x, y, w, h;
  al_get_clipping_rectangle(&x, &y, &w, &h);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({3, 4, 500, 600}));
  EXPECT_EQ(al_get_target_bitmap(), window.get());
  al_reset_clipping_rectangle();
}

}  // namespace
}  // namespace edtest
