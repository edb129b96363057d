#include "editor/toolbar.h"

#include <allegro5/allegro_font.h>
#include <allegro5/allegro_primitives.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace {

// Only these modifier bits are part of a shortcut; lock keys and the rest are
// ignored so that Caps Lock or Num Lock never disable a shortcut.
constexpr int SHORTCUT_MODIFIER_MASK =
    ALLEGRO_KEYMOD_SHIFT | ALLEGRO_KEYMOD_CTRL | ALLEGRO_KEYMOD_ALT;

constexpr int ICON_BUTTON_EXTENT = 20;
constexpr int LABEL_OFFSET_Y = 2;
constexpr float OUTLINE_THICKNESS = 1;
constexpr std::size_t VERTICES_PER_LINE = 6;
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

ALLEGRO_COLOR outlineColour() { return al_map_rgba(0, 0, 0, 255); }

void drawLine(int fromX, int fromY, int toX, int toY) {
  al_draw_line(static_cast<float>(fromX), static_cast<float>(fromY), static_cast<float>(toX),
               static_cast<float>(toY), outlineColour(), OUTLINE_THICKNESS);
}

// The right and bottom lines sit on x2 and y2, yet every line stops one pixel
// short of its far corner; the look of the bar depends on exactly this.
struct Segment {
  int fromX, fromY, toX, toY;
};
std::array<Segment, 4> outlineOf(const Button& b) {
  return {{{b.x1, b.y1, b.x1, b.y2 - 1},
           {b.x2, b.y1, b.x2, b.y2 - 1},
           {b.x1, b.y1, b.x2 - 1, b.y1},
           {b.x1, b.y2, b.x2 - 1, b.y2}}};
}

void drawOutline(const Button& b) {
  for (const Segment& line : outlineOf(b)) drawLine(line.fromX, line.fromY, line.toX, line.toY);
}

// The two triangles that al_draw_line fills for a line with a thickness: the
// segment widened by half the thickness on either side, fanned from its
// first corner. Computed in the same float steps, so the triangles and hence
// the pixels are the same.
void addLine(std::vector<ALLEGRO_VERTEX>& out, const Segment& line) {
  const auto x1 = static_cast<float>(line.fromX), y1 = static_cast<float>(line.fromY);
  const auto x2 = static_cast<float>(line.toX), y2 = static_cast<float>(line.toY);
  const float length = hypotf(x2 - x1, y2 - y1);
  if (length == 0) return;  // al_draw_line draws nothing either
  const float tx = 0.5f * OUTLINE_THICKNESS * (y2 - y1) / length;
  const float ty = 0.5f * OUTLINE_THICKNESS * -(x2 - x1) / length;
  const ALLEGRO_COLOR colour = outlineColour();
  const ALLEGRO_VERTEX corners[4] = {{x1 + tx, y1 + ty, 0, 0, 0, colour},
                                     {x1 - tx, y1 - ty, 0, 0, 0, colour},
                                     {x2 - tx, y2 - ty, 0, 0, 0, colour},
                                     {x2 + tx, y2 + ty, 0, 0, 0, colour}};
  for (int corner : {0, 1, 2, 0, 2, 3}) out.push_back(corners[corner]);
}

void addOutline(std::vector<ALLEGRO_VERTEX>& out, const Button& b) {
  for (const Segment& line : outlineOf(b)) addLine(out, line);
}

int labelCentre(const Button& b) { return b.x1 + (b.x2 - b.x1 + 1) / 2 - 1; }

// Every pixel that drawing a button may touch, ends included, with a margin
// for rounding and for the glyphs' smoothing.
InkBox inkOf(const Button& b, const LabelInk& label) {
  InkBox box{std::min(b.x1, b.x2) - 2, std::min(b.y1, b.y2) - 2, std::max(b.x1, b.x2) + 1,
             std::max(b.y1, b.y2) + 1};
  if (label.empty) return box;
  const int x = labelCentre(b), y = b.y1 + LABEL_OFFSET_Y;
  return InkBox{std::min(box.left, x + label.glyphs.left), std::min(box.top, y + label.glyphs.top),
                std::max(box.right, x + label.glyphs.right),
                std::max(box.bottom, y + label.glyphs.bottom)};
}

std::string_view textOf(const UString& label) {
  return label ? std::string_view(al_cstr(label.get()), al_ustr_size(label.get()))
               : std::string_view();
}

void drawLabel(const Button& b) {
  al_draw_ustr(b.font.get(), al_map_rgba(0, 0, 0, 255), static_cast<float>(labelCentre(b)),
               static_cast<float>(b.y1 + LABEL_OFFSET_Y), ALLEGRO_ALIGN_CENTRE, b.label.get());
}

}  // namespace

bool InkBox::meets(const InkBox& other) const {
  return left <= other.right && other.left <= right && top <= other.bottom && other.top <= bottom;
}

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

LabelInk LabelInk::of(const Button& button) {
  LabelInk ink;
  ink.hasLabel = button.label != nullptr;
  ink.text = textOf(button.label);
  ink.font = button.font.get();
  if (!ink.hasLabel || !ink.font) return ink;
  int x, y, width, height;
  al_get_ustr_dimensions(ink.font, button.label.get(), &x, &y, &width, &height);
  if (width <= 0 || height <= 0) return ink;
  // Centred text starts half its advance to the left of the given column.
  constexpr int kMargin = 2;
  const int start = -al_get_ustr_width(ink.font, button.label.get()) / 2 + x;
  ink.empty = false;
  ink.glyphs = InkBox{start - kMargin, y - kMargin, start + width + kMargin, y + height + kMargin};
  return ink;
}

bool LabelInk::measures(const Button& button) const {
  return hasLabel == (button.label != nullptr) && font == button.font.get() &&
         text == textOf(button.label);
}

// Measuring text costs as much as drawing it, so a label is measured again
// only when a button's text or font has changed.
bool Toolbar::buttonsApart() const {
  labelInks_.resize(buttons.size());
  std::vector<InkBox> inks;
  inks.reserve(buttons.size());
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const Button& button = buttons[i];
    if (!labelInks_[i].measures(button)) {
      labelInks_[i] = LabelInk::of(button);
    }
    inks.push_back(inkOf(button, labelInks_[i]));
  }
  for (std::size_t i = 0; i < inks.size(); ++i) {
    for (std::size_t j = i + 1; j < inks.size(); ++j) {
      if (inks[i].meets(inks[j])) return false;
    }
  }
  return true;
}

void Toolbar::draw() const {
  // Grouping the buttons' lines and labels into two draw calls leaves every
  // pixel as drawing them button by button would, as long as no button's
  // drawing reaches into another's; then their order does not matter.
  if (buttonsApart()) {
    drawGrouped();
  } else {
    for (const Button& button : buttons) {
      drawFill(button);
      drawOutline(button);
      drawLabel(button);
    }
  }
  if (hovered != nullptr && hovered->tooltip) {
    al_draw_ustr(gFont.get(), al_map_rgba(0, 0, 0, 255), STATUS_X, STATUS_Y, ALLEGRO_ALIGN_LEFT,
                 hovered->tooltip.get());
  } else {
    al_draw_text(gFont.get(), al_map_rgba(128, 128, 128, 255), STATUS_X, STATUS_Y,
                 ALLEGRO_ALIGN_LEFT, CREDIT_TEXT);
  }
}

void Toolbar::drawFill(const Button& button) const {
  if (&button == pressed) {
    fillButton(button, 230, 230, 230);
  } else if (&button == hovered) {
    fillButton(button, 255, 255, 255);
  }
}

// A software GL driver pays for every draw call and every switch between
// lines and text: this way the buttons' lines take one call and their labels
// one for each font, instead of five calls for every button.
void Toolbar::drawGrouped() const {
  for (const Button& button : buttons) drawFill(button);
  std::vector<ALLEGRO_VERTEX> outlines;
  outlines.reserve(buttons.size() * 4 * VERTICES_PER_LINE);
  for (const Button& button : buttons) addOutline(outlines, button);
  if (!outlines.empty()) {
    al_draw_prim(outlines.data(), nullptr, nullptr, 0, static_cast<int>(outlines.size()),
                 ALLEGRO_PRIM_TRIANGLE_LIST);
  }
  const bool wasHeld = al_is_bitmap_drawing_held();
  al_hold_bitmap_drawing(true);
  for (const Button& button : buttons) drawLabel(button);
  al_hold_bitmap_drawing(wasHeld);
}
