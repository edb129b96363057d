#pragma once
// One frame of a sheet: an image and the point of it that the editor puts on
// its crosshair.

#include <allegro5/allegro.h>

#include <memory>

struct Frame {
  std::shared_ptr<ALLEGRO_BITMAP> bitmap;
  int x = 0;  // origin column, in the frame's image coordinates
  int y = 0;  // origin row
};
