// Import and export of the current frame as an image file, and of every frame
// as a numbered series of PNG files.

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "editor/dialogs.h"
#include "editor/editor.h"
#include "editor/image_header.h"
#include "editor/layout.h"
#include "editor/path_text.h"
#include "framework/resources.h"
#include "sprite/image_encoding.h"
#include "sprite/image_memory.h"
#include "sprite/palette.h"
#include "sprite/regular_file.h"

namespace {

// Builds the numbered file names of the image series.
std::ostringstream scratchStream;

const char* const SERIES_FIRST_SUFFIX = "0.png";

std::string numberedName(const std::string& prefix, uint32_t index) {
  scratchStream.str("");
  scratchStream << prefix << index << editor::SERIES_EXTENSION;
  return scratchStream.str();
}

using Bitmap = std::shared_ptr<ALLEGRO_BITMAP>;
using ImageFile = std::shared_ptr<ALLEGRO_FILE>;

// Only a regular file is read: an image "file" that is a pipe or a device
// would keep the editor waiting.
ImageFile openImageFile(const std::string& path) {
  RegularFile file(path);
  if (!file.isOpen()) return nullptr;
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

// Whether the size that the file's header declares fits the memory images may
// take; a header that declares nothing is left to the decoder.
bool declaredSizeFits(ALLEGRO_FILE* file, const std::string& type) {
  std::vector<uint8_t> header(editor::IMAGE_HEADER_BYTES);
  header.resize(al_fread(file, header.data(), header.size()));
  al_fseek(file, 0, ALLEGRO_SEEK_SET);
  const std::optional<editor::ImageSize> size = editor::declaredImageSize(type, header);
  return !size || imageBytes(size->width, size->height) <= imageMemoryLimit();
}

// Decodes an image file into a memory bitmap. A failed decode inside the
// library may leave its half-made bitmap behind; as a memory bitmap it is
// tied to no window, whereas a video bitmap left so keeps the window from
// ever being destroyed.
Bitmap decodeImage(const std::string& path) {
  const ImageFile file = openImageFile(path);
  if (!file) return nullptr;
  const std::string type = imageTypeOf(file.get(), path);
  if (type.empty() || !declaredSizeFits(file.get(), type)) return nullptr;
  const vell::NewBitmapFlagsGuard memoryBitmaps(ALLEGRO_MEMORY_BITMAP);
  return Bitmap(al_load_bitmap_f(file.get(), type.c_str()), al_destroy_bitmap);
}

// A copy made the way every new bitmap is made: a video bitmap while a window
// exists, so that drawing the frame stays fast.
Bitmap asFrameBitmap(const Bitmap& image) {
  return Bitmap(al_clone_bitmap(image.get()), al_destroy_bitmap);
}

}  // namespace

namespace editor {

bool Editor::importImage(std::string path, bool quiet) {
  return hasFrames() && importFrame(document.current(), std::move(path), quiet);
}

bool Editor::importFrame(std::size_t index, std::string path, bool quiet) {
  const Bitmap decoded = decodeImage(path);
  const bool adjusted = decoded && quantizeToPalette(decoded);
  const Bitmap image = decoded ? asFrameBitmap(decoded) : nullptr;
  if (!image) {
    if (!quiet) messageError("Failed to import", nullptr);
    return false;
  }
  if (adjusted && !quiet) messageInfo("The image's colors were adjusted", nullptr);
  document.replaceImage(index, image);
  return true;
}

bool Editor::exportImage(std::string path, bool quiet) {
  return hasFrames() && exportFrame(document.current(), std::move(path), quiet);
}

bool Editor::exportFrame(std::size_t index, std::string path, bool quiet) {
  if (hasNoDot(path)) {
    path += SERIES_EXTENSION;
    if (!quiet && !mayReplaceAddedName(path)) return false;
  }
  std::string failure;
  if (writeImageFile(document.frames()[index].bitmap.get(), path, failure)) return true;
  if (!quiet) messageError("Failed to export", failure.empty() ? nullptr : failure.c_str());
  return false;
}

void Editor::importAll(std::string path) {
  if (!endsWith(path, SERIES_FIRST_SUFFIX)) {
    messageError("Cannot batch import", "Must select file ending in 0.png");
    return;
  }
  path.resize(path.size() - std::strlen(SERIES_FIRST_SUFFIX));
  runSeries(path, &Editor::importFrame, "Batch import failed on file:");
}

void Editor::exportAll(std::string path) {
  if (endsWith(path, SERIES_EXTENSION)) path.resize(path.size() - std::strlen(SERIES_EXTENSION));
  if (!path.empty() && path.back() == '0') path.pop_back();
  runSeries(path, &Editor::exportFrame, "Batch export failed on file:");
}

void Editor::runSeries(const std::string& prefix, SeriesCommand command,
                       const char* failureHeading) {
  for (uint32_t i = 0; i < document.frameCount(); ++i) {
    const std::string name = numberedName(prefix, i);
    if (!(this->*command)(i, name, true)) {
      messageError(failureHeading, name.c_str());
      break;
    }
  }
}

// Not quiet: a failure has been shown to the user already.
void Editor::importCallback(std::string path) {
  static_cast<void>(importImage(std::move(path), false));
}
void Editor::exportCallback(std::string path) {
  static_cast<void>(exportImage(std::move(path), false));
}
void Editor::importAllCallback(std::string path) { importAll(std::move(path)); }
void Editor::exportAllCallback(std::string path) { exportAll(std::move(path)); }

}  // namespace editor
