#pragma once
// Starts Allegro once per test program, the way the editor's start-up does,
// with the two fonts loaded from the build folder.

#include <allegro5/allegro.h>

#include <memory>

namespace testenv {

// The library, the image, font, ttf and primitives addons, and the two global
// fonts. Needs no X server.
void startAllegro();

// startAllegro, then the keyboard and the mouse. The mouse driver needs an X
// server: the test command runs the tests under one.
void startAllegroWithInput();

// A memory bitmap that is the target until the guard goes, the previous
// target restored then.
class TargetGuard {
 public:
  explicit TargetGuard(ALLEGRO_BITMAP* target) : previous_(al_get_target_bitmap()) {
    al_set_target_bitmap(target);
  }
  ~TargetGuard() { al_set_target_bitmap(previous_); }
  TargetGuard(const TargetGuard&) = delete;
  TargetGuard& operator=(const TargetGuard&) = delete;

 private:
  ALLEGRO_BITMAP* previous_;
};

// A memory bitmap in ARGB_8888, owned by a shared pointer.
std::shared_ptr<ALLEGRO_BITMAP> makeMemoryBitmap(int width, int height);

}  // namespace testenv
