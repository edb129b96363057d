#pragma once
// How much memory the editor lets images take: one rule for opening a sheet
// and for importing an image, so that a hostile file is turned away before
// anything is allocated for it.

#include <cstdint>
#include <string>

// The bytes a width x height image takes at four bytes a pixel.
uint64_t imageBytes(uint64_t width, uint64_t height);

// The most memory that images may take on a machine with that much physical
// memory: a twentieth of it.
uint64_t imageMemoryLimitFor(uint64_t physicalBytes);

// The limit on this machine, from its physical memory.
uint64_t imageMemoryLimit();

// The text that refuses frames needing `needed` bytes beyond `limit`; both
// are named in MiB.
std::string frameMemoryRefusal(uint64_t needed, uint64_t limit);
