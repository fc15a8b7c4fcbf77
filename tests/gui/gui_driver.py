#!/usr/bin/python3
"""End-to-end cases for the editor: each runs the real binary on a private Xvfb display with a
small window manager and drives it with xdotool. Every wait is on a condition with a time-out.

Usage: gui_driver.py --binary PATH [--assets DIR] [--render PATH] CASE|list
Exit code 0: passed; 1: failed; 77: the machine cannot run the case (the reason is printed).
"""
import argparse
import errno
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

TITLE = "esc:quit | f2:save | cntr + i/b/h/+/-/cursor"
START_HINT = "Tab Tab to edit the text; F1 shows the keys"
# Ctrl+E's first set, on which the default text colour all but disappears.
DARK_SET_OFFER = ("set dark; the text colour #166E99 has a contrast of 2.2:1 on this bar: Ctrl+K offers #E8EEF4, "
                  "which reads well on it")
BANNER_FILE = "tolva______.bmp"
INNER_WIDTH, INNER_HEIGHT = 600, 110
PREVIEW_TOP, BANNER_HEIGHT = 78, 18
TIMEOUT = 10.0
NOBODY = 65534
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these cases
accessible = None  # the AT-SPI reader, imported by Session.start_accessibility


class CaseFailed(Exception):
    pass


class CaseSkipped(Exception):
    """The machine cannot run the case (a missing permission); the reason is printed."""


def check(condition, message):
    if not condition:
        raise CaseFailed(message)


def wait_for(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise CaseFailed("timed out waiting for " + what)
        time.sleep(0.02)


def wait_for_text(read, expected, what):
    """Waits until read() gives the expected text; a time-out says what it gave last."""
    seen = [None]

    def matches():
        seen[0] = read()
        return seen[0] == expected
    try:
        wait_for(matches, what)
    except CaseFailed:
        raise CaseFailed("timed out waiting for %s to say %r; it says %r" % (what, expected, seen[0]))


def start_announcing(args, what, env=None):
    """Starts a server that writes a line to the descriptor "{fd}" in its arguments once it is
    ready; returns the process and that line."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen([arg.replace("{fd}", str(write_end)) for arg in args], env=env, pass_fds=(write_end,),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    line = b""
    deadline = time.monotonic() + TIMEOUT
    while not line.endswith(b"\n"):
        check(time.monotonic() < deadline and process.poll() is None, what + " did not start")
        chunk = os.read(read_end, 256)
        if not chunk:
            break
        line += chunk
    os.close(read_end)
    return process, line.strip().decode()


def run(args, env, check_rc=True):
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=TIMEOUT)
    if check_rc and done.returncode != 0:
        raise CaseFailed("%s failed: %s" % (" ".join(args), done.stderr.strip()))
    return done.stdout


class Session:
    """A private X display with a window manager, and a working directory with the pictures."""

    def __init__(self, binary, assets):
        self.binary = binary
        self.assets = assets
        self.root = tempfile.mkdtemp(prefix="sigbar-gui-", dir="/tmp")
        self.workdir = os.path.join(self.root, "work")
        os.makedirs(self.workdir)
        # Every picture the project ships, whatever tags it has.
        for name in sorted(os.listdir(assets)) if assets else []:
            source = os.path.join(assets, name)
            if name.endswith((".png", ".bmp")) and os.path.isfile(source):
                shutil.copy(source, self.workdir)
        # The user's own toolkit settings: a steady caret and no animations make screenshots repeatable.
        config = os.path.join(self.root, "config")
        os.makedirs(os.path.join(config, "gtk-3.0"))
        with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as settings:
            settings.write("[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.root,
            "XDG_CONFIG_HOME": config,
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_STATE_HOME": os.path.join(self.root, "state"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_RUNTIME_DIR": self.root,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LANG": "C.UTF-8",
        }
        self.xvfb = None
        self.wm = None
        self.editor = None
        self.window = None
        self.user = None             # the editor's uid when it runs unprivileged
        self.helpers = []            # the accessibility bus and its registry, when a case reads controls
        self.mounts = []
        self.found_controls = {}     # the running editor's controls in the accessibility tree

    def run_unprivileged(self):
        """The editor (and its bus) run as an ordinary user who owns HOME but not the picture folder."""
        self.user = NOBODY
        os.chown(self.root, NOBODY, NOBODY)
        # A runtime folder the user cannot write to: the accessibility bridge then opens no direct
        # socket of its own (which admits its own uid only) and answers root's reader on the bus.
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o755)
        self.env["XDG_RUNTIME_DIR"] = runtime

    def give_to_user(self, path):
        os.chown(path, NOBODY, NOBODY)

    def command_prefix(self):
        if self.user is None:
            return []
        return ["setpriv", "--reuid=%d" % self.user, "--regid=%d" % self.user, "--clear-groups"]

    def start_accessibility(self):
        """A private accessibility bus, so that the status line and the text field can be read back."""
        global accessible
        import accessible  # noqa: F811 (only the cases that read controls pay for it)
        self.env.pop("NO_AT_BRIDGE")
        # Run as the editor's user: the bus lets that user and root in.
        bus, address = start_announcing(self.command_prefix() + accessible.BUS_COMMAND, "the accessibility bus")
        self.helpers.append(bus)
        self.env["AT_SPI_BUS_ADDRESS"] = address
        # This process reads the tree too; Atspi takes the address when it first connects.
        os.environ["AT_SPI_BUS_ADDRESS"] = address
        # Started here, not by the bus on the first call: a registry the bus starts outlives it.
        self.helpers.insert(0, subprocess.Popen(self.command_prefix() + [accessible.REGISTRY], env=self.env,
                                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL))
        wait_for(lambda: accessible.registry_ready(address), "the accessibility registry")

    def application(self):
        """The running editor in the accessibility tree."""
        def find():
            check(self.editor.poll() is None, "the editor exited early")
            return accessible.application(self.editor.pid)
        return wait_for(find, "the editor in the accessibility tree")

    def control(self, role):
        """The running editor's control of that role: "text" (the field) or "label" (the status line)."""
        pid = self.editor.pid
        if self.found_controls.get("pid") != pid:
            found = wait_for(lambda: accessible.editor_controls(self.application()), "the editor's controls")
            self.found_controls = dict(found, pid=pid)
        return self.found_controls[role]

    def shown_in(self, title=None, role=None):
        """[(role, text)] of what the editor's first window of that title (or role) shows; None while
        there is none."""
        for window_role, window_title, shown in accessible.windows(self.application()):
            if (title is None or window_title == title) and (role is None or window_role == role):
                return shown
        return None

    def click_control(self, title, role, name):
        """A click in the middle of a control of the editor's window of that title."""
        control = wait_for(lambda: accessible.find(self.application(), title, role, name), "the %s %s" % (role, name))
        x, y = accessible.screen_centre(control)
        run(["xdotool", "mousemove", str(x), str(y), "click", "1"], self.env)

    def status_line(self):
        """The status line's whole text: what it shows, or the whole of what it shows cut short."""
        shown = self.shown_status()
        return accessible.description_of(self.control("label")) if shown.endswith("\u2026") else shown

    def shown_status(self):
        """What the status line shows: cut after a whole word, with an ellipsis, when it does not fit."""
        return accessible.text_of(self.control("label"))

    def field_text(self):
        return accessible.text_of(self.control("text"))

    def wait_status(self, expected):
        wait_for_text(self.status_line, expected, "the status line")

    def wait_status_starting(self, prefix):
        """The status line once it starts with the prefix."""
        def starts():
            line = self.status_line()
            return line.startswith(prefix) and line
        return wait_for(starts, "the status line to start with %r" % prefix)

    def wait_field(self, expected):
        wait_for_text(self.field_text, expected, "the text field")

    def start_display(self):
        self.xvfb, number = start_announcing(
            ["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"], "Xvfb")
        check(number.isdigit(), "Xvfb gave no display number")
        self.env["DISPLAY"] = ":" + number
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, False),
                 "the window manager")

    def start_editor(self, wait_for_window=True, binary=None, arguments=(), cwd=None):
        self.stdout_path = os.path.join(self.root, "editor.out")
        self.stderr_path = os.path.join(self.root, "editor.err")
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            self.editor = subprocess.Popen(self.command_prefix() + [binary or self.binary] + list(arguments),
                                           cwd=cwd or self.workdir, env=self.env, stdout=out, stderr=err,
                                           stdin=subprocess.DEVNULL)
        if not wait_for_window:
            return
        self.window = wait_for(self.find_window, "the editor window")
        wait_for(lambda: "IsViewable" in run(["xwininfo", "-id", self.window], self.env, False), "the window mapped")
        self.activate()
        # The first render is on screen once the preview shows a banner.
        wait_for(lambda: banner_extent(self.try_screenshot()) is not None, "the first banner on screen")

    def session_file(self):
        return os.path.join(self.env["XDG_STATE_HOME"], "sigbar", "session")

    def forget_session(self):
        shutil.rmtree(os.path.join(self.env["XDG_STATE_HOME"], "sigbar"), ignore_errors=True)

    def activate(self, window=None):
        """Asks the window manager to activate the window (the editor's own by default) until it is
        the active one."""
        window = window or self.window
        asked = [0.0]

        def active():
            if (run(["xdotool", "getactivewindow"], self.env, False).strip() == window and
                    "Normal" in run(["xprop", "-id", window, "WM_STATE"], self.env, False)):
                return True
            if time.monotonic() - asked[0] > 0.5:
                run(["xdotool", "windowactivate", window], self.env, False)
                asked[0] = time.monotonic()
            return False
        wait_for(active, "the window to be active")

    def editor_windows(self, title):
        """The editor's mapped windows of that title."""
        found = run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.editor.pid),
                     "--name", "^%s$" % re.escape(title)], self.env, False)
        return found.split()

    def wait_dialog(self, title):
        """The editor's window of that title once it is on screen and has the keyboard."""
        dialog = wait_for(lambda: (self.editor_windows(title) or [None])[0], "the window " + title)
        self.activate(dialog)
        return dialog

    def wait_dialog_gone(self, title):
        wait_for(lambda: not self.editor_windows(title), "the window %s to close" % title)

    def find_window(self):
        found = run(["xdotool", "search", "--all", "--pid", str(self.editor.pid), "--name", "^esc:quit"], self.env, False)
        check(self.editor.poll() is None, "the editor exited early")
        ids = found.split()
        return ids[0] if ids else None

    def keys(self, *names):
        run(["xdotool", "key", "--delay", "15"] + list(names), self.env)

    def type(self, text):
        run(["xdotool", "type", "--delay", "15", text], self.env)

    def screenshot(self):
        """The window's inner area as rows of (r, g, b) byte triples."""
        return wait_for(self.try_screenshot, "a screenshot of the window")

    def try_screenshot(self):
        data = subprocess.run(["import", "-window", self.window, "-depth", "8", "rgb:-"], env=self.env,
                              capture_output=True, timeout=TIMEOUT).stdout
        if len(data) != INNER_WIDTH * INNER_HEIGHT * 3:
            return None
        row_bytes = INNER_WIDTH * 3
        return [data[y * row_bytes:(y + 1) * row_bytes] for y in range(INNER_HEIGHT)]

    def banner_path(self):
        return os.path.join(self.workdir, BANNER_FILE)

    def folder_shown(self):
        """The picture folder as the editor names it: absolute, links resolved."""
        return os.path.realpath(self.workdir)

    def save_banner_bytes(self):
        """F2, then the banner file's bytes once it is complete. Also proves every earlier key was handled."""
        path = self.banner_path()
        if os.path.exists(path):
            os.remove(path)
        self.keys("F2")
        wait_for(lambda: os.path.exists(path), "the banner file")
        return read_file(path)

    def save_banner(self):
        return read_bmp(self.save_banner_bytes())

    def render(self, *options):
        """sigbar-render's BMP bytes for the pictures here and the options given."""
        return self.render_from(self.workdir, *options)

    def render_from(self, folder, *options):
        """sigbar-render's BMP bytes for the pictures of that folder and the options given."""
        check(self.render_binary, "no --render binary given")
        out = os.path.join(self.root, "rendered.bmp")
        run([self.render_binary, "--assets", folder] + list(options) + [out], self.env)
        return read_file(out)

    def render_family(self):
        """The family fontconfig draws in place of Verdana, as the editor and the chooser see it."""
        return run(["fc-match", "-f", "%{family[0]}", "Verdana"], self.env)

    def preview_shows(self, banner_bytes):
        """True when the preview shows exactly the pixels of the banner file's bytes."""
        width, _, rows = read_bmp(banner_bytes)
        shot = self.try_screenshot()
        return shot is not None and preview_rows(shot, (INNER_WIDTH - width) // 2, width) == rows

    def quit(self):
        self.keys("Escape")
        check(self.wait_exit() == 0, "Esc did not end the editor")

    def kept_session(self):
        """The settings the last run stored, as key: value."""
        return dict(line.split("=", 1) for line in read_file(self.session_file()).decode().splitlines()[1:])

    def keep_session(self, **changes):
        """Rewrites values in the stored session (key_with_underscores=value), the rest as stored."""
        lines = read_file(self.session_file()).decode().splitlines()
        for key, value in changes.items():
            key = key.replace("_", "-")
            index = [line.split("=", 1)[0] for line in lines].index(key)
            lines[index] = "%s=%s" % (key, value)
        write_file(self.session_file(), ("\n".join(lines) + "\n").encode())

    def wait_exit(self):
        try:
            return self.editor.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            active = run(["xdotool", "getactivewindow"], self.env, False).strip()
            raise CaseFailed("the editor did not exit (active window %r, editor window %r)" % (active, self.window))

    def close(self):
        for process in [self.editor] + self.helpers + [self.wm, self.xvfb]:
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for mount_point in self.mounts:
            subprocess.run(["umount", mount_point], capture_output=True, timeout=TIMEOUT)
        # What the case's own processes mounted (the desktop portal's document store in the runtime
        # folder) is gone with them, and a walk into a dead FUSE mount fails even with ignore_errors.
        for mount_point in mounts_below(self.root):
            subprocess.run(["umount", "-l", mount_point], capture_output=True, timeout=TIMEOUT)
        shutil.rmtree(self.root, ignore_errors=True)


def mounts_below(folder):
    """The mount points inside folder, deepest first."""
    prefix = os.path.realpath(folder) + "/"
    found = []
    with open("/proc/self/mounts", encoding="utf-8", errors="replace") as mounts:
        for line in mounts:
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split()[1])
            if point.startswith(prefix):
                found.append(point)
    return sorted(found, key=len, reverse=True)


def read_file(path):
    with open(path, "rb") as source:
        return source.read()


def write_file(path, data, mode=None):
    with open(path, "wb") as target:
        target.write(data)
    if mode is not None:
        os.chmod(path, mode)


def folder_state(folder):
    """Every entry of the folder: permission bits, owner and what it holds (bytes, link target,
    the names in a subfolder)."""
    state = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            held = ("link", os.readlink(path))
        elif stat.S_ISDIR(info.st_mode):
            held = ("folder", tuple(sorted(os.listdir(path))))
        else:
            held = ("file", read_file(path))
        state[name] = (stat.S_IMODE(info.st_mode), info.st_uid, held)
    return state


def read_bmp(data):
    """(width, height, rows of r,g,b bytes top-down) of a 24-bit BMP."""
    check(len(data) >= 54 and data[:2] == b"BM", "the banner file is no BMP")
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    check(bits == 24 and width > 0 and height > 0, "the banner file is not 24-bit bottom-up")
    stride = (width * 3 + 3) // 4 * 4
    check(len(data) >= offset + stride * height, "the banner file is short")
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y) * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return width, height, rows


def pixel(shot, x, y):
    return shot[y][x * 3:x * 3 + 3]


def banner_extent(shot):
    """(left, width) of the banner in the preview rows, against the background below it."""
    if shot is None:
        return None
    background = pixel(shot, 1, INNER_HEIGHT - 2)
    columns = [x for x in range(INNER_WIDTH)
               if any(pixel(shot, x, y) != background for y in range(PREVIEW_TOP, PREVIEW_TOP + BANNER_HEIGHT))]
    if not columns:
        return None
    return columns[0], columns[-1] - columns[0] + 1


def preview_rows(shot, left, width):
    return [row[left * 3:(left + width) * 3] for row in shot[PREVIEW_TOP:PREVIEW_TOP + BANNER_HEIGHT]]


# ---- cases ----

def case_window(session):
    session.start_editor()
    env = session.env
    names = run(["xprop", "-id", session.window, "_NET_WM_NAME", "WM_NAME"], env)
    check('_NET_WM_NAME(UTF8_STRING) = "%s"' % TITLE in names, "title: " + names)
    info = run(["xwininfo", "-id", session.window], env)
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    check(int(fields["Width"]) == INNER_WIDTH and int(fields["Height"]) == INNER_HEIGHT, "inner size: " + info)
    hints = run(["xprop", "-id", session.window, "WM_NORMAL_HINTS"], env)
    check("minimum size: 600 by 110" in hints and "maximum size: 600 by 110" in hints, "resizable: " + hints)
    actions = run(["xprop", "-id", session.window, "_NET_WM_ALLOWED_ACTIONS"], env)
    check("MAXIMIZE" not in actions and "RESIZE" not in actions and "CLOSE" in actions and "MINIMIZE" in actions,
          "window actions: " + actions)
    # Centred: the frame's left and top gaps to the screen edges are equal (within the rounding).
    extents = run(["xprop", "-id", session.window, "_NET_FRAME_EXTENTS"], env).split("=")[1]
    left, right, top, bottom = [int(v) for v in extents.split(",")]
    screen = run(["xwininfo", "-root"], env)
    screen_fields = dict(line.strip().split(":", 1) for line in screen.splitlines() if ":" in line)
    frame_x = int(fields["Absolute upper-left X"]) - left
    frame_y = int(fields["Absolute upper-left Y"]) - top
    gap_right = int(screen_fields["Width"]) - (frame_x + INNER_WIDTH + left + right)
    gap_bottom = int(screen_fields["Height"]) - (frame_y + INNER_HEIGHT + top + bottom)
    check(abs(frame_x - gap_right) <= 1 and abs(frame_y - gap_bottom) <= 1,
          "not centred: frame at %d,%d" % (frame_x, frame_y))
    extent = banner_extent(session.screenshot())
    check(extent == (100, 400), "preview at %s, not 400 px at x 100" % (extent,))
    # The window's class is the one the menu entry names, so that docks show its name and icon.
    desktop = read_file(os.path.join(os.path.dirname(session.assets), "data", "io.github.sigbar.Sigbar.desktop")).decode()
    named = [line.split("=", 1)[1] for line in desktop.splitlines() if line.startswith("StartupWMClass=")]
    classes = run(["xprop", "-id", session.window, "WM_CLASS"], env)
    check(named and classes.strip().endswith('"%s"' % named[0]), "WM_CLASS %s, the menu entry names %s" % (classes, named))


def quit_case(action):
    def case(session):
        session.start_editor()
        action(session)
        rc = session.wait_exit()
        check(rc == 0, "exit code %d" % rc)
        check(not os.path.exists(os.path.join(session.workdir, BANNER_FILE)), "quitting saved the banner")
    return case


def case_no_display(session):
    session.env.pop("DISPLAY", None)
    session.start_editor(wait_for_window=False)
    rc = session.wait_exit()
    with open(session.stderr_path) as err:
        message = err.read()
    check(rc == 1, "exit code %d" % rc)
    check(message == "sigbar: cannot open display\n", "stderr: %r" % message)


def case_no_initial_focus(session):
    session.start_editor()
    first = session.save_banner()
    shot_before = session.screenshot()
    session.type("xyz")
    session.keys("BackSpace", "Delete", "Left", "Home")
    check(session.save_banner() == first, "keys typed at start-up reached a control")
    # The field itself shows the text it had.
    check(session.screenshot()[44:68] == shot_before[44:68], "the text field changed")
    # Bindings already work without a focused control.
    session.keys("ctrl+b")
    check(session.save_banner() != first, "Ctrl+B did nothing before any control had the focus")


def case_tab_order(session):
    session.start_editor()
    width, _, start = session.save_banner()
    check(width == 400, "start width %d" % width)
    session.keys("Tab", "Right")                  # none -> slider
    width, _, slider_moved = session.save_banner()
    check(width == 402, "Tab did not focus the slider first (width %d)" % width)
    session.keys("Tab")                           # slider -> text field
    session.type("x")
    width, _, typed = session.save_banner()
    check(width == 402 and typed != slider_moved, "the second Tab did not focus the text field")
    session.keys("Shift+Tab", "Right")            # text field -> slider
    width, _, _ = session.save_banner()
    check(width == 405, "Shift+Tab did not go back to the slider (width %d)" % width)
    session.keys("Shift+Tab")                     # slider wraps to the text field
    session.type("y")
    width, _, typed_again = session.save_banner()
    check(width == 405 and typed_again != typed, "Shift+Tab did not wrap to the text field")
    session.keys("Tab", "Right")                  # text field wraps to the slider; the picture is skipped
    width, _, _ = session.save_banner()
    check(width == 408, "Tab did not wrap to the slider (width %d)" % width)


def case_shift_tab_first(session):
    session.start_editor()
    start = session.save_banner()
    session.keys("Shift+Tab")
    session.type("x")
    width, _, typed = session.save_banner()
    check(width == 400 and typed != start[2], "Shift+Tab with no focus did not focus the text field")


def keys_in_text_field(session, sequence):
    """A fresh editor; focus the text field, put the caret at the end, run the sequence, save."""
    session.start_editor()
    session.keys("Tab", "Tab", "End")
    for kind, value in sequence:
        if kind == "key":
            session.keys(value)
        else:
            session.type(value)
    return session.save_banner()


def editor_runs(session, sequences):
    """Independent runs: none starts from the session an earlier one kept."""
    results = []
    for sequence in sequences:
        session.forget_session()
        results.append(keys_in_text_field(session, sequence))
        session.keys("Escape")
        check(session.wait_exit() == 0, "Esc did not end the editor")
    return results


def case_ctrl_left_keeps_caret(session):
    # Ctrl+Left nudges the text instead of moving the caret; Ctrl+H deletes nothing (twice: same quality).
    nudged_first, nudged_last, plain = editor_runs(session, [
        [("key", "ctrl+Left"), ("key", "ctrl+h"), ("key", "ctrl+h"), ("type", "Q")],
        [("type", "Q"), ("key", "ctrl+Left")],
        [("type", "Q")],
    ])
    check(nudged_first == nudged_last, "Ctrl+Left or Ctrl+H reached the text field")
    check(nudged_first != plain, "Ctrl+Left did not nudge the text")


def case_extra_modifier_reaches_field(session):
    # Ctrl+Shift+B is no shortcut (bold stays); Ctrl+Shift+Left selects the last word in the field.
    with_extra, by_hand, plain = editor_runs(session, [
        [("key", "ctrl+shift+b"), ("key", "ctrl+shift+Left"), ("type", "Q")],
        [("key", "BackSpace"), ("key", "BackSpace"), ("key", "BackSpace"), ("key", "BackSpace"), ("type", "Q")],
        [("type", "Q")],
    ])
    check(with_extra == by_hand, "a bound key with an extra modifier did not reach the text field as itself")
    check(with_extra != plain, "Ctrl+Shift+Left did nothing")


def case_f2_saves_preview(session):
    session.start_editor()
    width, height, rows = session.save_banner()
    check((width, height) == (400, 18), "banner file is %dx%d" % (width, height))
    # The file holds exactly what the preview shows.
    wait_for(lambda: preview_rows(session.screenshot(), 100, 400) == rows, "the preview to match the saved banner")
    # The render after F2 builds the same banner again.
    check(session.save_banner() == (width, height, rows), "a second F2 saved a different banner")


def case_minimise_restore(session):
    session.start_editor()
    start = session.save_banner()
    run(["xdotool", "windowminimize", session.window], session.env)
    wait_for(lambda: "Iconic" in run(["xprop", "-id", session.window, "WM_STATE"], session.env, False),
             "the window to be minimised")
    session.activate()
    check(session.save_banner() == start, "minimising and restoring changed the banner")
    session.keys("Escape")
    check(session.wait_exit() == 0, "Esc after restoring did not end the editor")


def case_click_focus(session):
    # A click on the picture focuses nothing that edits; a click into the text field does.
    session.start_editor()
    start = session.save_banner()
    run(["xdotool", "mousemove", "--window", session.window, "300", str(PREVIEW_TOP + 8), "click", "1"], session.env)
    session.type("x")
    check(session.save_banner() == start, "a click on the picture gave the text field the focus")
    run(["xdotool", "mousemove", "--window", session.window, "300", "56", "click", "1"], session.env)
    session.type("x")
    check(session.save_banner() != start, "a click into the text field did not give it the focus")


def case_render_cli_matches_f2(session):
    """sigbar-render writes the same bytes as F2, for the start-up state and for an edited one."""
    session.start_editor()
    check(session.save_banner_bytes() == session.render(), "the default banner differs from the editor's")
    session.keys("Tab", "Right", "Right", "Right", "Tab", "ctrl+a")
    session.type("Hi <tux> there")
    session.keys("ctrl+i", "ctrl+Right", "ctrl+Right", "ctrl+Down")
    check(session.save_banner_bytes() == session.render("--text", "Hi <tux> there", "--position", "163", "--italic", "1",
                                                        "--offset-x", "2", "--offset-y", "1"),
          "the edited banner differs from the editor's")


# ---- the status line after F2, and what a failed save leaves behind ----

OLD_BANNER = b"BM the banner an earlier F2 saved"


def case_f2_reports_saved(session):
    session.start_accessibility()
    session.start_editor()
    session.wait_status(START_HINT)
    session.save_banner()
    # 400 by 18 pixels of three bytes and a 54-byte header.
    session.wait_status("saved %s (21 654 bytes) in %s" % (BANNER_FILE, session.folder_shown()))


def read_only_folder(session):
    session.run_unprivileged()
    write_file(session.banner_path(), OLD_BANNER)


def read_only_banner(session):
    session.run_unprivileged()
    session.give_to_user(session.workdir)
    write_file(session.banner_path(), OLD_BANNER, 0o444)
    session.give_to_user(session.banner_path())


def full_disk(session):
    """The picture folder on a small file system filled to the last block."""
    mount_point = os.path.join(session.root, "full")
    os.makedirs(mount_point)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "sigbar-full", mount_point],
                             capture_output=True, text=True, timeout=TIMEOUT)
    if mounted.returncode != 0:
        raise CaseSkipped("cannot mount a small file system here: " + (mounted.stderr.strip() or "mount failed"))
    session.mounts.append(mount_point)
    for name in os.listdir(session.workdir):
        shutil.copy(os.path.join(session.workdir, name), mount_point)
    session.workdir = mount_point
    write_file(session.banner_path(), OLD_BANNER)
    with open(os.path.join(mount_point, "filler"), "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(b"\0" * 4096)
        except OSError as full:
            check(full.errno == errno.ENOSPC, "filling the file system: %s" % full)


def folder_in_the_way(session):
    os.mkdir(session.banner_path())


def save_refused(prepare, error):
    """F2 where it cannot write: the status line gives the system's reason, the folder is as it was."""
    def case(session):
        prepare(session)
        before = folder_state(session.workdir)
        session.start_accessibility()
        session.start_editor()
        session.keys("F2")
        session.wait_status("could not save %s: %s" % (BANNER_FILE, error))
        check(folder_state(session.workdir) == before, "the failed save changed the folder")
    return case


SAVE_REFUSALS = {
    "save_refused_read_only_folder": (read_only_folder, "Permission denied"),
    "save_refused_read_only_banner": (read_only_banner, "Permission denied"),
    "save_refused_full_disk": (full_disk, "No space left on device"),
    "save_refused_folder_in_the_way": (folder_in_the_way, "Is a directory"),
}


def case_save_keeps_mode(session):
    session.start_editor()
    banner = session.save_banner_bytes()
    # Root may replace a banner nobody may write to, as opening it for writing would let it.
    for mode in (0o600, 0o444):
        write_file(session.banner_path(), OLD_BANNER, mode)
        session.keys("F2")
        wait_for(lambda: read_file(session.banner_path()) == banner, "F2 over a banner of mode %o" % mode)
        kept = stat.S_IMODE(os.stat(session.banner_path()).st_mode)
        check(kept == mode, "F2 over a banner of mode %o left mode %o" % (mode, kept))


def case_save_through_symlink(session):
    session.start_editor()
    banner = session.save_banner_bytes()
    elsewhere = os.path.join(session.root, "elsewhere")
    os.makedirs(elsewhere)
    target = os.path.join(elsewhere, "kept.bmp")
    write_file(target, OLD_BANNER)
    os.remove(session.banner_path())
    os.symlink("../elsewhere/kept.bmp", session.banner_path())
    session.keys("F2")
    wait_for(lambda: read_file(target) == banner, "F2 to write through the link")
    check(os.path.islink(session.banner_path()) and os.readlink(session.banner_path()) == "../elsewhere/kept.bmp",
          "F2 replaced the link")
    check(os.listdir(elsewhere) == ["kept.bmp"], "F2 left files beside the link's target: %s" % os.listdir(elsewhere))


# ---- the text field ----

def case_focus_keeps_text(session):
    session.start_accessibility()
    session.start_editor()
    text = session.field_text()
    session.keys("Tab", "Tab")
    session.type("Q")
    # The caret stayed where it was (the start) and nothing was selected to be replaced.
    session.wait_field("Q" + text)
    # Away to the slider and back: the caret is still after the Q.
    session.keys("Tab", "Tab")
    session.type("R")
    session.wait_field("QR" + text)


def case_undo_redo(session):
    session.start_accessibility()
    session.start_editor()
    text = session.field_text()
    session.keys("Tab", "Tab", "shift+End", "ctrl+c", "End", "ctrl+v")
    session.wait_field(text + text)
    session.keys("ctrl+z")
    session.wait_field(text)
    session.keys("ctrl+shift+z")
    session.wait_field(text + text)
    # A word typed is one step.
    session.type("word")
    session.wait_field(text + text + "word")
    session.keys("ctrl+z")
    session.wait_field(text + text)
    session.keys("ctrl+shift+z")
    session.wait_field(text + text + "word")
    # So is a paste over a selection, which deletes and inserts.
    session.keys("shift+Left", "shift+Left", "shift+Left", "shift+Left", "ctrl+c", "ctrl+a", "ctrl+v")
    session.wait_field("word")
    for earlier in (text + text + "word", text + text, text):
        session.keys("ctrl+z")
        session.wait_field(earlier)


# ---- the session kept between runs ----

def session_kept(quit_editor):
    def case(session):
        session.start_accessibility()
        session.start_editor()
        default = session.save_banner_bytes()
        session.keys("Tab", "Right", "Right", "Tab", "End")
        session.type(" kept")
        session.keys("ctrl+b", "ctrl+i", "ctrl+h", "ctrl+Right", "ctrl+Down", "ctrl+KP_Add")
        edited = session.save_banner_bytes()
        text = session.field_text()
        check(edited != default, "the edits changed nothing")
        quit_editor(session)
        check(session.wait_exit() == 0, "the editor did not end cleanly")
        session.start_editor()
        session.wait_field(text)
        check(session.save_banner_bytes() == edited, "the restarted editor made another banner")
    return case


def case_session_damaged(session):
    session.start_accessibility()
    session.start_editor()
    default = session.save_banner_bytes()
    session.quit()
    stored = read_file(session.session_file())
    damaged = {
        "garbage": b"\x00\xff\xfe garbage \x01\n",
        "another program's file": b"[Settings]\ngtk-cursor-blink=false\n",
        "a size out of range": stored.replace(b"\nsize=8\n", b"\nsize=0\n"),
        "a line missing": stored.replace(b"\nbold=1\n", b"\n"),
    }
    for what, contents in damaged.items():
        check(contents != stored, "the stored session is not as expected: " + stored.decode())
        write_file(session.session_file(), contents)
        session.start_editor()
        session.wait_status("the kept session was damaged: started afresh")
        check(session.save_banner_bytes() == default, "a session with %s did not give the default banner" % what)
        session.quit()

    # Started outside its picture folder, as the menu starts it: both notes, not only the folder's.
    elsewhere = os.path.join(session.root, "elsewhere")
    os.makedirs(elsewhere)
    write_file(session.session_file(), damaged["garbage"])
    session.start_editor(arguments=["--assets", session.workdir], cwd=elsewhere)
    session.wait_status("pictures from %s; the kept session was damaged: started afresh" % session.folder_shown())
    session.quit()


# ---- font size keys ----

def case_size_keys(session):
    session.start_editor()
    start = session.save_banner_bytes()
    session.keys("ctrl+KP_Add")
    grown = session.save_banner_bytes()
    check(grown != start, "Ctrl+keypad plus did not grow the font")
    session.keys("ctrl+KP_Subtract")
    check(session.save_banner_bytes() == start, "Ctrl+keypad minus did not shrink the font back")
    for grow in ("ctrl+equal", "ctrl+shift+equal"):  # Ctrl+= and Ctrl++ as typed on the main row
        session.keys(grow)
        check(session.save_banner_bytes() == grown, "%s did not grow the font as Ctrl+keypad plus does" % grow)
        session.keys("ctrl+minus")
        check(session.save_banner_bytes() == start, "Ctrl+minus did not shrink the font as Ctrl+keypad minus does")


def case_size_bottom(session):
    session.start_editor()
    session.keys(*["ctrl+minus"] * 7)  # 8 points down to 1
    smallest = session.save_banner_bytes()
    session.keys(*["ctrl+minus"] * 5)
    check(session.save_banner_bytes() == smallest, "Ctrl+minus below 1 point changed the banner")
    session.quit()
    check(session.kept_session()["size"] == "1", "the size went to %s" % session.kept_session()["size"])


def case_size_top(session):
    session.start_editor()
    session.quit()
    session.keep_session(size=7499)
    session.start_editor()
    session.keys("ctrl+equal")
    largest = session.save_banner_bytes()
    session.keys("ctrl+equal")
    check(session.save_banner_bytes() == largest, "Ctrl+= past the largest size changed the banner")
    session.quit()
    check(session.kept_session()["size"] == "7500", "the size went to %s" % session.kept_session()["size"])


# ---- the key list ----

KEY_LIST = "sigbar keys"


def case_key_list(session):
    session.start_editor()
    # F1 again (in the list or the editor's window), Esc and a click in the list close it; the
    # editor keeps running.
    closings = [lambda list_window: session.keys("F1"),
                lambda list_window: (session.activate(), session.keys("F1")),
                lambda list_window: session.keys("Escape"),
                lambda list_window: run(["xdotool", "mousemove", "--window", list_window, "20", "20", "click", "1"],
                                        session.env)]
    for close_list in closings:
        session.keys("F1")
        list_window = session.wait_dialog(KEY_LIST)
        close_list(list_window)
        session.wait_dialog_gone(KEY_LIST)
        check(session.editor.poll() is None, "closing the key list ended the editor")
    # Esc in the editor's window closes the open list first, and only then the editor.
    session.keys("F1")
    session.wait_dialog(KEY_LIST)
    session.activate()
    session.keys("Escape")
    session.wait_dialog_gone(KEY_LIST)
    check(session.editor.poll() is None, "Esc with the key list open ended the editor")
    session.save_banner()
    session.quit()


def case_key_list_names_keys(session):
    os.makedirs(os.path.join(session.workdir, "icons"))
    shutil.copy(os.path.join(session.workdir, "tux.bmp"), os.path.join(session.workdir, "icons", "logo.bmp"))
    session.start_accessibility()
    session.start_editor()
    session.keys("F1")
    session.wait_dialog(KEY_LIST)
    shown = wait_for(lambda: session.shown_in(title=KEY_LIST), "the key list's text")
    listed = "\n".join(text for role, text in shown)
    lines = [line.split("  ")[0] for line in listed.splitlines()]
    for keys in ("Esc", "F1", "F2", "Ctrl+S, Ctrl+Shift+S", "Ctrl+keypad +, Ctrl+=, Ctrl++", "Ctrl+keypad -, Ctrl+-",
                 "Ctrl+0", "Ctrl+F", "Ctrl+K", "Ctrl+Z", "Ctrl+Shift+Z"):
        check(keys in lines, "the key list has no line for %s:\n%s" % (keys, listed))
    # The tags this folder offers, its own icon's too, and the room a tag takes.
    for line in ("Icon tags: <win> <mac> <tux> <ami> <qor> <logo>",
                 "A tag takes the room of one space: put spaces around it."):
        check(line in listed.splitlines(), "the key list has no line %r:\n%s" % (line, listed))


def case_own_icons_said(session):
    """Own icons: an ending in capitals is read; each file left out has its own reason; a line too long
    for the status line says how many and the first in whole words; F1 lists them all."""
    icons = os.path.join(session.workdir, "icons")
    os.makedirs(icons)
    tux = read_file(os.path.join(session.workdir, "tux.bmp"))
    for name in ("heart.PNG", "Steam.png", "Bad.Name.png", "win.bmp"):
        write_file(os.path.join(icons, name), tux)
    write_file(os.path.join(icons, "huge.png"), noise_png(300, 300))
    reasons = ['icons/Bad.Name.png: "Bad.Name" is not a tag name (1 to 24 of a-z, 0-9, - and _)',
               'icons/Steam.png: "Steam" is not a tag name (1 to 24 of a-z, 0-9, - and _)',
               "icons/huge.png: too large (300 x 300 pixels; icons are at most 256 x 256)",
               "icons/win.bmp: <win> is a built-in tag"]
    session.start_accessibility()
    session.start_editor()
    summary = "4 pictures left out (F1 lists them), the first: " + reasons[0]
    session.wait_status(summary)
    shown = session.shown_status()
    check(shown.endswith("\u2026") and summary.startswith(shown[:-1]) and summary[len(shown) - 1] == " ",
          "the status line is not cut after a whole word: %r" % shown)
    session.keys("F1")
    session.wait_dialog(KEY_LIST)
    listed = "\n".join(text for role, text in wait_for(lambda: session.shown_in(title=KEY_LIST), "the key list"))
    lines = listed.splitlines()
    check("<heart>" in listed, "heart.PNG is not offered as <heart>:\n" + listed)
    check(lines[lines.index("Left out of %s:" % session.folder_shown()) + 1:][:4] == reasons,
          "the key list does not give each reason on a line of its own:\n" + listed)
    session.keys("Escape")
    session.wait_dialog_gone(KEY_LIST)
    session.activate()
    session.keys("Tab", "Tab", "ctrl+a")
    session.type("<heart>    ok")
    session.keys("Tab")
    check(session.save_banner_bytes() == session.render("--text", "<heart>    ok"), "<heart> is not drawn as sigbar-render draws it")


# ---- start-up without the pictures ----

def case_pictures_missing(session):
    session.start_accessibility()
    folder = session.folder_shown()

    def start_without(*names):
        for name in names:
            os.remove(os.path.join(session.workdir, name))
        session.start_editor()

    start_without("mid.png")
    session.wait_status("no mid.png here (in %s)" % folder)
    session.quit()
    start_without("tux.bmp")
    session.wait_status("no mid.png here; no tux.bmp here (in %s)" % folder)
    session.quit()
    empty = os.path.join(session.root, "empty")
    os.makedirs(empty)
    session.start_editor(arguments=["--assets", empty])
    prefix = "no pictures in %s (it needs " % empty
    status = session.wait_status_starting(prefix)
    check(status.endswith(")") and sorted(status[len(prefix):-1].split(", ")) ==
          sorted(PICTURES), "the pictures it asks for: " + status)


PICTURES = ["left.png", "right.png", "mid.png", "win.bmp", "mac.bmp", "tux.bmp", "ami.bmp", "qor.bmp"]


def case_empty_working_folder(session):
    """Started from a terminal in a folder without pictures, the editor uses that folder all the same:
    the bar of no pictures, F2's file there, and the status line says how to get the shipped ones."""
    session.start_accessibility()
    for name in os.listdir(session.workdir):
        os.remove(os.path.join(session.workdir, name))
    session.start_editor()
    session.wait_status("no pictures in %s; sigbar --user-folder uses your own picture folder" % session.folder_shown())
    banner = session.save_banner_bytes()
    check(banner == session.render(), "the banner is not the bar of no pictures")
    width, height, rows = read_bmp(banner)
    ground = sum(row.count(b"\0\0\0") for row in rows)
    check(ground > width * height * 3 // 4, "the bar is not black: %d of %d pixels" % (ground, width * height))
    session.wait_status("saved %s (21 654 bytes) in %s" % (BANNER_FILE, session.folder_shown()))
    check(not os.path.exists(os.path.join(session.env["XDG_DATA_HOME"], "sigbar")), "the user's folder was made")


def installed_editor(session):
    """The editor installed into a stage below the session's folder: (its binary, its pictures)."""
    stage = os.path.join(session.root, "stage")
    build = os.path.dirname(session.binary)
    done = subprocess.run(["cmake", "--install", build, "--prefix", "/usr"], env=dict(session.env, DESTDIR=stage),
                          capture_output=True, text=True, timeout=60)
    check(done.returncode == 0, "cmake --install failed: " + done.stderr)
    return os.path.join(stage, "usr", "bin", "sigbar"), os.path.join(stage, "usr", "share", "sigbar")


def desktop_pictures(session, name="Bilder"):
    """A pictures folder of the desktop's, named in user-dirs.dirs as xdg-user-dirs writes it."""
    folder = os.path.join(session.env["HOME"], name)
    os.makedirs(folder, exist_ok=True)
    write_file(os.path.join(session.env["XDG_CONFIG_HOME"], "user-dirs.dirs"),
               ('# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR="$HOME/Desktop"\n'
                'XDG_PICTURES_DIR="$HOME/%s"\n' % name).encode())
    return folder


def case_installed_user_folder(session):
    """The installed editor, as the menu starts it from an empty home: the user's own picture folder,
    made and filled with the installed pictures; F2 and the first Save as go to the desktop's pictures
    folder. A picture deleted from the user's folder is named with the shipped copies' folder. Started
    from a terminal in a folder of pictures of its own, it uses those."""
    installed, shipped = installed_editor(session)
    home = os.path.join(session.root, "home")
    os.makedirs(home)
    pictures = desktop_pictures(session)
    session.start_accessibility()
    session.start_editor(binary=installed, arguments=["--user-folder"], cwd=home)
    own = os.path.join(session.env["XDG_DATA_HOME"], "sigbar")
    session.wait_status("made your picture folder %s, with the shipped pictures" % own)
    check(sorted(os.listdir(own)) == sorted(["icons", "sets"] + [name for name in os.listdir(shipped)
                                                                if os.path.isfile(os.path.join(shipped, name))]),
          "the user folder holds " + ", ".join(sorted(os.listdir(own))))
    for subfolder in ("icons", "sets"):
        check(os.listdir(os.path.join(own, subfolder)) == ["README"], "%s/ holds no README alone" % subfolder)
    # The picture sets stay where they are installed; Ctrl+E finds them there.
    session.keys("ctrl+e")
    session.wait_status(DARK_SET_OFFER)
    session.keys("ctrl+shift+e")
    session.wait_dialog("Picture set of the bar")
    session.keys("Home", "Return")
    session.wait_status("set classic")
    session.keys("F2")
    session.wait_status("saved %s (21 654 bytes) in %s" % (BANNER_FILE, pictures))
    check(read_file(os.path.join(pictures, BANNER_FILE)) == session.render(),
          "the banner from the menu is not the shipped pictures' banner")
    check(not os.path.exists(os.path.join(own, BANNER_FILE)), "F2 wrote into the picture folder too")
    save_as(session, "out")
    wait_for(lambda: os.path.exists(os.path.join(pictures, "out.png")), "the first Save as in " + pictures)

    # A picture deleted while the editor runs is named, with the folder that still has it.
    os.remove(os.path.join(own, "mid.png"))
    missing = "no mid.png here (in %s); shipped copies in %s" % (own, shipped)
    session.wait_status(missing)
    session.quit()
    session.start_editor(binary=installed, arguments=["--user-folder"], cwd=home)
    session.wait_status(missing)
    session.quit()

    # From a terminal in a folder of its own pictures: that folder, for the pictures and for F2.
    session.start_editor(binary=installed, cwd=session.workdir)
    session.wait_status(START_HINT)
    session.keys("F2")
    session.wait_status("saved %s (21 654 bytes) in %s" % (BANNER_FILE, session.folder_shown()))


def case_empty_user_folder(session):
    """An own picture folder that is there but holds none of the pictures (left by a run from the build
    tree) is filled from the installed ones; one that holds some keeps what it holds and lacks, and a
    file of the user's is never written over."""
    installed, shipped = installed_editor(session)
    home = os.path.join(session.root, "home")
    own = os.path.join(session.env["XDG_DATA_HOME"], "sigbar")
    os.makedirs(os.path.join(own, "icons"))
    os.makedirs(home)
    write_file(os.path.join(own, "icons", "README"), b"my own words\n")
    session.start_accessibility()
    session.start_editor(binary=installed, arguments=["--user-folder"], cwd=home)
    session.wait_status("filled your empty picture folder %s with the shipped pictures" % own)
    for name in PICTURES:
        check(read_file(os.path.join(own, name)) == read_file(os.path.join(shipped, name)), name + " was not filled in")
    check(read_file(os.path.join(own, "icons", "README")) == b"my own words\n", "the user's README was written over")
    readme = read_file(os.path.join(own, "sets", "README")).decode()
    check("left.png, mid.png and right.png" in readme, "sets/README does not say what goes there: " + readme)
    wait_for(lambda: session.preview_shows(session.render_from(shipped)), "the shipped pictures' banner")
    session.quit()
    # Pictures the user removed or replaced, from a folder that still holds others, stay so.
    os.remove(os.path.join(own, "mid.png"))
    os.remove(os.path.join(own, "tux.bmp"))
    write_file(os.path.join(own, "left.png"), read_file(os.path.join(shipped, "right.png")))
    before = folder_state(own)
    session.start_editor(binary=installed, arguments=["--user-folder"], cwd=home)
    # Too long for one line: how many and the first, with where the shipped copies are.
    session.wait_status("2 pictures left out (F1 lists them), the first: no mid.png here; shipped copies in %s" % shipped)
    check(folder_state(own) == before, "the start changed a folder that held pictures")


def case_unwritable_home(session):
    """--user-folder where the user's folder cannot be made, or there is no home: the installed pictures
    are used where they are, read-only, and the status line says so."""
    installed, shipped = installed_editor(session)
    session.run_unprivileged()
    home = os.path.join(session.root, "locked")
    os.makedirs(home, mode=0o755)
    session.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    session.start_accessibility()
    session.start_editor(binary=installed, arguments=["--user-folder"], cwd=home)
    own = os.path.join(home, ".local", "share", "sigbar")
    session.wait_status("could not make %s: Permission denied; the shipped pictures from %s (read-only)" % (own, shipped))
    wait_for(lambda: session.preview_shows(session.render_from(shipped)), "the shipped pictures' banner")
    session.keys("F2")
    session.wait_status("could not save %s: Permission denied" % BANNER_FILE)
    session.quit()
    for name in ("HOME", "XDG_DATA_HOME"):
        session.env.pop(name)
    session.start_editor(binary=installed, arguments=["--user-folder"], cwd=home)
    session.wait_status("no home folder for your own pictures; the shipped pictures from %s (read-only)" % shipped)
    wait_for(lambda: session.preview_shows(session.render_from(shipped)), "the shipped pictures' banner")


def noise_png(width, height):
    """A PNG of random pixels: no two rows alike, so a part of it shows as a part."""
    return subprocess.run(["convert", "-size", "%dx%d" % (width, height), "xc:", "+noise", "Random", "png:-"],
                          capture_output=True, check=True, timeout=TIMEOUT).stdout


def case_pictures_change_while_running(session):
    """A picture of the folder in use replaced, removed or written slowly while the editor runs: the
    preview follows once the file is complete, and never shows a picture half written."""
    session.start_accessibility()
    session.start_editor()
    folder = session.folder_shown()
    mid = os.path.join(session.workdir, "mid.png")
    # Replaced whole, as an editor saves: the new picture's banner.
    write_file(mid + ".new", noise_png(40, 18))
    os.replace(mid + ".new", mid)
    wait_for(lambda: session.preview_shows(session.render()), "the banner of the new mid.png")
    session.wait_status("pictures read again from " + folder)
    # Removed: named, and left out.
    os.remove(os.path.join(session.workdir, "tux.bmp"))
    session.wait_status("no tux.bmp here (in %s)" % folder)
    wait_for(lambda: session.preview_shows(session.render()), "the banner without tux.bmp")

    # Written slowly: half of it, a pause longer than the editor waits for quiet, then the rest.
    without = os.path.join(session.root, "without-mid")
    os.makedirs(without)
    for name in os.listdir(session.workdir):
        if name != "mid.png" and name.endswith((".png", ".bmp")):
            shutil.copy(os.path.join(session.workdir, name), without)
    whole = noise_png(300, 18)
    half_folder = os.path.join(session.root, "half")
    shutil.copytree(without, half_folder)
    write_file(os.path.join(half_folder, "mid.png"), whole[:len(whole) // 2])
    before, left_out, half = session.render(), session.render_from(without), session.render_from(half_folder)
    check(half != left_out, "half of the picture would draw nothing: the case proves nothing")
    with open(mid, "wb", buffering=0) as written:
        written.write(whole[:len(whole) // 2])
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            check(not session.preview_shows(half), "the preview showed the picture half written")
        check(session.preview_shows(left_out) or session.preview_shows(before),
              "half written, the picture is neither left out nor the one before")
        written.write(whole[len(whole) // 2:])
    wait_for(lambda: session.preview_shows(session.render()), "the banner of the whole new mid.png")
    check(session.render() not in (before, left_out), "the new mid.png changed nothing")


# ---- Save as, and the font and colour choosers ----

SAVE_AS = "Save the banner"
FONT_CHOOSER = "Font of the banner text"
COLOUR_CHOOSER = "Colour of the banner text"


def grouped(number):
    """The digits in threes, as the status line writes sizes: 21 654."""
    return "{:,}".format(number).replace(",", " ")


def save_as(session, name, keys="ctrl+s"):
    """Opens the chooser, types the name over the suggested one and confirms with Enter."""
    session.keys(keys)
    session.wait_dialog(SAVE_AS)
    session.keys("ctrl+a")
    session.type(name)
    session.keys("Return")


def png_rows(session, path):
    """The PNG's rows as r, g, b bytes, decoded by ImageMagick."""
    width, height, _ = read_bmp(read_file(session.banner_path()))
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=TIMEOUT).stdout
    check(len(data) == width * height * 3, "%s does not decode to %dx%d" % (path, width, height))
    return [data[y * width * 3:(y + 1) * width * 3] for y in range(height)]


def case_save_as_writes(session):
    session.start_accessibility()
    session.start_editor()
    banner = session.save_banner_bytes()
    save_as(session, "out")
    png = os.path.join(session.workdir, "out.png")
    wait_for(lambda: os.path.exists(png), "out.png in the picture folder")
    session.wait_status("saved out.png (%s bytes) in %s" % (grouped(os.path.getsize(png)), session.folder_shown()))
    check(png_rows(session, png) == read_bmp(banner)[2], "out.png does not hold F2's pixels")
    # A name ending in .bmp gives F2's bytes; the next chooser opens in the folder used last.
    other = os.path.join(session.workdir, "other")
    os.makedirs(other)
    save_as(session, os.path.join(other, "copy.bmp"))
    wait_for(lambda: os.path.exists(os.path.join(other, "copy.bmp")), "copy.bmp in the other folder")
    check(read_file(os.path.join(other, "copy.bmp")) == banner, "copy.bmp is not F2's banner")
    save_as(session, "again", keys="ctrl+shift+s")
    again = os.path.join(other, "again.png")
    wait_for(lambda: os.path.exists(again), "again.png beside copy.bmp")
    session.wait_status("saved again.png (%s bytes) in %s" % (grouped(os.path.getsize(again)), os.path.realpath(other)))


def case_save_as_asks(session):
    session.start_accessibility()
    session.start_editor()
    existing = os.path.join(session.workdir, "out.png")
    write_file(existing, OLD_BANNER)
    before = folder_state(session.workdir)
    # Replacing asks; cancelling the question and then the chooser keeps the file.
    save_as(session, "out.png")
    question = wait_for(lambda: session.shown_in(role="alert"), "the question before replacing out.png")
    check(any("out.png" in text for role, text in question), "the question does not name out.png: %s" % question)
    session.keys("Escape")
    wait_for(lambda: session.shown_in(role="alert") is None, "the question to close")
    session.wait_dialog(SAVE_AS)
    session.keys("Escape")
    session.wait_dialog_gone(SAVE_AS)
    session.wait_status("nothing saved")
    # A bare name whose PNG exists: the question names the PNG; cancelled, the chooser offers that name.
    save_as(session, "out")
    question = wait_for(lambda: session.shown_in(role="alert"), "the question before replacing out.png")
    check(any("out.png" in text for role, text in question), "the question does not name out.png: %s" % question)
    session.wait_dialog("")
    session.keys("Escape")
    wait_for(lambda: ("text", "out.png") in (session.shown_in(title=SAVE_AS) or []),
             "the chooser offering out.png")
    session.wait_dialog(SAVE_AS)
    session.keys("Escape")
    session.wait_dialog_gone(SAVE_AS)
    # Esc in the chooser saves nothing, says so and leaves the editor running.
    session.keys("F2")
    session.wait_status_starting("saved " + BANNER_FILE)
    before = folder_state(session.workdir)
    session.keys("ctrl+s")
    session.wait_dialog(SAVE_AS)
    session.keys("Escape")
    session.wait_dialog_gone(SAVE_AS)
    session.wait_status("nothing saved")
    check(session.editor.poll() is None, "Esc in the chooser ended the editor")
    check(folder_state(session.workdir) == before, "a cancelled save changed the folder")
    # Enter in the question replaces the file.
    save_as(session, "out.png")
    wait_for(lambda: session.shown_in(role="alert"), "the question before replacing out.png")
    session.wait_dialog("")  # the question has no title
    session.keys("Return")
    wait_for(lambda: read_file(existing) != OLD_BANNER, "out.png to be replaced")
    session.wait_status("saved out.png (%s bytes) in %s" % (grouped(os.path.getsize(existing)), session.folder_shown()))
    # So does Enter in the question for a bare name.
    write_file(existing, OLD_BANNER)
    save_as(session, "out")
    wait_for(lambda: session.shown_in(role="alert"), "the question before replacing out.png")
    session.wait_dialog("")
    session.keys("Return")
    wait_for(lambda: read_file(existing) != OLD_BANNER, "out.png to be replaced after the question")


def case_save_as_other_formats(session):
    """A name ending in another format's extension is refused in words, not written as PNG bytes: the
    chooser comes back saying why, with the name, and takes a good one then."""
    session.start_accessibility()
    session.start_editor()
    before = folder_state(session.workdir)
    for name in ("out.jpg", "out.GIF"):
        reason = "%s is neither .png nor .bmp, the files sigbar writes" % name
        save_as(session, name)
        session.wait_dialog(reason)
        session.wait_status(reason)
        wait_for(lambda: ("text", name) in (session.shown_in(title=reason) or []), "the chooser offering " + name)
        session.keys("Escape")
        session.wait_dialog_gone(reason)
        session.wait_status("nothing saved: " + reason)
    check(folder_state(session.workdir) == before, "a refused name changed the folder")
    save_as(session, "out.tiff")
    session.wait_dialog("out.tiff is neither .png nor .bmp, the files sigbar writes")
    session.keys("ctrl+a")
    session.type("out.png")
    session.keys("Return")
    png = os.path.join(session.workdir, "out.png")
    wait_for(lambda: os.path.exists(png), "out.png after the refused name")
    session.wait_status("saved out.png (%s bytes) in %s" % (grouped(os.path.getsize(png)), session.folder_shown()))


def case_save_as_refused(session):
    session.run_unprivileged()
    session.start_accessibility()
    session.start_editor()
    before = folder_state(session.workdir)
    save_as(session, "out")
    session.wait_status("could not save out.png: Permission denied")
    check(folder_state(session.workdir) == before, "the failed save changed the folder")


def case_font_chosen(session):
    family = "DejaVu Serif"
    session.start_accessibility()
    session.start_editor()
    default = session.save_banner_bytes()
    session.keys("ctrl+f")
    session.wait_dialog(FONT_CHOOSER)
    session.type(family)
    # The search narrows the list after a pause; then the only family left is taken.
    wait_for(lambda: [text for role, text in session.shown_in(title=FONT_CHOOSER) or [] if role == "table cell"]
             == [family], "the chooser to list %s alone" % family)
    session.keys("Down", "Return")
    session.wait_status("font " + family)
    chosen = session.save_banner_bytes()
    check(chosen != default, "the family changed nothing")
    check(chosen == session.render("--font", family), "the banner is not sigbar-render's in %s" % family)
    session.quit()
    session.start_editor()
    session.wait_status(START_HINT)
    check(session.save_banner_bytes() == chosen, "the restarted editor lost the family")
    # A kept family that is gone since: the status line names it and the one used instead.
    session.quit()
    session.keep_session(font="No Such Family")
    session.start_editor()
    wait_for(lambda: re.fullmatch("no font No Such Family here: .+ used", session.status_line()),
             "the status line to say the family is gone")


def case_colour_chooser(session):
    session.start_accessibility()
    session.start_editor()
    default = session.save_banner_bytes()
    status = session.status_line()
    session.keys("ctrl+k")
    session.wait_dialog(COLOUR_CHOOSER)
    session.keys("Escape")
    session.wait_dialog_gone(COLOUR_CHOOSER)
    check(session.save_banner_bytes() == default and session.status_line() == status,
          "cancelling the colour chooser changed something")
    # A swatch clicked and taken: the banner in that colour, kept for the next start.
    session.keys("ctrl+k")
    session.wait_dialog(COLOUR_CHOOSER)
    session.click_control(COLOUR_CHOOSER, "radio button", "Dark Green")
    session.click_control(COLOUR_CHOOSER, "push button", "Select")
    said = session.wait_status_starting("text colour #")
    chosen = session.save_banner_bytes()
    check(chosen != default, "the colour changed nothing")
    check(chosen == session.render("--colour", said[len("text colour #"):]), "the banner is not in " + said)
    session.quit()
    session.start_editor()
    check(session.save_banner_bytes() == chosen, "the restarted editor lost the colour")


def case_sigterm_cancels_choosers(session):
    """A request to end the editor while a chooser waits for its user still ends it and keeps the text."""
    for keys, title in (("ctrl+s", SAVE_AS), ("ctrl+f", FONT_CHOOSER), ("ctrl+k", COLOUR_CHOOSER)):
        session.forget_session()
        before = folder_state(session.workdir)
        session.start_editor()
        session.keys("Tab", "Tab", "End")
        session.type(" kept")
        session.keys(keys)
        session.wait_dialog(title)
        session.editor.terminate()
        check(session.wait_exit() == 0, "SIGTERM with %s open: the editor did not end cleanly" % keys)
        check(session.kept_session()["text"].endswith(" kept"), "SIGTERM with %s open lost the text" % keys)
        check(folder_state(session.workdir) == before, "the cancelled chooser saved a file")


def case_chooser_presets(session):
    """The font chooser opens on the current family and the colour chooser on the current colour, and
    Enter keeps each; a family the banner cannot be drawn in is not offered."""
    session.start_accessibility()
    session.start_editor()
    default = session.save_banner_bytes()
    status = session.status_line()
    # Verdana is not here: the family drawn in its place is shown, and Enter keeps Verdana.
    session.keys("ctrl+f")
    session.wait_dialog(FONT_CHOOSER)
    used = session.render_family()
    wait_for(lambda: accessible.selected_cells(session.application(), FONT_CHOOSER) == [used],
             "the chooser to select %s" % used)
    session.keys("Return")
    session.wait_dialog_gone(FONT_CHOOSER)
    check(session.status_line() == status and session.save_banner_bytes() == default, "Enter changed the font")
    # A bitmap-only colour font is not offered, a family of outlines is.
    if "Noto Color Emoji" in run(["fc-list", ":", "family"], session.env):
        session.keys("ctrl+f")
        session.wait_dialog(FONT_CHOOSER)
        session.type("Noto")
        offered = wait_for(lambda: [text for role, text in session.shown_in(title=FONT_CHOOSER) or []
                                    if role == "table cell" and "Noto" in text] or None, "the Noto families")
        check("Noto Color Emoji" not in offered, "the chooser offers Noto Color Emoji: %s" % offered)
        session.keys("Escape", "Escape")  # the first empties the search
        session.wait_dialog_gone(FONT_CHOOSER)
    session.quit()
    check(session.kept_session()["font"] == "Verdana", "the kept family became " + session.kept_session()["font"])
    session.keep_session(font="DejaVu Serif")
    session.start_editor()
    session.keys("ctrl+f")
    session.wait_dialog(FONT_CHOOSER)
    wait_for(lambda: accessible.selected_cells(session.application(), FONT_CHOOSER) == ["DejaVu Serif"],
             "the chooser to select DejaVu Serif")
    session.keys("Return")
    session.wait_status("font DejaVu Serif")
    # The colour: Enter keeps it, and the custom editor starts from it.
    session.keys("ctrl+k")
    session.wait_dialog(COLOUR_CHOOSER)
    session.keys("Return")
    session.wait_status("text colour #166E99")
    session.keys("ctrl+k")
    session.wait_dialog(COLOUR_CHOOSER)
    session.click_control(COLOUR_CHOOSER, "push button", "Custom color")
    wait_for(lambda: ("text", "#166E99") in (session.shown_in(title=COLOUR_CHOOSER) or []),
             "the custom editor to start from #166E99")


def case_settings_words(session):
    """After a settings key the status line says the new state; Ctrl+0 brings size, style and
    offsets back to the start's and keeps the text."""
    session.start_accessibility()
    session.start_editor()
    steps = [
        (["ctrl+b"], "8 pt, regular, smooth, offset 0, 0"),
        (["ctrl+Right"] * 3, "8 pt, regular, smooth, offset +3, 0"),
        (["ctrl+i", "ctrl+h", "ctrl+Up"], "8 pt, regular, italic, crisp, offset +3, -1"),
        (["ctrl+KP_Add", "ctrl+Left"] + ["ctrl+Down"] * 41, "9 pt, regular, italic, crisp, offset +2, +40"),
    ]
    for keys, words in steps:
        session.keys(*keys)
        session.wait_status(words)
    session.keys("Tab", "Tab", "End")
    session.type(" kept")
    session.keys("ctrl+0")
    session.wait_status("back to the start's 8 pt, bold, smooth, offset 0, 0")
    text = session.field_text()
    check(text.endswith(" kept"), "Ctrl+0 changed the text: " + text)
    check(session.save_banner_bytes() == session.render("--text", text), "Ctrl+0 did not give the start's banner")


def case_key_list_fits(session):
    """The key list, with as many own icons as fit, fits a 1280 by 1024 screen at GDK_SCALE=2."""
    icons = os.path.join(session.workdir, "icons")
    os.makedirs(icons)
    for number in range(120):
        shutil.copy(os.path.join(session.workdir, "tux.bmp"), os.path.join(icons, "a-long-icon-name-%03d.bmp" % number))
    session.env["GDK_SCALE"] = "2"
    session.start_editor(wait_for_window=False)
    session.window = wait_for(session.find_window, "the editor window")
    session.activate()
    session.keys("F1")
    listing = session.wait_dialog(KEY_LIST)
    extents = run(["xprop", "-id", listing, "_NET_FRAME_EXTENTS"], session.env).split("=")[1]
    left, right, top, bottom = [int(v) for v in extents.split(",")]
    info = run(["xwininfo", "-id", listing], session.env)
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    width, height = int(fields["Width"]) + left + right, int(fields["Height"]) + top + bottom
    check(width <= 1280 and height <= 1024, "the key list is %d by %d pixels at GDK_SCALE=2" % (width, height))


def case_status_line_text_scale(session):
    """The status line is set in pixels: a larger text scale (GDK_DPI_SCALE) changes neither it nor the
    window's size."""
    lines = {}
    for scale in ("1", "2"):
        session.env["GDK_DPI_SCALE"] = scale
        session.forget_session()
        session.start_editor()  # waits for a window of 600 by 110
        lines[scale] = wait_for(lambda: (lambda shot: shot and shot[96:INNER_HEIGHT])(session.try_screenshot()),
                                "the status line")
        background = pixel(lines[scale], 1, len(lines[scale]) - 1)
        check(any(pixel(lines[scale], x, y) != background for y in range(len(lines[scale])) for x in range(4, 200)),
              "the status line shows nothing at GDK_DPI_SCALE=" + scale)
        session.quit()
    check(lines["1"] == lines["2"], "GDK_DPI_SCALE=2 changed the status line")


def case_session_not_a_file(session):
    """A named pipe where the session is kept is refused at once: the window opens and says so."""
    session.start_accessibility()
    os.makedirs(os.path.dirname(session.session_file()))
    os.mkfifo(session.session_file())
    session.start_editor()
    session.wait_status("the kept session %s is no file: started afresh" % session.session_file())
    check(session.save_banner_bytes() == session.render(), "the banner is not the start's")
    session.quit()


def case_usage_errors(session):
    """--assets without a folder is a usage error naming it; a folder that is not there is refused
    before any window opens, as sigbar-render refuses it."""
    for arguments, code, first_line in (
            (["--assets"], 2, "sigbar: --assets needs a folder"),
            (["--assets="], 2, "sigbar: --assets needs a folder"),
            (["--assets", "/no/such/folder"], 1, "sigbar: cannot read /no/such/folder: No such file or directory"),
            (["--assets", "/etc/hostname"], 1, "sigbar: cannot read /etc/hostname: Not a directory"),
            (["--link-base"], 2, "sigbar: --link-base needs a URL, such as https://your.host"),
            (["--link-base", "ftp://x"], 2,
             'sigbar: --link-base needs an http:// or https:// address such as https://your.host, not "ftp://x"'),
            (["--link-base=not-a-url"], 2,
             'sigbar: --link-base needs an http:// or https:// address such as https://your.host, not "not-a-url"')):
        session.start_editor(wait_for_window=False, arguments=arguments)
        rc = session.wait_exit()
        message = read_file(session.stderr_path).decode()
        check(rc == code and message.splitlines()[0] == first_line,
              "%s: exit code %d, stderr %r" % (" ".join(arguments), rc, message))
        check(("usage: sigbar" in message) == (code == 2), "%s: the usage is %s" % (" ".join(arguments), message))


CLIPBOARD_OWNER = r"""
import os, sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(open(sys.argv[1]).read(), -1)
os.write(int(sys.argv[2]), b"ready\n")
Gtk.main()
"""


def case_paste_cut(session):
    """A paste longer than the field holds is cut, never on half a tag, and the status line says so."""
    session.start_accessibility()
    session.start_editor()
    held = 65534  # what the field holds
    pasted = "a" * (held - 2) + "<tux>" + "b" * 20
    path = os.path.join(session.root, "pasted.txt")
    write_file(path, pasted.encode())
    owner, ready = start_announcing(["/usr/bin/python3", "-c", CLIPBOARD_OWNER, path, "{fd}"], "the clipboard's owner",
                                    env=session.env)
    session.helpers.append(owner)
    check(ready == "ready", "the clipboard's owner said %r" % ready)
    session.keys("Tab", "Tab", "ctrl+a", "ctrl+v")
    session.wait_status("text cut at 65 532 characters")
    session.wait_field("a" * (held - 2))


RTL_SENTENCES = {
    "Hebrew": ("שלום", "    עולם"),
    "Arabic": ("مرحبا", "    بالعالم"),
}


def solid_bmp(width, height, rgb):
    """A 24-bit BMP of one colour."""
    stride = (width * 3 + 3) // 4 * 4
    row = bytes(reversed(rgb)) * width + b"\0" * (stride - width * 3)
    return (b"BM" + struct.pack("<IHHI", 54 + stride * height, 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0) + row * height)


def case_rtl_sentences(session):
    """A sentence whose first strong character is right to left stands in the banner as the text field
    shows it: the text before the tag right of the icon, the text after it left of the icon."""
    green = bytes([0, 255, 0])
    write_file(os.path.join(session.workdir, "tux.bmp"), solid_bmp(16, 18, green))
    session.start_accessibility()
    session.start_editor()
    session.quit()
    for language, (before, after) in RTL_SENTENCES.items():
        text = before + " <tux>" + after
        session.keep_session(text=text)
        session.start_editor()
        session.wait_field(text)
        # The field's own order: the first word rightmost, then the tag, then the last word.
        field = session.control("text")
        first, tag, last = (accessible.character_left(field, offset)
                            for offset in (0, text.index("tux"), len(before) + len(" <tux>") + 4))
        check(first > tag > last, "%s: the field shows the words at %d, %d and %d" % (language, first, tag, last))
        banner = session.save_banner_bytes()
        check(banner == session.render("--text", text), "%s: the banner is not sigbar-render's" % language)
        # The icon: the columns of its green.
        _, _, rows = read_bmp(banner)
        icon = [x for x in range(len(rows[0]) // 3) if pixel(rows, x, 0) == green]
        check(len(icon) == 16 and icon[-1] - icon[0] == 15, "%s: the icon is at %s" % (language, icon))
        # Left of it the last words stand as they do alone; right of it there is text.
        _, _, alone = read_bmp(session.render("--text", after.strip()))
        check(all(pixel(rows, x, y) == pixel(alone, x, y) for y in range(BANNER_HEIGHT) for x in range(icon[0])),
              "%s: left of the icon is not the text after the tag" % language)
        _, _, bar = read_bmp(session.render("--text", ""))
        check(any(pixel(rows, x, y) != pixel(bar, x, y) for y in range(BANNER_HEIGHT)
                  for x in range(icon[-1] + 1, len(rows[0]) // 3)), "%s: no text right of the icon" % language)
        session.quit()


# ---- outline, shadow, room for icons, picture sets, @2x ----

def case_looks_keys(session):
    """Ctrl+O, Ctrl+D and Ctrl+R give sigbar-render's banner with --outline, --shadow and
    --icon-room, and take it back; Ctrl+E goes through the picture sets, kept for the next start."""
    session.start_accessibility()
    session.start_editor()
    default = session.save_banner_bytes()
    for keys, options in (("ctrl+o", ["--outline", "000000"]), ("ctrl+d", ["--shadow", "8C8C8C"]),
                          ("ctrl+r", ["--icon-room", "1"])):
        session.keys(keys)
        changed = session.save_banner_bytes()
        check(changed != default, keys + " changed nothing")
        check(changed == session.render(*options), "%s is not sigbar-render's %s" % (keys, " ".join(options)))
        session.keys(keys)
        check(session.save_banner_bytes() == default, keys + " twice is not the banner of before")
    # Both at once on the default bar: the black outline and the grey shadow each show.
    session.keys("ctrl+o", "ctrl+d")
    both = session.save_banner_bytes()
    check(both == session.render("--outline", "000000", "--shadow", "8C8C8C"), "the outline and the shadow together")
    _, _, rows = read_bmp(both)
    for name, colour in (("outline", b"\0\0\0"), ("shadow", b"\x8c\x8c\x8c")):
        count = sum(1 for row in rows for x in range(0, len(row), 3) if row[x:x + 3] == colour)
        check(count > 100, "the %s shows in %d pixels of the default bar" % (name, count))
    session.keys("ctrl+o", "ctrl+d")
    session.keys("ctrl+e")
    session.wait_status(DARK_SET_OFFER)
    dark = session.save_banner_bytes()
    check(dark == session.render("--set", "dark"), "Ctrl+E's set is not sigbar-render's --set dark")
    # The chooser lists the sets; Esc keeps the one in use.
    session.keys("ctrl+shift+e")
    session.wait_dialog("Picture set of the bar")
    session.keys("Escape")
    session.wait_dialog_gone("Picture set of the bar")
    check(session.save_banner_bytes() == dark, "cancelling the set chooser changed the set")
    session.quit()
    check(session.kept_session().get("set") == "dark", "the session did not keep the set")
    session.start_editor()
    session.wait_status("set dark; " + START_HINT)
    check(session.save_banner_bytes() == dark, "the restarted editor lost the set")


def frame_of(session, window):
    """(x, y, width, height) of the window with its frame, on the screen."""
    extents = run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], session.env).split("=")[1]
    left, right, top, bottom = [int(v) for v in extents.split(",")]
    info = run(["xwininfo", "-id", window], session.env)
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    x, y = int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
    return x - left, y - top, int(fields["Width"]) + left + right, int(fields["Height"]) + top + bottom


def case_set_list(session):
    """Ctrl+Shift+E lists the sets beside the editor's window, never over its preview, wide enough for
    its title, each set beside a picture of the banner as it looks on that set."""
    session.start_accessibility()
    session.start_editor()
    session.keys("ctrl+shift+e")
    dialog = session.wait_dialog("Picture set of the bar")
    x, y, width, height = frame_of(session, dialog)
    ex, ey, ewidth, eheight = frame_of(session, session.window)
    check(x >= ex + ewidth or x + width <= ex or y >= ey + eheight or y + height <= ey,
          "the list (%d, %d, %d x %d) covers the editor (%d, %d, %d x %d)" % (x, y, width, height, ex, ey, ewidth, eheight))
    info = run(["xwininfo", "-id", dialog], session.env)
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    inner_width, inner_height = int(fields["Width"]), int(fields["Height"])
    data = subprocess.run(["import", "-window", dialog, "-depth", "8", "rgb:-"], env=session.env,
                          capture_output=True, timeout=TIMEOUT).stdout
    check(len(data) == inner_width * inner_height * 3, "no screenshot of the list")
    shot = [data[row * inner_width * 3:(row + 1) * inner_width * 3] for row in range(inner_height)]
    for name in ("classic", "dark", "light", "glossy", "striped"):
        banner_width, _, rows = read_bmp(session.render("--set", name))
        found = [(row, column) for row in range(inner_height - len(rows)) for column in
                 [m.start() for m in re.finditer(re.escape(rows[0]), shot[row])] if column % 3 == 0 and
                 all(shot[row + k][column:column + banner_width * 3] == rows[k] for k in range(len(rows)))]
        check(found, "the list shows no picture of the banner on the set " + name)
    # The title's words, and a list as wide as the banner beside the names.
    check(inner_width > 400 + 60, "the list is %d pixels wide" % inner_width)
    session.keys("Home", "Down", "Return")
    session.wait_dialog_gone("Picture set of the bar")
    session.wait_status(DARK_SET_OFFER)


def case_set_colour_offer(session):
    """A set on which the text colour reads badly says so with the figure, and Ctrl+K opens on the
    set's own colour: Enter takes it. A set it reads well on, or a colour taken, offers nothing."""
    session.start_accessibility()
    session.start_editor()
    session.keys("ctrl+e")
    session.wait_status(DARK_SET_OFFER)
    session.keys("ctrl+k")
    session.wait_dialog(COLOUR_CHOOSER)
    session.keys("Return")
    session.wait_status("text colour #E8EEF4")
    check(session.save_banner_bytes() == session.render("--set", "dark", "--colour", "E8EEF4"),
          "the offered colour is not sigbar-render's --colour E8EEF4 on the dark set")
    # Taken: the set chosen again offers nothing, and Ctrl+K opens on the text's colour.
    session.keys("ctrl+shift+e")
    session.wait_dialog("Picture set of the bar")
    session.keys("Home", "Down", "Return")
    session.wait_dialog_gone("Picture set of the bar")
    session.wait_status("set dark")
    session.keys("ctrl+k")
    session.wait_dialog(COLOUR_CHOOSER)
    session.click_control(COLOUR_CHOOSER, "push button", "Custom color")
    wait_for(lambda: ("text", "#E8EEF4") in (session.shown_in(title=COLOUR_CHOOSER) or []),
             "the custom editor to start from #E8EEF4")
    session.keys("Escape")
    session.wait_dialog_gone(COLOUR_CHOOSER)
    session.quit()
    # The default colour again, from the kept dark set: the glossy set after it offers white, the
    # light set after that offers nothing, the default reading well on it.
    session.keep_session(colour="166E99")
    session.start_editor()
    session.keys("ctrl+e")
    session.wait_status("set glossy; the text colour #166E99 has a contrast of 1.0:1 on this bar: Ctrl+K offers "
                        "#FFFFFF, which reads well on it")
    session.keys("ctrl+e")
    session.wait_status("set light")


def case_covered_icon_said(session):
    """An icon over a letter is said once on the status line, after the render that finds it; again
    only when the covered tags change, and Ctrl+R gives them their room."""
    session.start_accessibility()
    session.start_editor()
    session.wait_status(START_HINT)
    session.keys("Tab", "Tab", "ctrl+a")
    session.type("a<win>b")
    session.wait_status("the <win> icon covers a letter: leave spaces after it, or Ctrl+R gives icons their room")
    # Another status, then more typing with the same icon covering: not said again.
    session.keys("shift+Tab", "Right")
    session.wait_status("402 px")
    session.keys("Tab", "End")
    session.type("c")
    session.wait_field("a<win>bc")
    session.keys("ctrl+b")
    session.wait_status("8 pt, regular, smooth, offset 0, 0")
    check(session.status_line() == "8 pt, regular, smooth, offset 0, 0", "the note came back without a change")
    session.type(" <tux>d")
    session.wait_status("the <win> and <tux> icons cover a letter: leave spaces after them, or Ctrl+R gives icons "
                        "their room")
    session.keys("ctrl+r")
    session.wait_status("8 pt, regular, smooth, room for icons, offset 0, 0")
    session.keys("ctrl+r")
    session.wait_status("the <win> and <tux> icons cover a letter: leave spaces after them, or Ctrl+R gives icons "
                        "their room")
    check(session.save_banner_bytes() == session.render("--text", "a<win>bc <tux>d", "--bold", "0", "--position", "161"),
          "the banner is not sigbar-render's")


def case_slider_says_width(session):
    """A move of the slider says the banner's width on the status line."""
    session.start_accessibility()
    session.start_editor()
    session.keys("Tab", "Right")
    session.wait_status("402 px")
    session.keys("End")
    session.wait_status("500 px")
    check(read_bmp(session.save_banner_bytes())[0] == 500, "the banner is not 500 pixels wide")


def case_copy_link(session):
    """Ctrl+L copies the banner's link on the server named by --link-base: the one sigbar-render
    --url prints and sigbar-serve names; without a server it says how to name one."""
    session.start_accessibility()
    session.start_editor()
    session.keys("ctrl+l")
    session.wait_status("no server for links: start sigbar with --link-base https://your.server")
    session.quit()
    session.start_editor(arguments=["--link-base", "https://banners.example/"])
    session.keys("ctrl+b", "ctrl+l")
    expected = run([session.render_binary, "--bold", "0", "--url", "https://banners.example"], session.env).strip()
    session.wait_status("copied " + expected)
    # A text the server would refuse gives no link, in the server's words; the banner still shows it.
    session.keys("Tab", "Tab", "ctrl+a")
    write_file(os.path.join(session.root, "long.txt"), b"a" * 2500)
    session.keys("ctrl+l")
    session.wait_status("copied " + expected)
    run(["xdotool", "type", "--delay", "0", "--file", os.path.join(session.root, "long.txt")], session.env)
    session.keys("Tab", "ctrl+l")
    session.wait_status("no link: text must be at most 2000 characters, not 2500")
    session.quit()
    # An address of $SIGBAR_LINK_BASE that no link can be made on is said when a link is asked for.
    session.env["SIGBAR_LINK_BASE"] = "ftp://banners.example"
    session.start_editor()
    session.keys("ctrl+l")
    session.wait_status('no link: SIGBAR_LINK_BASE needs an http:// or https:// address such as '
                        'https://your.host, not "ftp://banners.example"')


def case_save_as_at_2x(session):
    """A name ending in @2x saves the banner at twice the size, as sigbar-render --scale 2 does."""
    session.start_accessibility()
    session.start_editor()
    save_as(session, "banner@2x.png")
    saved = os.path.join(session.workdir, "banner@2x.png")
    session.wait_status_starting("saved banner@2x.png (")
    check(session.status_line() == "saved banner@2x.png (%s bytes) in %s" % (grouped(os.path.getsize(saved)),
                                                                            session.folder_shown()),
          "the status line says " + session.status_line())
    expected = os.path.join(session.root, "expected@2x.png")
    run([session.render_binary, "--assets", session.workdir, "--scale", "2", expected], session.env)
    check(read_file(saved) == read_file(expected), "banner@2x.png is not sigbar-render's --scale 2 banner")


def case_hidpi_preview(session):
    """At GDK_SCALE=2 the preview shows the banner made at twice the size, pixel for pixel at the
    banner's own size: nothing interpolated, so the preview is as sharp as the file."""
    session.env["GDK_SCALE"] = "2"
    session.start_editor(wait_for_window=False)
    session.window = wait_for(session.find_window, "the editor window")
    expected = os.path.join(session.root, "expected.bmp")
    run([session.render_binary, "--assets", session.workdir, "--scale", "2", expected], session.env)
    width, height, rows = read_bmp(read_file(expected))

    def shows_the_banner():
        data = subprocess.run(["import", "-window", session.window, "-depth", "8", "rgb:-"], env=session.env,
                              capture_output=True, timeout=TIMEOUT).stdout
        if len(data) != INNER_WIDTH * 2 * INNER_HEIGHT * 2 * 3:
            return False
        row_bytes = INNER_WIDTH * 2 * 3
        left = (INNER_WIDTH - width // 2) // 2 * 2
        shot = [data[y * row_bytes:(y + 1) * row_bytes] for y in range(INNER_HEIGHT * 2)]
        return all(shot[PREVIEW_TOP * 2 + y][left * 3:(left + width) * 3] == rows[y] for y in range(height))
    wait_for(shows_the_banner, "the preview to show the @2x banner pixel for pixel")
    # Without the screen's scale: the banner of today, as before.
    session.keys("Escape")
    check(session.wait_exit() == 0, "Esc did not end the editor")
    del session.env["GDK_SCALE"]
    session.start_editor()
    shot = session.screenshot()
    left, shown = banner_extent(shot)
    _, _, plain = read_bmp(session.render())
    check(preview_rows(shot, left, shown) == plain, "at scale 1 the preview is not the banner")


CASES = {
    "window": case_window,
    "escape_quits": quit_case(lambda s: s.keys("Escape")),
    "close_request_quits": quit_case(lambda s: run(["wmctrl", "-i", "-c", s.window], s.env)),
    "alt_f4_quits": quit_case(lambda s: s.keys("alt+F4")),
    "no_display": case_no_display,
    "installed_user_folder": case_installed_user_folder,
    "no_initial_focus": case_no_initial_focus,
    "tab_order": case_tab_order,
    "shift_tab_first": case_shift_tab_first,
    "ctrl_left_keeps_caret": case_ctrl_left_keeps_caret,
    "extra_modifier_reaches_field": case_extra_modifier_reaches_field,
    "f2_saves_preview": case_f2_saves_preview,
    "minimise_restore": case_minimise_restore,
    "click_focus": case_click_focus,
    "render_cli_matches_f2": case_render_cli_matches_f2,
    "f2_reports_saved": case_f2_reports_saved,
    **{name: save_refused(*row) for name, row in SAVE_REFUSALS.items()},
    "save_keeps_mode": case_save_keeps_mode,
    "save_through_symlink": case_save_through_symlink,
    "focus_keeps_text": case_focus_keeps_text,
    "undo_redo": case_undo_redo,
    "session_kept_escape": session_kept(lambda s: s.keys("Escape")),
    "session_kept_close_button": session_kept(lambda s: run(["wmctrl", "-i", "-c", s.window], s.env)),
    "session_kept_alt_f4": session_kept(lambda s: s.keys("alt+F4")),
    "session_kept_sigterm": session_kept(lambda s: s.editor.terminate()),
    "session_damaged": case_session_damaged,
    "looks_keys": case_looks_keys,
    "save_as_at_2x": case_save_as_at_2x,
    "copy_link": case_copy_link,
    "set_list": case_set_list,
    "set_colour_offer": case_set_colour_offer,
    "covered_icon_said": case_covered_icon_said,
    "slider_says_width": case_slider_says_width,
    "hidpi_preview": case_hidpi_preview,
    "size_keys": case_size_keys,
    "size_bottom": case_size_bottom,
    "size_top": case_size_top,
    "key_list": case_key_list,
    "key_list_names_keys": case_key_list_names_keys,
    "own_icons_said": case_own_icons_said,
    "pictures_missing": case_pictures_missing,
    "save_as_writes": case_save_as_writes,
    "save_as_asks": case_save_as_asks,
    "save_as_refused": case_save_as_refused,
    "save_as_other_formats": case_save_as_other_formats,
    "font_chosen": case_font_chosen,
    "colour_chooser": case_colour_chooser,
    "sigterm_cancels_choosers": case_sigterm_cancels_choosers,
    "empty_working_folder": case_empty_working_folder,
    "unwritable_home": case_unwritable_home,
    "empty_user_folder": case_empty_user_folder,
    "pictures_change_while_running": case_pictures_change_while_running,
    "chooser_presets": case_chooser_presets,
    "settings_words": case_settings_words,
    "key_list_fits": case_key_list_fits,
    "status_line_text_scale": case_status_line_text_scale,
    "session_not_a_file": case_session_not_a_file,
    "usage_errors": case_usage_errors,
    "paste_cut": case_paste_cut,
    "rtl_sentences": case_rtl_sentences,
}


def run_case(cases, start=None, finish=None):
    """Runs the case the command line names from a table of cases; start prepares the session
    (its display), finish ends what start began, before the session's folder goes."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", help="the editor; needed for every case")
    parser.add_argument("--assets", default="")
    parser.add_argument("--render", default="", help="sigbar-render, for the cases that compare with it")
    parser.add_argument("case", choices=sorted(cases) + ["list"])
    args = parser.parse_args()
    if args.case == "list":
        print("\n".join(sorted(cases)))
        return 0
    if not args.binary:
        parser.error("--binary is needed to run a case")
    session = Session(os.path.abspath(args.binary), args.assets)
    session.render_binary = os.path.abspath(args.render) if args.render else ""
    try:
        if start:
            start(session)
        cases[args.case](session)
    except CaseFailed as failure:
        print("FAILED: %s" % failure)
        return 1
    except CaseSkipped as reason:
        print("skipped: %s" % reason)
        return SKIPPED
    finally:
        if finish:
            finish(session)
        session.close()
    print("passed")
    return 0


def main():
    return run_case(CASES, start=Session.start_display)


if __name__ == "__main__":
    sys.exit(main())
