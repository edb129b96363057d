#pragma once
// A sheet of frames built from a seed, the same in every process, so that a
// program killed while saving it and the test that checks its file agree on
// the bytes. Runs of one index and transparent stretches, as sprites have.

#include <allegro5/allegro.h>

#include <memory>
#include <random>
#include <vector>

#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/sprite_sheet.h"

namespace spritetest {

inline std::vector<Frame> sampleFrames(int count, int side, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Frame> frames;
  for (int k = 0; k < count; ++k) {
    std::shared_ptr<ALLEGRO_BITMAP> bitmap(al_create_bitmap(side, side), al_destroy_bitmap);
    {
      const LockedPixels pixels(bitmap.get(), ALLEGRO_LOCK_WRITEONLY);
      uint32_t word = 0;
      int left = 0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          if (left-- <= 0) {
            const bool clear = random() % 3 == 0;
            word = paletteWords()[clear ? 0 : 1 + random() % 255];
            left = static_cast<int>(random() % 200);
          }
          pixels.row(y)[x] = word;
        }
      }
    }
    frames.push_back(Frame{bitmap, k - 5, 7 - k});
  }
  return frames;
}

}  // namespace spritetest
