#pragma once
// The run-length coding of a frame's rows into the file's packets.
//
// A packet is a header byte h and what follows it. h from 1 to 127: h pixels,
// each given by its palette index in the h bytes after it. h = 0x80 + n, n
// from 1 to 127: n transparent pixels (index 0), and nothing after it. A
// literal packet holds only non-zero indices, every packet is as long as it
// may be, and every row begins a packet of its own, so the packets of rows
// coded apart can be put one after the other.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sprite/colour_cache.h"
#include "sprite/palette.h"
#include "sprite/zel_writer.h"

namespace zel {

// The palette index of each pixel word a thread meets. Room for a few
// thousand colours, so that the palette's fit with few of them sharing a slot.
using IndexCache = ColourCache<uint8_t, findPaletteIndexOfWord, 12>;

// The room that rows of `pixels` pixels in all, coded one after the other,
// may need: two bytes a pixel at most, and a few more that coding writes
// past its end.
std::size_t packetRoomFor(std::size_t pixels);

// Codes one row of pixel words into `out` and returns the bytes it took. A
// colour outside the palette is coded as transparent and added to `misses`.
std::size_t encodeRow(const uint32_t* pixels, int width, IndexCache& indices, uint8_t* out,
                      std::vector<PaletteMiss>& misses);

}  // namespace zel
