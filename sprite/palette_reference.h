#pragma once
// The nearest palette colour found by a plain scan over every entry: the
// definition that the fast search of nearestPaletteIndex must agree with
// (tests and the benchmark compare them).

#include <cstdint>

#include "framework/resources.h"

// Scans indices 1..255 in order, keeping the first strictly smaller distance
// and stopping at the first exact match; alpha below 128 gives 0.
uint8_t nearestPaletteIndexLinear(const vell::Color& color);
