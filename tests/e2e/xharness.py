"""Drives the real program in a private X server (Xvfb with openbox), the way
a user would: keys and clicks through XTEST, screenshots of the window, and
the native GTK choosers and boxes it opens."""

import atexit
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

# How long any one thing may take before a test gives up on it: a window or a
# box to appear, a picture to show, a program to end. Only a fault should ever
# come near it, also on a machine whose every core is busy; the waits end as
# soon as what they wait for is there.
PATIENCE = 180

# GTK's file choosers as a user who types paths sets them up: the location
# field shown and focused from the start, in the program's working folder.
CHOOSER_SETTINGS = """[org/gtk/settings/file-chooser]
location-mode='filename-entry'
startup-mode='cwd'
"""


class TestFailure(AssertionError):
    pass


def private_home(folder):
    """Variables that make a program keep its settings, caches and recent
    files in folder rather than in the user's home; GTK's choosers read their
    settings from there too."""
    settings = os.path.join(folder, "config", "glib-2.0", "settings")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "keyfile"), "w") as keyfile:
        keyfile.write(CHOOSER_SETTINGS)
    return {"GSETTINGS_BACKEND": "keyfile", "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "XDG_CACHE_HOME": os.path.join(folder, "cache"),
            "XDG_DATA_HOME": os.path.join(folder, "data")}


def check(condition, message):
    if not condition:
        raise TestFailure(message)


class Screenshot:
    """The RGB pixels of one window, as xwd took them."""

    def __init__(self, width, height, rgb):
        self.width = width
        self.height = height
        self.rgb = rgb

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.rgb[at:at + 3])

    def count(self, colour, x0=0, y0=0, x1=None, y1=None):
        """How many pixels of the rectangle [x0, x1) x [y0, y1) have the colour."""
        x1 = self.width if x1 is None else x1
        y1 = self.height if y1 is None else y1
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if self.pixel(x, y) == colour)


class XSession:
    """A private X server with a window manager; use it as a context manager."""

    def __init__(self):
        self.number = None
        self.processes = []
        self.env = None
        self.home = None

    def __enter__(self):
        # Xvfb picks a free display number itself and reports it, so tests
        # running side by side never race for one.
        # -noreset: the server otherwise resets whenever its last client
        # leaves (between the polls below and openbox, for one), and drops a
        # client that connects meanwhile.
        # The programs of the session, the server too, keep what they write
        # in a folder of the session's own.
        self.home = tempfile.mkdtemp(prefix="pelmora-x-home-")
        home_env = private_home(self.home)
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                env=dict(os.environ, **home_env),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        with os.fdopen(read_end) as reported:
            # The number comes once the server listens; the pipe ends without
            # one when the server dies first.
            ready, _, _ = select.select([reported], [], [], PATIENCE)
            number = reported.readline().strip() if ready else ""
        if not number:
            raise RuntimeError(f"Xvfb did not report a display within {PATIENCE} s")
        self.number = int(number)
        display = f":{self.number}"
        self.env = dict(os.environ, DISPLAY=display, **home_env)
        self.env.pop("WAYLAND_DISPLAY", None)
        deadline = time.time() + PATIENCE
        while subprocess.call(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) != 0:
            if time.time() > deadline or xvfb.poll() is not None:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.1)
        self.processes.append(subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        # A window mapped while the window manager is still taking over may
        # never be mapped at all (the program then waits for it forever), so
        # nothing starts before openbox says it manages the screen.
        while "Openbox" not in self.run("wmctrl", "-m"):
            if time.time() > deadline:
                raise RuntimeError("openbox did not start")
            time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)
        return False

    # --- running programs -------------------------------------------------

    def start(self, argv, cwd, extra_env=None):
        """Starts a program on this display; its output is collected in files."""
        out = tempfile.TemporaryFile()
        err = tempfile.TemporaryFile()
        env = dict(self.env, **(extra_env or {}))
        process = subprocess.Popen(argv, cwd=cwd, env=env, stdout=out, stderr=err,
                                   start_new_session=True)
        process.out_file = out
        process.err_file = err
        self.processes.append(process)
        return process

    @staticmethod
    def output(process):
        process.out_file.seek(0)
        return process.out_file.read().decode(errors="replace")

    @staticmethod
    def wait_exit(process, timeout=PATIENCE):
        try:
            return process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            raise TestFailure(f"the program did not end within {timeout} s")

    # --- windows ----------------------------------------------------------

    def run(self, *argv, check_rc=False):
        result = subprocess.run(list(argv), env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=PATIENCE)
        if check_rc and result.returncode != 0:
            raise TestFailure(f"{argv} failed")
        return result.stdout.decode(errors="replace")

    def windows(self, name_regex):
        out = self.run("xdotool", "search", "--name", name_regex)
        return [int(w) for w in out.split()]

    def wait_window(self, name_regex, timeout=PATIENCE, process=None, dialog=False):
        """The first window on screen whose name matches; with dialog, only a
        dialog's (a chooser or a box), never a program window of that name."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = [w for w in self.windows(name_regex)
                     if self.is_viewable(w) and (not dialog or self.is_dialog(w))]
            if found:
                return found[0]
            if process is not None and process.poll() is not None:
                raise TestFailure(f"the program ended (status {process.returncode}) before '{name_regex}' appeared")
            time.sleep(0.1)
        raise TestFailure(f"no window named '{name_regex}' appeared within {timeout} s")

    def is_dialog(self, window):
        return "_NET_WM_WINDOW_TYPE_DIALOG" in self.run("xprop", "-id", str(window),
                                                        "_NET_WM_WINDOW_TYPE")

    def is_viewable(self, window):
        return "IsViewable" in self.run("xwininfo", "-id", str(window))

    def transient_for(self, window):
        """The window that the window manager is told window belongs to, or None."""
        out = self.run("xprop", "-id", str(window), "WM_TRANSIENT_FOR")
        if "window id #" not in out:
            return None
        return int(out.split("window id #")[1].split()[0], 16)

    def geometry(self, window):
        info = self.run("xwininfo", "-id", str(window))
        values = {}
        for line in info.splitlines():
            line = line.strip()
            for key in ("Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":")[1])
        return values["Width"], values["Height"]

    def screenshot(self, window, save_as=None):
        xwd = subprocess.run(["xwd", "-silent", "-id", str(window)], env=self.env,
                             stdout=subprocess.PIPE, timeout=PATIENCE, check=True).stdout
        width, height = self.geometry(window)
        rgb = subprocess.run(["/usr/bin/convert", "xwd:-", "-depth", "8", "rgb:-"], input=xwd,
                             stdout=subprocess.PIPE, timeout=PATIENCE, check=True).stdout
        check(len(rgb) == width * height * 3, "screenshot size does not match the window")
        if save_as:
            subprocess.run(["/usr/bin/convert", "xwd:-", save_as], input=xwd, timeout=PATIENCE,
                           check=True)
        return Screenshot(width, height, rgb)

    def wait_screen(self, window, predicate, timeout=PATIENCE, what="the expected picture"):
        """Takes screenshots until predicate(shot) holds; returns that shot."""
        deadline = time.time() + timeout
        while True:
            shot = self.screenshot(window)
            if predicate(shot):
                return shot
            if time.time() > deadline:
                artifact = os.path.join(tempfile.gettempdir(), f"pelmora-failed-{os.getpid()}.png")
                self.screenshot(window, save_as=artifact)
                raise TestFailure(f"timed out waiting for {what} (last screenshot: {artifact})")
            time.sleep(0.1)

    # --- input --------------------------------------------------------------

    def focused(self):
        """The top-level window that has the keyboard focus, or None."""
        out = self.run("xdotool", "getwindowfocus").strip()
        return int(out) if out.isdigit() else None

    def activate(self, window, timeout=PATIENCE):
        """Raises the window and waits until it has the keyboard focus: keys
        sent before that go to whichever window had it."""
        deadline = time.time() + timeout
        self.run("xdotool", "windowactivate", "--sync", str(window))
        while self.focused() != window:
            check(time.time() < deadline, f"window {window} did not get the focus within {timeout} s")
            self.run("xdotool", "windowactivate", "--sync", str(window))
            time.sleep(0.1)

    # X delivers the keys and the pointer's moves in the order they are sent,
    # and the program handles them in that order: nothing needs to wait
    # between them.
    def key(self, window, *keys):
        self.activate(window)
        for key in keys:
            self.run("xdotool", "key", "--clearmodifiers", key, check_rc=True)

    def move(self, window, x, y):
        self.run("xdotool", "mousemove", "--window", str(window), str(x), str(y), check_rc=True)

    def click(self, window, x, y, button=1):
        self.move(window, x, y)
        self.run("xdotool", "click", str(button), check_rc=True)

    def drag(self, window, start, end, steps=5):
        self.move(window, *start)
        self.run("xdotool", "mousedown", "1", check_rc=True)
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step // steps
            y = start[1] + (end[1] - start[1]) * step // steps
            self.move(window, x, y)
        self.run("xdotool", "mouseup", "1", check_rc=True)

    def request_close(self, title):
        """A close request as a window manager sends it, to the window whose
        title is exactly title."""
        self.run("wmctrl", "-F", "-c", title)

    # --- native GTK choosers and boxes --------------------------------------

    def wait_gone(self, window, timeout=PATIENCE):
        """Waits until the window with that id is no longer shown; choosers and
        boxes in a row share their titles, so they are followed by id."""
        deadline = time.time() + timeout
        while self.is_viewable(window):
            check(time.time() < deadline, f"window {window} is still there after {timeout} s")
            time.sleep(0.1)

    def focus_chooser(self, title, timeout=PATIENCE):
        # No click into the chooser: in a save chooser a click on a listed
        # file puts that file's name into the name field.
        chooser = self.wait_window(f"^{title}$", timeout, dialog=True)
        self.activate(chooser, timeout)
        return chooser

    def selected_text(self):
        """The text of the PRIMARY selection: what the focused entry has
        selected. None while nobody holds one."""
        result = subprocess.run(["xclip", "-o", "-selection", "primary"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=PATIENCE)
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

    def choose_path(self, chooser_title, path, timeout=PATIENCE):
        """Types a full path into the location field of the GTK chooser titled
        chooser_title and accepts it. GTK completes the field while it is
        typed into, and under load a completion can land between two keys and
        garble the text: the field is read back (selected, through the
        PRIMARY selection) and typed again until it holds the path."""
        chooser = self.focus_chooser(chooser_title, timeout)
        attempts = 3
        for attempt in range(attempts):
            self.activate(chooser)
            self.run("xdotool", "key", "ctrl+a", check_rc=True)
            self.run("xdotool", "type", "--delay", "20", path, check_rc=True)
            self.run("xdotool", "key", "ctrl+a", check_rc=True)
            # Every key before it was handled once the selection is the path;
            # a garbled path never becomes it, and is typed again.
            deadline = time.time() + timeout / attempts
            while self.selected_text() != path and time.time() < deadline:
                time.sleep(0.1)
            if self.selected_text() == path:
                break
        else:
            raise TestFailure(f"the chooser '{chooser_title}' did not take the path {path} "
                              f"in {attempts} attempts")
        # A Return that comes while GTK is still taking in what was typed is
        # lost (GTK acts on a change of the field only after a while), and
        # nothing shows when it has: Return is pressed again until the chooser
        # goes, always into the chooser itself, since a Return that reached
        # the window behind it, or a box opened after it, would answer for
        # the user.
        deadline = time.time() + timeout
        while self.is_viewable(chooser):
            check(time.time() < deadline,
                  f"the chooser '{chooser_title}' did not accept {path} within {timeout} s")
            if self.focused() != chooser:
                self.activate(chooser)
            self.run("xdotool", "key", "Return", check_rc=True)
            again = time.time() + 5
            while self.is_viewable(chooser) and time.time() < again:
                time.sleep(0.1)
        return chooser

    def cancel_chooser(self, chooser_title, timeout=PATIENCE):
        chooser = self.focus_chooser(chooser_title, timeout)
        self.run("xdotool", "key", "Escape", check_rc=True)
        self.wait_gone(chooser, timeout)
        return chooser

    def answer_box(self, title, answer, timeout=PATIENCE):
        """Answers the GTK message box titled title: 'ok' or 'cancel' on a
        question, 'dismiss' on a box with one button, or 'close' (closed by its
        window's close control, without a button)."""
        box = self.wait_window(f"^{title}$", timeout, dialog=True)
        self.activate(box, timeout)
        if answer == "ok":
            self.run("xdotool", "key", "Tab", "Return", check_rc=True)
        elif answer in ("cancel", "dismiss"):
            self.run("xdotool", "key", "Return", check_rc=True)
        elif answer == "close":
            self.run("wmctrl", "-F", "-c", title)
        else:
            raise ValueError(answer)
        self.wait_gone(box, timeout)



class BoxLog:
    """Reads what the box spy (preloaded into the program) wrote: one line per
    native message box with its title, heading, text, flags and parent
    ("window" for the program's own window, "none"), one line with the answer
    once the box is closed, and one line with the parent of each file chooser."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "boxes.log")

    def environment(self):
        return {"LD_PRELOAD": os.environ["PELMORA_BOX_SPY"], "PELMORA_BOX_LOG": self.path}

    def lines(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, encoding="utf-8", errors="replace") as log:
            return [line.split("\t") for line in log.read().splitlines()]

    def entries(self):
        boxes = []
        for fields in self.lines():
            if fields[0] == "box":
                boxes.append({"title": fields[1], "heading": fields[2], "text": fields[3],
                              "flags": int(fields[4]), "parent": fields[5], "answer": None})
            elif fields[0] == "answer" and boxes:
                boxes[-1]["answer"] = int(fields[1])
        return boxes

    def chooser_parents(self):
        return [fields[1] for fields in self.lines() if fields[0] == "chooser"]

    def wait_box(self, count, timeout=PATIENCE, process=None):
        """Waits until at least count boxes were shown; returns the last one.
        Given the program's process, fails as soon as the program has ended."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            entries = self.entries()
            if len(entries) >= count:
                return entries[count - 1]
            if process is not None and process.poll() is not None:
                raise TestFailure(f"the program ended (status {process.returncode}) before box number "
                                  f"{count} was shown")
            time.sleep(0.1)
        raise TestFailure(f"box number {count} was not shown within {timeout} s")


_folders = []


def temporary_folder():
    """A new folder of the test's own; it goes, with what the program wrote
    into it, when the test script ends, whether it passed or not."""
    folder = tempfile.mkdtemp(prefix="pelmora-e2e-")
    _folders.append(folder)
    return folder


def run_session(session, label):
    """Runs session(x, folder) in an X session of its own with a new folder,
    and says that all its checks passed."""
    folder = temporary_folder()
    with XSession() as x:
        session(x, folder)
    print(f"{label}: all checks passed")


@atexit.register
def _remove_temporary_folders():
    for folder in _folders:
        shutil.rmtree(folder, ignore_errors=True)


def program_folder(build_dir, with_fonts=("vera.ttf", "fontawesome.ttf")):
    """A fresh working folder holding the given fonts from the build folder."""
    folder = temporary_folder()
    for font in with_fonts:
        shutil.copy(os.path.join(build_dir, font), folder)
    return folder


# Colours the editor draws with.
WHITE = (255, 255, 255)
NEW_FRAME = (16, 255, 255)
CROSSHAIR_LINE = (0, 128, 0)
CROSSHAIR_BOX = (0, 196, 0)
STRIP_BOX = (255, 0, 0)


class Editor:
    """The real editor started in an XSession, with its box log; binary is
    the program to run (the test build's by default), wrapper a command that
    runs it (such as prlimit with its options)."""

    def __init__(self, x, args=(), folder=None, binary=None, wrapper=()):
        self.x = x
        self.folder = folder or program_folder(os.environ["PELMORA_BUILD_DIR"])
        self.boxes = BoxLog(self.folder)
        program = binary or os.environ["PELMORA_BINARY"]
        self.process = x.start([*wrapper, program, *args], cwd=self.folder,
                               extra_env=self.boxes.environment())
        self.window = None

    def wait_window(self):
        self.window = self.x.wait_window("^Pelmora 2$", process=self.process)
        return self.window

    def shot(self, predicate, what, timeout=PATIENCE):
        return self.x.wait_screen(self.window, predicate, timeout=timeout, what=what)

    def key(self, *keys):
        self.x.key(self.window, *keys)

    def output(self):
        return self.x.output(self.process)

    def running(self):
        return self.process.poll() is None

    def quit(self, answer_question=None):
        """Sends a close request; answers the quit question when one is expected."""
        count = len(self.boxes.entries()) + 1
        self.x.request_close("Pelmora 2")
        if answer_question:
            box = self.boxes.wait_box(count, process=self.process)
            check(box["heading"] == "You have unsaved changes, do you want to quit anyways?",
                  f"close asked {box['heading']!r}")
            self.x.answer_box("Pelmora", answer_question)
        return self


    def quit_with_unsaved_changes(self):
        """Closing asks first: Cancel keeps the editor, OK ends it with status 0.
        An editor that Cancel ended would never ask the second time."""
        self.quit(answer_question="cancel")
        check(self.running(), "Cancel on the quit question ended the editor")
        self.quit(answer_question="ok")
        status = self.x.wait_exit(self.process)
        check(status == 0, f"exit status {status}")


def frame_at(shot, frame, left, top):
    """Whether every pixel of a zel.Frame is on screen with its top-left at
    (left, top); transparent pixels must show the canvas white."""
    for row in range(frame.height):
        for column in range(frame.width):
            r, g, b, a = frame.pixel(column, row)
            want = (r, g, b) if a else WHITE
            if shot.pixel(left + column, top + row) != want:
                return False
    return True
