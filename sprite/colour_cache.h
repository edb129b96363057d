#pragma once
// Answers about pixel words, remembered in a small table: an image holds few
// colours, each over and over, and a look-up here costs less than finding the
// answer again. Each word has one slot, picked by a multiplicative hash; a
// word that lands on a taken slot replaces what was there.
//
// One cache serves one thread. A large one belongs on the heap.

#include <array>
#include <cstddef>
#include <cstdint>

// The slot of a pixel word in a table of 2^bits slots: a multiplicative
// hash, whose high bits depend on every bit of the word.
inline uint32_t wordSlot(uint32_t word, int bits) { return (word * 2654435761u) >> (32 - bits); }

template <typename Answer, Answer (*kAnswerFor)(uint32_t), int kSlotBits>
class ColourCache {
 public:
  // Every slot starts out holding word 0, so word 0 is answered from the start.
  ColourCache() { slots_.fill(Slot{0, kAnswerFor(0)}); }

  Answer of(uint32_t word) {
    Slot& slot = slots_[wordSlot(word, kSlotBits)];
    if (slot.word != word) slot = Slot{word, kAnswerFor(word)};
    return slot.answer;
  }

 private:
  struct Slot {
    uint32_t word;
    Answer answer;
  };
  // In the object itself: reaching a slot takes no pointer that a store of
  // an answer might have changed.
  std::array<Slot, std::size_t(1) << kSlotBits> slots_;
};
