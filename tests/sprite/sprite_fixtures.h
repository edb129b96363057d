#pragma once
// What the palette and Zel file tests share beyond tests/support: bitmaps of
// palette indices and the indices read back, and a fixture with a folder of
// its own and memory bitmaps for everything the test or the reader creates.

#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/resources.h"
#include "sprite/palette.h"
#include "tests/support/allegro_test_env.h"
#include "tests/support/bitmaps.h"
#include "tests/support/files.h"

namespace spritetest {

using testenv::Bytes;
using testenv::concat;
using testenv::rawColor;
using testenv::readBytes;
using testenv::writeBytes;

inline std::shared_ptr<ALLEGRO_BITMAP> bitmapOfIndices(int width, int height,
                                                       const Bytes& indices) {
  std::vector<vell::Color> colors;
  for (uint8_t index : indices) colors.push_back(paletteColor(index));
  return testenv::bitmapOf(width, height, colors);
}

// Palette index of every pixel; -1 where the pixel is no palette colour.
inline std::vector<int> indicesOf(ALLEGRO_BITMAP* bitmap) {
  std::vector<int> indices;
  for (const vell::Color& color : testenv::pixelsOf(bitmap)) {
    int found = -1;
    for (int index = 0; index < 256 && found < 0; ++index) {
      if (paletteColor(static_cast<uint8_t>(index)) == color) found = index;
    }
    indices.push_back(found);
  }
  return indices;
}

// A folder of its own per test, removed afterwards; memory bitmaps in
// ARGB_8888 for everything the test or the reader creates.
class SpriteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::startAllegro();
    newBitmaps_.emplace(ALLEGRO_MEMORY_BITMAP, ALLEGRO_PIXEL_FORMAT_ARGB_8888);
    folder_.emplace("pelmora-sprite-");
  }
  void TearDown() override {
    newBitmaps_.reset();
    folder_.reset();
  }

  std::string pathOf(const std::string& name) const { return folder_->at(name); }
  std::vector<std::string> filesInFolder() const { return testenv::filesIn(folder_->path()); }

 private:
  std::optional<testenv::TemporaryFolder> folder_;
  std::optional<vell::NewBitmapFlagsGuard> newBitmaps_;
};

}  // namespace spritetest
