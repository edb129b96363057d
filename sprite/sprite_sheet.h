#pragma once
// The document: an ordered list of frames, read from and written to Zel files.

#include <allegro5/allegro.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Frame {
  std::shared_ptr<ALLEGRO_BITMAP> bitmap;
  int x = 0;  // origin column, in the frame's image coordinates
  int y = 0;  // origin row
};

// One frame's 16-byte record in a Zel file, little-endian on disk.
struct FrameInfo {
  uint16_t width = 0;
  uint16_t height = 0;
  int16_t originX = 0;
  int16_t originY = 0;
  uint32_t size = 0;   // bytes of this frame's packet data
  uint32_t magic = 0;  // kZelMagic in frame 0's record, else 0
};

constexpr uint32_t kZelMagic = 0xBEEFED02;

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
