#pragma once
// How much memory the editor lets images take: one rule for opening a sheet
// and for importing an image, so that a hostile file is turned away before
// anything is allocated for it. The rule weighs what this process may really
// use, which inside a container or under a limit is far less than the
// machine's memory.

#include <cstdint>
#include <limits>
#include <string>

// The bytes a width x height image takes at four bytes a pixel.
uint64_t imageBytes(uint64_t width, uint64_t height);

constexpr uint64_t kNoMemoryBound = std::numeric_limits<uint64_t>::max();

// What bounds the memory of this process, in bytes; kNoMemoryBound where
// nothing does.
struct MemoryBounds {
  uint64_t physical = kNoMemoryBound;      // the machine's memory
  uint64_t cgroup = kNoMemoryBound;        // the memory cgroup's limit
  uint64_t addressSpace = kNoMemoryBound;  // RLIMIT_AS
  uint64_t data = kNoMemoryBound;          // RLIMIT_DATA
};

// The most memory that images may take under those bounds: a share of the
// tightest one.
uint64_t imageMemoryLimitFor(const MemoryBounds& bounds);

// The limit on the memory of the cgroup this process belongs to, the tightest
// of its own and its ancestors', in cgroup v2 (memory.max) and v1
// (memory.limit_in_bytes) alike; kNoMemoryBound when none is set or none can
// be read. The process's cgroups and mounts are read from
// root/proc/self/cgroup and root/proc/self/mountinfo, and the limits below
// root, so that a test can lay out a system of its own in a folder.
uint64_t cgroupMemoryLimit(const std::string& root = "");

// The bounds of this process.
MemoryBounds memoryBounds();

// The limit for this process.
uint64_t imageMemoryLimit();

// Whether this process could map `bytes` more of memory right now. Under an
// address-space or data limit an allocation beyond it fails, and the library
// does not check every one of its own: asking first keeps a frame that does
// not fit from being half made.
bool roomToMap(uint64_t bytes);

// The text that refuses frames needing `needed` bytes beyond `limit`; both
// are named in MiB.
std::string frameMemoryRefusal(uint64_t needed, uint64_t limit);

// The same for one imported image.
std::string imageMemoryRefusal(uint64_t needed, uint64_t limit);
