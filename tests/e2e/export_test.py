"""Export through the real editor and its GTK chooser and boxes, where the
file it would write is already there: a name without a dot whose ".png" file
exists is only replaced after the editor's own question; a pipe that nobody
reads fails at once with the reason in the box; on a full disk the image
that was there stays byte for byte and nothing else is left behind."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
import zel  # noqa: E402
from xharness import check  # noqa: E402

OLD_IMAGE = [(255, 0, 0, 255), (0, 0, 255, 255), (0, 0, 0, 0), (255, 255, 0, 255)]


def read(path):
    with open(path, "rb") as file:
        return file.read()


def export_to(editor, path, question_count):
    """Ctrl+E and the typed path; the editor's question about the file of the
    extended name is box number question_count."""
    editor.key("ctrl+e")
    editor.x.choose_path("Export Image", path)
    question = editor.boxes.wait_box(question_count)
    name = os.path.basename(path) + ".png"
    check(question["heading"] == f"{name} already exists, do you want to replace it?",
          f"the question was {question['heading']!r}")
    check(question["parent"] == "window", f"the question's parent: {question['parent']}")
    return question


def failure_box(editor, count, text):
    # The box must come at all: an editor waiting for a reader never shows it.
    box = editor.boxes.wait_box(count, timeout=60)
    check(box["heading"] == "Failed to export" and box["text"] == text, f"the box {box}")
    check(box["flags"] == 2 and box["parent"] == "window", f"the box {box}")
    editor.x.answer_box("Pelmora", "dismiss")


def mount_full_disk(folder):
    """A small filesystem of the test's own, filled up. A test that cannot
    mount it fails here and never fills the real disk."""
    os.mkdir(folder)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", folder], check=True)


def fill(folder):
    check(os.path.ismount(folder), f"{folder} is not the test's own filesystem")
    filler = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        for size in (4096, 1):
            try:
                while os.write(filler, b"x" * size) > 0:
                    pass
            except OSError:
                pass
    finally:
        os.close(filler)


def session(x, folder):
    out = os.path.join(folder, "out.png")
    zel.write_png(out, 2, 2, OLD_IMAGE)
    old = read(out)
    pipe = os.path.join(folder, "pipe.png")
    os.mkfifo(pipe)
    full = os.path.join(folder, "full")
    mount_full_disk(full)
    try:
        full_image = os.path.join(full, "image.png")
        zel.write_png(full_image, 2, 2, OLD_IMAGE)
        fill(full)

        editor = xharness.Editor(x)
        editor.wait_window()

        # Cancel on the question: the file stays, and nothing else is shown.
        export_to(editor, os.path.join(folder, "out"), 1)
        x.answer_box("Pelmora", "cancel")
        check(read(out) == old, "Cancel changed out.png")

        # OK onto a pipe nobody reads: at once the reason.
        export_to(editor, os.path.join(folder, "pipe"), 2)
        x.answer_box("Pelmora", "ok")
        failure_box(editor, 3, "could not open file for writing: nothing is reading from this pipe")

        # OK onto a full disk: the old image stays whole, and nothing is left.
        export_to(editor, os.path.join(full, "image"), 4)
        x.answer_box("Pelmora", "ok")
        failure_box(editor, 5, "could not write the file: No space left on device")
        check(read(full_image) == old, "the full disk cost the old image")
        check(sorted(os.listdir(full)) == ["filler", "image.png"], f"left on the disk: {os.listdir(full)}")

        # OK where there is room: the frame replaces the old image.
        export_to(editor, os.path.join(folder, "out"), 6)
        x.answer_box("Pelmora", "ok")
        width, height, pixels = zel.read_png(out)
        check((width, height) == (32, 24) and set(pixels) == {(16, 255, 255, 255)},
              "OK did not replace out.png with the blank frame")
        check(len(editor.boxes.entries()) == 6, f"boxes: {editor.boxes.entries()}")
        check(sorted(os.listdir(folder)) == ["full", "out.png", "pipe.png"], f"left: {os.listdir(folder)}")

        editor.quit()
        status = x.wait_exit(editor.process)
        check(status == 0, f"exit status {status}")
        shutil.rmtree(editor.folder, ignore_errors=True)
    finally:
        subprocess.run(["umount", full], check=False)


def main():
    xharness.run_session(session, "export")


if __name__ == "__main__":
    main()
