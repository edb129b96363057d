// Import and export of the current frame as an image file, and of every frame
// as a numbered series of PNG files.

#include <allegro5/allegro.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "editor/dialogs.h"
#include "editor/editor.h"
#include "editor/layout.h"
#include "editor/path_text.h"
#include "sprite/image_encoding.h"
#include "sprite/image_file.h"
#include "sprite/palette.h"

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

}  // namespace

namespace editor {

bool Editor::importImage(std::string path, bool quiet) {
  return hasFrames() && importFrame(document.current(), std::move(path), quiet);
}

bool Editor::importFrame(std::size_t index, std::string path, bool quiet) {
  std::string refusal;
  const Bitmap decoded = decodeImageFile(path, refusal);
  const bool adjusted = decoded && quantizeToPalette(decoded);
  const Bitmap image = decoded ? frameBitmapOf(decoded.get()) : nullptr;
  if (!image) {
    if (!quiet) messageError("Failed to import", refusal.empty() ? nullptr : refusal.c_str());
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
