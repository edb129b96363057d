#pragma once
// What the editor tests share: a started library with keyboard and mouse, a
// window-sized memory bitmap as drawing target, the scripted dialogs, a
// private folder, and builders for events, frames and pictures.

#include <allegro5/allegro.h>
#include <allegro5/allegro_native_dialog.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "editor/editor.h"
#include "framework/resources.h"
#include "tests/support/allegro_test_env.h"
#include "tests/support/scripted_dialogs.h"

namespace vell {
inline void PrintTo(const Color& c, std::ostream* os) {
  *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
}  // namespace vell

namespace edtest {

namespace fs = std::filesystem;
using Bitmap = std::shared_ptr<ALLEGRO_BITMAP>;
using testenv::ShownDialog;

// Colours as read back from a bitmap: the bytes themselves.
inline vell::Color rgba(int r, int g, int b, int a = 255) { return testenv::rawColor(r, g, b, a); }

const vell::Color CYAN_240 = rgba(16, 255, 255);
const vell::Color PINK_208 = rgba(255, 16, 255);
const vell::Color TRANSPARENT = rgba(0, 0, 0, 0);
const vell::Color WHITE = rgba(255, 255, 255);
const vell::Color PANEL_GREY = rgba(200, 200, 200);
const vell::Color BLACK = rgba(0, 0, 0);
const vell::Color RED = rgba(255, 0, 0);
const vell::Color CROSSHAIR_LINE = rgba(0, 128, 0);
const vell::Color CROSSHAIR_BOX = rgba(0, 196, 0);

// Distinct opaque palette colours (indices 47, 79, 111, 143, 175, 207, 18, 31).
const vell::Color PALETTE_COLOURS[] = {rgba(0, 252, 0),     rgba(140, 100, 48), rgba(0, 0, 255),
                                       rgba(252, 0, 0),     rgba(255, 255, 0),  rgba(255, 0, 255),
                                       rgba(146, 146, 146), rgba(252, 252, 252)};

inline vell::Color pixelOf(ALLEGRO_BITMAP* bitmap, int x, int y) {
  return vell::Color::fromAllegro(al_get_pixel(bitmap, x, y));
}

inline Bitmap filledBitmap(int width, int height, const vell::Color& colour) {
  Bitmap bitmap = testenv::makeMemoryBitmap(width, height);
  testenv::TargetGuard target(bitmap.get());
  al_clear_to_color(colour.toAllegro());
  return bitmap;
}

// A bitmap whose pixels are the given colours in row order.
inline Bitmap bitmapOf(int width, int height, const std::vector<vell::Color>& pixels) {
  Bitmap bitmap = testenv::makeMemoryBitmap(width, height);
  testenv::TargetGuard target(bitmap.get());
  for (int i = 0; i < width * height; ++i) al_put_pixel(i % width, i / width, pixels[i].toAllegro());
  return bitmap;
}

inline std::vector<vell::Color> pixelsOf(ALLEGRO_BITMAP* bitmap) {
  std::vector<vell::Color> pixels;
  for (int y = 0; y < al_get_bitmap_height(bitmap); ++y) {
    for (int x = 0; x < al_get_bitmap_width(bitmap); ++x) pixels.push_back(pixelOf(bitmap, x, y));
  }
  return pixels;
}

inline Frame frameOf(int width, int height, const vell::Color& colour, int x = 0, int y = 0) {
  return Frame{filledBitmap(width, height, colour), x, y};
}

// A whole bitmap read at once, for checks over many pixels.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<vell::Color> pixels;

  explicit Picture(ALLEGRO_BITMAP* bitmap)
      : width(al_get_bitmap_width(bitmap)), height(al_get_bitmap_height(bitmap)) {
    const ALLEGRO_LOCKED_REGION* region =
        al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_ARGB_8888, ALLEGRO_LOCK_READONLY);
    for (int y = 0; y < height; ++y) {
      const auto* row = static_cast<const uint8_t*>(region->data) + y * region->pitch;
      for (int x = 0; x < width; ++x) {
        uint32_t word;
        std::memcpy(&word, row + 4 * x, 4);
        pixels.push_back(vell::Color::fromWord(word));
      }
    }
    al_unlock_bitmap(bitmap);
  }
  vell::Color at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

inline vell::Event keyChar(int keycode, unsigned modifiers) {
  ALLEGRO_EVENT raw{};
  raw.type = ALLEGRO_EVENT_KEY_CHAR;
  raw.keyboard.keycode = keycode;
  raw.keyboard.modifiers = modifiers;
  return vell::Event(raw);
}

inline vell::Event mouseEvent(ALLEGRO_EVENT_TYPE type, int x, int y, unsigned button = 1,
                              int dx = 0, int dy = 0) {
  ALLEGRO_EVENT raw{};
  raw.type = type;
  raw.mouse.x = x;
  raw.mouse.y = y;
  raw.mouse.dx = dx;
  raw.mouse.dy = dy;
  raw.mouse.button = button;
  return vell::Event(raw);
}

inline void click(editor::Editor& editor, int x, int y) {
  editor.onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_DOWN, x, y));
  editor.onEvent(mouseEvent(ALLEGRO_EVENT_MOUSE_BUTTON_UP, x, y));
}

inline std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In SetUp, not SetUpTestSuite: GoogleTest skips every test of a suite
    // whose suite set-up throws, and a skipped test passes the run. Here a
    // library that cannot start fails the test.
    testenv::startAllegroWithInput();
    window = testenv::makeMemoryBitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    target.emplace(window.get());
    testenv::dialogScript().reset();
    static std::atomic<int> serial{0};
    // No '.' in the folder's name: extension rules look at the whole path.
    folder = fs::temp_directory_path() /
             ("pelmora_editor_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    fs::create_directories(folder);
    editor = std::make_unique<editor::Editor>();
  }

  void TearDown() override {
    editor.reset();
    fs::remove_all(folder);
    target.reset();
  }

  testenv::DialogScript& script() { return testenv::dialogScript(); }
  std::vector<Frame>& frames() { return editor->document.sheet.frames; }
  std::string at(const std::string& name) const { return (folder / name).string(); }

  // The window the editor paints onto, as the display's back buffer would be.
  Bitmap window;
  std::optional<testenv::TargetGuard> target;
  fs::path folder;
  std::unique_ptr<editor::Editor> editor;
};

}  // namespace edtest
