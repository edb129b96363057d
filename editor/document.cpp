#include "editor/document.h"

#include <utility>

namespace editor {

void Document::select(std::size_t index) {
  if (index < frameCount()) current = static_cast<uint32_t>(index);
}

void Document::insertBeforeCurrent(Frame frame) {
  sheet.frames.insert(sheet.frames.begin() + current, std::move(frame));
  changed();
}

bool Document::eraseCurrent() {
  if (frameCount() < 2) return false;
  sheet.frames.erase(sheet.frames.begin() + current);
  if (current >= frameCount()) current = static_cast<uint32_t>(frameCount() - 1);
  return changed();
}

bool Document::moveCurrent(int delta) {
  const bool canMove = (delta == -1 && current > 0) || (delta == 1 && current + 1 < frameCount());
  if (!canMove) return false;
  const uint32_t neighbour = current + delta;
  std::swap(sheet.frames[current], sheet.frames[neighbour]);
  current = neighbour;
  return changed();
}

void Document::replaceCurrentImage(std::shared_ptr<ALLEGRO_BITMAP> image) {
  currentFrame().bitmap = std::move(image);
  changed();
}

bool Document::moveCurrentOrigin(int dx, int dy) {
  if (!hasFrames() || (dx == 0 && dy == 0)) return false;
  currentFrame().x += dx;
  currentFrame().y += dy;
  return changed();
}

bool Document::editCurrentImage(const std::function<bool(ALLEGRO_BITMAP*)>& edit) {
  return hasFrames() && edit(currentFrame().bitmap.get()) && changed();
}

}  // namespace editor
