#pragma once
// How saving shares the coding of a sheet's rows among the cores.
//
// Frames are taken in batches of about 4 Mi pixels, and a frame larger than
// that is cut into bands of rows, each a batch of its own. A batch's pixels
// are locked together on the calling thread, which alone may lock a window's
// bitmaps; its rows are then cut into spans of about as many pixels as a
// thread is worth, and every thread takes the next span as it gets free.
// Every row begins a packet of its own, so the spans' bytes, put one after
// another, are the frames' packets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sprite/frame.h"
#include "sprite/zel_writer.h"

namespace zel {

// Told of each frame once all its rows are coded, in frame order: its number,
// the bytes of its packets and the colours it missed, in pixel order.
using FrameCoded =
    std::function<void(std::size_t number, uint32_t size, const std::vector<PaletteMiss>& misses)>;

// Appends every frame's packets to `bytes`, frame after frame. Stops at the
// first frame whose pixels cannot be read, once the frames before it are
// told, and returns false with its number in `unreadable`.
[[nodiscard]] bool encodeFrames(const std::vector<Frame>& frames, const FrameCoded& frameCoded,
                                std::vector<uint8_t>& bytes, std::size_t& unreadable);

}  // namespace zel
