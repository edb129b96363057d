#pragma once
// Handles over Allegro objects. Every library object is owned by a shared
// pointer whose deleter is the library's own destroy function, so copies share
// it and it is destroyed exactly once, when the last holder lets go.

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>

#include <cstdint>
#include <memory>

namespace vell {

// Deleter for library objects that are only borrowed (event sources, a timer
// named by an event): wrapping them must never destroy them.
template <typename T>
void noDelete(T*) {}

// A 4-byte colour laid out as one ARGB_8888 pixel word (b, g, r, a in memory).
struct Color {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  uint8_t a = 0;

  Color() = default;
  // Clamps every component to 0..255 and premultiplies r, g, b by alpha.
  Color(int r, int g, int b, int a);

  uint32_t word() const;
  ALLEGRO_COLOR toAllegro() const { return al_map_rgba(r, g, b, a); }

  // Reads a library colour byte for byte, without premultiplying.
  static Color fromAllegro(ALLEGRO_COLOR color);
  static Color fromWord(uint32_t word);

  friend bool operator==(const Color& lhs, const Color& rhs) { return lhs.word() == rhs.word(); }
  friend bool operator!=(const Color& lhs, const Color& rhs) { return !(lhs == rhs); }
};
static_assert(sizeof(Color) == 4, "a colour is one pixel word");

class Font {
 public:
  // Replaces the held font by the loaded one, also when loading fails (the
  // handle then holds none). Returns whether a font is now held.
  [[nodiscard]] bool load(const char* path, int size, int flags = 0);

  // printf-style text on the current target bitmap; "printf error" when the
  // library cannot format it. The handle must hold a font.
  void drawf(float x, float y, ALLEGRO_COLOR color, const char* format, ...) const
      __attribute__((format(printf, 5, 6)));
  void drawfAligned(float x, float y, int flags, ALLEGRO_COLOR color, const char* format, ...) const
      __attribute__((format(printf, 6, 7)));

  ALLEGRO_FONT* get() const { return font_.get(); }
  bool holdsFont() const { return font_.get() != nullptr; }

 private:
  std::shared_ptr<ALLEGRO_FONT> font_;
};

// Makes a bitmap the drawing target while it lives, and gives the previous
// target back on every way out, an exception passing through included.
class TargetBitmapGuard {
 public:
  explicit TargetBitmapGuard(ALLEGRO_BITMAP* target) : previous_(al_get_target_bitmap()) {
    al_set_target_bitmap(target);
  }
  ~TargetBitmapGuard() { al_set_target_bitmap(previous_); }
  TargetBitmapGuard(const TargetBitmapGuard&) = delete;
  TargetBitmapGuard& operator=(const TargetBitmapGuard&) = delete;

 private:
  ALLEGRO_BITMAP* previous_;
};

// Sets how new bitmaps are made while it lives: the flags, and the pixel
// format when one is given. The previous flags and format come back on every
// way out, an exception passing through included.
class NewBitmapFlagsGuard {
 public:
  explicit NewBitmapFlagsGuard(int flags)
      : NewBitmapFlagsGuard(flags, al_get_new_bitmap_format()) {}
  NewBitmapFlagsGuard(int flags, int format)
      : previousFlags_(al_get_new_bitmap_flags()), previousFormat_(al_get_new_bitmap_format()) {
    al_set_new_bitmap_flags(flags);
    al_set_new_bitmap_format(format);
  }
  ~NewBitmapFlagsGuard() {
    al_set_new_bitmap_flags(previousFlags_);
    al_set_new_bitmap_format(previousFormat_);
  }
  NewBitmapFlagsGuard(const NewBitmapFlagsGuard&) = delete;
  NewBitmapFlagsGuard& operator=(const NewBitmapFlagsGuard&) = delete;

 private:
  int previousFlags_;
  int previousFormat_;
};

}  // namespace vell

class Display {
 public:
  Display() = default;
  // Creates a window with the flags set beforehand by al_set_new_display_flags;
  // the handle holds null when the library cannot create one.
  Display(int width, int height);

  ALLEGRO_DISPLAY* get() const { return display_.get(); }
  bool holdsWindow() const { return display_.get() != nullptr; }

 private:
  std::shared_ptr<ALLEGRO_DISPLAY> display_;
};

// The window's size in pixels.
constexpr int DISPLAY_WIDTH = 1024;
constexpr int DISPLAY_HEIGHT = 768;

// Filled by start-up and emptied by releaseGlobals before the library shuts down.
extern Display display;
extern vell::Font gFont;
extern vell::Font gIconFont;

// Empties display, gFont and gIconFont, in that order.
void releaseGlobals();
