"""The real editor shows its blank frame on the crosshair, moves it with
Ctrl+arrows and a drag, asks before quitting with unsaved changes, and opens
the file named on its command line."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
import zel  # noqa: E402
from xharness import NEW_FRAME, WHITE, CROSSHAIR_LINE, check  # noqa: E402


BLANK_FRAME = zel.Frame(32, 24, 0, 0, [240] * (32 * 24))


def blank_frame_moves_with_keys_and_drag_then_quit_asks(x):
    editor = xharness.Editor(x)
    editor.wait_window()
    shot = editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 602, 399),
                       "the blank frame with its top-left at (602, 399)")
    for point in [(200, 399), (601, 399), (634, 399), (1000, 399), (602, 100), (602, 500)]:
        check(shot.pixel(*point) == CROSSHAIR_LINE, f"no crosshair line at {point}: {shot.pixel(*point)}")
    check(shot.pixel(1000, 700) == WHITE, "the canvas is not white")

    editor.key("ctrl+Left", "ctrl+Left", "ctrl+Left")
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 599, 399) and s.pixel(631, 399) == CROSSHAIR_LINE,
                "the frame three pixels further left")

    x.drag(editor.window, (800, 600), (840, 630))
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 639, 429) and s.pixel(638, 429) != NEW_FRAME,
                "the frame moved by the drag of (40, 30)")

    editor.quit_with_unsaved_changes()


def startup_file_is_shown_where_its_origin_puts_it(x, folder):
    first = zel.Frame(5, 3, -100, -50, [47, 47, 0, 111, 111,
                                         143, 0, 208, 0, 240,
                                         31, 32, 16, 0, 80])
    second = zel.Frame(2, 2, 1, 1, [143, 143, 143, 143])
    path = os.path.join(folder, "known.zel")
    with open(path, "wb") as out:
        out.write(zel.encode_sheet([first, second]))

    editor = xharness.Editor(x, args=[path, "second-argument.zel"])
    editor.wait_window()
    # On the canvas at (602 - x, 399 - y); in the strip centred on x 90, the
    # current frame's top at 200 + (544 - height) / 2, the next one below it.
    editor.shot(lambda s: xharness.frame_at(s, first, 702, 449), "the first frame at (702, 449)")
    # The red box around the current frame may cover the frames' edge pixels.
    shot = editor.shot(lambda s: s.pixel(90, 471) == (255, 16, 255), "the first frame in the strip")
    check(any(shot.pixel(89, row) == shot.pixel(90, row) == (252, 0, 0) for row in (473, 474)),
          "the second frame is not below the first in the strip")
    output = editor.output()
    check(f"loadOnStartup {path}\nEditor::load {path}\n" in output, f"log: {output!r}")
    check("Success\n" in output, f"log: {output!r}")
    check("second-argument" not in output, "a second argument reached the editor")
    editor.quit()
    check(x.wait_exit(editor.process) == 0, "the editor did not end with status 0")


def unreadable_startup_file_fails_before_the_first_draw(x, path):
    editor = xharness.Editor(x, args=[path])
    box = editor.boxes.wait_box(1)
    check(box["heading"] == "Failed to load:", f"heading {box['heading']!r}")
    check(box["text"] == "couldn't read ct", f"text {box['text']!r}")
    check(box["title"] == "Pelmora", f"title {box['title']!r}")
    check(box["parent"] == "window", f"the box has the parent {box['parent']}")
    editor.wait_window()
    shot = x.screenshot(editor.window)
    check(shot.pixel(602, 399) != NEW_FRAME and shot.pixel(1000, 700) != WHITE,
          "the editor drew before the failure box was closed")
    x.answer_box("Pelmora", "dismiss")
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 602, 399), "the blank frame after the failure")
    check("Failure: couldn't read ct\n" in editor.output(), f"log: {editor.output()!r}")
    editor.quit()
    check(x.wait_exit(editor.process) == 0, "the editor did not end with status 0")


def main():
    folder = xharness.temporary_folder()
    with xharness.XSession() as x:
        blank_frame_moves_with_keys_and_drag_then_quit_asks(x)
        startup_file_is_shown_where_its_origin_puts_it(x, folder)
        # An empty argument names a file too, which cannot be read either.
        for path in (os.path.join(folder, "missing.zel"), ""):
            unreadable_startup_file_fails_before_the_first_draw(x, path)
    print("editor view: all checks passed")


if __name__ == "__main__":
    main()
