"""Opening an all-transparent frame of 16384 x 16384 (an 18-byte file, 1 GiB
of pixels) raises the real editor's peak memory by at most one and a half
times its pixel bytes above the same editor with nothing open, resident and
in address space alike: the frame is held once, by the driver, and written
to it through small locks. A sheet of 10,000 small frames keeps to the same
bound. Peak memory is stable where times are not. The editor is built
without sanitizers, as a user's is."""

import os
import shutil
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
import zel  # noqa: E402
from xharness import WHITE, check  # noqa: E402

MIB = 1 << 20


def peaks(process):
    """The peak resident memory (VmHWM) and address space (VmPeak) in bytes."""
    values = {}
    with open(f"/proc/{process.pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            values[key] = value
    return int(values["VmHWM"].split()[0]) * 1024, int(values["VmPeak"].split()[0]) * 1024


def settled_peak(editor, what):
    """The peak once the window shows its first frame: the canvas white where
    the frame is transparent, the blank frame's colour where it is not."""
    editor.wait_window()
    editor.shot(lambda s: s.pixel(700, 500) == WHITE, what)
    peak = peaks(editor.process)
    editor.quit()
    status = editor.x.wait_exit(editor.process)
    check(status == 0, f"{what}: exit status {status}")
    return peak


def sheet(count, side):
    """count all-transparent frames of side x side: their records and no data."""
    records = b"".join(struct.pack("<HHhhII", side, side, 0, 0, 0, zel.MAGIC if i == 0 else 0)
                       for i in range(count))
    return struct.pack("<H", count) + records


def opened_peak(x, binary, path, what):
    editor = xharness.Editor(x, args=[path], binary=binary)
    deadline = time.time() + xharness.PATIENCE
    while "Success\n" not in editor.output():
        check(editor.running() and time.time() < deadline, f"{what} did not open: {editor.output()!r}")
        time.sleep(0.1)
    return settled_peak(editor, f"the editor with {what} open")


def main():
    binary = os.environ["PELMORA_UNSANITIZED"]
    folder = xharness.temporary_folder()
    cases = [("one frame of 16384 x 16384", sheet(1, 16384), 16384 * 16384 * 4),
             ("10,000 frames of 64 x 64", sheet(10000, 64), 10000 * 64 * 64 * 4)]
    failures = []
    try:
        with xharness.XSession() as x:
            empty = settled_peak(xharness.Editor(x, binary=binary), "the empty editor")
            print(f"the empty editor: {empty[0] / MIB:.0f} MiB resident, {empty[1] / MIB:.0f} MiB of address space")
            for what, data, pixel_bytes in cases:
                path = os.path.join(folder, "sheet.zel")
                with open(path, "wb") as out:
                    out.write(data)
                full = opened_peak(x, binary, path, what)
                for kind, before, after in zip(("resident", "address space"), empty, full):
                    ratio = (after - before) / pixel_bytes
                    print(f"{what}: {kind} {(after - before) / MIB:.0f} MiB above the empty editor, "
                          f"{ratio:.2f} times the pixel bytes")
                    if ratio > 1.5:
                        failures.append(f"{what}: {kind} {ratio:.2f} times the pixel bytes")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    check(not failures, "more than 1.5 times the pixel bytes: " + "; ".join(failures))
    print("large frame memory: all checks passed")


if __name__ == "__main__":
    main()
