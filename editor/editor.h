#pragma once
// The editor screen: the open document, the toolbar, and the commands on them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "editor/dialogs.h"
#include "editor/document.h"
#include "editor/keys.h"
#include "editor/layout.h"
#include "editor/toolbar.h"
#include "framework/game_screen.h"
#include "sprite/sprite_sheet.h"

namespace editor {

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
  [[nodiscard]] bool importImage(std::string path, bool quiet);
  [[nodiscard]] bool exportImage(std::string path, bool quiet);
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
  using SeriesCommand = bool (Editor::*)(std::size_t, std::string, bool);

  void addButtons();
  std::function<void()> dialogAction(DialogOperation dialog, const char* title,
                                     const char* patterns, PathCommand callback);
  void moveOrigin(int dx, int dy) { document.moveCurrentOrigin(dx, dy); }
  // importImage and exportImage on frame `index`, which exists.
  bool importFrame(std::size_t index, std::string path, bool quiet);
  bool exportFrame(std::size_t index, std::string path, bool quiet);
  // Runs command quietly on frame i and prefix<i>.png for every frame i; stops
  // at the first failure and reports it.
  void runSeries(const std::string& prefix, SeriesCommand command, const char* failureHeading);
  // A 32 x 24 frame of the new-frame colour at origin (0, 0); no bitmap when
  // the library could not create one.
  static Frame makeBlankFrame();
  // The user chose a name without a dot and the editor added the extension:
  // the file of that name is only replaced when the user says so.
  bool mayReplaceAddedName(const std::string& path) const;
  bool hasFrames() const { return document.hasFrames(); }
  const Frame& currentFrame() const { return document.currentFrame(); }
};

}  // namespace editor

// Remembers the file named on the command line for runEditor.
void loadOnStartup(char* path);
// Runs the editor until its window is closed, opening the start-up file first.
void runEditor();
