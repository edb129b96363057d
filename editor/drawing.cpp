#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>

#include "editor/editor.h"
#include "framework/resources.h"

namespace editor {
namespace {

constexpr int CROSSHAIRS_UNDER = 1;
constexpr int CROSSHAIRS_OVER = 2;

constexpr int STRIP_HEIGHT = STRIP_BOTTOM - STRIP_TOP;
// The stacking of later frames goes on while the last top lies inside the window.
constexpr int LAST_WINDOW_ROW = DISPLAY_HEIGHT - 1;

// A hairline is one pixel wide whatever the transformation.
constexpr float HAIRLINE = 0;

ALLEGRO_COLOR white() { return al_map_rgba(255, 255, 255, 255); }
ALLEGRO_COLOR grey() { return al_map_rgba(200, 200, 200, 255); }
ALLEGRO_COLOR black() { return al_map_rgba(0, 0, 0, 255); }
ALLEGRO_COLOR red() { return al_map_rgba(255, 0, 0, 255); }

float at(int coordinate) { return static_cast<float>(coordinate); }

int widthOf(const Frame& frame) { return al_get_bitmap_width(frame.bitmap.get()); }
int heightOf(const Frame& frame) { return al_get_bitmap_height(frame.bitmap.get()); }

void drawFrame(const Frame& frame, int x, int y) {
  al_draw_bitmap(frame.bitmap.get(), at(x), at(y), 0);
}

// The centre of pixel column or row `coordinate`: a line of thickness 1 drawn
// through it covers exactly that column or row.
float centreOf(int coordinate) { return static_cast<float>(coordinate) + 0.5f; }

// The lines meet on the origin point and begin on the panels' edge lines.
void drawCrosshairs() {
  const ALLEGRO_COLOR line = vell::Color(0, 128, 0, 255).toAllegro();
  const ALLEGRO_COLOR box = vell::Color(0, 196, 0, 255).toAllegro();
  al_draw_line(at(PANEL_RIGHT), centreOf(kOriginY), at(DISPLAY_WIDTH), centreOf(kOriginY), line, 1);
  al_draw_line(centreOf(kOriginX), at(TOP_STRIP_BOTTOM), centreOf(kOriginX), at(DISPLAY_HEIGHT),
               line, 1);
  al_draw_rectangle(centreOf(CROSSHAIR_BOX_LEFT), centreOf(CROSSHAIR_BOX_TOP),
                    centreOf(CROSSHAIR_BOX_RIGHT), centreOf(CROSSHAIR_BOX_BOTTOM), box, 1);
}

void drawCanvas(const Document& document, int crosshairs) {
  al_clear_to_color(white());
  if (crosshairs == CROSSHAIRS_UNDER) drawCrosshairs();
  if (document.hasFrames()) {
    const Frame& frame = document.currentFrame();
    drawFrame(frame, kOriginX - frame.x, kOriginY - frame.y);
  }
  if (crosshairs == CROSSHAIRS_OVER) drawCrosshairs();
}

// While it lives, what is drawn replaces the pixels under it instead of being
// blended over them. For opaque colours both give the same pixels, and the
// software GL driver then need not read what it covers.
class OpaqueDrawing {
 public:
  OpaqueDrawing() {
    al_get_separate_blender(&op_, &source_, &destination_, &alphaOp_, &alphaSource_,
                            &alphaDestination_);
    al_set_blender(ALLEGRO_ADD, ALLEGRO_ONE, ALLEGRO_ZERO);
  }
  ~OpaqueDrawing() {
    al_set_separate_blender(op_, source_, destination_, alphaOp_, alphaSource_, alphaDestination_);
  }
  OpaqueDrawing(const OpaqueDrawing&) = delete;
  OpaqueDrawing& operator=(const OpaqueDrawing&) = delete;

 private:
  int op_, source_, destination_, alphaOp_, alphaSource_, alphaDestination_;
};

void drawSidePanel() {
  const OpaqueDrawing opaque;
  al_draw_filled_rectangle(0, 0, at(PANEL_RIGHT), at(DISPLAY_HEIGHT), grey());
  al_draw_line(at(PANEL_RIGHT), 0, at(PANEL_RIGHT), at(DISPLAY_HEIGHT), black(), HAIRLINE);
  al_draw_line(0, at(STRIP_TOP), at(PANEL_RIGHT), at(STRIP_TOP), black(), HAIRLINE);
  al_draw_line(0, at(STRIP_BOTTOM), at(PANEL_RIGHT), at(STRIP_BOTTOM), black(), HAIRLINE);
}

void drawFacts(const Document& document) {
  const std::vector<Frame>& frames = document.frames();
  if (frames.empty()) {
    al_draw_text(gFont.get(), black(), FACTS_LEFT, FACTS_NAME_ROW, ALLEGRO_ALIGN_LEFT,
                 "No file open");
    return;
  }
  const Frame& frame = frames[document.current()];
  // The five texts in one draw call: they come one after another and share
  // the font, so the glyphs are laid down in the same order either way.
  const bool wasHeld = al_is_bitmap_drawing_held();
  al_hold_bitmap_drawing(true);
  // The name is a file name, never a format: a '%' in it is drawn as it is.
  al_draw_text(gFont.get(), black(), FACTS_LEFT, FACTS_NAME_ROW, ALLEGRO_ALIGN_LEFT,
               document.name().c_str());
  gFont.drawf(FACTS_LEFT, FACTS_COUNT_ROW, black(), "Sprite count: %d",
              static_cast<int>(frames.size()));
  gFont.drawfAligned(FACTS_NUMBER_CENTRE, FACTS_NUMBER_ROW, ALLEGRO_ALIGN_CENTRE, black(), "%d",
                     static_cast<int>(document.current()));
  gFont.drawf(FACTS_LEFT, FACTS_SIZE_ROW, black(), "Size: (%d, %d)", widthOf(frame),
              heightOf(frame));
  gFont.drawf(FACTS_LEFT, FACTS_ORIGIN_ROW, black(), "Origin: (%d, %d)", frame.x, frame.y);
  al_hold_bitmap_drawing(wasHeld);
}

// Centred on the strip's middle column by the frame's own width.
void drawInStrip(const Frame& frame, int top) {
  drawFrame(frame, STRIP_CENTRE_X - widthOf(frame) / 2, top);
}

// Only the neighbours that reach into the band are drawn, so the drawing
// stays the same however many frames the sheet holds. A frame of height 0
// shows nothing and moves the stacking by nothing: it is passed over without
// a call into the library, so that a sheet of thousands of them costs no
// more than a glance at each height.
void drawStripFrames(const std::vector<Frame>& frames, size_t current, int currentTop) {
  int top = currentTop;
  for (size_t i = current; i > 0 && top > STRIP_TOP; --i) {
    const int height = heightOf(frames[i - 1]);
    if (height == 0) continue;
    top -= height;
    drawInStrip(frames[i - 1], top);
  }
  top = currentTop;
  int heightAbove = heightOf(frames[current]);
  for (size_t i = current + 1; i < frames.size() && top <= LAST_WINDOW_ROW; ++i) {
    top += heightAbove;
    heightAbove = heightOf(frames[i]);
    if (heightAbove != 0) drawInStrip(frames[i], top);
  }
}

void drawStrip(const Document& document) {
  const std::vector<Frame>& frames = document.frames();
  if (frames.empty()) return;
  int clipX, clipY, clipWidth, clipHeight;
  al_get_clipping_rectangle(&clipX, &clipY, &clipWidth, &clipHeight);
  al_set_clipping_rectangle(0, STRIP_TOP, PANEL_RIGHT - 1, STRIP_HEIGHT - 1);

  const Frame& frame = frames[document.current()];
  const int w = widthOf(frame);
  const int h = heightOf(frame);
  const int top = STRIP_TOP + (STRIP_HEIGHT - h) / 2;
  drawInStrip(frame, top);
  drawStripFrames(frames, document.current(), top);
  al_draw_rectangle(at(STRIP_CENTRE_X - w / 2), at(top), at(w / 2 + STRIP_CENTRE_X + 1),
                    at(top + h + 1), red(), 1);

  al_set_clipping_rectangle(clipX, clipY, clipWidth, clipHeight);
}

void drawTopStrip() {
  const OpaqueDrawing opaque;
  al_draw_filled_rectangle(0, 0, at(DISPLAY_WIDTH), at(TOP_STRIP_BOTTOM), grey());
  al_draw_line(0, at(TOP_STRIP_BOTTOM), at(DISPLAY_WIDTH), at(TOP_STRIP_BOTTOM), black(), HAIRLINE);
}

}  // namespace

void Editor::paint() const {
  drawCanvas(document, crosshairs);
  drawSidePanel();
  drawFacts(document);
  drawStrip(document);
  drawTopStrip();
  toolbar.draw();
}

void Editor::draw() {
  paint();
  al_flip_display();
}

}  // namespace editor
