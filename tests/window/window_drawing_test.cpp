// What a real window shows: the editor's redraw, made onto the display's back
// buffer through the GL driver, equals the documented drawing sequence made
// call by call with the library's own functions, pixel for pixel, however
// the editor groups its drawing. The same holds on a memory bitmap.
//
// This program opens its window before anything draws text, as the editor
// does, so that the fonts' glyphs live in video bitmaps as they do there.

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/library_startup.h"
#include "editor/editor.h"
#include "editor/toolbar.h"
#include "framework/resources.h"
#include "model/zel_model.h"
#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/zel_writer.h"
#include "tests/support/allegro_test_env.h"
#include "tests/support/bitmaps.h"

namespace {

using Bitmap = std::shared_ptr<ALLEGRO_BITMAP>;

// The alpha defaults to 255, so colours are opaque unless a caller passes less.
ALLEGRO_COLOR colour(int r, int g, int b, int a = 255) { return al_map_rgba(r, g, b, a); }
// Converts integer layout coordinates to the floats that the drawing calls take.
float at(int coordinate) { return static_cast<float>(coordinate); }

// ---- the documented sequence, one library call after another ----

void crosshairsCallByCall() {
  // Half-pixel coordinates put each one-pixel line on whole pixel row 399 and column 602, the same
  // anchor point that paintCallByCall uses to place the current frame.
  al_draw_line(180, 399.5f, 1024, 399.5f, colour(0, 128, 0), 1);
  al_draw_line(602.5f, 30, 602.5f, 768, colour(0, 128, 0), 1);
  al_draw_rectangle(586.5f, 387.5f, 617.5f, 410.5f, colour(0, 196, 0), 1);
}

// When one button is both pressed and hovered, the pressed fill wins. A button that is neither
// gets no fill, so the background shows through.
void buttonCallByCall(const Toolbar& toolbar, const Button& b) {
  if (&b == toolbar.pressed) {
    al_draw_filled_rectangle(at(b.x1), at(b.y1), at(b.x2 - 1), at(b.y2 - 1), colour(230, 230, 230));
  } else if (&b == toolbar.hovered) {
    al_draw_filled_rectangle(at(b.x1), at(b.y1), at(b.x2 - 1), at(b.y2 - 1), colour(255, 255, 255));
  }
  // The vertical edges sit at x1 and x2, and the horizontal edges stop at x2 - 1, so the outline
  // does not match the fill's span exactly.
  al_draw_line(at(b.x1), at(b.y1), at(b.x1), at(b.y2 - 1), colour(0, 0, 0), 1);
  al_draw_line(at(b.x2), at(b.y1), at(b.x2), at(b.y2 - 1), colour(0, 0, 0), 1);
  al_draw_line(at(b.x1), at(b.y1), at(b.x2 - 1), at(b.y1), colour(0, 0, 0), 1);
  al_draw_line(at(b.x1), at(b.y2), at(b.x2 - 1), at(b.y2), colour(0, 0, 0), 1);
  // The label is centred at x1 + (width + 1) / 2 - 1. For x1 = 90 and x2 = 150 that is 90 + 30 - 1
  // = 119.
  al_draw_ustr(b.font.get(), colour(0, 0, 0), at(b.x1 + (b.x2 - b.x1 + 1) / 2 - 1), at(b.y1 + 2),
               ALLEGRO_ALIGN_CENTRE, b.label.get());
}

// Buttons are drawn in list order, so a later button's fill and label cover an earlier one where
// they overlap.
void toolbarCallByCall(const Toolbar& toolbar) {
  for (const Button& button : toolbar.buttons) buttonCallByCall(toolbar, button);
  // The status line at y 748 shows the hovered button's tooltip when it has one. Otherwise it
  // shows a fixed grey caption.
  if (toolbar.hovered != nullptr && toolbar.hovered->tooltip) {
    al_draw_ustr(gFont.get(), colour(0, 0, 0), 2, 748, ALLEGRO_ALIGN_LEFT,
                 toolbar.hovered->tooltip.get());
  } else {
    al_draw_text(gFont.get(), colour(128, 128, 128), 2, 748, ALLEGRO_ALIGN_LEFT,
                 "Pelmora 2 by Orvandel");
  }
}

int widthOf(const Frame& frame) { return al_get_bitmap_width(frame.bitmap.get()); }
int heightOf(const Frame& frame) { return al_get_bitmap_height(frame.bitmap.get()); }

// Draws the left panel's strip of frames, with the current frame centred and its neighbours
// stacked above and below, all clipped to the strip.
void stripCallByCall(const std::vector<Frame>& frames, uint32_t current) {
  int clipX, clipY, clipWidth, clipHeight;
  al_get_clipping_rectangle(&clipX, &clipY, &clipWidth, &clipHeight);
  // Clipping starts at (0, 200) and is 179 by 543 pixels, so frames that run past the strip's
  // edges are cut off.
  al_set_clipping_rectangle(0, 200, 179, 543);
  const int w = widthOf(frames[current]), h = heightOf(frames[current]);
  // The current frame is centred vertically. For h = 101, top = 200 + 443 / 2 = 421.
  const int top = 200 + (544 - h) / 2;
  al_draw_bitmap(frames[current].bitmap.get(), at(90 - w / 2), at(top), 0);
  int y = top;
  // y is tested before it moves, so the last frame drawn may start above row 200 and be clipped.
  // With top 421 and h 101, frames at 320, 219 and 118 are drawn.
  for (uint32_t i = current; i > 0 && y > 200; --i) {
    y -= heightOf(frames[i - 1]);
    al_draw_bitmap(frames[i - 1].bitmap.get(), at(90 - widthOf(frames[i - 1]) / 2), at(y), 0);
  }
  y = top;
  // Each frame is placed below the one before it, using that earlier frame's height. With top 421
  // and h 101, frames land at 522, 623 and 724, then 825 ends the loop.
  for (uint32_t i = current + 1; i < frames.size() && y <= 767; ++i) {
    y += heightOf(frames[i - 1]);
    al_draw_bitmap(frames[i].bitmap.get(), at(90 - widthOf(frames[i]) / 2), at(y), 0);
  }
  // The red outline runs from 90 - w/2 to w/2 + 91. For w 40, h 30 and top 457, that is x 70 to
  // 111 and y 457 to 488.
  al_draw_rectangle(at(90 - w / 2), at(top), at(w / 2 + 91), at(top + h + 1), colour(255, 0, 0), 1);
  // The earlier clip is restored so that the toolbar drawn afterwards is not cut to the strip.
  al_set_clipping_rectangle(clipX, clipY, clipWidth, clipHeight);
}

// Layers are drawn from back to front. Crosshairs mode 1 goes under the frame and mode 2 over it,
// while mode 0 draws none. The left panel and the toolbar are painted last so they cover anything
// that reaches them.
void paintCallByCall(const editor::Editor& editor) {
  const std::vector<Frame>& frames = editor.document.frames();
  const uint32_t current = editor.document.current();
  al_clear_to_color(colour(255, 255, 255));
  if (editor.crosshairs == 1) crosshairsCallByCall();
  if (!frames.empty()) {
    // The frame's origin is subtracted so that its origin pixel lands on (602, 399). A 40 by 30
    // frame with origin (20, 29) is drawn at (582, 370).
    al_draw_bitmap(frames[current].bitmap.get(), at(602 - frames[current].x),
                   at(399 - frames[current].y), 0);
  }
  if (editor.crosshairs == 2) crosshairsCallByCall();
  // This fill hides any part of a wide frame that reaches left of x 180.
  al_draw_filled_rectangle(0, 0, 180, 768, colour(200, 200, 200));
  // A thickness of 0 asks the primitives library for a hairline.
  al_draw_line(180, 0, 180, 768, colour(0, 0, 0), 0);
  al_draw_line(0, 200, 180, 200, colour(0, 0, 0), 0);
  al_draw_line(0, 744, 180, 744, colour(0, 0, 0), 0);
  if (frames.empty()) {
    al_draw_text(gFont.get(), colour(0, 0, 0), 5, 35, ALLEGRO_ALIGN_LEFT, "No file open");
  } else {
    const Frame& frame = frames[current];
    al_draw_text(gFont.get(), colour(0, 0, 0), 5, 35, ALLEGRO_ALIGN_LEFT,
                 editor.document.name().c_str());
    al_draw_textf(gFont.get(), colour(0, 0, 0), 5, 55, 0, "Sprite count: %d",
                  static_cast<int>(frames.size()));
    al_draw_textf(gFont.get(), colour(0, 0, 0), 88, 80, ALLEGRO_ALIGN_CENTRE, "%d",
                  static_cast<int>(current));
    al_draw_textf(gFont.get(), colour(0, 0, 0), 5, 105, 0, "Size: (%d, %d)", widthOf(frame),
                  heightOf(frame));
    al_draw_textf(gFont.get(), colour(0, 0, 0), 5, 125, 0, "Origin: (%d, %d)", frame.x, frame.y);
    stripCallByCall(frames, current);
  }
  // The grey toolbar band spans the top 30 rows, and a black line is drawn under it.
  al_draw_filled_rectangle(0, 0, 1024, 30, colour(200, 200, 200));
  al_draw_line(0, 30, 1024, 30, colour(0, 0, 0), 0);
  toolbarCallByCall(editor.toolbar);
}

// ---- targets and pictures ----

std::vector<uint32_t> pixelsOf(ALLEGRO_BITMAP* bitmap) {
  // Only width pixels are copied from each row, so the result is row-major with no pitch padding:
  // pixel (x, y) sits at y * width + x.
  const LockedPixels locked(bitmap, ALLEGRO_LOCK_READONLY);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < locked.height(); ++y)
    pixels.insert(pixels.end(), locked.row(y), locked.row(y) + locked.width());
  return pixels;
}

// Paints onto the target twice, once each way, and tells where the two differ.
struct Comparison {
  // Counts every pixel that differs, but the message describes only the first one.
  int differing = 0;
  std::string first;
};

Comparison compareOn(ALLEGRO_BITMAP* target, const std::function<void()>& ours,
                     const std::function<void()>& callByCall) {
  // Both paintings go onto the same target, with the second over the first. This relies on each
  // painting starting by clearing to white, so it covers every pixel.
  const testenv::TargetGuard guard(target);
  ours();
  const std::vector<uint32_t> drawn = pixelsOf(target);
  callByCall();
  const std::vector<uint32_t> expected = pixelsOf(target);
  Comparison comparison;
  const int width = al_get_bitmap_width(target);
  // A flat index maps back to (i % width, i / width). With width 1024, index 2050 is (2, 2).
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i] == expected[i]) continue;
    // Because of the post-increment, the message is built only when the count was still zero.
    if (comparison.differing++ == 0) {
      char text[96];
      std::snprintf(text, sizeof text, "first at (%d, %d): %08x instead of %08x",
                    static_cast<int>(i % width), static_cast<int>(i / width), drawn[i],
                    expected[i]);
      comparison.first = text;
    }
  }
  return comparison;
}

// A frame of palette colours with a transparent border and stripes, so that
// blending over what lies beneath shows.
Frame spriteFrame(int width, int height, int x, int y, int seed) {
  Bitmap bitmap(al_create_bitmap(width, height), al_destroy_bitmap);
  {
    const LockedPixels pixels(bitmap.get(), ALLEGRO_LOCK_WRITEONLY);
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        // Border pixels and every pixel where row + column is a multiple of 7 get index 0. The
        // others get 33 + (seed * 37 + row) % 200, so row 2 with seed 1 gets 72.
        const bool border = row == 0 || column == 0 || row == height - 1 || column == width - 1;
        const auto index = static_cast<uint8_t>(
            border || (row + column) % 7 == 0 ? 0 : 33 + (seed * 37 + row) % 200);
        pixels.row(row)[column] = paletteColor(index).word();
      }
    }
  }
  return Frame{bitmap, x, y};
}

// The editor's own window, made once for the program, with bitmaps kept as
// the editor keeps them.
void openTheWindow() {
  // Returns early once a window exists, so the suite setup and the save test share a single
  // window.
  testenv::startAllegroWithInput();
  if (display.holdsWindow()) return;
  // Without a window the tests fail on finding none.
  static_cast<void>(openEditorWindow());
  // Closed while the library still runs.
  std::atexit([] { display = Display(); });
}

enum class Target { WindowBackBuffer, MemoryBitmap };

std::ostream& operator<<(std::ostream& out, Target target) {
  return out << (target == Target::WindowBackBuffer ? "the window's back buffer"
                                                    : "a memory bitmap");
}

// arrange changes a fresh editor before painting. name both labels the case and forms part of the
// test's name.
struct PaintCase {
  const char* name;
  std::function<void(editor::Editor&)> arrange;
};

std::ostream& operator<<(std::ostream& out, const PaintCase& c) { return out << c.name; }

class WindowDrawing : public ::testing::TestWithParam<std::tuple<Target, PaintCase>> {
 protected:
  // Runs once, before any test in the suite.
  static void SetUpTestSuite() { openTheWindow(); }

  void SetUp() override {
    ASSERT_TRUE(display.holdsWindow())
        << "no window could be opened: these tests need an X server (DISPLAY)";
    // Making the window's back buffer the target makes its display current, so bitmaps that the
    // new editor creates belong to that display.
    al_set_target_backbuffer(display.get());
    // Each test gets a new editor, so one case's arrangement never reaches another.
    editor_ = std::make_unique<editor::Editor>();
  }
  void TearDown() override { editor_.reset(); }

  // The memory bitmap is kept in memory_ so that it outlives compareOn. The back buffer belongs to
  // the display.
  ALLEGRO_BITMAP* target(Target kind) {
    if (kind == Target::WindowBackBuffer) return al_get_backbuffer(display.get());
    memory_ = testenv::makeMemoryBitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    return memory_.get();
  }

  std::unique_ptr<editor::Editor> editor_;
  Bitmap memory_;
};

TEST_P(WindowDrawing, RedrawEqualsTheDocumentedCallsOneByOne) {
  const auto& [kind, paintCase] = GetParam();
  paintCase.arrange(*editor_);
  const Comparison comparison = compareOn(
      target(kind), [&] { editor_->paint(); }, [&] { paintCallByCall(*editor_); });
  EXPECT_EQ(comparison.differing, 0) << comparison.first;
}

// Each frame's origin is at its bottom centre, and each gets its own seed so the stripes differ
// from frame to frame.
std::vector<Frame> spriteFrames(int count, int width, int height) {
  std::vector<Frame> frames;
  for (int i = 0; i < count; ++i)
    frames.push_back(spriteFrame(width, height, width / 2, height - 1, i));
  return frames;
}

const PaintCase kPaintCases[] = {
    {"NewEditor", [](editor::Editor&) {}},
    {"ThreeFramesMiddleCurrentCrosshairsOver",
     [](editor::Editor& e) {
       // The '%' in the name must come out as plain text, because the name is drawn with
       // al_draw_text rather than a format call.
       e.document = editor::Document(spriteFrames(3, 40, 30), "walk 100%.zel", "walk 100%.zel");
       // Selecting frame 1 of three means the strip draws a frame both above and below the current
       // one.
       e.document.select(1);
       e.crosshairs = 2;
     }},
    {"TallFramesPastBothEdgesOfTheStrip",
     [](editor::Editor& e) {
       // Frames 101 high in a 543-pixel strip run past both clip edges, as traced in
       // stripCallByCall.
       e.document = editor::Document(spriteFrames(12, 33, 101));
       e.document.select(5);
     }},
    {"HoveredAndPressedButtonsWithTooltip",
     [](editor::Editor& e) {
       // With different buttons hovered and pressed, both fills appear, and the hovered button's
       // tooltip replaces the caption.
       e.toolbar.hovered = &e.toolbar.buttons[3];
       e.toolbar.pressed = &e.toolbar.buttons[11];
     }},
    {"PressedAndHoveredIconButton",
     [](editor::Editor& e) {
       // Checks that the pressed fill takes precedence over the hovered fill.
       e.toolbar.hovered = &e.toolbar.buttons[9];
       e.toolbar.pressed = &e.toolbar.buttons[9];
     }},
    {"NoFramesCrosshairsHidden",
     [](editor::Editor& e) {
       // Takes the "No file open" branch: no frame, no strip and no crosshairs.
       e.document = editor::Document();
       e.crosshairs = 0;
     }},
    {"FrameWiderThanTheStripReachingThePanel",
     [](editor::Editor& e) {
       // With origin (600, 100), the 700 by 500 frame is drawn at (2, 299), under the panel. Its
       // strip copy starts at x -260 and top 222.
       e.document = editor::Document({spriteFrame(700, 500, 600, 100, 4)});
     }},
    {"ButtonsOverlappingTheirNeighbours",
     [](editor::Editor& e) {
       // Labels and fills that reach into other buttons must be drawn in list order.
       e.toolbar.addButton(90, 10, 150, 40, makeUString("A label longer than its button"),
                           makeUString("tip"), 0, 0, {});
       e.toolbar.addIconButton(20, 85, 0xF067, nullptr, 0, 0, {});
       // The first button is pressed and the last is hovered, so their overlapping fills show the
       // drawing order.
       e.toolbar.pressed = &e.toolbar.buttons[0];
       e.toolbar.hovered = &e.toolbar.buttons.back();
     }},
};

// Names come out as, for example, Window_NewEditor. Test names must be valid identifiers, so each
// case name must be one too.
INSTANTIATE_TEST_SUITE_P(Layouts, WindowDrawing,
                         ::testing::Combine(::testing::Values(Target::WindowBackBuffer,
                                                              Target::MemoryBitmap),
                                            ::testing::ValuesIn(kPaintCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Target, PaintCase>>& info) {
                           const Target kind = std::get<0>(info.param);
                           return std::string(kind == Target::WindowBackBuffer ? "Window_"
                                                                               : "Memory_") +
                                  std::get<1>(info.param).name;
                         });

// ---- the window's bitmaps saved ----

// Video bitmaps are read back from the GL driver to be saved, a frame larger
// than the writer's batch in bands of rows; the bytes hold their pixels.
TEST(WindowBitmaps, SaveAsTheFormatDescribesTheirPixels) {
  // A plain TEST gets no suite setup, so it opens the window itself. This costs nothing if the
  // window is already open.
  openTheWindow();
  ASSERT_TRUE(display.holdsWindow()) << "no window: these tests need an X server (DISPLAY)";
  // The fixed seed makes the plans, and so the expected bytes, the same on every run.
  std::mt19937 random(11);
  // The sizes cover a small frame, one larger than the writer's batch, an empty one and a narrow
  // tall one.
  const std::vector<std::pair<int, int>> sizes{{64, 64}, {2100, 2050}, {0, 5}, {33, 700}};
  std::vector<zelmodel::IndexFrame> plans;
  std::vector<Frame> frames;
  for (const auto& [width, height] : sizes) {
    plans.push_back(zelmodel::randomFrame(width, height, static_cast<int>(plans.size()), random));
    const zelmodel::IndexFrame& plan = plans.back();
    Bitmap bitmap(al_create_bitmap(plan.width, plan.height), al_destroy_bitmap);
    ASSERT_TRUE(bitmap) << plan.width << " x " << plan.height;
    // Confirms the bitmap is a video bitmap, so saving must read it back from the GL driver.
    ASSERT_FALSE(al_get_bitmap_flags(bitmap.get()) & ALLEGRO_MEMORY_BITMAP);
    // A bitmap with a zero dimension has no pixels to write, so it is not locked.
    if (plan.width > 0 && plan.height > 0) {
      const LockedPixels pixels(bitmap.get(), ALLEGRO_LOCK_WRITEONLY);
      for (int y = 0; y < plan.height; ++y) {
        for (int x = 0; x < plan.width; ++x) {
          pixels.row(y)[x] =
              paletteColor(plan.indices[static_cast<std::size_t>(y) * plan.width + x]).word();
        }
      }
    }
    frames.push_back(Frame{bitmap, plan.x, plan.y});
  }
  std::vector<uint8_t> bytes;
  std::string error;
  zel::EncodeListener quiet;
  ASSERT_TRUE(zel::encodeSheet(frames, bytes, error, quiet)) << error;
  // The encoded bytes must equal the model's file built from the same plans.
  EXPECT_EQ(bytes, zelmodel::fileOf(plans));
}

}  // namespace
