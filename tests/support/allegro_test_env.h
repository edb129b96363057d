#pragma once
// Starts Allegro once per test program, the way the editor's start-up does,
// with the two fonts loaded from the build folder.

#include <allegro5/allegro.h>

#include <cstdint>
#include <memory>

#include "framework/resources.h"

namespace testenv {

// The library, the image, font, ttf and primitives addons, and the two global
// fonts. Needs no X server.
void startAllegro();

// startAllegro, then the keyboard and the mouse. The mouse driver needs an X
// server: the test command runs the tests under one.
void startAllegroWithInput();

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

// A memory bitmap in ARGB_8888, owned by a shared pointer.
std::shared_ptr<ALLEGRO_BITMAP> makeMemoryBitmap(int width, int height);

}  // namespace testenv
