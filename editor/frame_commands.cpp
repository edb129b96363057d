// Stepping through the frames, reordering, adding and deleting them, and the
// edits of the current frame's origin and pixels.

#include <allegro5/allegro.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "editor/editor.h"
#include "editor/layout.h"
#include "framework/resources.h"
#include "sprite/locked_pixels.h"
#include "sprite/palette.h"

namespace {

// An RGBA_8888 pixel is one 32-bit word with red in the top byte.
uint32_t rgbaWord(const vell::Color& color) {
  return static_cast<uint32_t>(color.r) << 24 | static_cast<uint32_t>(color.g) << 16 |
         static_cast<uint32_t>(color.b) << 8 | color.a;
}

// Turns every pixel equal to key into 0 (fully transparent); returns whether
// any pixel changed.
bool clearMatchingPixels(const LockedPixels& pixels, uint32_t key) {
  bool changed = false;
  for (int y = 0; y < pixels.height(); ++y) {
    uint32_t* row = pixels.row(y);
    for (int x = 0; x < pixels.width(); ++x) {
      if (row[x] != key) continue;
      row[x] = 0;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

namespace editor {

Frame Editor::makeBlankFrame() {
  Frame frame;
  frame.bitmap = std::shared_ptr<ALLEGRO_BITMAP>(
      al_create_bitmap(NEW_FRAME_WIDTH, NEW_FRAME_HEIGHT), al_destroy_bitmap);
  if (!frame.bitmap) return frame;
  const vell::TargetBitmapGuard target(frame.bitmap.get());
  al_clear_to_color(paletteColor(kNewFrameIndex).toAllegro());
  return frame;
}

void Editor::stepFrame(int delta) {
  if (delta == -1 && document.current() > 0) document.select(document.current() - 1);
  if (delta == 1) document.select(document.current() + 1);
}

void Editor::shiftFrame(int delta) { document.moveCurrent(delta); }

void Editor::convertPinkToAlpha() {
  document.editCurrentImage([](ALLEGRO_BITMAP* bitmap) {
    const LockedPixels pixels(bitmap, ALLEGRO_LOCK_READWRITE, ALLEGRO_PIXEL_FORMAT_RGBA_8888);
    return pixels.locked() && clearMatchingPixels(pixels, rgbaWord(paletteColor(kPinkKeyIndex)));
  });
}

void Editor::previousFrameAction() { stepFrame(-1); }
void Editor::nextFrameAction() { stepFrame(1); }
void Editor::shiftFrameLeftAction() { shiftFrame(-1); }
void Editor::shiftFrameRightAction() { shiftFrame(1); }
void Editor::convertPinkAction() { convertPinkToAlpha(); }

void Editor::deleteFrameAction() { document.eraseCurrent(); }

void Editor::addFrameAction() {
  Frame frame = makeBlankFrame();
  // A frame without a bitmap could be neither drawn nor saved.
  if (frame.bitmap) document.insertBeforeCurrent(std::move(frame));
}

void Editor::firstFrameAction() { document.select(0); }

void Editor::lastFrameAction() {
  if (hasFrames()) document.select(document.frameCount() - 1);
}

void Editor::resetOriginAction() {
  if (hasFrames()) moveOrigin(-currentFrame().x, -currentFrame().y);
}

}  // namespace editor
