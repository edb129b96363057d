/*
 * Implements the colour, font and window handles. Colours are clamped and premultiplied on the way
 * in and copied byte for byte to and from a pixel word. Fonts and windows are held by shared
 * pointers whose deleters are the library's destroy functions, and formatted text goes through one
 * drawing helper.
 */
#include "framework/resources.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace vell {
namespace {

int clampByte(int value) { return std::clamp(value, 0, 255); }

void drawFormatted(const Font& font, float x, float y, int flags, ALLEGRO_COLOR color,
                   const char* format, va_list args) {
  std::shared_ptr<ALLEGRO_USTR> text(al_ustr_new(""), al_ustr_free);
  // When formatting fails, the text drawn is the fixed fallback rather than whatever the buffer
  // holds.
  if (!al_ustr_vappendf(text.get(), format, args)) {
    text = std::shared_ptr<ALLEGRO_USTR>(al_ustr_new("printf error"), al_ustr_free);
  }
  al_draw_ustr(font.get(), color, x, y, flags, text.get());
}

}  // namespace

// Alpha is clamped first and scales each clamped component with truncating division. For example,
// (300, 128, 0, 128) gives r = 255 * 128 / 255 = 128, g = 128 * 128 / 255 = 64, b = 0 and a = 128.
Color::Color(int red, int green, int blue, int alpha) {
  const int clampedAlpha = clampByte(alpha);
  r = static_cast<uint8_t>(clampByte(red) * clampedAlpha / 255);
  g = static_cast<uint8_t>(clampByte(green) * clampedAlpha / 255);
  b = static_cast<uint8_t>(clampByte(blue) * clampedAlpha / 255);
  a = static_cast<uint8_t>(clampedAlpha);
}

// Copies the four bytes in memory order, so the word's value follows the host byte order; fromWord
// reverses it exactly.
uint32_t Color::word() const {
  uint32_t value;
  std::memcpy(&value, this, sizeof value);
  return value;
}

Color Color::fromAllegro(ALLEGRO_COLOR color) {
  Color result;
  al_unmap_rgba(color, &result.r, &result.g, &result.b, &result.a);
  return result;
}

Color Color::fromWord(uint32_t word) {
  Color result;
  std::memcpy(static_cast<void*>(&result), &word, sizeof word);
  return result;
}

bool Font::load(const char* path, int size, int flags) {
  ALLEGRO_FONT* loaded = al_load_font(path, size, flags);
  font_ = std::shared_ptr<ALLEGRO_FONT>(loaded, al_destroy_font);
  return loaded != nullptr;
}

void Font::drawf(float x, float y, ALLEGRO_COLOR color, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  // Flags 0 draws the text left-aligned at x.
  drawFormatted(*this, x, y, 0, color, format, args);
  va_end(args);
}

void Font::drawfAligned(float x, float y, int flags, ALLEGRO_COLOR color, const char* format,
                        ...) const {
  va_list args;
  va_start(args, format);
  drawFormatted(*this, x, y, flags, color, format, args);
  va_end(args);
}

}  // namespace vell

Display::Display(int width, int height)
    : display_(al_create_display(width, height), al_destroy_display) {}
