#pragma once
// Turns frames into the bytes of a Zel file.

#include <cstdint>
#include <string>
#include <vector>

#include "sprite/sprite_sheet.h"

namespace zel {

// Empty when the whole sheet fits the format, else why it does not.
std::string limitViolation(const std::vector<Frame>& frames);

// The bytes of the file: the count and the records first, then every frame's
// packets in frame order. False with `error` set when a frame's pixels cannot
// be read.
[[nodiscard]] bool encodeSheet(const std::vector<Frame>& frames, std::vector<uint8_t>& bytes,
                               std::string& error);

}  // namespace zel
