#pragma once
// Watches what Allegro allocates through its memory interface (bitmaps'
// pixels among it) while an object of this class lives, so that a test can
// tell that a hostile file never made the library ask for its claim.

#include <cstddef>

namespace testenv {

class LargestLibraryAllocation {
 public:
  LargestLibraryAllocation();
  ~LargestLibraryAllocation();
  LargestLibraryAllocation(const LargestLibraryAllocation&) = delete;
  LargestLibraryAllocation& operator=(const LargestLibraryAllocation&) = delete;

  // The largest single request so far, in bytes.
  std::size_t bytes() const;
};

}  // namespace testenv
