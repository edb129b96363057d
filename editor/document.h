#pragma once
// The open document: the sheet, where it lives on disk, the current frame and
// whether it holds changes not yet saved. Its state changes only through the
// operations here, which alone decide what counts as an unsaved change:
// whatever alters the frames, their order, images or origins.

#include <allegro5/allegro.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sprite/sprite_sheet.h"

namespace editor {

class Document {
 public:
  // Holds `frames` with frame 0 current and no unsaved changes, as read from
  // the file at `path`; a path left empty names no file yet.
  explicit Document(std::vector<Frame> frames = {}, std::string path = {}, std::string name = {});

  const std::string& path() const { return path_; }  // empty until read from or bound to a file
  const std::string& name() const { return name_; }  // path's file-name part, for the side panel
  const std::vector<Frame>& frames() const { return sheet_.frames; }
  // Below the frame count while there are frames, else 0.
  uint32_t current() const { return current_; }
  bool modified() const { return modified_; }
  // Why the last save failed.
  const std::string& error() const { return sheet_.error; }

  bool hasFrames() const { return !sheet_.frames.empty(); }
  std::size_t frameCount() const { return sheet_.frames.size(); }
  const Frame& currentFrame() const { return sheet_.frames[current_]; }

  // Writes the sheet to path; once it is there, nothing is unsaved. False,
  // with error() saying why, when it could not be written.
  [[nodiscard]] bool save();
  // The file the next save writes; frames and unsaved changes stay as they are.
  void bindTo(std::string path, std::string name);

  // Makes frame `index` current; false, changing nothing, when there is no
  // such frame.
  bool select(std::size_t index);

  // The operations below report whether they changed the sheet; each change
  // is an unsaved one.

  // Puts a frame before the current one, which the new frame then becomes.
  bool insertBeforeCurrent(Frame frame);
  // Removes the current frame, never the last one left; the frame after it
  // (or the new last frame) becomes current.
  bool eraseCurrent();
  // Swaps the current frame with its neighbour `delta` places away (-1 or 1),
  // which stays current in its new place.
  bool moveCurrent(int delta);
  // Gives frame `index` another image; its origin stays.
  bool replaceImage(std::size_t index, std::shared_ptr<ALLEGRO_BITMAP> image);
  bool moveCurrentOrigin(int dx, int dy);
  // Lets `edit` change the current image in place; it says whether it did.
  bool editCurrentImage(const std::function<bool(ALLEGRO_BITMAP*)>& edit);

 private:
  bool changed() { return modified_ = true; }

  std::string path_;
  std::string name_;
  SpriteSheet sheet_;
  uint32_t current_ = 0;
  bool modified_ = false;
};

}  // namespace editor
