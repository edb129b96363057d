#pragma once
// Answers about pixel words, remembered in a small table: an image holds few
// colours, each over and over, and a look-up here costs less than finding the
// answer again. Each word has one slot, picked by a multiplicative hash; a
// word that lands on a taken slot replaces what was there.
//
// One cache serves one thread.

#include <cstdint>
#include <vector>

template <typename Answer, Answer (*kAnswerFor)(uint32_t), int kSlotBits>
class ColourCache {
 public:
  // Every slot starts out holding word 0, so word 0 is answered from the start.
  ColourCache() : slots_(std::size_t(1) << kSlotBits, Slot{0, kAnswerFor(0)}) {}

  Answer of(uint32_t word) {
    Slot& slot = slots_[(word * 2654435761u) >> (32 - kSlotBits)];
    if (slot.word != word) slot = Slot{word, kAnswerFor(word)};
    return slot.answer;
  }

 private:
  struct Slot {
    uint32_t word;
    Answer answer;
  };
  std::vector<Slot> slots_;
};
