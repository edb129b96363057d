/*
 * Writes each line that saving and loading a sheet produce on standard output; std::endl flushes
 * every line except a palette miss's.
 */
#include "sprite/sheet_log.h"

#include <cstdio>
#include <iostream>

void logSaving(const std::string& path) { std::cout << "saving " << path << std::endl; }

void logEncodingFrame(std::size_t number) {
  std::cout << "encoding frame #" << number << std::endl;
}

// Formatted in one piece: a save can write millions of these.
void logPaletteMiss(uint32_t word) {
  // 48 bytes hold the longest line: 23 fixed characters, four values of at most three digits,
  // three commas, the newline and the terminator.
  char line[48];
  // The word is ARGB, so red comes from bits 16-23, green from 8-15, blue from 0-7 and alpha from
  // the top byte.
  const int length =
      std::snprintf(line, sizeof line, "Exactness test failed: %d,%d,%d,%d\n",
                    static_cast<int>(word >> 16 & 0xFF), static_cast<int>(word >> 8 & 0xFF),
                    static_cast<int>(word & 0xFF), static_cast<int>(word >> 24));
  std::cout.write(line, length);
}

void logLoading(const std::string& path) { std::cout << "loading " << path << std::endl; }

void logFrameCount(uint32_t count) { std::cout << "count: " << count << std::endl; }

void logImageNotCreated(int width, int height, std::size_t number) {
  std::cout << "could not create " << width << "x" << height << " image for frame #" << number
            << std::endl;
}
