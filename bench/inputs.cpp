/*
 * Builds the benchmark's inputs: frames of palette indices drawn from a random generator the
 * caller supplies, their file written by the format's model, and bitmaps filled from index frames
 * or from generated colours. Index frames become pixels through paletteColor. Every bitmap is
 * filled or read one locked row at a time, which leaves out any padding at the end of a row. The
 * inputs depend on the order of the draws from the generator, so the same seed and the same order
 * of calls give the same inputs.
 */
#include "bench/inputs.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "framework/resources.h"
#include "sprite/locked_pixels.h"
#include "sprite/palette.h"

namespace bench {
namespace {

void fillBitmap(const Bitmap& bitmap, const std::vector<uint32_t>& words) {
  // words must hold width × height entries, row after row; each row is copied on its own because a
  // locked row may be followed by padding.
  const LockedPixels pixels(bitmap.get(), ALLEGRO_LOCK_WRITEONLY);
  for (int y = 0; y < pixels.height(); ++y) {
    std::copy_n(words.begin() + static_cast<std::ptrdiff_t>(y) * pixels.width(), pixels.width(),
                pixels.row(y));
  }
}

}  // namespace

std::vector<IndexFrame> makeSpriteFrames(int count, int side, std::mt19937& random) {
  const std::vector<uint8_t> colours = zelmodel::firstIndicesOfTheirColour();
  std::uniform_int_distribution<std::size_t> colour(0, colours.size() - 1);
  // side must be at least 12, so that the inset range 4 .. side / 3 is not empty; for a side of 64
  // the range is 4 .. 21.
  std::uniform_int_distribution<int> runLength(1, 12), inset(4, side / 3);
  std::vector<IndexFrame> frames;
  for (int i = 0; i < count; ++i) {
    // Every index starts at zero, and the first four rows, the last four rows and the insets of
    // each row keep that zero.
    IndexFrame frame{side, side, side / 2, side - 1,
                     std::vector<uint8_t>(static_cast<std::size_t>(side) * side)};
    for (int y = 4; y < side - 4; ++y) {
      // left is drawn before right, in the order of the declaration; moving or adding a draw
      // changes every frame made after it.
      const int left = inset(random), right = side - inset(random);
      for (int x = left; x < right;) {
        const uint8_t index = colours[colour(random)];
        // The last run is cut at the right edge, so a row is filled from left to right - 1
        // exactly.
        const int end = std::min(right, x + runLength(random));
        std::fill(frame.indices.begin() + y * side + x, frame.indices.begin() + y * side + end,
                  index);
        x = end;
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

IndexFrame makePhotoFrame(int side, std::mt19937& random) {
  const std::vector<uint8_t> canonical = zelmodel::firstIndicesOfTheirColour();
  // canonical must be sorted in ascending order, with its first entry at or below 1, the lowest
  // index asked for; upper_bound finds the first entry above the index, and prev steps back one
  // entry from it.
  auto stored = [&](int index) {
    // The nearest index at or below it that the writer keeps as it is.
    return *std::prev(
        std::upper_bound(canonical.begin(), canonical.end(), static_cast<uint8_t>(index)));
  };
  IndexFrame frame{side, side, side / 2, side / 2,
                   std::vector<uint8_t>(static_cast<std::size_t>(side) * side)};
  std::uniform_int_distribution<int> runLength(1, 6), step(-1, 1);
  for (int y = 0; y < side; ++y) {
    // Each eighth of the rows takes its own band of 32 indices: with a side of 4096, rows 512 ..
    // 1023 have a ramp of 32, so their indices fall in 33 .. 63.
    const int ramp = (y * 8 / side) * 32;
    // Each row's walk starts again at 16 and moves by at most one per run, clamped to 1 .. 31, so
    // neighbouring runs get neighbouring indices.
    int shade = 16;
    for (int x = 0; x < side;) {
      shade = std::clamp(shade + step(random), 1, 31);
      const int end = std::min(side, x + runLength(random));
      std::fill(frame.indices.begin() + static_cast<std::ptrdiff_t>(y) * side + x,
                frame.indices.begin() + static_cast<std::ptrdiff_t>(y) * side + end,
                stored(ramp + shade));
      x = end;
    }
  }
  return frame;
}

std::vector<uint8_t> zelFileOf(const std::vector<IndexFrame>& frames) {
  return zelmodel::fileOf(frames);
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // False when the file could not be opened or written.
  return static_cast<bool>(out.flush());
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bitmap bitmapOf(const IndexFrame& frame) {
  Bitmap bitmap(al_create_bitmap(frame.width, frame.height), al_destroy_bitmap);
  std::vector<uint32_t> words(frame.indices.size());
  std::transform(frame.indices.begin(), frame.indices.end(), words.begin(),
                 [](uint8_t index) { return paletteColor(index).word(); });
  // When al_create_bitmap fails, the empty pointer is returned without being filled.
  if (bitmap) fillBitmap(bitmap, words);
  return bitmap;
}

Bitmap makeNoisyGradient(int side, std::mt19937& random) {
  Bitmap image;
  {
    const vell::NewBitmapFlagsGuard memoryBitmaps(ALLEGRO_MEMORY_BITMAP);
    // Only the creation sits inside the guard's block; the fill below runs after the block has
    // ended.
    image = Bitmap(al_create_bitmap(side, side), al_destroy_bitmap);
  }
  std::uniform_int_distribution<int> noise(-3, 3);
  std::vector<uint32_t> words(static_cast<std::size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Red follows x, green follows y and blue follows the diagonal, each with noise of ±3 and
      // clamped to 0 .. 255; at x = 2048 of 4096, red is 127 ± 3.
      const auto r = static_cast<uint32_t>(std::clamp(x * 255 / side + noise(random), 0, 255));
      const auto g = static_cast<uint32_t>(std::clamp(y * 255 / side + noise(random), 0, 255));
      const auto b =
          static_cast<uint32_t>(std::clamp((x + y) * 255 / (2 * side) + noise(random), 0, 255));
      words[static_cast<std::size_t>(y) * side + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  fillBitmap(image, words);
  return image;
}

Bitmap copyWithFlags(const Bitmap& source, int flags) {
  const vell::NewBitmapFlagsGuard newBitmaps(flags);
  // The clone takes the flags set by the guard, not the flags of the source bitmap.
  return Bitmap(al_clone_bitmap(source.get()), al_destroy_bitmap);
}

std::vector<uint32_t> pixelsOf(const Bitmap& bitmap) {
  const LockedPixels locked(bitmap.get(), ALLEGRO_LOCK_READONLY);
  std::vector<uint32_t> pixels;
  // The vector ends up with width × height words, with the row padding left out.
  pixels.reserve(static_cast<std::size_t>(locked.width()) * locked.height());
  for (int y = 0; y < locked.height(); ++y)
    pixels.insert(pixels.end(), locked.row(y), locked.row(y) + locked.width());
  return pixels;
}

}  // namespace bench
