#include "tests/support/library_allocations.h"

#include <allegro5/allegro.h>

#include <atomic>
#include <cstdlib>

namespace testenv {
namespace {

std::atomic<std::size_t> largest{0};

void note(std::size_t bytes) {
  std::size_t seen = largest.load();
  while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
  }
}

void* recordedMalloc(std::size_t bytes, int, const char*, const char*) {
  note(bytes);
  return std::malloc(bytes);
}

void recordedFree(void* memory, int, const char*, const char*) { std::free(memory); }

void* recordedRealloc(void* memory, std::size_t bytes, int, const char*, const char*) {
  note(bytes);
  return std::realloc(memory, bytes);
}

void* recordedCalloc(std::size_t count, std::size_t bytes, int, const char*, const char*) {
  note(count * bytes);
  return std::calloc(count, bytes);
}

ALLEGRO_MEMORY_INTERFACE recording{recordedMalloc, recordedFree, recordedRealloc, recordedCalloc};

}  // namespace

// The library's default interface is the C allocator itself, so memory taken
// before and given back after (or the other way round) is handled alike.
LargestLibraryAllocation::LargestLibraryAllocation() {
  largest = 0;
  al_set_memory_interface(&recording);
}

LargestLibraryAllocation::~LargestLibraryAllocation() { al_set_memory_interface(nullptr); }

std::size_t LargestLibraryAllocation::bytes() const { return largest.load(); }

}  // namespace testenv
