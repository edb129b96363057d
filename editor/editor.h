#pragma once
// The editor screen: the open document, the toolbar, and the commands on them.

#include <cstdint>
#include <functional>
#include <string>

#include "editor/dialogs.h"
#include "editor/toolbar.h"
#include "framework/game_screen.h"
#include "sprite/sprite_sheet.h"

namespace editor {

struct Document {
  Document() = default;
  Document(std::string path, std::string name) : path(std::move(path)), name(std::move(name)) {}

  std::string path;  // empty until read from or bound to a file
  std::string name;  // the file-name part of path, shown in the side panel
  SpriteSheet sheet;
  uint32_t current = 0;  // below the frame count while there are frames, else 0
  bool modified = false;
};

// The side panel ends with its edge line at this column, the top strip with
// its edge line at this row; the canvas is everything right of and below them.
constexpr int PANEL_RIGHT = 180;
constexpr int TOP_STRIP_BOTTOM = 30;

// Canvas point on which the current frame's origin is drawn.
constexpr int kOriginX = 602;
constexpr int kOriginY = 399;

class Editor final : public vell::GameScreen {
 public:
  Editor();
  ~Editor() = default;

  void onEvent(vell::Event event) override;
  // paint() and then presents it.
  void draw() override;
  // The whole window onto the current target bitmap, without presenting it.
  void paint() const;

  // Document file commands.
  void load(std::string path);
  void save();
  void saveAs(std::string path);
  std::string fileNameOf(std::string path) const;

  // Frame commands.
  void stepFrame(int delta);
  void shiftFrame(int delta);
  void convertPinkToAlpha();

  // Image import and export.
  bool importImage(std::string path, bool quiet);
  bool exportImage(std::string path, bool quiet);
  void importAll(std::string path);
  void exportAll(std::string path);

  // Toolbar actions.
  void openAction();
  void saveAction();
  void crosshairsAction();
  void firstFrameAction();
  void previousFrameAction();
  void nextFrameAction();
  void lastFrameAction();
  void resetOriginAction();
  void shiftFrameLeftAction();
  void addFrameAction();
  void convertPinkAction();
  void deleteFrameAction();
  void shiftFrameRightAction();

  // Path callbacks handed to the file choosers.
  void openCallback(std::string path);
  void saveCallback(std::string path);
  void saveAsCallback(std::string path);
  void importCallback(std::string path);
  void exportCallback(std::string path);
  void importAllCallback(std::string path);
  void exportAllCallback(std::string path);

  Document document;
  Toolbar toolbar;
  int32_t crosshairs = 1;  // 0 none, 1 under the frame, 2 over it
  bool dragging = false;

 private:
  using DialogOperation = void (*)(const char*, const char*, PathCallback);
  using PathCommand = void (Editor::*)(std::string);
  using SeriesCommand = bool (Editor::*)(std::string, bool);

  void addButtons();
  std::function<void()> dialogAction(DialogOperation dialog, const char* title,
                                     const char* patterns, PathCommand callback);
  // Moves the current frame's origin; a move that changes it is an unsaved change.
  void moveOrigin(int dx, int dy);
  // Runs command quietly on prefix0.png, prefix1.png, ... for every frame, each
  // frame current in turn; stops at the first failure and reports it.
  void runSeries(const std::string& prefix, SeriesCommand command, const char* failureHeading);
  // A 32 x 24 frame of the new-frame colour at origin (0, 0); no bitmap when
  // the library could not create one.
  static Frame makeBlankFrame();
  bool hasFrames() const { return !document.sheet.frames.empty(); }
  Frame& currentFrame() { return document.sheet.frames[document.current]; }
};

}  // namespace editor

// Remembers the file named on the command line for runEditor.
void loadOnStartup(char* path);
// Runs the editor until its window is closed, opening the start-up file first.
void runEditor();
