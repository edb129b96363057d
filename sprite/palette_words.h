#pragma once
// The palette seen as ARGB_8888 pixel words, for passes over locked pixels.

#include <array>
#include <cstdint>

// paletteColor(i).word() for every index.
const std::array<uint32_t, 256>& paletteWords();

// Whether a pixel word counts as opaque: only opaque colours can miss the palette.
bool isOpaqueWord(uint32_t word);

// The line that says a colour is not in the palette.
void reportPaletteMiss(uint32_t word);

// The palette index of a pixel word, without a line: 0 for a transparent
// word and for a colour outside the palette.
uint8_t findPaletteIndexOfWord(uint32_t word);
