#pragma once
// Turns the bytes of a Zel file into frames.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "sprite/frame.h"

namespace zel {

// What reading tells its caller as it goes. Hears nothing unless told otherwise.
class ReadListener {
 public:
  virtual ~ReadListener() = default;
  // The file's frame count, once it is read.
  virtual void countRead(uint32_t /*count*/) {}
  // The image of frame `number`, of that size, could not be made; the read
  // ends there.
  virtual void imageNotCreated(int /*width*/, int /*height*/, std::size_t /*number*/) {}
};

// Reads a whole sheet; on failure `error` says why and `frames` holds what
// the reader promises for that failure. Every record is read before any
// image is made, and a sheet whose images would need more than
// `imageMemoryLimit` bytes is refused then, with `frames` untouched.
[[nodiscard]] bool readSheet(std::istream& in, std::vector<Frame>& frames, std::string& error,
                             uint64_t imageMemoryLimit, ReadListener& listener);

}  // namespace zel
