#pragma once
// Image files (PNG, BMP, TGA, PCX and the other types the library's image
// addon reads) made into frame images: decoded only after the checks that
// keep a hostile or broken file from taking the editor's memory or its time.

#include <allegro5/allegro.h>

#include <memory>
#include <string>

// The file's image as a memory bitmap, or null. `refusal` then says why when
// the file was turned away before decoding (too large for the memory the
// editor may use, too short for the image it declares) and is empty when the
// file could not be read or decoded at all.
std::shared_ptr<ALLEGRO_BITMAP> decodeImageFile(const std::string& path, std::string& refusal);

// A copy of the image made the way every new bitmap is made (with a window, a
// video bitmap, so that drawing the frame stays fast), or null when it cannot
// be made.
std::shared_ptr<ALLEGRO_BITMAP> frameBitmapOf(ALLEGRO_BITMAP* image);
