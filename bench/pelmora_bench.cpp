// Measures the sprite document's hot paths against their peers in one run, on
// inputs built here from a fixed seed, and prints each figure with its ratio:
//   Zel save vs PNG export of the same frames vs memcpy of the same bytes,
//   Zel load vs PNG import, quantizeToPalette vs the plain linear scan vs
//   ImageMagick's remap, and Editor drawing on 10 vs 10,000 frames.

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <allegro5/allegro_ttf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor.h"
#include "framework/resources.h"
#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/palette_reference.h"
#include "sprite/sprite_sheet.h"

Display display;
vell::Font gFont;
vell::Font gIconFont;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bitmap = std::shared_ptr<ALLEGRO_BITMAP>;

constexpr unsigned kSeed = 20261214;
constexpr int kSheetFrames = 2000;
constexpr int kFrameSide = 64;
constexpr int kImageSide = 2048;

// Seconds taken by the fastest of `runs` calls: the least disturbed one.
double fastest(int runs, const std::function<void()>& work) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void report(const char* figure, double seconds, const char* peer, double peerSeconds, const char* kind) {
  const double ratio = peerSeconds / seconds;
  std::printf("  %-30s %9.4f s   %-31s %9.4f s   %7.1f x %s   (%s)\n", figure, seconds, peer, peerSeconds,
              ratio >= 1 ? ratio : 1 / ratio, ratio >= 1 ? "faster" : "slower", kind);
}

Bitmap makeBitmap(int width, int height) {
  return Bitmap(al_create_bitmap(width, height), al_destroy_bitmap);
}

// Writes ARGB words straight into a bitmap's locked memory.
void fillBitmap(const Bitmap& bitmap, const std::function<uint32_t(int, int)>& pixelAt) {
  const LockedPixels pixels(bitmap.get(), ALLEGRO_LOCK_WRITEONLY);
  for (int y = 0; y < pixels.height(); ++y) {
    for (int x = 0; x < pixels.width(); ++x) pixels.row(y)[x] = pixelAt(x, y);
  }
}

std::vector<uint32_t> pixelsOf(const Bitmap& bitmap) {
  const LockedPixels locked(bitmap.get(), ALLEGRO_LOCK_READONLY);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < locked.height(); ++y) {
    pixels.insert(pixels.end(), locked.row(y), locked.row(y) + locked.width());
  }
  return pixels;
}

// Sprite-like frames: a transparent background with opaque runs of palette
// colours in a blob around the middle.
SpriteSheet makeSheet(int count, std::mt19937& random) {
  SpriteSheet sheet;
  std::uniform_int_distribution<int> colour(1, 255), runLength(1, 12), inset(4, 20);
  for (int i = 0; i < count; ++i) {
    Frame frame{makeBitmap(kFrameSide, kFrameSide), kFrameSide / 2, kFrameSide - 1};
    std::vector<uint32_t> pixels(kFrameSide * kFrameSide, 0);
    for (int y = 4; y < kFrameSide - 4; ++y) {
      const int left = inset(random), right = kFrameSide - inset(random);
      for (int x = left; x < right;) {
        const uint32_t word = paletteColor(static_cast<uint8_t>(colour(random))).word();
        const int end = std::min(right, x + runLength(random));
        for (; x < end; ++x) pixels[y * kFrameSide + x] = word;
      }
    }
    fillBitmap(frame.bitmap, [&](int x, int y) { return pixels[y * kFrameSide + x]; });
    sheet.frames.push_back(frame);
  }
  return sheet;
}

// Smooth gradients with noise: hundreds of thousands of distinct colours.
Bitmap makeNoisyGradient(std::mt19937& random) {
  Bitmap image = makeBitmap(kImageSide, kImageSide);
  std::uniform_int_distribution<int> noise(-3, 3);
  fillBitmap(image, [&](int x, int y) {
    const int r = std::clamp(x * 255 / kImageSide + noise(random), 0, 255);
    const int g = std::clamp(y * 255 / kImageSide + noise(random), 0, 255);
    const int b = std::clamp((x + y) * 255 / (2 * kImageSide) + noise(random), 0, 255);
    return 0xFF000000u | (r << 16) | (g << 8) | static_cast<uint32_t>(b);
  });
  return image;
}

size_t distinctColours(std::vector<uint32_t> pixels) {
  std::sort(pixels.begin(), pixels.end());
  return static_cast<size_t>(std::unique(pixels.begin(), pixels.end()) - pixels.begin());
}

// The reference the fast path must beat: every pixel through the plain scan.
std::vector<uint32_t> quantizeLinear(std::vector<uint32_t> pixels) {
  for (uint32_t& pixel : pixels) {
    pixel = paletteColor(nearestPaletteIndexLinear(vell::Color::fromWord(pixel))).word();
  }
  return pixels;
}

double imageMagickRemap(const std::vector<uint32_t>& pixels, const fs::path& folder) {
  if (!fs::exists("/usr/bin/convert")) return -1;
  {
    std::ofstream raw(folder / "in.rgba", std::ios::binary);
    for (uint32_t pixel : pixels) {
      const char rgba[4] = {char(pixel >> 16), char(pixel >> 8), char(pixel), char(pixel >> 24)};
      raw.write(rgba, 4);
    }
  }
  Bitmap palette = makeBitmap(255, 1);
  fillBitmap(palette, [](int x, int) { return paletteColor(static_cast<uint8_t>(x + 1)).word(); });
  al_save_bitmap((folder / "palette.png").c_str(), palette.get());
  const std::string command = "cd '" + folder.string() +
                              "' && /usr/bin/convert -size 2048x2048 -depth 8 rgba:in.rgba -dither None "
                              "-remap palette.png rgba:out.rgba";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

double drawTime(editor::Editor& editor, int frames, const SpriteSheet& source, bool onDisplay) {
  editor.document.sheet.frames.clear();
  for (int i = 0; i < frames; ++i) {
    editor.document.sheet.frames.push_back(source.frames[i % source.frames.size()]);
  }
  editor.document.current = static_cast<uint32_t>(frames / 2);
  Bitmap canvas = onDisplay ? nullptr : makeBitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT);
  ALLEGRO_BITMAP* previous = al_get_target_bitmap();
  if (canvas) al_set_target_bitmap(canvas.get());
  const double seconds = fastest(5, [&] {
    for (int i = 0; i < 100; ++i) onDisplay ? editor.draw() : editor.paint();
  }) / 100;
  al_set_target_bitmap(previous);
  return seconds;
}

bool startLibrary() {
  if (!al_install_system(ALLEGRO_VERSION_INT, atexit) || !al_init_image_addon() || !al_init_ttf_addon() ||
      !al_init_primitives_addon() || !al_install_keyboard()) {
    return false;
  }
  al_init_font_addon();
  const std::string dir = PELMORA_BUILD_DIR;
  return gFont.load((dir + "/vera.ttf").c_str(), 14) && gIconFont.load((dir + "/fontawesome.ttf").c_str(), 14);
}

}  // namespace

int runBenchmarks();

int main() {
  const int status = runBenchmarks();
  // Library objects go before the library's own shutdown at exit.
  display = Display();
  gFont = vell::Font();
  gIconFont = vell::Font();
  return status;
}

int runBenchmarks() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!startLibrary()) {
    std::fprintf(stderr, "could not start Allegro and load the fonts\n");
    return 1;
  }
  // The document's figures use memory bitmaps, as the editor's do without a
  // window; the drawing figure uses the window's bitmaps when there is one.
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ARGB_8888);
  std::mt19937 random(kSeed);
  const fs::path folder = fs::temp_directory_path() / "pelmora-bench";
  fs::remove_all(folder);
  fs::create_directories(folder / "png");

  std::printf("Pelmora benchmark, seed %u, %u cores\n", kSeed, std::thread::hardware_concurrency());
  SpriteSheet sheet = makeSheet(kSheetFrames, random);
  std::printf("\nA sheet of %d frames of %d x %d:\n", kSheetFrames, kFrameSide, kFrameSide);
  std::cout.setstate(std::ios::failbit);  // the reader's and writer's progress lines
  const std::string zelPath = (folder / "sheet.zel").string();
  const double zelSave = fastest(5, [&] { sheet.save(zelPath); });
  const double pngSave = fastest(1, [&] {
    for (size_t i = 0; i < sheet.frames.size(); ++i) {
      al_save_bitmap((folder / "png" / (std::to_string(i) + ".png")).c_str(), sheet.frames[i].bitmap.get());
    }
  });
  const size_t bytes = sheet.frames.size() * kFrameSide * kFrameSide * 4;
  std::vector<uint8_t> copy(bytes);
  const double copyTime = fastest(5, [&] {
    size_t at = 0;
    for (const Frame& frame : sheet.frames) {
      const LockedPixels pixels(frame.bitmap.get(), ALLEGRO_LOCK_READONLY);
      for (int y = 0; y < kFrameSide; ++y, at += kFrameSide * 4) {
        std::memcpy(&copy[at], pixels.row(y), kFrameSide * 4);
      }
    }
  });
  SpriteSheet loaded;
  const double zelLoad = fastest(5, [&] { loaded.load(zelPath); });
  std::vector<Bitmap> pngFrames;
  const double pngLoad = fastest(1, [&] {
    for (size_t i = 0; i < sheet.frames.size(); ++i) {
      pngFrames.emplace_back(al_load_bitmap((folder / "png" / (std::to_string(i) + ".png")).c_str()),
                             al_destroy_bitmap);
    }
  });
  std::cout.clear();
  report("Zel save (SpriteSheet::save)", zelSave, "PNG export (al_save_bitmap)", pngSave, "memory bitmaps");
  report("Zel save (SpriteSheet::save)", zelSave, "memcpy of the pixel bytes", copyTime, "memory bitmaps");
  report("Zel load (SpriteSheet::load)", zelLoad, "PNG import (al_load_bitmap)", pngLoad, "memory bitmaps");
  std::printf("  (%zu frames loaded back, %zu MB of pixels, Zel file %ju bytes)\n", loaded.frames.size(),
              bytes >> 20, static_cast<uintmax_t>(fs::file_size(zelPath)));

  Bitmap image = makeNoisyGradient(random);
  const std::vector<uint32_t> original = pixelsOf(image);
  std::printf("\nA %d x %d image of %zu distinct colours:\n", kImageSide, kImageSide, distinctColours(original));
  std::vector<uint32_t> reference;
  const double linear = fastest(1, [&] { reference = quantizeLinear(original); });
  // The first call also builds the search's tables, once per run of the
  // program; the figure is the fastest of the calls after it, each on a
  // fresh copy of the image.
  Bitmap fresh;
  const double firstCall = fastest(1, [&] { quantizeToPalette(image); });
  const bool identical = pixelsOf(image) == reference;
  double fast = 1e30;
  for (int run = 0; run < 5; ++run) {
    fresh = Bitmap(al_clone_bitmap(image.get()), al_destroy_bitmap);
    fillBitmap(fresh, [&](int x, int y) { return original[static_cast<size_t>(y) * kImageSide + x]; });
    fast = std::min(fast, fastest(1, [&] { quantizeToPalette(fresh); }));
  }
  const double magick = imageMagickRemap(original, folder);
  report("quantizeToPalette", fast, "linear scan of the palette", linear, "memory bitmap");
  if (magick > 0) {
    report("quantizeToPalette", fast, "ImageMagick -remap (a process)", magick, "memory bitmap / raw file");
  } else {
    std::printf("  ImageMagick's convert is not available: no figure\n");
  }
  std::printf("  (the first call, building the search's tables: %.4f s; result identical to the linear scan: %s)\n",
              firstCall, identical ? "yes" : "NO");

  const bool withWindow = al_install_mouse() && (display = Display(DISPLAY_WIDTH, DISPLAY_HEIGHT)).holdsWindow();
  if (!al_is_mouse_installed()) {
    std::printf("\nEditor drawing: needs an X server for the mouse driver (run under xvfb-run): no figure\n");
    return identical ? 0 : 1;
  }
  if (withWindow) al_set_new_bitmap_flags(ALLEGRO_VIDEO_BITMAP);
  const SpriteSheet drawSheet = withWindow ? makeSheet(64, random) : sheet;
  editor::Editor editor;
  const double few = drawTime(editor, 10, drawSheet, withWindow);
  const double many = drawTime(editor, 10000, drawSheet, withWindow);
  std::printf("\nEditor drawing, one whole window:\n");
  std::printf("  %-44s %10.6f s\n  %-44s %10.6f s   10,000 / 10: %.2f x   (%s)\n", "10 frames", few,
              "10,000 frames", many, many / few,
              withWindow ? "the window and its bitmaps" : "memory bitmaps, no window");
  return identical ? 0 : 1;
}
