#pragma once
// The document: an ordered list of frames, read from and written to Zel files.

#include <string>
#include <vector>

#include "sprite/frame.h"

class SpriteSheet {
 public:
  // Writes the sheet; false with `error` set when it could not be written.
  // A failed save leaves any file that was at path as it was.
  [[nodiscard]] bool save(std::string path);
  // Replaces `frames` by the file's frames; false with `error` set otherwise.
  // Something that is not a regular file (a pipe, a device, a folder) and a
  // sheet whose images the machine cannot hold are refused before anything
  // is read for them, leaving `frames` as it was.
  [[nodiscard]] bool load(std::string path);

  std::vector<Frame> frames;
  std::string error;  // the last failure's text; never cleared
};
