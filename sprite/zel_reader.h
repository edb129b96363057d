#pragma once
// Turns the bytes of a Zel file into frames.

#include <istream>
#include <string>
#include <vector>

#include "sprite/sprite_sheet.h"

namespace zel {

// Reads a whole sheet; on failure `error` says why and `frames` holds what
// the reader promises for that failure.
bool readSheet(std::istream& in, std::vector<Frame>& frames, std::string& error);

}  // namespace zel
