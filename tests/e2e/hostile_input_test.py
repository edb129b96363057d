"""Bad input never freezes, exhausts or kills the real editor: a 130-byte
sheet claiming 8 GiB of images is refused and the unsaved document stays, a
pipe named on the command line is refused without waiting for a writer, a
file that never delivers its bytes (/proc/kmsg) fails at once and the unsaved
document stays, an image whose decoding fails leaves nothing that keeps the
editor from closing, and tiny images whose headers claim 20000 x 20000 pixels
are refused quickly as damaged."""

import os
import random
import resource
import shutil
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
import zel  # noqa: E402
from xharness import NEW_FRAME, check  # noqa: E402

BLANK_FRAME = zel.Frame(32, 24, 0, 0, [240] * (32 * 24))
MIB = 1 << 20


def _number_in(path):
    try:
        with open(path) as file:
            text = file.read().strip()
    except OSError:
        return None
    return int(text) if text.isdigit() else None


def _cgroup_limits():
    """The memory limits of this process's cgroup and its ancestors, which the
    editor started from here shares, in v2 and v1 hierarchies."""
    with open("/proc/self/cgroup") as lines:
        for line in lines:
            _, controllers, path = line.rstrip("\n").split(":", 2)
            if controllers == "":
                places = [("/sys/fs/cgroup", "memory.max"), ("/sys/fs/cgroup/unified", "memory.max")]
            elif "memory" in controllers.split(","):
                places = [("/sys/fs/cgroup/memory", "memory.limit_in_bytes")]
            else:
                continue
            while True:
                for mount, name in places:
                    yield _number_in(f"{mount}{path}/{name}")
                if path in ("", "/"):
                    break
                path = path[:path.rfind("/")]


def memory_refusal(claimed_mib):
    """The reader's text for images claiming that much here: a twentieth of
    the least of the physical memory, the cgroup's limits and the
    address-space and data limits."""
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemTotal:"):
                bounds = [int(line.split()[1]) * 1024]
    bounds += [limit for limit in _cgroup_limits() if limit is not None]
    for which in (resource.RLIMIT_AS, resource.RLIMIT_DATA):
        soft = resource.getrlimit(which)[0]
        if soft != resource.RLIM_INFINITY:
            bounds.append(soft)
    limit_mib = min(bounds) // 20 // MIB
    check(claimed_mib > limit_mib, f"this machine can hold {claimed_mib} MiB of images: no hostile claim")
    return (f"the frames need {claimed_mib} MiB of memory; "
            f"this computer can spare {limit_mib} MiB for them")


def eight_huge_frames():
    """130 bytes: eight records of 16384 x 16384 frames and no data."""
    sheet = struct.pack("<H", 8)
    for number in range(8):
        sheet += struct.pack("<HHhhII", 16384, 16384, 0, 0, 0, zel.MAGIC if number == 0 else 0)
    assert len(sheet) == 130
    return sheet


def finish(editor):
    editor.quit()
    status = editor.x.wait_exit(editor.process)
    check(status == 0, f"exit status {status}")
    shutil.rmtree(editor.folder, ignore_errors=True)


def unsaved_document_survives_a_sheet_claiming_8_gib(x, folder):
    path = os.path.join(folder, "huge.zel")
    with open(path, "wb") as out:
        out.write(eight_huge_frames())
    editor = xharness.Editor(x)
    editor.wait_window()
    editor.key("ctrl+Left")
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 601, 399), "the frame moved one pixel left")

    editor.key("ctrl+o")
    question = editor.boxes.wait_box(1)
    check(question["heading"] == "You have unsaved changes, do you want to open anyways?",
          f"open asked {question['heading']!r}")
    x.answer_box("Pelmora", "ok")
    x.choose_path("Open ZEL", path)
    box = editor.boxes.wait_box(2, process=editor.process)
    check(box["heading"] == "Failed to load:", f"heading {box['heading']!r}")
    check(box["text"] == memory_refusal(8192), f"text {box['text']!r}")
    x.answer_box("Pelmora", "dismiss")

    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 601, 399), "the moved frame after the failure")
    check(f"Failure: {memory_refusal(8192)}\n" in editor.output(), f"log: {editor.output()!r}")
    editor.quit_with_unsaved_changes()
    shutil.rmtree(editor.folder, ignore_errors=True)


def a_pipe_as_start_up_file_is_refused_and_the_window_shows(x, folder):
    path = os.path.join(folder, "pipe.zel")
    os.mkfifo(path)
    editor = xharness.Editor(x, args=[path])
    box = editor.boxes.wait_box(1, process=editor.process)
    check(box["heading"] == "Failed to load:", f"heading {box['heading']!r}")
    check(box["text"] == "this is a pipe, not a file", f"text {box['text']!r}")
    editor.wait_window()
    x.answer_box("Pelmora", "dismiss")
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 602, 399), "the blank frame after the refusal")
    finish(editor)


def a_file_that_delivers_nothing_fails_and_the_document_stays(x, folder):
    # /proc/kmsg calls itself a regular file but gives bytes only when the
    # kernel logs something; as root, reading it would wait for ever.
    check(os.geteuid() == 0 and os.access("/proc/kmsg", os.R_OK), "no /proc/kmsg to read as root")
    editor = xharness.Editor(x)
    editor.wait_window()
    editor.key("ctrl+Left")
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 601, 399), "the frame moved one pixel left")
    editor.key("ctrl+o")
    editor.boxes.wait_box(1, process=editor.process)
    x.answer_box("Pelmora", "ok")
    x.choose_path("Open ZEL", "/proc/kmsg")
    box = editor.boxes.wait_box(2, process=editor.process)
    check(box["heading"] == "Failed to load:", f"heading {box['heading']!r}")
    x.answer_box("Pelmora", "dismiss")
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 601, 399), "the moved frame after the failure")
    editor.quit_with_unsaved_changes()
    shutil.rmtree(editor.folder, ignore_errors=True)


def import_and_expect_failure(editor, path, box_number, timeout, text=""):
    editor.key("ctrl+i")
    editor.x.choose_path("Import Image", path)
    box = editor.boxes.wait_box(box_number, timeout=timeout)
    check(box["heading"] == "Failed to import", f"{path}: heading {box['heading']!r}")
    check(box["text"] == text, f"{path}: text {box['text']!r}")
    editor.x.answer_box("Pelmora", "dismiss")


def editor_closes_after_an_image_that_fails_to_decode(x, folder):
    # Cut inside the pixel data: the decoder has made its image when it fails.
    noise = random.Random(7)
    pixels = [(noise.randrange(256), noise.randrange(256), noise.randrange(256), 255) for _ in range(128 * 128)]
    whole = os.path.join(folder, "whole.png")
    zel.write_png(whole, 128, 128, pixels)
    with open(whole, "rb") as source:
        data = source.read()
    path = os.path.join(folder, "cut.png")
    with open(path, "wb") as out:
        out.write(data[:len(data) * 6 // 10])

    editor = xharness.Editor(x)
    editor.wait_window()
    import_and_expect_failure(editor, path, 1, timeout=xharness.PATIENCE)
    editor.shot(lambda s: s.pixel(602, 399) == NEW_FRAME, "the blank frame after the failed import")
    finish(editor)


def hostile_headers():
    """Tiny files whose headers claim 20000 x 20000 pixels (1.6 GB)."""
    side = 20000
    bmp = b"BM" + struct.pack("<III", 54, 0, 54) + struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, 0, 0, 0, 0, 0)
    tga = bytes([0, 0, 2]) + bytes(9) + struct.pack("<HH", side, side) + bytes([32, 8])
    pcx = (bytes([0x0A, 5, 1, 8]) + struct.pack("<HHHH", 0, 0, side - 1, side - 1) + bytes(4 + 48)
           + bytes([0, 3]) + struct.pack("<HH", side, 1) + bytes(58))
    assert len(bmp) == 54 and len(tga) == 18 and len(pcx) == 128
    return {"huge.bmp": bmp, "huge.tga": tga, "huge.pcx": pcx}


def tiny_hostile_images_are_refused_quickly(x, folder):
    editor = xharness.Editor(x)
    editor.wait_window()
    for number, (name, data) in enumerate(hostile_headers().items(), start=1):
        path = os.path.join(folder, name)
        with open(path, "wb") as out:
            out.write(data)
        started = time.time()
        text = ("the file is damaged or incomplete: it is too short for the 20000 x 20000 image "
                "it declares")
        import_and_expect_failure(editor, path, number, timeout=10, text=text)
        print(f"{name}: refused {time.time() - started:.1f} s after the chooser was first looked for")
    check(editor.running(), "the editor ended")
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 602, 399), "the blank frame after the imports")
    # Nothing was imported, so closing asks nothing.
    finish(editor)


def main():
    folder = xharness.temporary_folder()
    try:
        with xharness.XSession() as x:
            unsaved_document_survives_a_sheet_claiming_8_gib(x, folder)
            a_pipe_as_start_up_file_is_refused_and_the_window_shows(x, folder)
            a_file_that_delivers_nothing_fails_and_the_document_stays(x, folder)
            editor_closes_after_an_image_that_fails_to_decode(x, folder)
            tiny_hostile_images_are_refused_quickly(x, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("hostile input: all checks passed")


if __name__ == "__main__":
    main()
