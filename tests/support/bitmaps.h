#pragma once
// Colours, bitmaps and their pixels for the tests. Pixels go in and come out
// through the library's own calls, so the code under test is checked against
// the library, not against itself.

#include <allegro5/allegro.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/resources.h"

namespace vell {
// Failures show a colour as (r, g, b, a).
inline void PrintTo(const Color& c, std::ostream* os) {
  *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
}  // namespace vell

namespace testenv {

using Bitmap = std::shared_ptr<ALLEGRO_BITMAP>;
using TargetGuard = vell::TargetBitmapGuard;

// A colour as a bitmap holds it: the bytes as given, not premultiplied.
inline vell::Color rawColor(int r, int g, int b, int a = 255) {
  vell::Color color;
  color.r = static_cast<uint8_t>(r);
  color.g = static_cast<uint8_t>(g);
  color.b = static_cast<uint8_t>(b);
  color.a = static_cast<uint8_t>(a);
  return color;
}

// A memory bitmap in ARGB_8888, whatever the new-bitmap settings are.
Bitmap makeMemoryBitmap(int width, int height);

// A memory bitmap cleared to one colour.
Bitmap filledBitmap(int width, int height, const vell::Color& colour);

// A memory bitmap whose pixels are the given colours in row order, each put
// in with al_put_pixel.
Bitmap bitmapOf(int width, int height, const std::vector<vell::Color>& pixels);

// One pixel, read with al_get_pixel, byte for byte.
vell::Color pixelAt(ALLEGRO_BITMAP* bitmap, int x, int y);
inline vell::Color pixelAt(const Bitmap& bitmap, int x, int y) {
  return pixelAt(bitmap.get(), x, y);
}

// Every pixel in row order, each read with al_get_pixel.
std::vector<vell::Color> pixelsOf(ALLEGRO_BITMAP* bitmap);

// The pixels of an image file as the library loads it; empty when it cannot.
std::vector<vell::Color> imageFilePixels(const std::string& path);

// A whole bitmap read under one lock, for checks over many pixels (a window).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<vell::Color> pixels;

  explicit Picture(ALLEGRO_BITMAP* bitmap);
  vell::Color at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

}  // namespace testenv
