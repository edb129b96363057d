/*
 * Each edit that alters the sheet ends in changed(), which sets modified_ and returns true, and
 * each failed check returns false before anything moves. save() clears modified_ only once the
 * sheet is written.
 */
#include "editor/document.h"

#include <utility>

namespace editor {

Document::Document(std::vector<Frame> frames, std::string path, std::string name)
    : path_(std::move(path)), name_(std::move(name)) {
  sheet_.frames = std::move(frames);
}

bool Document::save() {
  if (!sheet_.save(path_)) return false;
  modified_ = false;
  return true;
}

void Document::bindTo(std::string path, std::string name) {
  path_ = std::move(path);
  name_ = std::move(name);
}

bool Document::select(std::size_t index) {
  if (index >= frameCount()) return false;
  current_ = static_cast<uint32_t>(index);
  return true;
}

bool Document::insertBeforeCurrent(Frame frame) {
  // current_ is left as it was, so the inserted frame, now at that index, becomes current; on an
  // empty sheet it becomes frame 0.
  sheet_.frames.insert(sheet_.frames.begin() + current_, std::move(frame));
  return changed();
}

bool Document::eraseCurrent() {
  if (frameCount() < 2) return false;
  sheet_.frames.erase(sheet_.frames.begin() + current_);
  // Erasing the last frame leaves current_ one past the end: with 3 frames and current 2, the 2
  // frames left get current 1.
  if (current_ >= frameCount()) current_ = static_cast<uint32_t>(frameCount() - 1);
  return changed();
}

bool Document::moveCurrent(int delta) {
  const bool canMove = (delta == -1 && current_ > 0) || (delta == 1 && current_ + 1 < frameCount());
  if (!canMove) return false;
  const uint32_t neighbour = current_ + delta;
  std::swap(sheet_.frames[current_], sheet_.frames[neighbour]);
  current_ = neighbour;
  return changed();
}

bool Document::replaceImage(std::size_t index, std::shared_ptr<ALLEGRO_BITMAP> image) {
  if (index >= frameCount()) return false;
  sheet_.frames[index].bitmap = std::move(image);
  return changed();
}

bool Document::moveCurrentOrigin(int dx, int dy) {
  if (!hasFrames() || (dx == 0 && dy == 0)) return false;
  sheet_.frames[current_].x += dx;
  sheet_.frames[current_].y += dy;
  return changed();
}

bool Document::editCurrentImage(const std::function<bool(ALLEGRO_BITMAP*)>& edit) {
  // Without frames, edit is never called, and modified_ is set only when edit reports a change.
  return hasFrames() && edit(sheet_.frames[current_].bitmap.get()) && changed();
}

}  // namespace editor
