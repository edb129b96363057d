#pragma once
// The lines that saving and opening a sheet write on standard output, all of
// them written here; exactPaletteIndex writes its miss here too. Each line is
// flushed as it is written, except a palette miss's: a frame may have one for
// each of millions of pixels.

#include <cstddef>
#include <cstdint>
#include <string>

void logSaving(const std::string& path);
void logEncodingFrame(std::size_t number);
// A pixel word whose colour is not in the palette.
void logPaletteMiss(uint32_t word);

void logLoading(const std::string& path);
void logFrameCount(uint32_t count);
void logImageNotCreated(int width, int height, std::size_t number);
