"""The editor's native choosers and message boxes, shown for real by GTK in a
private X server and answered as a user would; the probe program prints what
the editor's code received, and the box spy records what reached the library."""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import xharness  # noqa: E402
from xharness import check  # noqa: E402

PROBE = sys.argv[1]
OPEN_TITLE = "Probe Open ZEL"
SAVE_TITLE = "Probe Save ZEL"
QUESTION_FLAGS = 16 | 4
ERROR_FLAGS = 2

# GTK leaks by design and sanitized probes must not fail on that at exit; the
# spy is preloaded ahead of the sanitizer runtime.
SANITIZER_ENV = {"ASAN_OPTIONS": "detect_leaks=0:verify_asan_link_order=0"}


class Probe:
    def __init__(self, x, *args):
        self.x = x
        self.folder = xharness.temporary_folder()
        self.boxes = xharness.BoxLog(self.folder)
        env = dict(SANITIZER_ENV, **self.boxes.environment())
        self.process = x.start([PROBE, *args], cwd=self.folder, extra_env=env)

    def finish(self):
        try:
            status = self.x.wait_exit(self.process)
            output = self.x.output(self.process).splitlines()
            self.shown_boxes = self.boxes.entries()
            self.chooser_parents = self.boxes.chooser_parents()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
        check(status == 0, f"probe status {status}, output {output}")
        return output


def make_file(folder, name):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(b"ZEL")
    return path


def typed_path_reaches_callback_exactly(x):
    probe = Probe(x, "open", "1")
    path = make_file(probe.folder, "sheet one.zel")
    x.choose_path(OPEN_TITLE, path)
    output = probe.finish()
    check(output == [f"PATH {path}"], f"open chooser gave {output}")


def cancelled_chooser_calls_nothing(x):
    probe = Probe(x, "save")
    x.cancel_chooser(SAVE_TITLE)
    output = probe.finish()
    check(output == ["CANCELLED"], f"cancelled save chooser gave {output}")
    check(probe.chooser_parents == ["window"], f"the chooser's parent: {probe.chooser_parents}")


def second_chooser_is_a_new_one(x):
    probe = Probe(x, "open", "2")
    path = make_file(probe.folder, "first.zel")
    first = x.choose_path(OPEN_TITLE, path)
    second = x.cancel_chooser(OPEN_TITLE)
    check(second != first, "the second chooser reuses the first one's window")
    output = probe.finish()
    check(output == [f"PATH {path}", "CANCELLED"], f"two choosers gave {output}")


def save_chooser_hands_a_new_path(x):
    probe = Probe(x, "save")
    path = os.path.join(probe.folder, "new.zel")
    x.choose_path(SAVE_TITLE, path)
    output = probe.finish()
    check(output == [f"PATH {path}"], f"save chooser gave {output}")


QUESTION_CASES = [
    # (how the box is answered, ifClosed, expected answer, library's answer)
    ("ok", "false", "true", 1),
    ("cancel", "true", "false", 2),
    ("close", "true", "true", 0),
    ("close", "false", "false", 0),
]


def question_answers(x):
    for how, if_closed, expected, library_answer in QUESTION_CASES:
        probe = Probe(x, "ask", if_closed)
        x.answer_box("Pelmora", how)
        output = probe.finish()
        check(output == [f"ANSWER {expected}"],
              f"question answered by {how} with ifClosed {if_closed} gave {output}")
        check(len(probe.shown_boxes) == 1, f"boxes shown: {probe.shown_boxes}")
        box = probe.shown_boxes[0]
        check(box == {"title": "Pelmora", "heading": "Probe question?", "text": "",
                      "flags": QUESTION_FLAGS, "parent": "window", "answer": library_answer},
              f"question reached the library as {box}")


def boxes_without_text_get_an_empty_one(x):
    for mode, heading, flags in (("info", "Probe information", 0),
                                 ("error", "Probe error", ERROR_FLAGS)):
        probe = Probe(x, mode)
        x.answer_box("Pelmora", "dismiss")
        output = probe.finish()
        check(output == ["SHOWN"], f"{mode} box gave {output}")
        check(len(probe.shown_boxes) == 1, f"boxes shown: {probe.shown_boxes}")
        box = probe.shown_boxes[0]
        check((box["title"], box["heading"], box["text"], box["flags"], box["parent"]) ==
              ("Pelmora", heading, "", flags, "window"), f"{mode} box reached the library as {box}")


def box_belongs_to_the_window(x):
    """The window manager is told that a box belongs to the program's window,
    so that it stays in front of it."""
    probe = Probe(x, "error")
    window = x.wait_window("^Dialog probe$", process=probe.process)
    box = x.wait_window("^Pelmora$", process=probe.process, dialog=True)
    parent = x.transient_for(box)
    x.answer_box("Pelmora", "dismiss")
    output = probe.finish()
    check(output == ["SHOWN"], f"error box gave {output}")
    check(parent == window, f"the box is transient for {parent}, not for the window {window}")


def main():
    with xharness.XSession() as x:
        typed_path_reaches_callback_exactly(x)
        cancelled_chooser_calls_nothing(x)
        second_chooser_is_a_new_one(x)
        save_chooser_hands_a_new_path(x)
        question_answers(x)
        boxes_without_text_get_an_empty_one(x)
        box_belongs_to_the_window(x)
    print("native dialogs: all checks passed")


if __name__ == "__main__":
    main()
