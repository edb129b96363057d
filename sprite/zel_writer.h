#pragma once
// Turns frames into the bytes of a Zel file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sprite/frame.h"

namespace zel {

// Pixels of a colour outside the palette, one after another in a row: the
// file stores them as transparent.
struct PaletteMiss {
  uint32_t word;  // their ARGB_8888 pixel word
  int pixels;
};

// What encoding tells its caller as it goes, one frame after another in frame
// order: the frame's turn, then the colours it missed in pixel order. Hears
// nothing unless told otherwise.
class EncodeListener {
 public:
  virtual ~EncodeListener() = default;
  virtual void encodingFrame(std::size_t /*number*/) {}
  virtual void missedColour(const PaletteMiss& /*miss*/) {}
};

// Empty when the whole sheet fits the format, else why it does not.
std::string limitViolation(const std::vector<Frame>& frames);

// The bytes of the file: the count and the records first, then every frame's
// packets in frame order. False with `error` set when a frame's pixels cannot
// be read; that frame's turn is still told.
[[nodiscard]] bool encodeSheet(const std::vector<Frame>& frames, std::vector<uint8_t>& bytes,
                               std::string& error, EncodeListener& listener);

}  // namespace zel
