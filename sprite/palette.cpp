/*
 * Maps colours onto a fixed table of 256 RGB entries, either exactly or to the nearest entry under
 * a weighted distance, and rewrites whole bitmaps that way. Any colour whose alpha is below 128
 * goes to kTransparentIndex. An opaque word is found exactly through a hash table of the palette's
 * words, and a nearest entry through a grid of cells that keeps, for each cell, the only entries
 * that can win there. quantizeToPalette locks the bitmap once and splits its rows into bands run
 * in parallel, each band with its own cache of words already snapped. The palette words and both
 * search tables are built once, on first use, and then shared read-only.
 */
#include "sprite/palette.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sprite/locked_pixels.h"
#include "sprite/parallel.h"
#include "sprite/palette_reference.h"
#include "sprite/palette_words.h"

// clang-format off
const std::array<std::array<uint8_t, 3>, 256> kPalette = {{
    // 0
    {{0x00, 0x00, 0x00}}, {{0x08, 0x08, 0x08}}, {{0x10, 0x10, 0x10}}, {{0x18, 0x18, 0x18}},
    {{0x21, 0x21, 0x21}}, {{0x29, 0x29, 0x29}}, {{0x31, 0x31, 0x31}}, {{0x39, 0x39, 0x39}},
    // 8
    {{0x41, 0x41, 0x41}}, {{0x49, 0x49, 0x49}}, {{0x51, 0x51, 0x51}}, {{0x59, 0x59, 0x59}},
    {{0x62, 0x62, 0x62}}, {{0x6A, 0x6A, 0x6A}}, {{0x72, 0x72, 0x72}}, {{0x7A, 0x7A, 0x7A}},
    // 16
    {{0x82, 0x82, 0x82}}, {{0x8A, 0x8A, 0x8A}}, {{0x92, 0x92, 0x92}}, {{0x9A, 0x9A, 0x9A}},
    {{0xA3, 0xA3, 0xA3}}, {{0xAB, 0xAB, 0xAB}}, {{0xB3, 0xB3, 0xB3}}, {{0xBB, 0xBB, 0xBB}},
    // 24
    {{0xC3, 0xC3, 0xC3}}, {{0xCB, 0xCB, 0xCB}}, {{0xD3, 0xD3, 0xD3}}, {{0xDB, 0xDB, 0xDB}},
    {{0xE4, 0xE4, 0xE4}}, {{0xEC, 0xEC, 0xEC}}, {{0xF4, 0xF4, 0xF4}}, {{0xFC, 0xFC, 0xFC}},
    // 32
    {{0x00, 0x00, 0x00}}, {{0x00, 0x11, 0x00}}, {{0x00, 0x22, 0x00}}, {{0x00, 0x32, 0x00}},
    {{0x00, 0x43, 0x00}}, {{0x00, 0x54, 0x00}}, {{0x00, 0x65, 0x00}}, {{0x00, 0x76, 0x00}},
    // 40
    {{0x00, 0x86, 0x00}}, {{0x00, 0x97, 0x00}}, {{0x00, 0xA8, 0x00}}, {{0x00, 0xB9, 0x00}},
    {{0x00, 0xCA, 0x00}}, {{0x00, 0xDA, 0x00}}, {{0x00, 0xEB, 0x00}}, {{0x00, 0xFC, 0x00}},
    // 48
    {{0x10, 0xFC, 0x10}}, {{0x20, 0xFC, 0x20}}, {{0x2F, 0xFC, 0x2F}}, {{0x3F, 0xFC, 0x3F}},
    {{0x4F, 0xFC, 0x4F}}, {{0x5F, 0xFC, 0x5F}}, {{0x6E, 0xFC, 0x6E}}, {{0x7E, 0xFC, 0x7E}},
    // 56
    {{0x8E, 0xFC, 0x8E}}, {{0x9E, 0xFC, 0x9E}}, {{0xAD, 0xFC, 0xAD}}, {{0xBD, 0xFC, 0xBD}},
    {{0xCD, 0xFC, 0xCD}}, {{0xDD, 0xFC, 0xDD}}, {{0xEC, 0xFC, 0xEC}}, {{0xFC, 0xFC, 0xFC}},
    // 64
    {{0x00, 0x00, 0x00}}, {{0x09, 0x07, 0x03}}, {{0x13, 0x0D, 0x06}}, {{0x1C, 0x14, 0x0A}},
    {{0x25, 0x1B, 0x0D}}, {{0x2F, 0x21, 0x10}}, {{0x38, 0x28, 0x13}}, {{0x41, 0x2F, 0x16}},
    // 72
    {{0x4B, 0x35, 0x1A}}, {{0x54, 0x3C, 0x1D}}, {{0x5D, 0x43, 0x20}}, {{0x67, 0x49, 0x23}},
    {{0x70, 0x50, 0x26}}, {{0x79, 0x57, 0x2A}}, {{0x83, 0x5D, 0x2D}}, {{0x8C, 0x64, 0x30}},
    // 80
    {{0x93, 0x6E, 0x3D}}, {{0x9A, 0x77, 0x4A}}, {{0xA1, 0x81, 0x56}}, {{0xA8, 0x8A, 0x63}},
    {{0xAF, 0x94, 0x70}}, {{0xB6, 0x9D, 0x7D}}, {{0xBD, 0xA7, 0x89}}, {{0xC4, 0xB0, 0x96}},
    // 88
    {{0xCB, 0xBA, 0xA3}}, {{0xD2, 0xC3, 0xB0}}, {{0xD9, 0xCD, 0xBC}}, {{0xE0, 0xD6, 0xC9}},
    {{0xE7, 0xE0, 0xD6}}, {{0xEE, 0xE9, 0xE3}}, {{0xF5, 0xF3, 0xEF}}, {{0xFC, 0xFC, 0xFC}},
    // 96
    {{0x00, 0x00, 0x00}}, {{0x00, 0x00, 0x11}}, {{0x00, 0x00, 0x22}}, {{0x00, 0x00, 0x33}},
    {{0x00, 0x00, 0x44}}, {{0x00, 0x00, 0x55}}, {{0x00, 0x00, 0x66}}, {{0x00, 0x00, 0x77}},
    // 104
    {{0x00, 0x00, 0x88}}, {{0x00, 0x00, 0x99}}, {{0x00, 0x00, 0xAA}}, {{0x00, 0x00, 0xBB}},
    {{0x00, 0x00, 0xCC}}, {{0x00, 0x00, 0xDD}}, {{0x00, 0x00, 0xEE}}, {{0x00, 0x00, 0xFF}},
    // 112
    {{0x10, 0x10, 0xFF}}, {{0x20, 0x20, 0xFF}}, {{0x2F, 0x2F, 0xFE}}, {{0x3F, 0x3F, 0xFE}},
    {{0x4F, 0x4F, 0xFE}}, {{0x5F, 0x5F, 0xFE}}, {{0x6E, 0x6E, 0xFE}}, {{0x7E, 0x7E, 0xFE}},
    // 120
    {{0x8E, 0x8E, 0xFD}}, {{0x9E, 0x9E, 0xFD}}, {{0xAD, 0xAD, 0xFD}}, {{0xBD, 0xBD, 0xFD}},
    {{0xCD, 0xCD, 0xFD}}, {{0xDD, 0xDD, 0xFC}}, {{0xEC, 0xEC, 0xFC}}, {{0xFC, 0xFC, 0xFC}},
    // 128
    {{0x00, 0x00, 0x00}}, {{0x11, 0x00, 0x00}}, {{0x22, 0x00, 0x00}}, {{0x32, 0x00, 0x00}},
    {{0x43, 0x00, 0x00}}, {{0x54, 0x00, 0x00}}, {{0x65, 0x00, 0x00}}, {{0x76, 0x00, 0x00}},
    // 136
    {{0x86, 0x00, 0x00}}, {{0x97, 0x00, 0x00}}, {{0xA8, 0x00, 0x00}}, {{0xB9, 0x00, 0x00}},
    {{0xCA, 0x00, 0x00}}, {{0xDA, 0x00, 0x00}}, {{0xEB, 0x00, 0x00}}, {{0xFC, 0x00, 0x00}},
    // 144
    {{0xFC, 0x10, 0x10}}, {{0xFC, 0x20, 0x20}}, {{0xFC, 0x2F, 0x2F}}, {{0xFC, 0x3F, 0x3F}},
    {{0xFC, 0x4F, 0x4F}}, {{0xFC, 0x5F, 0x5F}}, {{0xFC, 0x6E, 0x6E}}, {{0xFC, 0x7E, 0x7E}},
    // 152
    {{0xFC, 0x8E, 0x8E}}, {{0xFC, 0x9E, 0x9E}}, {{0xFC, 0xAD, 0xAD}}, {{0xFC, 0xBD, 0xBD}},
    {{0xFC, 0xCD, 0xCD}}, {{0xFC, 0xDD, 0xDD}}, {{0xFC, 0xEC, 0xEC}}, {{0xFC, 0xFC, 0xFC}},
    // 160
    {{0x00, 0x00, 0x00}}, {{0x11, 0x11, 0x00}}, {{0x22, 0x22, 0x00}}, {{0x33, 0x33, 0x00}},
    {{0x44, 0x44, 0x00}}, {{0x55, 0x55, 0x00}}, {{0x66, 0x66, 0x00}}, {{0x77, 0x77, 0x00}},
    // 168
    {{0x88, 0x88, 0x00}}, {{0x99, 0x99, 0x00}}, {{0xAA, 0xAA, 0x00}}, {{0xBB, 0xBB, 0x00}},
    {{0xCC, 0xCC, 0x00}}, {{0xDD, 0xDD, 0x00}}, {{0xEE, 0xEE, 0x00}}, {{0xFF, 0xFF, 0x00}},
    // 176
    {{0xFF, 0xFF, 0x10}}, {{0xFF, 0xFF, 0x20}}, {{0xFE, 0xFE, 0x2F}}, {{0xFE, 0xFE, 0x3F}},
    {{0xFE, 0xFE, 0x4F}}, {{0xFE, 0xFE, 0x5F}}, {{0xFE, 0xFE, 0x6E}}, {{0xFE, 0xFE, 0x7E}},
    // 184
    {{0xFD, 0xFD, 0x8E}}, {{0xFD, 0xFD, 0x9E}}, {{0xFD, 0xFD, 0xAD}}, {{0xFD, 0xFD, 0xBD}},
    {{0xFD, 0xFD, 0xCD}}, {{0xFC, 0xFC, 0xDD}}, {{0xFC, 0xFC, 0xEC}}, {{0xFC, 0xFC, 0xFC}},
    // 192
    {{0x00, 0x00, 0x00}}, {{0x11, 0x00, 0x11}}, {{0x22, 0x00, 0x22}}, {{0x33, 0x00, 0x33}},
    {{0x44, 0x00, 0x44}}, {{0x55, 0x00, 0x55}}, {{0x66, 0x00, 0x66}}, {{0x77, 0x00, 0x77}},
    // 200
    {{0x88, 0x00, 0x88}}, {{0x99, 0x00, 0x99}}, {{0xAA, 0x00, 0xAA}}, {{0xBB, 0x00, 0xBB}},
    {{0xCC, 0x00, 0xCC}}, {{0xDD, 0x00, 0xDD}}, {{0xEE, 0x00, 0xEE}}, {{0xFF, 0x00, 0xFF}},
    // 208
    {{0xFF, 0x10, 0xFF}}, {{0xFF, 0x20, 0xFF}}, {{0xFE, 0x2F, 0xFE}}, {{0xFE, 0x3F, 0xFE}},
    {{0xFE, 0x4F, 0xFE}}, {{0xFE, 0x5F, 0xFE}}, {{0xFE, 0x6E, 0xFE}}, {{0xFE, 0x7E, 0xFE}},
    // 216
    {{0xFD, 0x8E, 0xFD}}, {{0xFD, 0x9E, 0xFD}}, {{0xFD, 0xAD, 0xFD}}, {{0xFD, 0xBD, 0xFD}},
    {{0xFD, 0xCD, 0xFD}}, {{0xFC, 0xDD, 0xFC}}, {{0xFC, 0xEC, 0xFC}}, {{0xFC, 0xFC, 0xFC}},
    // 224
    {{0x00, 0x00, 0x00}}, {{0x00, 0x11, 0x11}}, {{0x00, 0x22, 0x22}}, {{0x00, 0x33, 0x33}},
    {{0x00, 0x44, 0x44}}, {{0x00, 0x55, 0x55}}, {{0x00, 0x66, 0x66}}, {{0x00, 0x77, 0x77}},
    // 232
    {{0x00, 0x88, 0x88}}, {{0x00, 0x99, 0x99}}, {{0x00, 0xAA, 0xAA}}, {{0x00, 0xBB, 0xBB}},
    {{0x00, 0xCC, 0xCC}}, {{0x00, 0xDD, 0xDD}}, {{0x00, 0xEE, 0xEE}}, {{0x00, 0xFF, 0xFF}},
    // 240
    {{0x10, 0xFF, 0xFF}}, {{0x20, 0xFF, 0xFF}}, {{0x2F, 0xFE, 0xFE}}, {{0x3F, 0xFE, 0xFE}},
    {{0x4F, 0xFE, 0xFE}}, {{0x5F, 0xFE, 0xFE}}, {{0x6E, 0xFE, 0xFE}}, {{0x7E, 0xFE, 0xFE}},
    // 248
    {{0x8E, 0xFD, 0xFD}}, {{0x9E, 0xFD, 0xFD}}, {{0xAD, 0xFD, 0xFD}}, {{0xBD, 0xFD, 0xFD}},
    {{0xCD, 0xFD, 0xFD}}, {{0xDD, 0xFC, 0xFC}}, {{0xEC, 0xFC, 0xFC}}, {{0xFC, 0xFC, 0xFC}},
}};
// clang-format on

namespace {

// Alpha 128 to 255 counts as opaque and 0 to 127 as transparent; every lookup below applies the
// same cut, so a word of alpha 127 never reaches a palette search.
constexpr int kOpaqueFrom = 128;

// Fields of a 32-bit ARGB word as the locked pixels hold it: alpha in the top byte, then red,
// green and blue.
int alphaOf(uint32_t word) { return static_cast<int>(word >> 24); }
int redOf(uint32_t word) { return static_cast<int>((word >> 16) & 0xFF); }
int greenOf(uint32_t word) { return static_cast<int>((word >> 8) & 0xFF); }
int blueOf(uint32_t word) { return static_cast<int>(word & 0xFF); }

// Opaque palette words to their lowest index, in an open-addressed table:
// the writer asks once per pixel, so a scan of 255 entries would dominate.
class ExactLookup {
 public:
  ExactLookup() {
    const auto& words = paletteWords();
    // Index 0 is left out, so find's 0 for a miss never collides with a stored index.
    for (int index = 255; index >= 1; --index) insert(words[index], static_cast<uint8_t>(index));
  }

  // 0 when the word is no opaque palette colour.
  uint8_t find(uint32_t word) const {
    // Linear probing from the word's slot; the loop ends either on the key or on the first empty
    // slot after it.
    for (uint32_t slot = slotOf(word);; slot = (slot + 1) & kMask) {
      if (keys_[slot] == word) return values_[slot];
      if (keys_[slot] == kEmpty) return 0;
    }
  }

 private:
  // Four times the 255 keys at most, so at least 769 slots stay empty and every probe chain
  // reaches one.
  static constexpr uint32_t kSlots = 1024;
  static constexpr uint32_t kMask = kSlots - 1;
  static constexpr uint32_t kEmpty = 0;  // never an opaque word

  // Multiplies by a fixed constant and keeps the top 10 bits of the 32-bit product, a slot from 0
  // to 1023 that matches kSlots.
  static uint32_t slotOf(uint32_t word) { return (word * 2654435761u) >> 22; }

  // Inserted from the top down, so a repeated colour ends with its lowest index.
  void insert(uint32_t word, uint8_t index) {
    // Stops at an empty slot or at the same word already stored, so a repeated word overwrites its
    // own slot's value rather than taking a second slot.
    uint32_t slot = slotOf(word);
    while (keys_[slot] != kEmpty && keys_[slot] != word) slot = (slot + 1) & kMask;
    keys_[slot] = word;
    values_[slot] = index;
  }

  std::array<uint32_t, kSlots> keys_{};
  std::array<uint8_t, kSlots> values_{};
};

// The colour cube cut into cells, each with the few entries that can be
// nearest to some colour inside it: an entry whose smallest possible distance
// over the cell exceeds another entry's largest possible distance there can
// never win nor tie. Scanning a cell's candidates in index order with the
// scan's own rule therefore gives exactly the answer of the full scan.
class CellSearch {
 public:
  CellSearch() {
    const std::vector<int> entries = distinctEntries();
    for (int cell = 0; cell < kCells; ++cell) {
      // first_ holds each cell's offset into the flat candidates_ list; runs are appended in cell
      // order, so cell c's candidates are [first_[c], first_[c + 1]).
      first_[cell] = static_cast<uint32_t>(candidates_.size());
      addCandidates(cell, entries);
    }
    // This end offset lets nearest read first_[cell + 1] for the last cell, 4095, too.
    first_[kCells] = static_cast<uint32_t>(candidates_.size());
  }

  uint8_t nearest(int red, int green, int blue) const {
    const int cell = cellOf(red, green, blue);
    int bestIndex = 0;
    int32_t bestDistance = INT32_MAX;
    // Candidates sit in ascending index order and only a strictly smaller distance replaces the
    // best, so ties go to the lowest index, the same rule as nearestPaletteIndexLinear. A cell
    // always has a candidate: the entry that sets its bound passes its own test, as its lowest
    // distance never exceeds its highest.
    for (uint32_t i = first_[cell]; i < first_[cell + 1]; ++i) {
      const int index = candidates_[i];
      const int32_t distance = scaledPaletteDistance(red, green, blue, index);
      if (distance < bestDistance) {
        bestDistance = distance;
        bestIndex = index;
      }
    }
    return static_cast<uint8_t>(bestIndex);
  }

 private:
  // 16 cells per channel, each spanning 16 values, so 4096 cells and 4097 offsets in first_.
  static constexpr int kCellBits = 4;  // 16 values per side
  static constexpr int kSide = 256 >> kCellBits;
  static constexpr int kCells = kSide * kSide * kSide;

  // The top four bits of each channel, red most significant: (200, 35, 7) gives (12 * 16 + 2) * 16
  // + 0 = 3104.
  static int cellOf(int red, int green, int blue) {
    return ((red >> kCellBits) * kSide + (green >> kCellBits)) * kSide + (blue >> kCellBits);
  }

  // The lowest index of every colour: a repeated colour can only tie with
  // its own first occurrence, which wins.
  static std::vector<int> distinctEntries() {
    // A quadratic scan over at most 255 entries, run once when the search is built.
    std::vector<int> entries;
    for (int index = 1; index <= 255; ++index) {
      const bool seen = std::any_of(entries.begin(), entries.end(), [&](int earlier) {
        return kPalette[earlier] == kPalette[index];
      });
      if (!seen) entries.push_back(index);
    }
    return entries;
  }

  struct Range {
    int low, high;
    // Smallest and largest squared difference to `value` over the range.
    int64_t nearestSquare(int value) const {
      // Zero when the value lies inside [low, high], else the distance to the nearer end: for the
      // range 32 to 47 and value 50 the gap is 3, squared 9.
      const int gap = value < low ? low - value : value > high ? value - high : 0;
      return int64_t(gap) * gap;
    }
    int64_t farthestSquare(int value) const {
      // The farther end is always low or high: for 32 to 47 and value 50, max(18, 3) = 18, squared
      // 324.
      const int gap = std::max(std::abs(value - low), std::abs(value - high));
      return int64_t(gap) * gap;
    }
  };

  // Each factor of the distance is bounded on its own; all are non-negative.
  static int64_t lowestDistance(const Range& r, const Range& g, const Range& b, int index) {
    // The red and blue weights depend on the red sum, so each takes the range end that makes it
    // smallest, r.low for red and r.high for blue; since every weight stays positive, smallest
    // square times smallest weight bounds each term from below.
    const auto& entry = kPalette[index];
    return r.nearestSquare(entry[0]) * (1024 + r.low + entry[0]) +
           2048 * g.nearestSquare(entry[1]) +
           b.nearestSquare(entry[2]) * (1534 - r.high - entry[0]);
  }
  static int64_t highestDistance(const Range& r, const Range& g, const Range& b, int index) {
    const auto& entry = kPalette[index];
    // Mirror of lowestDistance: largest squares times the largest weights, r.high for red and
    // r.low for blue, bounding each term from above.
    return r.farthestSquare(entry[0]) * (1024 + r.high + entry[0]) +
           2048 * g.farthestSquare(entry[1]) +
           b.farthestSquare(entry[2]) * (1534 - r.low - entry[0]);
  }

  void addCandidates(int cell, const std::vector<int>& entries) {
    // Cell position p covers channel values 16p to 16p + 15.
    const auto rangeOf = [](int position) {
      return Range{position << kCellBits, ((position + 1) << kCellBits) - 1};
    };
    // Splits the cell index the inverse way of cellOf: red from the top four bits, blue from the
    // bottom ones.
    const Range r = rangeOf(cell / (kSide * kSide));
    const Range g = rangeOf((cell / kSide) % kSide);
    const Range b = rangeOf(cell % kSide);
    // bound becomes the smallest worst case any entry has over the cell: whatever colour in the
    // cell is asked, some entry is at most this far away.
    int64_t bound = INT64_MAX;
    for (int index : entries) bound = std::min(bound, highestDistance(r, g, b, index));
    for (int index : entries) {
      // Kept with <= rather than <: an entry that can exactly tie the winner must stay a candidate
      // for the lowest-index rule to hold.
      if (lowestDistance(r, g, b, index) <= bound)
        candidates_.push_back(static_cast<uint8_t>(index));
    }
  }

  std::array<uint32_t, kCells + 1> first_{};
  std::vector<uint8_t> candidates_;
};

// A function-local static is initialised once even when several band threads reach it first at the
// same time.
const CellSearch& cellSearch() {
  static const CellSearch search;
  return search;
}

const ExactLookup& exactLookup() {
  static const ExactLookup lookup;
  return lookup;
}

// Word-to-word form of nearestPaletteIndex for the per-band cache: a transparent word becomes the
// transparent entry's word, an opaque one the word of its nearest entry.
uint32_t nearestPaletteWord(uint32_t word) {
  if (alphaOf(word) < kOpaqueFrom) return paletteWords()[kTransparentIndex];
  return paletteWords()[cellSearch().nearest(redOf(word), greenOf(word), blueOf(word))];
}

// Colours recur all over an image, so each thread remembers the answers it
// found in a small table indexed by a hash of the pixel word. Word 0 maps to
// itself, so the zeroed table starts out right.
class SnappedColours {
 public:
  // Two arrays of 65536 words, 512 KiB per instance, made afresh for each band so threads never
  // write to a shared cache.
  SnappedColours() : words_(kSlots, 0), snapped_(kSlots, 0) {}

  uint32_t of(uint32_t word) {
    // The top 16 bits of the hashed word pick the slot; it is direct-mapped, so a different word
    // landing there replaces the one stored and a later lookup of the old word recomputes it.
    const uint32_t slot = (word * 2654435761u) >> (32 - kSlotBits);
    if (words_[slot] != word) {
      words_[slot] = word;
      snapped_[slot] = nearestPaletteWord(word);
    }
    return snapped_[slot];
  }

 private:
  static constexpr int kSlotBits = 16;
  static constexpr uint32_t kSlots = 1u << kSlotBits;
  std::vector<uint32_t> words_;
  std::vector<uint32_t> snapped_;
};

// Rewrites rows [firstRow, endRow) of the locked memory in place and reports whether any pixel
// changed.
bool quantizeRows(const LockedPixels& pixels, int firstRow, int endRow) {
  bool changed = false;
  const int width = pixels.width();
  SnappedColours snapped;
  for (int y = firstRow; y < endRow; ++y) {
    uint32_t* row = pixels.row(y);
    for (int x = 0; x < width; ++x) {
      const uint32_t wanted = snapped.of(row[x]);
      if (wanted != row[x]) {
        row[x] = wanted;
        changed = true;
      }
    }
  }
  return changed;
}

// Row bands in parallel.
bool quantizeInBands(const LockedPixels& pixels) {
  // Widened to long before multiplying, so a large bitmap's pixel count does not overflow int.
  const long area = static_cast<long>(pixels.width()) * pixels.height();
  // At most one band per row, and at least one even for a bitmap of height 0, whose single band
  // then covers no rows.
  const std::size_t bands = std::min<std::size_t>(workersFor(area), std::max(1, pixels.height()));
  const int height = pixels.height();
  // char rather than bool: std::vector<bool> packs flags into shared bits, so bands finishing on
  // different threads would write the same bytes.
  std::vector<char> changed(bands, 0);
  runInParallel(bands, [&pixels, &changed, height](std::size_t band, std::size_t count) {
    // Integer division splits the rows evenly, computed in long to keep height times band in
    // range: height 10 in 3 bands gives rows 0-3, 3-6 and 6-10.
    const int first = static_cast<int>(static_cast<long>(height) * band / count);
    const int end = static_cast<int>(static_cast<long>(height) * (band + 1) / count);
    changed[band] = quantizeRows(pixels, first, end);
  });
  // True when any band rewrote a pixel.
  return std::find(changed.begin(), changed.end(), 1) != changed.end();
}

}  // namespace

const std::array<uint32_t, 256>& paletteWords() {
  // Each word comes from paletteColor, so the table agrees with whatever packing word() uses and
  // with the transparent entry's colour; it is built once on the first call.
  static const std::array<uint32_t, 256> words = [] {
    std::array<uint32_t, 256> result{};
    for (int index = 0; index < 256; ++index) {
      result[index] = paletteColor(static_cast<uint8_t>(index)).word();
    }
    return result;
  }();
  return words;
}

// Exact match only: a transparent word gives kTransparentIndex, an opaque one its lowest palette
// index, or 0 when no entry has that exact word.
uint8_t findPaletteIndexOfWord(uint32_t word) {
  if (alphaOf(word) < kOpaqueFrom) return kTransparentIndex;
  return exactLookup().find(word);
}

// The same alpha cut as findPaletteIndexOfWord and the nearest searches.
bool isOpaqueWord(uint32_t word) { return alphaOf(word) >= kOpaqueFrom; }

void reportPaletteMiss(uint32_t word) {
  std::printf("Exactness test failed: %d,%d,%d,%d\n", redOf(word), greenOf(word), blueOf(word),
              alphaOf(word));
}


// Squared channel differences, red and blue weighted by the sum of the two reds and green by a
// fixed 2048: (100, 50, 0) against an entry (80, 50, 10) gives dR = 20, dG = 0, dB = -10, red sum
// 180, so 400 * 1204 + 0 + 100 * 1354 = 617000.
int32_t scaledPaletteDistance(int red, int green, int blue, int index) {
  const auto& entry = kPalette[index];
  const int dR = red - entry[0];
  const int dG = green - entry[1];
  const int dB = blue - entry[2];
  const int redSum = red + entry[0];
  // The red sum is at most 510, so the blue weight stays at or above 1024; red and blue terms
  // together reach at most 65025 * 2558 and green 65025 * 2048, about 3.0e8 in all, within
  // int32_t.
  return dR * dR * (1024 + redSum) + 2048 * dG * dG + dB * dB * (1534 - redSum);
}

// The full scan of entries 1 to 255 that the cell search must reproduce, keeping the first of
// equal distances.
uint8_t nearestPaletteIndexLinear(const vell::Color& color) {
  if (color.a < kOpaqueFrom) return kTransparentIndex;
  int bestIndex = 0;
  // Unread until set on the first pass: the bestIndex == 0 test takes entry 1 whatever its
  // distance.
  int32_t bestDistance = 0;
  for (int index = 1; index <= 255; ++index) {
    const int32_t distance = scaledPaletteDistance(color.r, color.g, color.b, index);
    if (bestIndex == 0 || distance < bestDistance) {
      bestIndex = index;
      bestDistance = distance;
    }
    // A distance of 0 cannot be beaten, and later equal ones lose under strict <, so stopping here
    // changes nothing.
    if (distance == 0) break;
  }
  return static_cast<uint8_t>(bestIndex);
}

// The transparent index is the one entry with alpha 0; every other entry comes out with alpha 255
// and its table RGB.
vell::Color paletteColor(uint8_t index) {
  if (index == kTransparentIndex) return vell::Color(0, 0, 0, 0);
  const auto& rgb = kPalette[index];
  return vell::Color(rgb[0], rgb[1], rgb[2], 255);
}

uint8_t exactPaletteIndex(const vell::Color& color) {
  const uint32_t word = color.word();
  const uint8_t index = findPaletteIndexOfWord(word);
  // An opaque colour with no exact entry is printed through reportPaletteMiss, and
  // kTransparentIndex is still returned for it.
  if (index == kTransparentIndex && isOpaqueWord(word)) reportPaletteMiss(word);
  return index;
}

// Same answer as nearestPaletteIndexLinear, found among the candidates of the colour's cell
// instead of all 255 entries.
uint8_t nearestPaletteIndex(const vell::Color& color) {
  if (color.a < kOpaqueFrom) return kTransparentIndex;
  return cellSearch().nearest(color.r, color.g, color.b);
}

// False when the bitmap cannot be locked or no pixel needed changing. The lock, ARGB_8888 by
// LockedPixels' default, is released when pixels is destroyed on return, and the shared_ptr taken
// by value keeps the bitmap alive for the call.
bool quantizeToPalette(std::shared_ptr<ALLEGRO_BITMAP> bitmap) {
  const LockedPixels pixels(bitmap.get(), ALLEGRO_LOCK_READWRITE);
  if (!pixels.locked()) return false;
  return quantizeInBands(pixels);
}
