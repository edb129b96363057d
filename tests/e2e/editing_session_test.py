"""A whole editing session with the real editor and its real GTK choosers and
boxes: open, step, move the origin, add, shift and delete frames, import an
image, convert pink, cycle the crosshairs, export every frame, save and save
as, then quit. The files it writes are checked byte for byte and pixel for
pixel against what those steps must produce."""

import copy
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
import zel  # noqa: E402
from xharness import CROSSHAIR_BOX, CROSSHAIR_LINE, NEW_FRAME, STRIP_BOX, check  # noqa: E402

# Origins that keep every frame clear of the crosshair lines and box, so that
# its transparent pixels show the white canvas.
START_FRAMES = [
    zel.Frame(6, 4, -60, -40, [208, 208, 47, 47, 0, 0,
                               208, 111, 111, 0, 0, 143,
                               31, 31, 31, 31, 31, 31,
                               0, 0, 208, 240, 240, 0]),
    zel.Frame(3, 5, -100, -30, [143, 0, 143,
                                143, 143, 143,
                                0, 143, 0,
                                80, 80, 80,
                                0, 0, 16]),
    zel.Frame(4, 4, -50, -50, [111] * 16),
]

# An image to import: exact palette colours and colours that must be snapped.
# Alpha is 0, 255 or below 128 only: the image loader premultiplies the rest.
IMPORT_PIXELS = [
    (0, 0, 255, 255), (255, 255, 255, 255), (4, 4, 4, 255), (10, 20, 30, 100), (200, 100, 50, 255),
    (0, 0, 0, 255), (0, 0, 0, 0), (255, 16, 255, 255), (252, 0, 0, 255), (128, 128, 128, 255),
    (16, 255, 255, 255), (1, 250, 3, 255), (0, 0, 0, 0), (90, 90, 90, 255), (255, 0, 0, 127),
    (30, 60, 90, 255), (0, 252, 0, 255), (33, 33, 33, 255), (240, 240, 240, 255), (0, 0, 0, 255),
]


def new_frame():
    return zel.Frame(32, 24, 0, 0, [240] * (32 * 24))


def screen_left_top(frame):
    return 602 - frame.x, 399 - frame.y


def shows(editor, frame, what):
    left, top = screen_left_top(frame)
    return editor.shot(lambda s: xharness.frame_at(s, frame, left, top), f"{what} at ({left}, {top})")


def strip_box_around(shot, frame):
    """The red box of the strip frames the current frame's strip picture."""
    left = 90 - frame.width // 2
    top = 200 + (544 - frame.height) // 2
    middle = top + frame.height // 2
    left_edge = any(shot.pixel(x, middle) == STRIP_BOX for x in (left - 1, left))
    right_edge = any(shot.pixel(x, middle) == STRIP_BOX for x in (frame.width // 2 + 90, frame.width // 2 + 91))
    return left_edge and right_edge


def wait_file(path, expected, what, timeout=xharness.PATIENCE):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path, "rb") as written:
                if written.read() == expected:
                    return
        time.sleep(0.1)
    actual = open(path, "rb").read() if os.path.exists(path) else None
    raise xharness.TestFailure(f"{what}: {path} holds {actual!r}, expected {expected!r}")


def session(x, folder):
    sheet_path = os.path.join(folder, "walk.zel")
    with open(sheet_path, "wb") as out:
        out.write(zel.encode_sheet(START_FRAMES))
    image_path = os.path.join(folder, "import.png")
    zel.write_png(image_path, 5, 4, IMPORT_PIXELS)
    export_folder = os.path.join(folder, "out")
    os.mkdir(export_folder)

    frames = copy.deepcopy(START_FRAMES)
    editor = xharness.Editor(x)
    editor.wait_window()
    editor.shot(lambda s: s.pixel(602, 399) == NEW_FRAME, "the blank frame")

    # Open with Ctrl+O and the chooser.
    editor.key("ctrl+o")
    x.choose_path("Open ZEL", sheet_path)
    shot = shows(editor, frames[0], "frame 0 after opening")
    check(strip_box_around(shot, frames[0]), "the red strip box is not around frame 0")

    # Step with Right, then nudge and drag the origin of frame 1.
    editor.key("Right")
    shows(editor, frames[1], "frame 1 after Right")
    editor.key("ctrl+Left", "ctrl+Left", "ctrl+shift+Down")
    frames[1].x += 2
    frames[1].y -= 10
    shows(editor, frames[1], "frame 1 after Ctrl+Left twice and Ctrl+Shift+Down")
    x.drag(editor.window, (800, 650), (830, 670))
    frames[1].x -= 30
    frames[1].y -= 20
    shows(editor, frames[1], "frame 1 after a drag of (30, 20)")

    # Add a frame before the current one; it sits on the crosshair, which the
    # crosshair modes draw under it, over it, or not at all.
    editor.key("ctrl+Insert")
    frames.insert(1, new_frame())
    shot = shows(editor, frames[1], "the added frame")
    check(shot.pixel(610, 399) == NEW_FRAME, "mode 1 drew the crosshair over the frame")
    editor.key("ctrl+h")
    editor.shot(lambda s: s.pixel(610, 399) == CROSSHAIR_LINE and s.pixel(602, 405) == CROSSHAIR_LINE,
                "mode 2: the crosshair over the frame")
    editor.key("ctrl+h")
    shot = editor.shot(lambda s: s.pixel(610, 399) == NEW_FRAME and s.pixel(700, 399) != CROSSHAIR_LINE,
                       "mode 0: no crosshair")
    check(shot.count(CROSSHAIR_LINE) == 0 and shot.count(CROSSHAIR_BOX) == 0, "mode 0 drew crosshair pixels")
    editor.key("ctrl+h")
    editor.shot(lambda s: s.pixel(700, 399) == CROSSHAIR_LINE and s.pixel(610, 399) == NEW_FRAME,
                "mode 1 again")

    # Shift the new frame right, then delete it with a click on its button.
    editor.key("shift+Right")
    frames[1], frames[2] = frames[2], frames[1]
    x.click(editor.window, 122, 160)
    del frames[2]
    shows(editor, frames[2], "frame 2 after the added frame was deleted")

    # Import an image into frame 2: its colours are snapped, which a box says.
    editor.key("ctrl+i")
    x.choose_path("Import Image", image_path)
    box = editor.boxes.wait_box(1)
    check(box["heading"] == "The image's colors were adjusted" and box["text"] == "" and box["flags"] == 0,
          f"import box {box}")
    x.answer_box("Pelmora", "dismiss")
    frames[2] = zel.Frame(5, 4, frames[2].x, frames[2].y, [zel.nearest_index(*p) for p in IMPORT_PIXELS])
    shows(editor, frames[2], "the imported image")

    # Turn frame 0's pink transparent, then come back to the last frame.
    editor.key("Home", "ctrl+a", "End")
    frames[0].indices = [0 if i == 208 else i for i in frames[0].indices]
    shows(editor, frames[2], "the last frame after Home, Ctrl+A, End")

    # Export every frame as a numbered series.
    editor.key("ctrl+shift+e")
    x.choose_path("Export all frames", os.path.join(export_folder, "frame.png"))
    expected_names = [f"frame{i}.png" for i in range(len(frames))]
    deadline = time.time() + xharness.PATIENCE
    while sorted(os.listdir(export_folder)) != expected_names and time.time() < deadline:
        time.sleep(0.1)
    check(sorted(os.listdir(export_folder)) == expected_names, f"exported {os.listdir(export_folder)}")
    for name, frame in zip(expected_names, frames):
        width, height, pixels = zel.read_png(os.path.join(export_folder, name))
        check((width, height) == (frame.width, frame.height), f"{name} is {width} x {height}")
        check(pixels == frame.rgba(), f"{name} does not hold the frame's pixels")

    # Save to the opened file, then save as a name without an extension.
    expected_bytes = zel.encode_sheet(frames)
    editor.key("ctrl+s")
    wait_file(sheet_path, expected_bytes, "Ctrl+S")
    editor.key("ctrl+shift+s")
    x.choose_path("Save ZEL", os.path.join(folder, "copy"))
    wait_file(os.path.join(folder, "copy.zel"), expected_bytes, "Save As")

    # A change after saving makes closing ask first.
    editor.key("ctrl+Left")
    editor.quit_with_unsaved_changes()
    boxes = editor.boxes.entries()
    check(all(box["text"] != "(null)" for box in boxes), "a box was given a null text")
    # Every box and chooser belongs to the editor's window, so none opens behind it.
    check(all(box["parent"] == "window" for box in boxes), f"boxes without the window as parent: {boxes}")
    choosers = editor.boxes.chooser_parents()
    check(len(choosers) == 4 and set(choosers) == {"window"}, f"the choosers' parents: {choosers}")


def main():
    xharness.run_session(session, "editing session")


if __name__ == "__main__":
    main()
