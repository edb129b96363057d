#pragma once
// The palette seen as ARGB_8888 pixel words, for passes over locked pixels.

#include <array>
#include <cstdint>

// paletteColor(i).word() for every index.
const std::array<uint32_t, 256>& paletteWords();

// exactPaletteIndex of the colour whose pixel word this is, with its line on a miss.
uint8_t exactPaletteIndexOfWord(uint32_t word);

// The same index without the line: 0 for a transparent word and for a miss.
uint8_t findPaletteIndexOfWord(uint32_t word);
