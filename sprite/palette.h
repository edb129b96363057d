#pragma once
// The fixed 256-colour palette every frame is drawn from (index 0 is
// transparent), and the mappings of colours and images onto it: by colour
// for the editor, by ARGB_8888 pixel word for passes over locked pixels.

#include <allegro5/allegro.h>

#include <array>
#include <cstdint>
#include <memory>

#include "framework/resources.h"

// Indices with a role of their own.
constexpr uint8_t kTransparentIndex = 0;
constexpr uint8_t kPinkKeyIndex = 208;
constexpr uint8_t kNewFrameIndex = 240;

// Colours with less alpha than this count as transparent.
constexpr int kOpaqueFrom = 128;

// Red, green, blue of every index, in that order.
extern const std::array<std::array<uint8_t, 3>, 256> kPalette;

// (0, 0, 0, 0) for index 0, else the opaque entry.
vell::Color paletteColor(uint8_t index);

// The index of a colour that must already be a palette colour; alpha below 128
// gives 0. A miss writes the line "Exactness test failed: r,g,b,a" and gives 0.
uint8_t exactPaletteIndex(const vell::Color& color);

// The index of the nearest opaque palette colour by the weighted distance;
// the lowest index wins ties; alpha below 128 gives 0.
uint8_t nearestPaletteIndex(const vell::Color& color);

// 512 times the weighted distance between a colour and palette entry `index`,
// in whole numbers so that ties are exact.
int32_t scaledPaletteDistance(int red, int green, int blue, int index);

// Snaps every pixel of the bitmap onto the palette in place; returns whether
// any pixel changed. The target bitmap is left as it was.
bool quantizeToPalette(std::shared_ptr<ALLEGRO_BITMAP> bitmap);

// ---- The palette as ARGB_8888 pixel words ----

// paletteColor(i).word() for every index.
const std::array<uint32_t, 256>& paletteWords();

// Whether a pixel word counts as opaque: only opaque colours can miss the palette.
bool isOpaqueWord(uint32_t word);

// The palette index of a pixel word, without a line: 0 for a transparent
// word and for a colour outside the palette.
uint8_t findPaletteIndexOfWord(uint32_t word);
