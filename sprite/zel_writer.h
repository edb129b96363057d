#pragma once
// Turns frames into the bytes of a Zel file.

#include <string>
#include <vector>

#include "sprite/file_replacement.h"
#include "sprite/sprite_sheet.h"

namespace zel {

// Empty when the whole sheet fits the format, else why it does not.
std::string limitViolation(const std::vector<Frame>& frames);

// Count and records first, then every frame's packets in frame order.
bool writeSheet(const std::vector<Frame>& frames, FileReplacement& file, std::string& error);

}  // namespace zel
