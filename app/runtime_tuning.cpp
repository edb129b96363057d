#include "app/runtime_tuning.h"

#include <allegro5/allegro.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>

namespace {

// Every redraw through Mesa's software driver allocates and frees about 3 MiB
// in 64 KiB blocks. With glibc's default trim threshold of 128 KiB, each free
// hands the top of the heap back to the kernel and the next redraw faults it
// in again, page by page: that alone made an idle window cost most of a core.
// A save or an import of a large sheet frees a few tens of MiB, which the
// next one then reuses. Keeping this much free memory at the top of the heap
// ends both.
constexpr int kKeptFreeHeap = 64 << 20;

// Blocks up to this size come from the heap and are reused; larger ones are
// mapped for themselves and given back when freed. Setting the trim
// threshold would otherwise leave glibc's mapping threshold at 128 KiB, so
// that every buffer of a save is mapped, faulted in page by page, and
// unmapped again. 32 MiB is the most glibc takes.
constexpr int kLargestHeapBlock = 32 << 20;

// Each thread that allocates may get a heap arena of its own, and each arena
// reserves 64 MiB of address space up front. Under an address-space limit
// (a container, prlimit --as) those reservations alone kept the editor from
// starting the threads of its message boxes; one arena is enough for a
// program that draws on one thread.
void keepOneArenaUnderAnAddressSpaceLimit() {
  rlimit addressSpace{};
  if (getrlimit(RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, 1);
  }
}

}  // namespace

void tuneProcessForRedraws() {
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
  keepOneArenaUnderAnAddressSpaceLimit();
  // Without a graphics card Mesa rasterises on one thread per core and wakes
  // every one of them for each redraw, however little there is to draw; for
  // a 1024 x 768 window of flat colours and small sprites the wake-ups cost
  // more than the drawing itself, so it draws on the calling thread instead.
  // The variable is read only by that driver, and a value the user set wins.
  setenv("LP_NUM_THREADS", "0", 0);
}

void keepBitmapsOnlyInTheDriver() {
  // By default the library keeps a second copy of every video bitmap's pixels
  // in main memory, to restore textures that a display loses. An X11 display
  // never loses them, and for a sheet of small frames the copy doubled the
  // memory that the frames take.
  al_set_new_bitmap_flags(al_get_new_bitmap_flags() | ALLEGRO_NO_PRESERVE_TEXTURE);
}
