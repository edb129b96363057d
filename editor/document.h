#pragma once
// The open document: the sheet, where it lives on disk, the current frame and
// whether it holds changes not yet saved. Every change of the sheet passes
// through the operations here, which alone decide what counts as an unsaved
// change: whatever alters the frames, their order, images or origins.

#include <allegro5/allegro.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sprite/sprite_sheet.h"

namespace editor {

class Document {
 public:
  Document() = default;
  Document(std::string path, std::string name) : path(std::move(path)), name(std::move(name)) {}

  bool hasFrames() const { return !sheet.frames.empty(); }
  std::size_t frameCount() const { return sheet.frames.size(); }
  Frame& currentFrame() { return sheet.frames[current]; }
  const Frame& currentFrame() const { return sheet.frames[current]; }

  // Makes frame `index` current; an index past the last frame is ignored.
  void select(std::size_t index);

  // The operations below report whether they changed the sheet; each change
  // is an unsaved one.

  // Puts a frame before the current one, which the new frame then becomes.
  void insertBeforeCurrent(Frame frame);
  // Removes the current frame, never the last one left; the frame after it
  // (or the new last frame) becomes current.
  bool eraseCurrent();
  // Swaps the current frame with its neighbour `delta` places away (-1 or 1),
  // which stays current in its new place.
  bool moveCurrent(int delta);
  void replaceCurrentImage(std::shared_ptr<ALLEGRO_BITMAP> image);
  bool moveCurrentOrigin(int dx, int dy);
  // Lets `edit` change the current image in place; it says whether it did.
  bool editCurrentImage(const std::function<bool(ALLEGRO_BITMAP*)>& edit);

  // The sheet now matches the file at path.
  void markSaved() { modified = false; }

  std::string path;  // empty until read from or bound to a file
  std::string name;  // the file-name part of path, shown in the side panel
  SpriteSheet sheet;
  uint32_t current = 0;  // below the frame count while there are frames, else 0
  bool modified = false;

 private:
  bool changed() { return modified = true; }
};

}  // namespace editor
