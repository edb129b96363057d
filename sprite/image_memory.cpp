#include "sprite/image_memory.h"

#include <unistd.h>

#include <limits>

namespace {

constexpr uint64_t kBytesPerPixel = 4;
constexpr uint64_t kMiB = uint64_t(1) << 20;

// An image is held several times over while the editor works on it: as a
// texture, as the lock buffer it is decoded through, and as the writer's
// index and packet buffers when it is saved. A twentieth of the machine's
// memory for the images themselves leaves room for all of that and for the
// rest of the system; it still lets a 16384 x 16384 frame (1 GiB) open on a
// 24 GB machine.
constexpr uint64_t kShareDivisor = 20;

constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// Zero when the system cannot tell.
uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

}  // namespace

// Saturates instead of wrapping: a header may declare sizes whose product
// does not fit in 64 bits.
uint64_t imageBytes(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return 0;
  if (height > kUnbounded / kBytesPerPixel / width) return kUnbounded;
  return width * height * kBytesPerPixel;
}

uint64_t imageMemoryLimitFor(uint64_t physicalBytes) { return physicalBytes / kShareDivisor; }

// A machine that cannot tell its memory (which Linux always can) is given no
// limit of ours rather than an editor that opens nothing; the library's own
// limits on a single image still hold.
uint64_t imageMemoryLimit() {
  const uint64_t physical = physicalMemory();
  return physical == 0 ? kUnbounded : imageMemoryLimitFor(physical);
}

std::string frameMemoryRefusal(uint64_t needed, uint64_t limit) {
  // Rounded apart, so that a need just above the limit never reads as equal.
  const uint64_t neededMiB = (needed + kMiB - 1) / kMiB;
  const uint64_t limitMiB = limit / kMiB;
  return "the frames need " + std::to_string(neededMiB) +
         " MiB of memory; this computer can spare " + std::to_string(limitMiB) + " MiB for them";
}
