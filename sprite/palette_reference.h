#pragma once
// The nearest-colour search as a plain scan over the whole table: the
// definition the fast search must agree with, kept for tests and benchmarks.

#include <cstdint>

#include "framework/resources.h"

// 512 times the weighted distance between a colour and palette entry `index`,
// in whole numbers so that ties are exact.
int32_t scaledPaletteDistance(int red, int green, int blue, int index);

// Scans indices 1..255 in order, keeping the first strictly smaller distance
// and stopping at the first exact match; alpha below 128 gives 0.
uint8_t nearestPaletteIndexLinear(const vell::Color& color);
