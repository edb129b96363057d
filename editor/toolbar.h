#pragma once
// The editor's one widget: a flat list of buttons with tooltips, shortcuts and actions.

#include <allegro5/allegro.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/event_loop.h"
#include "framework/resources.h"

using UString = std::shared_ptr<ALLEGRO_USTR>;

// Owns a new library string holding text.
UString makeUString(const char* text);

struct Button {
  // A font that holds nothing is replaced by gFont.
  Button(int x1, int y1, int x2, int y2, vell::Font font, UString label, UString tooltip,
         int modifiers, int keycode, std::function<void()> action);

  bool contains(int x, int y) const { return x1 <= x && x <= x2 && y1 <= y && y <= y2; }

  int x1;
  int y1;
  int x2;
  int y2;
  vell::Font font;
  UString label;
  UString tooltip;  // may be empty
  int modifiers;    // Shift, Ctrl and Alt bits of the shortcut
  int keycode;
  std::function<void()> action;  // may be empty
};

// A rectangle of pixels, ends included.
struct InkBox {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool meets(const InkBox& other) const;
};

// Where a button's label puts glyphs, relative to the point it is drawn at,
// for the text and font it was measured with.
struct LabelInk {
  static LabelInk of(const Button& button);
  bool measures(const Button& button) const;

  bool hasLabel = false;
  std::string text;
  const ALLEGRO_FONT* font = nullptr;
  bool empty = true;  // no glyph has pixels
  InkBox glyphs;
};

class Toolbar {
 public:
  void addButton(int x1, int y1, int x2, int y2, const UString& label, const UString& tooltip,
                 int modifiers, int keycode, const std::function<void()>& action);
  // A 21 x 21 button at (x, y) whose label is the glyph `code` in gIconFont.
  void addIconButton(int x, int y, uint16_t code, const UString& tooltip, int modifiers,
                     int keycode, const std::function<void()>& action);

  // The first button, in the order added, whose rectangle holds the point.
  Button* buttonAt(int x, int y);
  // True when the toolbar consumed the event.
  bool onEvent(vell::Event event);
  void draw() const;

  std::vector<Button> buttons;
  Button* hovered = nullptr;
  Button* pressed = nullptr;

 private:
  // Whether no button's drawing reaches a pixel that another's does.
  bool buttonsApart() const;
  void drawFill(const Button& button) const;
  void drawGrouped() const;
  bool runShortcut(const ALLEGRO_KEYBOARD_EVENT& key);
  bool release(int x, int y);

  mutable std::vector<LabelInk> labelInks_;  // one for each button, measured when needed
};
