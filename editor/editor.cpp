/*
 * Runs the editor screen. The constructor starts a one-frame document and registers every toolbar
 * button with its shortcut. onEvent hands each event to the toolbar first, and only events the
 * toolbar leaves unhandled drive Ctrl+arrow nudging, dragging the origin with the left mouse
 * button and the prompt on closing the window. Buttons that open a chooser are built by
 * dialogAction, which ties the chooser function to the Editor member that receives the chosen
 * path.
 */
#include "editor/editor.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace editor {
namespace {

// The canvas, ends included: a left press here starts dragging the origin.
constexpr int CANVAS_LEFT = PANEL_RIGHT + 1;
constexpr int CANVAS_TOP = TOP_STRIP_BOTTOM + 1;

constexpr int LEFT_MOUSE_BUTTON = 1;
// Pixels per nudge: 1 with Ctrl alone, 10 with Ctrl+Shift.
constexpr int NUDGE_STEP = 1;
constexpr int SHIFTED_NUDGE_STEP = 10;
// The mode cycles 0, 1, 2: 0 draws no crosshairs, 1 draws them under the frame, 2 over it.
constexpr int CROSSHAIR_MODES = 3;

const char* const IMAGE_PATTERNS = "*.png;*.bmp;*.tga;*.pcx;*.*";
const char* const PNG_PATTERNS = "*.png;*.*";

struct Offset {
  int dx = 0;
  int dy = 0;
};

// Each arrow moves the picture on screen in its own direction, which moves the
// origin the opposite way. Only Ctrl and Shift count; Alt and the lock keys
// neither prevent nor change a nudge.
Offset nudgeOffset(const ALLEGRO_KEYBOARD_EVENT& key) {
  // Without Ctrl the offset is (0, 0) whatever key was pressed.
  if ((key.modifiers & CTRL) == 0) return {};
  const int step = (key.modifiers & SHIFT) != 0 ? SHIFTED_NUDGE_STEP : NUDGE_STEP;
  switch (key.keycode) {
    case ALLEGRO_KEY_LEFT:
      return {step, 0};
    case ALLEGRO_KEY_RIGHT:
      return {-step, 0};
    case ALLEGRO_KEY_UP:
      return {0, step};
    case ALLEGRO_KEY_DOWN:
      return {0, -step};
    default:
      return {};
  }
}

bool onCanvas(int x, int y) {
  return CANVAS_LEFT <= x && x <= DISPLAY_WIDTH && CANVAS_TOP <= y && y <= DISPLAY_HEIGHT;
}

struct TextButton {
  int x1, y1, x2, y2;
  const char* label;
  const char* tooltip;
  int modifiers;
  int keycode;
  std::function<void()> action;
};

struct IconButton {
  int x, y;
  uint16_t glyph;
  const char* tooltip;
  int modifiers;
  int keycode;
  std::function<void()> action;
};

}  // namespace

Editor::Editor() : vell::GameScreen(display, 60) {
  Frame first = makeBlankFrame();
  // Drawing and saving need a bitmap in every frame; without one there is no
  // editor to show.
  if (!first.bitmap) throw std::runtime_error("could not create the first frame");
  // The new document has an empty path and no unsaved changes, so closing the window straight away
  // asks nothing.
  document = Document(std::vector<Frame>{std::move(first)});
  addButtons();
}

void Editor::addButtons() {
  // The numbers are the corners of each button. Save and Save As share S, and Import and Import
  // All share I; CTRL versus CTRL_SHIFT tells each pair apart.
  const TextButton textButtons[] = {
      {6, 4, 106, 26, "Open", "Open ZEL", CTRL, ALLEGRO_KEY_O, [this] { openAction(); }},
      {116, 4, 216, 26, "Save", "Save ZEL", CTRL, ALLEGRO_KEY_S, [this] { saveAction(); }},
      {226, 4, 326, 26, "Save As", "Save ZEL As", CTRL_SHIFT, ALLEGRO_KEY_S,
       dialogAction(saveFileDialog, SAVE_ZEL_TITLE, ZEL_PATTERNS, &Editor::saveAsCallback)},
      {336, 4, 436, 26, "Import", "Import from image", CTRL, ALLEGRO_KEY_I,
       dialogAction(openFileDialog, "Import Image", IMAGE_PATTERNS, &Editor::importCallback)},
      {446, 4, 546, 26, "Export", "Export to image", CTRL, ALLEGRO_KEY_E,
       dialogAction(saveFileDialog, "Export Image", IMAGE_PATTERNS, &Editor::exportCallback)},
      {556, 4, 656, 26, "Import All", "Import from folder", CTRL_SHIFT, ALLEGRO_KEY_I,
       dialogAction(openFileDialog, "Select first frame (0.png)", PNG_PATTERNS,
                    &Editor::importAllCallback)},
      {666, 4, 766, 26, "Export All", "Export to folder", CTRL_SHIFT, ALLEGRO_KEY_E,
       dialogAction(saveFileDialog, "Export all frames", PNG_PATTERNS, &Editor::exportAllCallback)},
      {914, 4, 1014, 26, "Crosshairs", "Cycle crosshairs mode", CTRL, ALLEGRO_KEY_H,
       [this] { crosshairsAction(); }},
  };
  // Arrow keys with no modifiers step between frames and with SHIFT move the current frame. No
  // button takes Ctrl with an arrow key.
  const IconButton iconButtons[] = {
      {10, 80, 0xF049, "First frame", NO_MODIFIERS, ALLEGRO_KEY_HOME,
       [this] { firstFrameAction(); }},
      {44, 80, 0xF060, "Previous frame", NO_MODIFIERS, ALLEGRO_KEY_LEFT,
       [this] { previousFrameAction(); }},
      {112, 80, 0xF061, "Next frame", NO_MODIFIERS, ALLEGRO_KEY_RIGHT,
       [this] { nextFrameAction(); }},
      {146, 80, 0xF050, "Last frame", NO_MODIFIERS, ALLEGRO_KEY_END, [this] { lastFrameAction(); }},
      {146, 125, 0xF0E2, "Reset origin", CTRL, ALLEGRO_KEY_R, [this] { resetOriginAction(); }},
      {10, 150, 0xF04A, "Shift frame left", SHIFT, ALLEGRO_KEY_LEFT,
       [this] { shiftFrameLeftAction(); }},
      {44, 150, 0xF067, "Add frame", CTRL, ALLEGRO_KEY_INSERT, [this] { addFrameAction(); }},
      {78, 150, 0xF031, "Convert pink to alpha", CTRL, ALLEGRO_KEY_A,
       [this] { convertPinkAction(); }},
      {112, 150, 0xF068, "Delete frame", CTRL, ALLEGRO_KEY_DELETE, [this] { deleteFrameAction(); }},
      {146, 150, 0xF04E, "Shift frame right", SHIFT, ALLEGRO_KEY_RIGHT,
       [this] { shiftFrameRightAction(); }},
  };
  for (const TextButton& b : textButtons) {
    toolbar.addButton(b.x1, b.y1, b.x2, b.y2, makeUString(b.label), makeUString(b.tooltip),
                      b.modifiers, b.keycode, b.action);
  }
  for (const IconButton& b : iconButtons) {
    toolbar.addIconButton(b.x, b.y, b.glyph, makeUString(b.tooltip), b.modifiers, b.keycode,
                          b.action);
  }
}

std::function<void()> Editor::dialogAction(DialogOperation dialog, const char* title,
                                           const char* patterns, PathCommand callback) {
  // callback is a pointer to member; capturing this sends the chosen path to this editor's member.
  PathCallback pathCallback = [this, callback](std::string path) {
    (this->*callback)(std::move(path));
  };
  // Only the title and patterns pointers are stored, so the text they point to must outlive the
  // button.
  return [dialog, title, patterns, pathCallback] { dialog(title, patterns, pathCallback); };
}

void Editor::onEvent(vell::Event event) {
  // An event the toolbar reports as handled goes no further.
  if (toolbar.onEvent(event)) return;
  switch (event.type()) {
    case ALLEGRO_EVENT_KEY_CHAR: {
      // Allegro repeats KEY_CHAR while a key is held, so holding Ctrl+arrow keeps nudging.
      const Offset offset = nudgeOffset(event.keyboard());
      moveOrigin(offset.dx, offset.dy);
      break;
    }
    case ALLEGRO_EVENT_MOUSE_BUTTON_DOWN:
      // Only a press inside the canvas starts a drag, but a release anywhere ends it, so a drag
      // that leaves the canvas keeps moving the origin until the button comes up.
      if (event.mouse().button == LEFT_MOUSE_BUTTON && onCanvas(event.mouse().x, event.mouse().y)) {
        dragging = true;
      }
      break;
    case ALLEGRO_EVENT_MOUSE_BUTTON_UP:
      if (event.mouse().button == LEFT_MOUSE_BUTTON) dragging = false;
      break;
    case ALLEGRO_EVENT_MOUSE_AXES:
    case ALLEGRO_EVENT_MOUSE_WARPED:
      // The deltas go negated: a pointer move of dx 5 calls moveOrigin(-5, -dy). Warped events
      // carry deltas too.
      if (dragging) moveOrigin(-event.mouse().dx, -event.mouse().dy);
      break;
    case ALLEGRO_EVENT_DISPLAY_CLOSE:
      // Close cancellation: running stays true only with unsaved changes and a refusal; closing
      // the prompt without a button maps through ifClosed false to refusal, so the editor keeps
      // running.
      running = document.modified() &&
                !askOkCancel("You have unsaved changes, do you want to quit anyways?", false);
      break;
    default:
      break;
  }
}

void Editor::crosshairsAction() { crosshairs = (crosshairs + 1) % CROSSHAIR_MODES; }

}  // namespace editor
