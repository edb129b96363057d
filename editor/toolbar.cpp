#include "editor/toolbar.h"

#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>

#include <utility>

namespace {

// Only these modifier bits are part of a shortcut; lock keys and the rest are
// ignored so that Caps Lock or Num Lock never disable a shortcut.
constexpr int SHORTCUT_MODIFIER_MASK =
    ALLEGRO_KEYMOD_SHIFT | ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_ALT;

constexpr int ICON_BUTTON_EXTENT = 20;
constexpr float STATUS_X = 2;
constexpr float STATUS_Y = 748;
const char* const CREDIT_TEXT = "Pelmora 2 by Orvandel";

vell::Font fontOrDefault(vell::Font font) { return font.holdsFont() ? font : gFont; }

UString glyphLabel(uint16_t code) {
  // A 16-bit code point needs at most three UTF-8 bytes; code 0 encodes to
  // nothing and leaves an empty string, still a held one.
  char bytes[4] = {};
  const size_t length = code == 0 ? 0 : al_utf8_encode(bytes, code);
  return UString(al_ustr_new_from_buffer(bytes, length), al_ustr_free);
}

void fillButton(const Button& button, int r, int g, int b) {
  al_draw_filled_rectangle(static_cast<float>(button.x1), static_cast<float>(button.y1),
                           static_cast<float>(button.x2 - 1), static_cast<float>(button.y2 - 1),
                           al_map_rgba(r, g, b, 255));
}

void drawLine(int fromX, int fromY, int toX, int toY) {
  al_draw_line(static_cast<float>(fromX), static_cast<float>(fromY), static_cast<float>(toX),
               static_cast<float>(toY), al_map_rgba(0, 0, 0, 255), 1.0f);
}

// The right and bottom lines sit on x2 and y2, yet every line stops one pixel
// short of its far corner; the look of the bar depends on exactly this.
void drawOutline(const Button& b) {
  drawLine(b.x1, b.y1, b.x1, b.y2 - 1);
  drawLine(b.x2, b.y1, b.x2, b.y2 - 1);
  drawLine(b.x1, b.y1, b.x2 - 1, b.y1);
  drawLine(b.x1, b.y2, b.x2 - 1, b.y2);
}

void drawLabel(const Button& b) {
  const int centreX = b.x1 + (b.x2 - b.x1 + 1) / 2 - 1;
  al_draw_ustr(b.font.get(), al_map_rgba(0, 0, 0, 255), static_cast<float>(centreX),
               static_cast<float>(b.y1 + 2), ALLEGRO_ALIGN_CENTRE, b.label.get());
}

}  // namespace

UString makeUString(const char* text) { return UString(al_ustr_new(text), al_ustr_free); }

Button::Button(int x1, int y1, int x2, int y2, vell::Font font, UString label, UString tooltip,
               int modifiers, int keycode, std::function<void()> action)
    : x1(x1),
      y1(y1),
      x2(x2),
      y2(y2),
      font(fontOrDefault(std::move(font))),
      label(std::move(label)),
      tooltip(std::move(tooltip)),
      modifiers(modifiers),
      keycode(keycode),
      action(std::move(action)) {}

void Toolbar::addButton(int x1, int y1, int x2, int y2, const UString& label,
                        const UString& tooltip, int modifiers, int keycode,
                        const std::function<void()>& action) {
  buttons.emplace_back(x1, y1, x2, y2, gFont, label, tooltip, modifiers, keycode, action);
}

void Toolbar::addIconButton(int x, int y, uint16_t code, const UString& tooltip, int modifiers,
                            int keycode, const std::function<void()>& action) {
  buttons.emplace_back(x, y, x + ICON_BUTTON_EXTENT, y + ICON_BUTTON_EXTENT, gIconFont,
                       glyphLabel(code), tooltip, modifiers, keycode, action);
}

Button* Toolbar::buttonAt(int x, int y) {
  for (Button& button : buttons) {
    if (button.contains(x, y)) return &button;
  }
  return nullptr;
}

bool Toolbar::onEvent(vell::Event event) {
  switch (event.type()) {
    case ALLEGRO_EVENT_KEY_CHAR:
      return runShortcut(event.keyboard());
    case ALLEGRO_EVENT_MOUSE_AXES:
    case ALLEGRO_EVENT_MOUSE_WARPED:
      // The editor also tracks motion, so it is never consumed here.
      hovered = buttonAt(event.mouse().x, event.mouse().y);
      return false;
    case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
      hovered = pressed = buttonAt(event.mouse().x, event.mouse().y);
      return pressed != nullptr;
    case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
      return release(event.mouse().x, event.mouse().y);
    default:
      return false;
  }
}

bool Toolbar::runShortcut(const ALLEGRO_KEYBOARD_EVENT& key) {
  const int modifiers = static_cast<int>(key.modifiers) & SHORTCUT_MODIFIER_MASK;
  for (Button& button : buttons) {
    if (button.modifiers == modifiers && button.keycode == key.keycode && button.action) {
      button.action();
      return true;
    }
  }
  return false;
}

bool Toolbar::release(int x, int y) {
  Button* const wasPressed = pressed;
  hovered = buttonAt(x, y);
  if (wasPressed != nullptr && hovered == wasPressed && wasPressed->action) {
    wasPressed->action();
  }
  // Cleared only after the action, which may open a modal dialog meanwhile.
  pressed = nullptr;
  return wasPressed != nullptr;
}

void Toolbar::draw() const {
  for (const Button& button : buttons) {
    if (&button == pressed) {
      fillButton(button, 230, 230, 230);
    } else if (&button == hovered) {
      fillButton(button, 255, 255, 255);
    }
    drawOutline(button);
    drawLabel(button);
  }
  if (hovered != nullptr && hovered->tooltip) {
    al_draw_ustr(gFont.get(), al_map_rgba(0, 0, 0, 255), STATUS_X, STATUS_Y, ALLEGRO_ALIGN_LEFT,
                 hovered->tooltip.get());
  } else {
    al_draw_text(gFont.get(), al_map_rgba(128, 128, 128, 255), STATUS_X, STATUS_Y,
                 ALLEGRO_ALIGN_LEFT, CREDIT_TEXT);
  }
}
