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

uint32_t* RowBands::row(int y) {
  if (!healthy_) return nullptr;
  if (!band_ || y >= top_ + band_->height()) {
    band_.reset();
    top_ = y;
    band_.emplace(bitmap_, ALLEGRO_LOCK_WRITEONLY, top_, std::min(bandRows_, height_ - y));
    if (!band_->locked()) {
      band_.reset();
      healthy_ = false;
      return nullptr;
    }
  }
  return band_->row(y - top_);
}
