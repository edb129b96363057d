/*
 * Builds memory bitmaps for the tests and reads their pixels back through Allegro's own calls.
 * makeMemoryBitmap underlies filledBitmap and bitmapOf, which draw with the new bitmap as the
 * target under a guard. pixelsOf and imageFilePixels read one pixel at a time with al_get_pixel,
 * while Picture locks the bitmap once and copies every row.
 */
#include "tests/support/bitmaps.h"

#include <cstring>

namespace testenv {

Bitmap makeMemoryBitmap(int width, int height) {
  // Holding these flags for the creation keeps the result's format independent of whatever
  // new-bitmap flags were set before.
  const vell::NewBitmapFlagsGuard newBitmaps(ALLEGRO_MEMORY_BITMAP, ALLEGRO_PIXEL_FORMAT_ARGB_8888);
  return Bitmap(al_create_bitmap(width, height), al_destroy_bitmap);
}

Bitmap filledBitmap(int width, int height, const vell::Color& colour) {
  Bitmap bitmap = makeMemoryBitmap(width, height);
  // al_clear_to_color draws on the target, so the guard makes the new bitmap the target while it
  // lives.
  TargetGuard target(bitmap.get());
  al_clear_to_color(colour.toAllegro());
  return bitmap;
}

Bitmap bitmapOf(int width, int height, const std::vector<vell::Color>& pixels) {
  Bitmap bitmap = makeMemoryBitmap(width, height);
  TargetGuard target(bitmap.get());
  for (int y = 0; y < height; ++y) {
    // pixels needs width × height entries in row order; in a 3-wide bitmap, pixel (1, 2) is entry
    // 7.
    for (int x = 0; x < width; ++x) al_put_pixel(x, y, pixels[y * width + x].toAllegro());
  }
  return bitmap;
}

vell::Color pixelAt(ALLEGRO_BITMAP* bitmap, int x, int y) {
  return vell::Color::fromAllegro(al_get_pixel(bitmap, x, y));
}

std::vector<vell::Color> pixelsOf(ALLEGRO_BITMAP* bitmap) {
  std::vector<vell::Color> pixels;
  for (int y = 0; y < al_get_bitmap_height(bitmap); ++y) {
    for (int x = 0; x < al_get_bitmap_width(bitmap); ++x) pixels.push_back(pixelAt(bitmap, x, y));
  }
  return pixels;
}

std::vector<vell::Color> imageFilePixels(const std::string& path) {
  const Bitmap image(al_load_bitmap(path.c_str()), al_destroy_bitmap);
  // A file the library cannot load gives a null bitmap, returned as no pixels.
  if (!image) return {};
  return pixelsOf(image.get());
}

Picture::Picture(ALLEGRO_BITMAP* bitmap)
    : width(al_get_bitmap_width(bitmap)), height(al_get_bitmap_height(bitmap)) {
  // Locking as ARGB_8888 makes every pixel a 4-byte word, whatever the bitmap's own format.
  const ALLEGRO_LOCKED_REGION* region =
      al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_READONLY);
  for (int y = 0; y < height; ++y) {
    // Rows are pitch bytes apart, which can be more than 4 × width.
    const auto* row = static_cast<const uint8_t*>(region->data) + y * region->pitch;
    for (int x = 0; x < width; ++x) {
      uint32_t word;
      // memcpy reads the word without assuming the row is aligned.
      std::memcpy(&word, row + 4 * x, 4);
      pixels.push_back(vell::Color::fromWord(word));
    }
  }
  al_unlock_bitmap(bitmap);
}

}  // namespace testenv
