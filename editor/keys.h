#pragma once
// The modifier keys that shortcuts and nudges name, as the bits a key event
// carries in its modifiers.

#include <allegro5/allegro.h>

namespace editor {

constexpr int NO_MODIFIERS = 0;
constexpr int SHIFT = ALLEGRO_KEYMOD_SHIFT;
constexpr int CTRL = ALLEGRO_KEYMOD_CTRL;
constexpr int ALT = ALLEGRO_KEYMOD_ALT;
constexpr int CTRL_SHIFT = CTRL | SHIFT;

}  // namespace editor
