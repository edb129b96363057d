#pragma once
// Turns the bytes of a Zel file into frames.

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "sprite/sprite_sheet.h"

namespace zel {

// Reads a whole sheet; on failure `error` says why and `frames` holds what
// the reader promises for that failure. Every record is read before any
// image is made, and a sheet whose images would need more than
// `imageMemoryLimit` bytes is refused then, with `frames` untouched.
[[nodiscard]] bool readSheet(std::istream& in, std::vector<Frame>& frames, std::string& error,
                             uint64_t imageMemoryLimit);

}  // namespace zel
