"""The real program starts its window, ends with status 0 on a close request,
reports a missing font in a box before any window exists, without any X
display says why it cannot start on standard error, and reports an exception
that escapes the editor in one box and with status 10."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
from xharness import check  # noqa: E402

BINARY = os.environ["PELMORA_BINARY"]
BUILD_DIR = os.environ["PELMORA_BUILD_DIR"]


def box_is_awaited(program, boxes):
    """With its box on screen, the program is still in the call that shows it:
    the spy logs the answer when that call returns."""
    check(program.poll() is None, "the program ended before its box was closed")
    check(boxes.entries()[-1]["answer"] is None, "the program went on before its box was closed")


def window_opens_and_closes_with_status_zero(x):
    folder = xharness.program_folder(BUILD_DIR)
    program = x.start([BINARY], cwd=folder)
    window = x.wait_window("^Pelmora 2$", process=program)
    check(x.geometry(window) == (1024, 768), f"window size is {x.geometry(window)}")
    x.request_close("Pelmora 2")
    status = x.wait_exit(program)
    check(status == 0, f"exit status {status} after a close request")


def missing_font_is_reported_before_any_window(x, present_font, step_text):
    folder = xharness.program_folder(BUILD_DIR, with_fonts=(present_font,))
    boxes = xharness.BoxLog(folder)
    program = x.start([BINARY], cwd=folder, extra_env=boxes.environment())
    box = boxes.wait_box(1)
    check(box["heading"] == "Error in startup:", f"heading {box['heading']!r}")
    check(box["text"] == step_text, f"text {box['text']!r}")
    check(box["flags"] == 2, f"flags {box['flags']}")
    check(box["parent"] == "none", f"the start-up box has the parent {box['parent']}")
    x.wait_window(f"^{os.path.basename(BINARY)}$", process=program, dialog=True)
    check(x.windows("^Pelmora 2$") == [], "the main window exists although start-up failed")
    box_is_awaited(program, boxes)
    x.answer_box(os.path.basename(BINARY), "dismiss")
    status = x.wait_exit(program)
    check(status == 1, f"exit status {status} after a failed start-up")
    check(x.windows("^Pelmora 2$") == [], "the main window was created after the failure")


def without_a_display_the_reason_goes_to_standard_error():
    folder = xharness.program_folder(BUILD_DIR)
    try:
        env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(xharness.private_home(os.path.join(folder, "home")))
        result = subprocess.run([BINARY], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=xharness.PATIENCE)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    errors = result.stderr.decode(errors="replace")
    check(result.returncode == 1, f"exit status {result.returncode}")
    check("Error in startup: al_install_mouse()\n" in errors, f"standard error: {errors!r}")


def escaping_exception_is_reported_once_and_ends_with_status_ten(x):
    """The editor cannot create its first frame, so an exception leaves it: the
    trap shows one box without a parent, and the process ends with the trap's
    status once the box is closed."""
    folder = xharness.program_folder(BUILD_DIR)
    boxes = xharness.BoxLog(folder)
    env = boxes.environment()
    env["LD_PRELOAD"] += ":" + os.environ["PELMORA_FAILING_BITMAP"]
    env["PELMORA_FAIL_BITMAP"] = "32x24"
    program = x.start([BINARY], cwd=folder, extra_env=env)
    box = boxes.wait_box(1)
    check(box == {"title": os.path.basename(BINARY), "heading": "An uncaught exception occurred:",
                  "text": "St13runtime_error: could not create the first frame", "flags": 2,
                  "parent": "none", "answer": None}, f"the trap's box {box}")
    x.wait_window(f"^{os.path.basename(BINARY)}$", process=program, dialog=True)
    box_is_awaited(program, boxes)
    x.answer_box(os.path.basename(BINARY), "dismiss")
    status = x.wait_exit(program)
    check(status == 10, f"exit status {status} after an escaping standard exception")
    check(len(boxes.entries()) == 1, f"boxes shown: {boxes.entries()}")


def main():
    without_a_display_the_reason_goes_to_standard_error()
    with xharness.XSession() as x:
        window_opens_and_closes_with_status_zero(x)
        missing_font_is_reported_before_any_window(x, "vera.ttf", 'gIconFont.load("fontawesome.ttf", 14)')
        missing_font_is_reported_before_any_window(x, "fontawesome.ttf", 'gFont.load("vera.ttf", 14)')
        escaping_exception_is_reported_once_and_ends_with_status_ten(x)
    print("startup: all checks passed")


if __name__ == "__main__":
    main()
