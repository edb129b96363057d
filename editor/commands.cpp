#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_primitives.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "editor/dialogs.h"
#include "editor/editor.h"
#include "editor/image_header.h"
#include "framework/resources.h"
#include "sprite/image_memory.h"
#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/regular_file.h"

namespace {

// The file named on the command line; main's own argument, never copied.
char* gStartupFile = nullptr;

// Builds the numbered file names of the image series.
std::ostringstream scratchStream;

const char* const ZEL_PATTERNS = "*.zel;*.*";
const char* const SERIES_EXTENSION = ".png";
const char* const SERIES_FIRST_SUFFIX = "0.png";

constexpr int NEW_FRAME_WIDTH = 32;
constexpr int NEW_FRAME_HEIGHT = 24;

bool hasNoDot(const std::string& path) { return path.find('.') == std::string::npos; }

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string numberedName(const std::string& prefix, uint32_t index) {
  scratchStream.str("");
  scratchStream << prefix << index << SERIES_EXTENSION;
  return scratchStream.str();
}

// An RGBA_8888 pixel is one 32-bit word with red in the top byte.
uint32_t rgbaWord(const vell::Color& color) {
  return static_cast<uint32_t>(color.r) << 24 | static_cast<uint32_t>(color.g) << 16 |
         static_cast<uint32_t>(color.b) << 8 | color.a;
}

// Turns every pixel equal to key into 0 (fully transparent); returns whether
// any pixel changed.
bool clearMatchingPixels(const LockedPixels& pixels, uint32_t key) {
  bool changed = false;
  for (int y = 0; y < pixels.height(); ++y) {
    uint32_t* row = pixels.row(y);
    for (int x = 0; x < pixels.width(); ++x) {
      if (row[x] != key) continue;
      row[x] = 0;
      changed = true;
    }
  }
  return changed;
}

using Bitmap = std::shared_ptr<ALLEGRO_BITMAP>;
using ImageFile = std::shared_ptr<ALLEGRO_FILE>;

// New bitmaps are memory bitmaps while it lives; the flags before it come back
// afterwards.
class MemoryBitmapsGuard {
 public:
  MemoryBitmapsGuard() : previous_(al_get_new_bitmap_flags()) {
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  }
  ~MemoryBitmapsGuard() { al_set_new_bitmap_flags(previous_); }
  MemoryBitmapsGuard(const MemoryBitmapsGuard&) = delete;
  MemoryBitmapsGuard& operator=(const MemoryBitmapsGuard&) = delete;

 private:
  int previous_;
};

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
  const MemoryBitmapsGuard memoryBitmaps;
  return Bitmap(al_load_bitmap_f(file.get(), type.c_str()), al_destroy_bitmap);
}

// A copy made the way every new bitmap is made: a video bitmap while a window
// exists, so that drawing the frame stays fast.
Bitmap asFrameBitmap(const Bitmap& image) {
  return Bitmap(al_clone_bitmap(image.get()), al_destroy_bitmap);
}

// The window lightened halfway to white with the notice on it, shown before a
// save blocks the loop.
void showSavingNotice() {
  al_draw_filled_rectangle(0, 0, DISPLAY_WIDTH, DISPLAY_HEIGHT,
                           vell::Color(255, 255, 255, 128).toAllegro());
  al_draw_text(gFont.get(), vell::Color(0, 0, 0, 255).toAllegro(), DISPLAY_WIDTH / 2, 334,
               ALLEGRO_ALIGN_CENTRE, "Saving, please wait...");
  // Without a window (as in the unit tests) the notice stays on the target
  // bitmap; there is nothing to present it on.
  if (al_get_current_display() != nullptr) al_flip_display();
}

}  // namespace

namespace editor {

// ---- Document file commands ----

std::string Editor::fileNameOf(std::string path) const {
  const size_t separator = path.find_last_of("/\\:");
  if (separator == std::string::npos) return path;
  return path.substr(separator + 1);
}

void Editor::load(std::string path) {
  Document fresh(path, fileNameOf(path));
  std::cout << "Editor::load " << path << std::endl;
  if (!fresh.sheet.load(path)) {
    std::cout << "Failure: " << fresh.sheet.error << std::endl;
    messageError("Failed to load:", fresh.sheet.error.c_str());
    return;
  }
  std::cout << "Success" << std::endl;
  document = std::move(fresh);
}

void Editor::save() {
  if (document.path.empty()) {
    saveFileDialog("Save ZEL", ZEL_PATTERNS,
                   [this](std::string path) { saveCallback(std::move(path)); });
    return;
  }
  std::cout << "Editor::save " << document.path << std::endl;
  showSavingNotice();
  if (!document.sheet.save(document.path)) {
    std::cout << "Failure: " << document.sheet.error << std::endl;
    messageError("Failed to save:", document.sheet.error.c_str());
    return;
  }
  document.modified = false;
  std::cout << "Success" << std::endl;
}

void Editor::saveAs(std::string path) {
  if (hasNoDot(path)) path += ".zel";
  document.name = fileNameOf(path);
  document.path = std::move(path);
  save();
}

void Editor::openAction() {
  if (document.modified &&
      !askOkCancel("You have unsaved changes, do you want to open anyways?", false)) {
    return;
  }
  openFileDialog("Open ZEL", ZEL_PATTERNS,
                 [this](std::string path) { openCallback(std::move(path)); });
}

void Editor::saveAction() { save(); }

void Editor::openCallback(std::string path) { load(std::move(path)); }
void Editor::saveCallback(std::string path) { saveAs(std::move(path)); }
void Editor::saveAsCallback(std::string path) { saveAs(std::move(path)); }

// ---- Frame commands ----

Frame Editor::makeBlankFrame() {
  Frame frame;
  frame.bitmap = std::shared_ptr<ALLEGRO_BITMAP>(al_create_bitmap(NEW_FRAME_WIDTH, NEW_FRAME_HEIGHT),
                                                 al_destroy_bitmap);
  if (!frame.bitmap) return frame;
  const vell::TargetBitmapGuard target(frame.bitmap.get());
  al_clear_to_color(paletteColor(kNewFrameIndex).toAllegro());
  return frame;
}

void Editor::stepFrame(int delta) {
  const size_t count = document.sheet.frames.size();
  if (count == 0) return;
  if (delta == -1 && document.current > 0) --document.current;
  if (delta == 1 && document.current + 1 < count) ++document.current;
}

void Editor::shiftFrame(int delta) {
  const size_t count = document.sheet.frames.size();
  if (count == 0) return;
  const bool canMove = (delta == -1 && document.current > 0) ||
                       (delta == 1 && document.current + 1 < count);
  if (!canMove) return;
  const uint32_t neighbour = document.current + delta;
  std::swap(document.sheet.frames[document.current], document.sheet.frames[neighbour]);
  document.current = neighbour;
  document.modified = true;
}

void Editor::convertPinkToAlpha() {
  if (!hasFrames()) return;
  const std::shared_ptr<ALLEGRO_BITMAP> bitmap = currentFrame().bitmap;
  const LockedPixels pixels(bitmap.get(), ALLEGRO_LOCK_READWRITE, ALLEGRO_PIXEL_FORMAT_RGBA_8888);
  if (!pixels.locked()) return;
  if (clearMatchingPixels(pixels, rgbaWord(paletteColor(kPinkKeyIndex)))) document.modified = true;
}

void Editor::previousFrameAction() { stepFrame(-1); }
void Editor::nextFrameAction() { stepFrame(1); }
void Editor::shiftFrameLeftAction() { shiftFrame(-1); }
void Editor::shiftFrameRightAction() { shiftFrame(1); }
void Editor::convertPinkAction() { convertPinkToAlpha(); }

void Editor::deleteFrameAction() {
  std::vector<Frame>& frames = document.sheet.frames;
  if (frames.size() < 2) return;
  frames.erase(frames.begin() + document.current);
  if (document.current >= frames.size()) document.current = static_cast<uint32_t>(frames.size() - 1);
  document.modified = true;
}

void Editor::addFrameAction() {
  Frame frame = makeBlankFrame();
  // A frame without a bitmap could be neither drawn nor saved.
  if (!frame.bitmap) return;
  std::vector<Frame>& frames = document.sheet.frames;
  frames.insert(frames.begin() + document.current, std::move(frame));
  document.modified = true;
}

// ---- Image import and export ----

bool Editor::importImage(std::string path, bool quiet) {
  if (!hasFrames()) return false;
  const Bitmap decoded = decodeImage(path);
  const bool adjusted = decoded && quantizeToPalette(decoded);
  const Bitmap image = decoded ? asFrameBitmap(decoded) : nullptr;
  if (!image) {
    if (!quiet) messageError("Failed to import", nullptr);
    return false;
  }
  if (adjusted && !quiet) messageInfo("The image's colors were adjusted", nullptr);
  document.modified = true;
  currentFrame().bitmap = image;
  return true;
}

bool Editor::exportImage(std::string path, bool quiet) {
  if (!hasFrames()) return false;
  if (hasNoDot(path)) path += SERIES_EXTENSION;
  if (al_save_bitmap(path.c_str(), currentFrame().bitmap.get())) return true;
  if (!quiet) messageError("Failed to export", nullptr);
  return false;
}

void Editor::importAll(std::string path) {
  if (!endsWith(path, SERIES_FIRST_SUFFIX)) {
    messageError("Cannot batch import", "Must select file ending in 0.png");
    return;
  }
  path.resize(path.size() - std::strlen(SERIES_FIRST_SUFFIX));
  runSeries(path, &Editor::importImage, "Batch import failed on file:");
}

void Editor::exportAll(std::string path) {
  if (endsWith(path, SERIES_EXTENSION)) path.resize(path.size() - std::strlen(SERIES_EXTENSION));
  if (!path.empty() && path.back() == '0') path.pop_back();
  runSeries(path, &Editor::exportImage, "Batch export failed on file:");
}

void Editor::runSeries(const std::string& prefix, SeriesCommand command,
                       const char* failureHeading) {
  const uint32_t remembered = document.current;
  for (uint32_t i = 0; i < document.sheet.frames.size(); ++i) {
    document.current = i;
    const std::string name = numberedName(prefix, i);
    if (!(this->*command)(name, true)) {
      messageError(failureHeading, name.c_str());
      break;
    }
  }
  document.current = remembered;
}

void Editor::importCallback(std::string path) { importImage(std::move(path), false); }
void Editor::exportCallback(std::string path) { exportImage(std::move(path), false); }
void Editor::importAllCallback(std::string path) { importAll(std::move(path)); }
void Editor::exportAllCallback(std::string path) { exportAll(std::move(path)); }

}  // namespace editor

// ---- The start-up file ----

void loadOnStartup(char* path) {
  gStartupFile = path;
  std::cout << "loadOnStartup " << path << std::endl;
}

void runEditor() {
  editor::Editor editor;
  if (gStartupFile != nullptr) editor.load(gStartupFile);
  editor.run();
}
