#pragma once
// Starts Allegro once per test program through the editor's own start-up,
// with the two fonts loaded from the build folder. A step that fails throws,
// which fails the test that asked for it.

namespace testenv {

// The library with bitmaps kept as the editor keeps them, the image, font,
// ttf and primitives addons, and the two global fonts. Needs no X server.
void startAllegro();

// startAllegro, then the keyboard and the mouse. The mouse driver needs an X
// server: the test command runs the tests under one.
void startAllegroWithInput();

}  // namespace testenv
