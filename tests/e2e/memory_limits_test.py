"""The real editor where its memory is bounded far below the machine's: in a
memory cgroup of 300 MiB made for the test, and under an address-space limit
(prlimit --as) of 512 MiB, as the editor's libraries and its software GL
driver take some 330 MiB of address space before it holds a single frame.
Over an unsaved change, an 18-byte sheet claiming a
16384 x 16384 frame, a legitimate 10000 x 10000 PNG and files of a few
hundred bytes claiming 17000 x 17000 pixels (BMP, TGA, run-length TGA, PCX)
each end in a box, the editor lives on with the change, and closing still
asks about it. The largest frame the rule admits opens there. The editor is
built without sanitizers, which would take the memory themselves."""

import os
import shutil
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xharness  # noqa: E402
import zel  # noqa: E402
from xharness import TestFailure, check  # noqa: E402

MIB = 1 << 20
CGROUP_LIMIT = 300 * MIB
ADDRESS_SPACE_LIMIT = 512 * MIB
BLANK_FRAME = zel.Frame(32, 24, 0, 0, [240] * (32 * 24))
HUGE = 17000


# --- the memory cgroup ------------------------------------------------------

def own_cgroups():
    """The test's own cgroup v2 path and its v1 memory path (None where absent)."""
    unified, memory = None, None
    with open("/proc/self/cgroup") as lines:
        for line in lines:
            number, controllers, path = line.rstrip("\n").split(":", 2)
            if number == "0" and controllers == "":
                unified = path
            if "memory" in controllers.split(","):
                memory = path
    return unified, memory


def mounts():
    """(type, mount point, root, super options) of each mount."""
    found = []
    with open("/proc/self/mountinfo") as lines:
        for line in lines:
            fields = line.split()
            dash = fields.index("-")
            found.append((fields[dash + 1], fields[4], fields[3], fields[dash + 3].split(",")))
    return found


def cgroup_folder(mount_point, mount_root, path):
    if mount_root != "/" and path.startswith(mount_root):
        path = path[len(mount_root):]
    return mount_point + path


class MemoryCgroup:
    """A memory cgroup with a hard limit, made in cgroup v2 under the test's
    own cgroup (or the nearest ancestor that hands the memory controller
    down), else in the v1 memory hierarchy; the test fails when neither can
    be made. Programs join it through the wrapper."""

    def __init__(self, limit):
        self.limit = limit
        self.folder = None
        self.errors = []

    def __enter__(self):
        unified, memory = own_cgroups()
        name = f"pelmora-test-{os.getpid()}"
        for kind, point, root, options in mounts():
            if kind == "cgroup2" and unified is not None:
                own = cgroup_folder(point, root, unified)
                for parent in [own] + self._ancestors(own, point):
                    if self._hands_down_memory(parent):
                        self._try(os.path.join(parent, name), "memory.max", "memory.swap.max", "0")
                        break
                else:
                    self.errors.append(f"no cgroup from {own} up hands down the memory controller")
            elif kind == "cgroup" and "memory" in options and memory is not None:
                self._try(os.path.join(cgroup_folder(point, root, memory), name),
                          "memory.limit_in_bytes", "memory.memsw.limit_in_bytes", str(self.limit))
            if self.folder:
                return self
        raise TestFailure("no memory cgroup could be made: " + "; ".join(self.errors or ["no hierarchy"]))

    @staticmethod
    def _ancestors(folder, mount_point):
        found = []
        while folder.rstrip("/") != mount_point.rstrip("/") and "/" in folder:
            folder = os.path.dirname(folder)
            found.append(folder)
        return found

    @staticmethod
    def _hands_down_memory(folder):
        try:
            with open(os.path.join(folder, "cgroup.subtree_control")) as control:
                return "memory" in control.read().split()
        except OSError:
            return False

    def _try(self, folder, limit_file, swap_file, swap_limit):
        try:
            os.mkdir(folder)
        except OSError as error:
            self.errors.append(f"{folder}: {error}")
            return
        try:
            with open(os.path.join(folder, limit_file), "w") as limit:
                limit.write(str(self.limit))
            # Where there is swap, the editor must not escape the limit into it.
            if os.path.exists(os.path.join(folder, swap_file)):
                with open(os.path.join(folder, swap_file), "w") as limit:
                    limit.write(swap_limit)
            self.folder = folder
        except OSError as error:
            self.errors.append(f"{folder}: {error}")
            os.rmdir(folder)

    def wrapper(self):
        """A command that moves itself into the cgroup, then runs the rest."""
        procs = os.path.join(self.folder, "cgroup.procs")
        return ["sh", "-c", f'echo $$ > "{procs}" && exec "$@"', "sh"]

    def peak(self):
        for name in ("memory.peak", "memory.max_usage_in_bytes"):
            path = os.path.join(self.folder, name)
            if os.path.exists(path):
                with open(path) as value:
                    return int(value.read().split()[0])
        return None

    def __exit__(self, *exc):
        deadline = time.time() + 30
        while True:
            try:
                os.rmdir(self.folder)
                return False
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)


# --- the files --------------------------------------------------------------

def sheet_of_one_frame(side):
    """A Zel file of one all-transparent frame: its record and no data."""
    return struct.pack("<H", 1) + struct.pack("<HHhhII", side, side, 0, 0, 0, zel.MAGIC)


def png_chunk(name, data):
    return struct.pack(">I", len(data)) + name + data + struct.pack(">I", zlib.crc32(name + data))


def large_png(side):
    """A whole, valid RGBA PNG: a row of palette colours repeated by the Up filter."""
    first = bytes([0]) + b"".join(bytes(zel.rgba_of(1 + x % 255)) for x in range(side))
    repeat = bytes([2]) + bytes(4 * side)
    packer = zlib.compressobj(9)
    data = packer.compress(first)
    for _ in range(side - 1):
        data += packer.compress(repeat)
    data += packer.flush()
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", data)
            + png_chunk(b"IEND", b""))


def hostile_images():
    """Files of a few hundred bytes that claim 17000 x 17000 pixels."""
    bmp = (b"BM" + struct.pack("<III", 54, 0, 54)
           + struct.pack("<IiiHHIIiiII", 40, HUGE, HUGE, 1, 24, 0, 0, 0, 0, 0, 0))
    tga = bytes([0, 0, 2]) + bytes(9) + struct.pack("<HH", HUGE, HUGE) + bytes([24, 0x20]) + bytes(400)
    rle_tga = bytes([0, 0, 10]) + bytes(9) + struct.pack("<HH", HUGE, HUGE) + bytes([24, 0x20, 0xFF, 1, 2, 3])
    pcx = (bytes([0x0A, 5, 1, 8]) + struct.pack("<HHHH", 0, 0, HUGE - 1, HUGE - 1) + bytes(4 + 48)
           + bytes([0, 3]) + struct.pack("<HH", HUGE, 1) + bytes(58) + bytes([0xFF, 7]) * 50)
    assert (len(bmp), len(tga), len(rle_tga), len(pcx)) == (54, 418, 22, 228)
    return [("huge.bmp", bmp), ("huge.tga", tga), ("huge-rle.tga", rle_tga), ("huge.pcx", pcx)]


def damaged(side):
    return f"the file is damaged or incomplete: it is too short for the {side} x {side} image it declares"


# --- the runs ---------------------------------------------------------------

def spare_mib(limit):
    """The images may take a twentieth of the tightest bound."""
    return limit // 20 // MIB


def hostile_files_over_an_unsaved_change(x, folder, binary, wrapper, where, limit):
    paths = {}
    for name, data in [("huge.zel", sheet_of_one_frame(16384)), ("large.png", large_png(10000))] + hostile_images():
        paths[name] = os.path.join(folder, name)
        with open(paths[name], "wb") as out:
            out.write(data)

    editor = xharness.Editor(x, binary=binary, wrapper=wrapper)
    editor.wait_window()
    editor.key("ctrl+Left")
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 601, 399), f"{where}: the frame moved")
    boxes = 0

    editor.key("ctrl+o")
    boxes += 1
    question = editor.boxes.wait_box(boxes, process=editor.process)
    check(question["heading"] == "You have unsaved changes, do you want to open anyways?",
          f"{where}: open asked {question['heading']!r}")
    x.answer_box("Pelmora", "ok")
    x.choose_path("Open ZEL", paths["huge.zel"])
    boxes += 1
    box = editor.boxes.wait_box(boxes, process=editor.process)
    check((box["heading"], box["text"]) == (
        "Failed to load:",
        f"the frames need 1024 MiB of memory; this computer can spare {spare_mib(limit)} MiB for them"),
        f"{where}: the sheet gave {box['heading']!r} {box['text']!r}")
    x.answer_box("Pelmora", "dismiss")

    expected = [("large.png",
                 f"the image needs 382 MiB of memory; this computer can spare {spare_mib(limit)} MiB for it")]
    expected += [(name, damaged(HUGE)) for name, _ in hostile_images()]
    for name, text in expected:
        check(editor.running(), f"{where}: the editor ended before {name}")
        editor.key("ctrl+i")
        x.choose_path("Import Image", paths[name])
        boxes += 1
        box = editor.boxes.wait_box(boxes, process=editor.process)
        check((box["heading"], box["text"]) == ("Failed to import", text),
              f"{where}: {name} gave {box['heading']!r} {box['text']!r}")
        x.answer_box("Pelmora", "dismiss")

    check(editor.running(), f"{where}: the editor ended")
    editor.shot(lambda s: xharness.frame_at(s, BLANK_FRAME, 601, 399), f"{where}: the moved frame after all of it")
    editor.quit_with_unsaved_changes()
    print(f"{where}: every file refused, the change kept, the quit question asked")


def the_largest_admitted_frame_opens(x, folder, binary, wrapper, where, limit):
    # The largest square within the rule: a pixel more a side is beyond it.
    admitted = limit // 20
    side = int((admitted // 4) ** 0.5)
    while (side + 1) * (side + 1) * 4 <= admitted:
        side += 1
    check(side * side * 4 <= admitted < (side + 1) * (side + 1) * 4, "the frame is not at the rule's edge")
    path = os.path.join(folder, "edge.zel")
    with open(path, "wb") as out:
        out.write(sheet_of_one_frame(side))
    editor = xharness.Editor(x, args=[path], binary=binary, wrapper=wrapper)
    editor.wait_window()
    deadline = time.time() + xharness.PATIENCE
    while "Success\n" not in editor.output():
        check(editor.running() and time.time() < deadline, f"{where}: the frame did not open: {editor.output()!r}")
        time.sleep(0.1)
    check(editor.boxes.entries() == [], f"{where}: a box: {editor.boxes.entries()}")
    editor.quit()
    status = x.wait_exit(editor.process)
    check(status == 0, f"{where}: exit status {status}")
    print(f"{where}: a frame of {side} x {side} opened")


def main():
    binary = os.environ["PELMORA_UNSANITIZED"]
    folder = xharness.temporary_folder()
    try:
        with xharness.XSession() as x:
            with MemoryCgroup(CGROUP_LIMIT) as cgroup:
                where = f"in a cgroup of {CGROUP_LIMIT // MIB} MiB ({cgroup.folder})"
                for run in hostile_files_over_an_unsaved_change, the_largest_admitted_frame_opens:
                    run(x, folder, binary, cgroup.wrapper(), where, CGROUP_LIMIT)
                print(f"{where}: peak {cgroup.peak()} bytes")
            wrapper = ["prlimit", f"--as={ADDRESS_SPACE_LIMIT}", "--"]
            where = f"under an address-space limit of {ADDRESS_SPACE_LIMIT // MIB} MiB"
            for run in hostile_files_over_an_unsaved_change, the_largest_admitted_frame_opens:
                run(x, folder, binary, wrapper, where, ADDRESS_SPACE_LIMIT)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("memory limits: all checks passed")


if __name__ == "__main__":
    main()
