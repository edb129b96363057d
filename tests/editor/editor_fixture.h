#pragma once
// What the editor tests share: a started library with keyboard and mouse, a
// window-sized memory bitmap as drawing target, the scripted dialogs, a
// private folder, the editor's colours, and frames of one colour.

#include <allegro5/allegro.h>
#include <allegro5/allegro_native_dialog.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor.h"
#include "editor/keys.h"
#include "framework/resources.h"
#include "tests/support/allegro_test_env.h"
#include "tests/support/bitmaps.h"
#include "tests/support/events.h"
#include "tests/support/files.h"
#include "tests/support/scripted_dialogs.h"

namespace edtest {

// A name the editor extended, whose extended file exists, and the user's
// answer to the question whether to replace it.
struct AddedNameCase {
  const char* name;
  int answer;  // the library's: 0 closed, 1 OK, 2 Cancel
  bool replaced;
};

inline void PrintTo(const AddedNameCase& c, std::ostream* out) { *out << c.name; }

inline auto addedNameAnswers() {
  return ::testing::Values(AddedNameCase{"Cancel", 2, false},
                           AddedNameCase{"ClosedWithoutAButton", 0, false},
                           AddedNameCase{"Ok", 1, true});
}

namespace fs = std::filesystem;
using editor::ALT;
using editor::CTRL;
using editor::SHIFT;
using testenv::Bitmap;
using testenv::bitmapOf;
using testenv::Bytes;
using testenv::click;
using testenv::filledBitmap;
using testenv::keyChar;
using testenv::mouseEvent;
using testenv::Picture;
using testenv::pixelAt;
using testenv::pixelsOf;
using testenv::readBytes;
using testenv::ShownDialog;
using testenv::writeBytes;

// Colours as read back from a bitmap: the bytes themselves.
inline vell::Color rgba(int r, int g, int b, int a = 255) { return testenv::rawColor(r, g, b, a); }

const vell::Color CYAN_240 = rgba(16, 255, 255);
const vell::Color PINK_208 = rgba(255, 16, 255);
const vell::Color TRANSPARENT = rgba(0, 0, 0, 0);
const vell::Color WHITE = rgba(255, 255, 255);
const vell::Color PANEL_GREY = rgba(200, 200, 200);
const vell::Color BLACK = rgba(0, 0, 0);
const vell::Color RED = rgba(255, 0, 0);
const vell::Color CROSSHAIR_LINE = rgba(0, 128, 0);
const vell::Color CROSSHAIR_BOX = rgba(0, 196, 0);

// Distinct opaque palette colours (indices 47, 79, 111, 143, 175, 207, 18, 31).
const vell::Color PALETTE_COLOURS[] = {rgba(0, 252, 0),     rgba(140, 100, 48), rgba(0, 0, 255),
                                       rgba(252, 0, 0),     rgba(255, 255, 0),  rgba(255, 0, 255),
                                       rgba(146, 146, 146), rgba(252, 252, 252)};

inline Frame frameOf(int width, int height, const vell::Color& colour, int x = 0, int y = 0) {
  return Frame{filledBitmap(width, height, colour), x, y};
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In SetUp, not SetUpTestSuite: GoogleTest skips every test of a suite
    // whose suite set-up throws, and a skipped test passes the run. Here a
    // library that cannot start fails the test.
    testenv::startAllegroWithInput();
    window = testenv::makeMemoryBitmap(DISPLAY_WIDTH, DISPLAY_HEIGHT);
    target.emplace(window.get());
    testenv::dialogScript().reset();
    temporary.emplace("pelmora-editor-");
    folder = temporary->path();
    editor = std::make_unique<editor::Editor>();
  }

  void TearDown() override {
    editor.reset();
    temporary.reset();
    target.reset();
  }

  testenv::DialogScript& script() { return testenv::dialogScript(); }
  const std::vector<Frame>& frames() const { return editor->document.frames(); }
  // A document never saved that holds `list`, frame `current` current, and
  // has no unsaved changes.
  void setFrames(std::vector<Frame> list, std::size_t current = 0) {
    editor->document = editor::Document(std::move(list));
    if (current != 0) ASSERT_TRUE(editor->document.select(current)) << "no frame " << current;
  }
  // An unsaved change that leaves every frame as it was: the current origin
  // moved and moved back.
  void makeUnsaved() {
    ASSERT_TRUE(editor->document.moveCurrentOrigin(1, 0)) << "a change needs a frame";
    ASSERT_TRUE(editor->document.moveCurrentOrigin(-1, 0));
  }
  std::string at(const std::string& name) const { return temporary->at(name); }

  // The window the editor paints onto, as the display's back buffer would be.
  Bitmap window;
  std::optional<testenv::TargetGuard> target;
  std::optional<testenv::TemporaryFolder> temporary;
  fs::path folder;
  std::unique_ptr<editor::Editor> editor;
};

}  // namespace edtest
