#!/usr/bin/python3
"""End-to-end cases for the editor: each runs the real binary on a private Xvfb display with a
small window manager and drives it with xdotool. Every wait is on a condition with a time-out.

Usage: gui_driver.py --binary PATH [--assets DIR] CASE
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

TITLE = "esc:quit | f2:save | cntr + i/b/h/+/-/cursor"
BANNER_FILE = "tolva______.bmp"
INNER_WIDTH, INNER_HEIGHT = 600, 110
PREVIEW_TOP, BANNER_HEIGHT = 78, 18
TIMEOUT = 10.0
NOBODY = 65534
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these cases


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


def run(args, env, check_rc=True):
    done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=TIMEOUT)
    if check_rc and done.returncode != 0:
        raise CaseFailed("%s failed: %s" % (" ".join(args), done.stderr.strip()))
    return done.stdout


class Session:
    """A private X display with a window manager, and a working directory with the pictures."""

    def __init__(self, binary, assets):
        self.binary = binary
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
        import accessible
        socket_path = os.path.join(self.root, "a11y-bus")
        self.helpers = accessible.start_bus(socket_path, self.command_prefix(), self.env)
        wait_for(lambda: accessible.registry_ready(socket_path), "the accessibility registry")

    def control(self, role):
        """The running editor's control of that role: "text" (the field) or "label" (the status line)."""
        pid = self.editor.pid
        if self.found_controls.get("pid") != pid:
            def find():
                check(self.editor.poll() is None, "the editor exited early")
                app = accessible.application(pid)
                return app and accessible.editor_controls(app)
            self.found_controls = dict(wait_for(find, "the editor's controls in the accessibility tree"), pid=pid)
        return self.found_controls[role]

    def status_line(self):
        return accessible.text_of(self.control("label"))

    def field_text(self):
        return accessible.text_of(self.control("text"))

    def wait_status(self, expected):
        wait_for_text(self.status_line, expected, "the status line")

    def wait_field(self, expected):
        wait_for_text(self.field_text, expected, "the text field")

    def start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        while not number.endswith(b"\n"):
            check(time.monotonic() < deadline and self.xvfb.poll() is None, "Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        check(number.strip().isdigit(), "Xvfb gave no display number")
        self.env["DISPLAY"] = ":" + number.strip().decode()
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, False),
                 "the window manager")

    def start_editor(self, wait_for_window=True):
        self.stdout_path = os.path.join(self.root, "editor.out")
        self.stderr_path = os.path.join(self.root, "editor.err")
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            self.editor = subprocess.Popen(self.command_prefix() + [self.binary], cwd=self.workdir, env=self.env, stdout=out, stderr=err,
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

    def activate(self):
        """Asks the window manager to activate the window until it is the active one."""
        asked = [0.0]

        def active():
            if (run(["xdotool", "getactivewindow"], self.env, False).strip() == self.window and
                    "Normal" in run(["xprop", "-id", self.window, "WM_STATE"], self.env, False)):
                return True
            if time.monotonic() - asked[0] > 0.5:
                run(["xdotool", "windowactivate", self.window], self.env, False)
                asked[0] = time.monotonic()
            return False
        wait_for(active, "the window to be active")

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

    def save_banner(self):
        """F2, then the banner file once it is complete. Also proves every earlier key was handled."""
        path = os.path.join(self.workdir, BANNER_FILE)
        if os.path.exists(path):
            os.remove(path)
        self.keys("F2")
        wait_for(lambda: os.path.exists(path), "the banner file")
        with open(path, "rb") as saved:
            return read_bmp(saved.read())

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
        shutil.rmtree(self.root, ignore_errors=True)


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


def case_keypad_plus_only(session):
    session.start_editor()
    start = session.save_banner()
    session.keys("ctrl+equal", "ctrl+minus")
    check(session.save_banner() == start, "Control with the main row's plus or minus changed a setting")
    session.keys("ctrl+KP_Add")
    grown = session.save_banner()
    check(grown != start, "Ctrl+keypad plus did not grow the font")
    session.keys("ctrl+KP_Subtract")
    check(session.save_banner() == start, "Ctrl+keypad minus did not shrink the font back")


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
    check(session.render_binary, "no --render binary given")
    banner = os.path.join(session.workdir, BANNER_FILE)

    def rendered(*options):
        out = os.path.join(session.root, "rendered.bmp")
        run([session.render_binary, "--assets", session.workdir] + list(options) + [out], session.env)
        with open(out, "rb") as made:
            return made.read()

    def saved():
        session.save_banner()
        with open(banner, "rb") as made:
            return made.read()

    session.start_editor()
    check(saved() == rendered(), "the default banner differs from the editor's")
    session.keys("Tab", "Right", "Right", "Right", "Tab", "ctrl+a")
    session.type("Hi <tux> there")
    session.keys("ctrl+i", "ctrl+Right", "ctrl+Right", "ctrl+Down")
    check(saved() == rendered("--text", "Hi <tux> there", "--position", "163", "--italic", "1",
                              "--offset-x", "2", "--offset-y", "1"), "the edited banner differs from the editor's")


CASES = {
    "window": case_window,
    "escape_quits": quit_case(lambda s: s.keys("Escape")),
    "close_request_quits": quit_case(lambda s: run(["wmctrl", "-i", "-c", s.window], s.env)),
    "alt_f4_quits": quit_case(lambda s: s.keys("alt+F4")),
    "no_display": case_no_display,
    "no_initial_focus": case_no_initial_focus,
    "tab_order": case_tab_order,
    "shift_tab_first": case_shift_tab_first,
    "ctrl_left_keeps_caret": case_ctrl_left_keeps_caret,
    "extra_modifier_reaches_field": case_extra_modifier_reaches_field,
    "keypad_plus_only": case_keypad_plus_only,
    "f2_saves_preview": case_f2_saves_preview,
    "minimise_restore": case_minimise_restore,
    "click_focus": case_click_focus,
    "render_cli_matches_f2": case_render_cli_matches_f2,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--assets", default="")
    parser.add_argument("--render", default="", help="sigbar-render, for the cases that compare with it")
    parser.add_argument("case", choices=sorted(CASES) + ["list"])
    args = parser.parse_args()
    if args.case == "list":
        print("\n".join(sorted(CASES)))
        return 0
    session = Session(os.path.abspath(args.binary), args.assets)
    session.render_binary = os.path.abspath(args.render) if args.render else ""
    try:
        session.start_display()
        CASES[args.case](session)
    except CaseFailed as failure:
        print("FAILED: %s" % failure)
        return 1
    except CaseSkipped as reason:
        print("skipped: %s" % reason)
        return SKIPPED
    finally:
        session.close()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
