#pragma once
// One lock over a whole bitmap, or over a band of its rows, in a 32-bit format
// (ARGB_8888 unless told otherwise), so pixel passes work on the locked
// memory itself instead of calling the library once per pixel.

#include <allegro5/allegro.h>

#include <cstdint>

class LockedPixels {
 public:
  LockedPixels(ALLEGRO_BITMAP* bitmap, int lockFlags, int format = ALLEGRO_PIXEL_FORMAT_ARGB_8888)
      : bitmap_(bitmap),
        region_(bitmap ? al_lock_bitmap(bitmap, format, lockFlags) : nullptr),
        width_(bitmap ? al_get_bitmap_width(bitmap) : 0),
        height_(bitmap ? al_get_bitmap_height(bitmap) : 0) {}
  // Rows [top, top + rows) only, seen as rows 0 to rows - 1: a video bitmap's
  // pixels are copied out for a lock, and a band needs room for itself only.
  LockedPixels(ALLEGRO_BITMAP* bitmap, int lockFlags, int top, int rows,
               int format = ALLEGRO_PIXEL_FORMAT_ARGB_8888)
      : bitmap_(bitmap),
        region_(bitmap ? al_lock_bitmap_region(bitmap, 0, top, al_get_bitmap_width(bitmap), rows,
                                               format, lockFlags)
                       : nullptr),
        width_(bitmap ? al_get_bitmap_width(bitmap) : 0),
        height_(bitmap ? rows : 0) {}
  ~LockedPixels() {
    if (region_) al_unlock_bitmap(bitmap_);
  }
  LockedPixels(const LockedPixels&) = delete;
  LockedPixels& operator=(const LockedPixels&) = delete;

  bool locked() const { return region_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The pitch may be negative: rows are reached through it, never by
  // assuming they follow one another.
  uint32_t* row(int y) const {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(region_->data) +
                                       static_cast<intptr_t>(y) * region_->pitch);
  }

 private:
  ALLEGRO_BITMAP* bitmap_;
  ALLEGRO_LOCKED_REGION* region_;
  int width_;
  int height_;
};
