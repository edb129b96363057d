#include "sprite/image_file.h"

#include <allegro5/allegro_image.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "framework/resources.h"
#include "sprite/image_header.h"
#include "sprite/image_memory.h"
#include "sprite/locked_pixels.h"
#include "sprite/regular_file.h"
#include "sprite/row_bands.h"

namespace {

using Bitmap = std::shared_ptr<ALLEGRO_BITMAP>;
using ImageFile = std::shared_ptr<ALLEGRO_FILE>;

// The decoder's own peak, measured: the image and a buffer of the same size.
constexpr uint64_t kDecodingPeakPerPixelByte = 2;

// Only a regular file is read: an image "file" that is a pipe or a device
// would keep the editor waiting. fileBytes is its length.
ImageFile openImageFile(const std::string& path, uint64_t& fileBytes) {
  RegularFile file(path);
  if (!file.isOpen()) return nullptr;
  fileBytes = file.bytes();
  const int descriptor = file.release();
  ImageFile image(al_fopen_fd(descriptor, "rb"), al_fclose);
  if (!image) close(descriptor);
  return image;
}

// The type the image loader reads a file as: what its content shows, else
// its path's extension.
std::string imageTypeOf(ALLEGRO_FILE* file, const std::string& path) {
  const char* identified = al_identify_bitmap_f(file);
  al_fseek(file, 0, ALLEGRO_SEEK_SET);
  if (identified != nullptr) return identified;
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? "" : path.substr(dot);
}

std::optional<DeclaredImage> declaredImageOf(ALLEGRO_FILE* file, const std::string& type) {
  std::vector<uint8_t> header(kImageHeaderBytes);
  header.resize(al_fread(file, header.data(), header.size()));
  al_fseek(file, 0, ALLEGRO_SEEK_SET);
  return declaredImage(type, header);
}

std::string tooShortRefusal(const ImageSize& size) {
  return "the file is damaged or incomplete: it is too short for the " +
         std::to_string(size.width) + " x " + std::to_string(size.height) + " image it declares";
}

// Read once, through the file's own buffer: a cut file is found as soon as
// its codes run out, and a whole one costs one pass over its bytes.
bool bmpRunsAreWholeIn(ALLEGRO_FILE* file, const DeclaredImage& declared) {
  if (!al_fseek(file, static_cast<int64_t>(declared.bmpRuns->from), ALLEGRO_SEEK_SET)) return false;
  const bool whole = bmpRunsAreWhole([file] { return al_fgetc(file); }, declared.size.height,
                                     declared.bmpRuns->fourBits);
  al_fseek(file, 0, ALLEGRO_SEEK_SET);
  return whole;
}

// Why a file whose header declares that image is not decoded; empty when it
// may be. A header that declares nothing is left to the decoder.
std::string refusalOf(ALLEGRO_FILE* file, const std::optional<DeclaredImage>& declared,
                      uint64_t fileBytes) {
  if (!declared) return "";
  if (fileBytes < declared->leastFileBytes) return tooShortRefusal(declared->size);
  const uint64_t needed = imageBytes(declared->size.width, declared->size.height);
  const uint64_t limit = imageMemoryLimit();
  if (needed > limit) return imageMemoryRefusal(needed, limit);
  if (declared->bmpRuns && !bmpRunsAreWholeIn(file, *declared)) {
    return tooShortRefusal(declared->size);
  }
  return "";
}

}  // namespace

// Decoded into a memory bitmap: a failed decode inside the library may leave
// its half-made bitmap behind; as a memory bitmap it is tied to no window,
// whereas a video bitmap left so keeps the window from ever being destroyed.
Bitmap decodeImageFile(const std::string& path, std::string& refusal) {
  refusal.clear();
  uint64_t fileBytes = 0;
  const ImageFile file = openImageFile(path, fileBytes);
  if (!file) return nullptr;
  const std::string type = imageTypeOf(file.get(), path);
  if (type.empty()) return nullptr;
  const std::optional<DeclaredImage> declared = declaredImageOf(file.get(), type);
  refusal = refusalOf(file.get(), declared, fileBytes);
  if (!refusal.empty()) return nullptr;
  if (declared && !roomToMap(kDecodingPeakPerPixelByte *
                             imageBytes(declared->size.width, declared->size.height))) {
    return nullptr;
  }
  const vell::NewBitmapFlagsGuard memoryBitmaps(ALLEGRO_MEMORY_BITMAP);
  return Bitmap(al_load_bitmap_f(file.get(), type.c_str()), al_destroy_bitmap);
}

// The rows go over a band at a time: a copy through one lock (as the
// library's cloning does) would hold the image a third time.
Bitmap frameBitmapOf(ALLEGRO_BITMAP* image) {
  const int width = al_get_bitmap_width(image);
  const int height = al_get_bitmap_height(image);
  if (!roomToMap(imageBytes(width, height) + bandLockBytes(width))) return nullptr;
  Bitmap frame(al_create_bitmap(width, height), al_destroy_bitmap);
  if (!frame || width == 0 || height == 0) return frame;
  const LockedPixels source(image, ALLEGRO_LOCK_READONLY);
  if (!source.locked()) return nullptr;
  RowBands bands(frame.get());
  for (int y = 0; y < height; ++y) {
    uint32_t* row = bands.row(y);
    if (!row) return nullptr;
    std::memcpy(row, source.row(y), static_cast<size_t>(width) * sizeof(uint32_t));
  }
  return frame;
}
