#pragma once
// The benchmark's inputs, built here from a fixed seed: frames of palette
// indices and the Zel file that holds them, written by the format's model that
// the tests check the writer against, so that the first run of the editor's
// own code is its cold one.

#include <allegro5/allegro.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/zel_model.h"
#include "sprite/sprite_sheet.h"

namespace bench {

using Bitmap = std::shared_ptr<ALLEGRO_BITMAP>;

// Frames of palette indices, row after row, as the format's model holds them.
using IndexFrame = zelmodel::IndexFrame;

// Sprite-like frames: a transparent background with runs of palette colours
// in a blob around the middle.
std::vector<IndexFrame> makeSpriteFrames(int count, int side, std::mt19937& random);

// One large frame of short runs of neighbouring palette colours, as an
// imported photograph gives after quantisation.
IndexFrame makePhotoFrame(int side, std::mt19937& random);

// The whole Zel file of these frames.
std::vector<uint8_t> zelFileOf(const std::vector<IndexFrame>& frames);

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readFile(const std::string& path);

// A bitmap holding the frame's palette colours, with the library's current
// new-bitmap flags (video bitmaps while a window exists).
Bitmap bitmapOf(const IndexFrame& frame);

// A memory bitmap of smooth gradients with noise: hundreds of thousands of
// colours, none of them necessarily in the palette.
Bitmap makeNoisyGradient(int side, std::mt19937& random);

// A copy of a bitmap with other new-bitmap flags.
Bitmap copyWithFlags(const Bitmap& source, int flags);

std::vector<uint32_t> pixelsOf(const Bitmap& bitmap);

}  // namespace bench
