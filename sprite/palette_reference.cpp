/*
 * Tries every opaque palette entry in turn for the nearest colour: the plain definition that the
 * fast search must match.
 */
#include "sprite/palette_reference.h"

#include "sprite/palette.h"

uint8_t nearestPaletteIndexLinear(const vell::Color& color) {
  if (color.a < kOpaqueFrom) return kTransparentIndex;
  int bestIndex = 0;
  int32_t bestDistance = 0;
  for (int index = 1; index <= 255; ++index) {
    const int32_t distance = scaledPaletteDistance(color.r, color.g, color.b, index);
    // Index 1 always seeds the best, and only a strictly smaller distance replaces it, so ties
    // keep the lowest index.
    if (bestIndex == 0 || distance < bestDistance) {
      bestIndex = index;
      bestDistance = distance;
    }
    if (distance == 0) break;
  }
  return static_cast<uint8_t>(bestIndex);
}
