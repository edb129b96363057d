#pragma once
// Image files written from a bitmap. The image's bytes are made in memory,
// apart from the file, and then put in place by FileReplacement, so that an
// export that fails or is killed part way leaves the image that was there.

#include <allegro5/allegro.h>

#include <cstdint>
#include <string>
#include <vector>

// The bytes al_save_bitmap would write for the bitmap at path, in the type
// that the text from the path's last '.' names. False when the image library
// has no writer for that type or its writer failed.
[[nodiscard]] bool encodeImage(ALLEGRO_BITMAP* bitmap, const std::string& path,
                               std::vector<uint8_t>& bytes);

// Writes the bitmap to the file at path as encodeImage makes it. On failure,
// `failure` says why in words for the user, or is empty when the bitmap
// could not be encoded in the path's type.
[[nodiscard]] bool writeImageFile(ALLEGRO_BITMAP* bitmap, const std::string& path,
                                  std::string& failure);
