#pragma once
// Writes a bitmap's rows from the top down through write-only locks of a band
// of rows at a time. A video bitmap's lock is a copy of the locked rows that
// is uploaded on unlocking: one lock over a large frame would hold its whole
// size a second time, a band holds a few MiB. A memory bitmap's lock is its
// own pixels, so it is locked once, whole.

#include <allegro5/allegro.h>

#include <cstdint>
#include <optional>

#include "sprite/locked_pixels.h"

class RowBands {
 public:
  explicit RowBands(ALLEGRO_BITMAP* bitmap);

  int width() const { return width_; }
  int height() const { return height_; }

  // Row y in ARGB_8888, for rows asked for from the top down; the band before
  // it is uploaded when y leaves it. Null once a lock has failed.
  uint32_t* row(int y);
  // Whether every band asked for so far could be locked.
  bool healthy() const { return healthy_; }

 private:
  ALLEGRO_BITMAP* bitmap_;
  int width_;
  int height_;
  int bandRows_;
  std::optional<LockedPixels> band_;
  int top_ = 0;  // the first row of the locked band
  bool healthy_ = true;
};

// The lock a band of `width` pixels wide rows takes: the bytes that a frame
// being written holds beside its own pixels.
uint64_t bandLockBytes(int width);
