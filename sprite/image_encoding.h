#pragma once
// Image files written from a bitmap. The image's bytes are made in memory,
// apart from the file, and then put in place by FileReplacement, so that an
// export that fails or is killed part way leaves the image that was there.

#include <allegro5/allegro.h>

#include <string>

// Writes the bitmap to the file at path: the bytes al_save_bitmap would write,
// in the type that the text from the path's last '.' names. On failure,
// `failure` says why in words for the user, or is empty when the image
// library has no writer for that type or its writer failed.
[[nodiscard]] bool writeImageFile(ALLEGRO_BITMAP* bitmap, const std::string& path,
                                  std::string& failure);
