#include "sprite/row_bands.h"

#include <algorithm>

namespace {

// Large enough that a band costs one upload call among thousands of pixel
// writes, small enough to be nothing beside a frame that needs bands.
constexpr int kBandBytes = 4 << 20;
constexpr int kBytesPerPixel = 4;

int rowsPerBand(int width) { return std::max(1, kBandBytes / std::max(1, width * kBytesPerPixel)); }

}  // namespace

uint64_t bandLockBytes(int width) {
  return static_cast<uint64_t>(rowsPerBand(width)) * static_cast<uint64_t>(width) * kBytesPerPixel;
}

RowBands::RowBands(ALLEGRO_BITMAP* bitmap)
    : bitmap_(bitmap),
      width_(al_get_bitmap_width(bitmap)),
      height_(al_get_bitmap_height(bitmap)),
      bandRows_((al_get_bitmap_flags(bitmap) & ALLEGRO_MEMORY_BITMAP) ? std::max(1, height_)
                                                                      : rowsPerBand(width_)) {}

RowBands::~RowBands() { unlock(); }

void RowBands::unlock() {
  if (region_) al_unlock_bitmap(bitmap_);
  region_ = nullptr;
}

uint32_t* RowBands::row(int y) {
  if (!healthy_) return nullptr;
  if (!region_ || y >= top_ + rows_) {
    unlock();
    top_ = y;
    rows_ = std::min(bandRows_, height_ - y);
    region_ = al_lock_bitmap_region(bitmap_, 0, top_, width_, rows_, ALLEGRO_PIXEL_FORMAT_ARGB_8888,
                                    ALLEGRO_LOCK_WRITEONLY);
    if (!region_) {
      healthy_ = false;
      return nullptr;
    }
  }
  // The pitch may be negative: rows are reached through it.
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(region_->data) +
                                     static_cast<intptr_t>(y - top_) * region_->pitch);
}
