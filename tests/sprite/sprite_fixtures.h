#pragma once
// Small builders shared by the palette and Zel file tests: bitmaps from
// palette indices, pixels read back through the library, files as bytes.

#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/resources.h"
#include "sprite/palette.h"
#include "tests/support/allegro_test_env.h"

namespace spritetest {

using Bytes = std::vector<uint8_t>;

using testenv::rawColor;

// Pixels go in through the library's own per-pixel calls, so the code under
// test is checked against the library, not against itself.
inline std::shared_ptr<ALLEGRO_BITMAP> bitmapOfColors(int width, int height,
                                                      const std::vector<vell::Color>& colors) {
  auto bitmap = testenv::makeMemoryBitmap(width, height);
  testenv::TargetGuard guard(bitmap.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) al_put_pixel(x, y, colors[y * width + x].toAllegro());
  }
  return bitmap;
}

inline std::shared_ptr<ALLEGRO_BITMAP> bitmapOfIndices(int width, int height,
                                                       const Bytes& indices) {
  std::vector<vell::Color> colors;
  for (uint8_t index : indices) colors.push_back(paletteColor(index));
  return bitmapOfColors(width, height, colors);
}

inline std::vector<vell::Color> colorsOf(ALLEGRO_BITMAP* bitmap) {
  std::vector<vell::Color> colors;
  for (int y = 0; y < al_get_bitmap_height(bitmap); ++y) {
    for (int x = 0; x < al_get_bitmap_width(bitmap); ++x) {
      colors.push_back(vell::Color::fromAllegro(al_get_pixel(bitmap, x, y)));
    }
  }
  return colors;
}

// Palette index of every pixel; -1 where the pixel is no palette colour.
inline std::vector<int> indicesOf(ALLEGRO_BITMAP* bitmap) {
  std::vector<int> indices;
  for (const vell::Color& color : colorsOf(bitmap)) {
    int found = -1;
    for (int index = 0; index < 256 && found < 0; ++index) {
      if (paletteColor(static_cast<uint8_t>(index)) == color) found = index;
    }
    indices.push_back(found);
  }
  return indices;
}

inline Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A folder of its own per test, removed afterwards; memory bitmaps in
// ARGB_8888 for everything the test or the reader creates.
class SpriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::startAllegro();
    oldFlags_ = al_get_new_bitmap_flags();
    oldFormat_ = al_get_new_bitmap_format();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ARGB_8888);
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pelmora-sprite-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    al_set_new_bitmap_flags(oldFlags_);
    al_set_new_bitmap_format(oldFormat_);
    std::filesystem::remove_all(dir_);
  }

  std::string pathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::vector<std::string> filesInFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  std::filesystem::path dir_;
  int oldFlags_ = 0;
  int oldFormat_ = 0;
};

}  // namespace spritetest
