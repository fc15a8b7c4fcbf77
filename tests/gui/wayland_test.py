#!/usr/bin/python3
"""The editor on Wayland: each case starts Debian's weston on a socket of its own in a private
runtime folder, runs the editor there with GDK_BACKEND=wayland and reads the screen back through
weston's screenshooter, comparing the preview with sigbar-render's banner pixel for pixel.

weston's headless output has no seat, so no key or click reaches its clients: there the cases give
the editor its state as a user's last session does (the session file) and change it through the
accessibility interface, as assistive tools do on every display server. The cases that need keys
run weston's X11 output in a private Xvfb display instead, and type with xdotool into weston's
window; weston hands the keys to the Wayland window it has focused. The editor itself never sees
the X display.

Usage: wayland_test.py --binary PATH --render PATH --assets DIR CASE|list
Exit code 0: passed; 1: failed; 77: weston cannot run here (the reason is printed).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import gui_driver as driver
from gui_driver import CaseFailed, CaseSkipped, check, read_bmp, read_file, run, wait_for, wait_for_text, write_file

SOCKET = "sigbar-wayland-0"
OUTPUT_SIZE = (1024, 640)
DESKTOP_ENTRY = "io.github.sigbar.Sigbar.desktop"
# A state other than the start's in every value the preview shows.
SETTINGS = {
    "text": "Wayland <tux>    here",
    "position": "180",
    "size": "9",
    "bold": "0",
    "smooth": "1",
    "italic": "1",
    "offset-x": "2",
    "offset-y": "-1",
    "font": "Verdana",
    "colour": "8B1A1A",
}


class Compositor:
    """weston at an output scale, with the editor's private folders of a gui_driver.Session.
    Headless, it has no seat; with a keyboard, it draws its output into a window of a private Xvfb
    display, and xdotool's keys there reach the Wayland window that has weston's focus."""

    def __init__(self, session, scale=1, keyboard=False):
        self.session = session
        self.weston = None
        self.xvfb = None
        session.compositor = self  # closed with the session, also when starting fails half way
        env = use_wayland(session, SOCKET)
        runtime = env["XDG_RUNTIME_DIR"]
        self.shots = os.path.join(session.root, "shots")
        os.makedirs(self.shots)
        if not shutil.which("weston") or not shutil.which("weston-screenshooter"):
            raise CaseSkipped("weston is not installed (Debian's package weston)")
        backend = ["--backend=headless-backend.so"]
        if keyboard:
            if not shutil.which("Xvfb") or not shutil.which("xdotool"):
                raise CaseSkipped("typing into weston needs Xvfb and xdotool")
            # weston's window holds the output's pixels: its size times the scale.
            screen = "%dx%dx24" % (OUTPUT_SIZE[0] * scale, OUTPUT_SIZE[1] * scale)
            self.xvfb, number = driver.start_announcing(
                ["Xvfb", "-displayfd", "{fd}", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"], "Xvfb")
            check(number.isdigit(), "Xvfb gave no display number")
            # Only weston and xdotool see the X display; the editor knows Wayland alone.
            self.x_env = dict(env, DISPLAY=":" + number)
            backend = ["--backend=x11-backend.so", "--width=%d" % OUTPUT_SIZE[0], "--height=%d" % OUTPUT_SIZE[1]]
        self.log = os.path.join(session.root, "weston.log")
        # --debug offers the screenshooter; --idle-time=0 keeps the output from blanking.
        self.weston = subprocess.Popen(
            ["weston"] + backend + ["--use-pixman", "--debug", "--no-config", "--idle-time=0", "--socket=" + SOCKET,
                                    "--scale=%d" % scale, "--log=" + self.log],
            env=self.x_env if keyboard else env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        socket = os.path.join(runtime, SOCKET)

        def listening():
            if self.weston.poll() is not None:
                raise CaseSkipped("weston cannot start here: " + self.last_log_line())
            return os.path.exists(socket)
        wait_for(listening, "weston's socket")
        if keyboard:
            # X's keyboard focus on weston's window, which covers the screen.
            focus = ["xdotool", "search", "--class", "^Weston Compositor$", "windowfocus", "--sync"]
            wait_for(lambda: subprocess.run(focus, env=self.x_env, capture_output=True,
                                            timeout=driver.TIMEOUT).returncode == 0, "weston's window on Xvfb")

    def keys(self, *names):
        run(["xdotool", "key", "--delay", "15"] + list(names), self.x_env)

    def type(self, text):
        run(["xdotool", "type", "--delay", "15", text], self.x_env)

    def last_log_line(self):
        lines = [line.strip() for line in open(self.log, errors="replace")] if os.path.exists(self.log) else []
        return lines[-1] if lines else "it wrote nothing"

    def screenshot(self):
        """(width, height, rows of r, g, b bytes) of every output."""
        from PIL import Image  # Debian's python3-pil, for /usr/bin/python3
        for name in os.listdir(self.shots):
            os.remove(os.path.join(self.shots, name))
        done = subprocess.run(["weston-screenshooter"], cwd=self.shots, env=self.session.env, capture_output=True,
                              text=True, timeout=driver.TIMEOUT)
        names = os.listdir(self.shots)
        check(done.returncode == 0 and len(names) == 1, "weston-screenshooter failed: " + done.stderr.strip())
        with Image.open(os.path.join(self.shots, names[0])) as shot:
            width, height = shot.size
            data = shot.convert("RGB").tobytes()
        self.last_shot = os.path.join(self.session.root, "last-shot.png")
        shutil.move(os.path.join(self.shots, names[0]), self.last_shot)
        return width, height, [data[y * width * 3:(y + 1) * width * 3] for y in range(height)]

    def close(self):
        end(self.weston)
        end(self.xvfb)


def use_wayland(session, socket):
    """The editor's environment for the Wayland display at the socket, in a private runtime folder."""
    env = session.env
    env.pop("DISPLAY", None)
    env.update(GDK_BACKEND="wayland", WAYLAND_DISPLAY=socket, XDG_RUNTIME_DIR=os.path.join(session.root, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return env


def end(process):
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_editor(session, arguments=(), extra_env=None):
    session.stderr_path = os.path.join(session.root, "editor.err")
    with open(session.stderr_path, "w") as err:
        session.editor = subprocess.Popen([session.binary] + list(arguments), cwd=session.workdir,
                                          env=dict(session.env, **(extra_env or {})), stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=err)


def find_banner(shot, rows):
    """(x, y) where the screenshot holds exactly the banner's rows, or None."""
    _, height, shot_rows = shot
    first = rows[0]
    for y in range(height - len(rows) + 1):
        start = shot_rows[y].find(first)
        while start >= 0:
            if start % 3 == 0 and all(shot_rows[y + i][start:start + len(row)] == row for i, row in enumerate(rows)):
                return start // 3, y
            start = shot_rows[y].find(first, start + 1)
    return None


def options_of(settings):
    return [part for key, value in settings.items() for part in ("--" + key, value)]


def render_file(session, settings, name, scale=1):
    """sigbar-render's file of that name (its ending says BMP or PNG) for the settings."""
    out = os.path.join(session.root, name)
    run([session.render_binary, "--assets", session.workdir, "--scale", str(scale)] + options_of(settings) + [out],
        session.env)
    return read_file(out)


def rendered(session, settings, scale=1):
    """sigbar-render's banner for the settings, at the scale: (width, height, rows)."""
    return read_bmp(render_file(session, settings, "expected.bmp", scale))


def keep_session(session, settings):
    """The session file a user's last run would have left with these settings."""
    path = session.session_file()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_file(path, ("sigbar session 1\n" + "".join("%s=%s\n" % item for item in settings.items())).encode())


def wait_for_banner(compositor, banner, what):
    width, height, rows = banner
    session = compositor.session

    def shown():
        check(session.editor.poll() is None,
              "the editor exited early: " + read_file(session.stderr_path).decode(errors="replace")[-500:])
        return find_banner(compositor.screenshot(), rows)
    try:
        return wait_for(shown, what)
    except CaseFailed:
        # The case's folder goes; the screen it saw last stays for a look.
        kept, path = tempfile.mkstemp(prefix="sigbar-wayland-", suffix=".png")
        os.close(kept)
        shutil.copy(compositor.last_shot, path)
        raise CaseFailed("%s: the screen (%s) never held the %d x %d banner" % (what, path, width, height))


def stop_editor(session):
    """SIGTERM, as a logout sends it: the editor ends cleanly."""
    session.editor.terminate()
    check(session.editor.wait(timeout=driver.TIMEOUT) == 0, "the editor did not end cleanly on SIGTERM")


# ---- cases ----

def preview_case(scale):
    """The preview is sigbar-render's banner for the session's settings, made at the output's scale:
    at scale 2 GTK draws the window at twice the size and the preview is the @2x banner."""
    def case(session):
        compositor = Compositor(session, scale)
        keep_session(session, SETTINGS)
        start_editor(session)
        wait_for_banner(compositor, rendered(session, SETTINGS, scale), "the preview at output scale %d" % scale)
        stop_editor(session)
    return case


def toplevel_requests(session, name):
    """The arguments of each request of that name the editor sent to its windows, as WAYLAND_DEBUG
    wrote them to its stderr."""
    marker = "." + name + "("
    return [line.split(marker, 1)[1].rsplit(")", 1)[0]
            for line in read_file(session.stderr_path).decode(errors="replace").splitlines()
            if "-> xdg_toplevel@" in line and marker in line]


def check_app_ids(session, windows):
    """Each of the editor's windows has the menu entry's id as its app id."""
    app_ids = toplevel_requests(session, "set_app_id")
    expected = ['"%s"' % DESKTOP_ENTRY[:-len(".desktop")]] * windows
    check(app_ids == expected, "app ids %s, the menu entry is %s" % (app_ids, DESKTOP_ENTRY))


def case_window(session):
    """The window as the compositor sees it: the title, an app id that names the menu entry (the
    desktop finds its name and icon by it), and one size only."""
    compositor = Compositor(session)
    start_editor(session, extra_env={"WAYLAND_DEBUG": "client"})
    wait_for_banner(compositor, rendered(session, {}), "the first banner")
    stop_editor(session)
    check(toplevel_requests(session, "set_title")[-1:] == ['"%s"' % driver.TITLE],
          "title: %s" % toplevel_requests(session, "set_title"))
    check_app_ids(session, 1)
    smallest, largest = toplevel_requests(session, "set_min_size"), toplevel_requests(session, "set_max_size")
    check(smallest and smallest[-1] == largest[-1], "resizable: from %s to %s" % (smallest[-1:], largest[-1:]))


def case_controls(session):
    """The text and the width set through the accessibility interface reach the preview and the
    kept session, as keys would; the status line reads back."""
    compositor = Compositor(session)
    keep_session(session, SETTINGS)
    session.start_accessibility()
    start_editor(session)
    wait_for_banner(compositor, rendered(session, SETTINGS), "the session's banner")
    session.wait_status(driver.START_HINT)
    Atspi = driver.accessible.Atspi
    changed = dict(SETTINGS, text="Set <mac>    by a screen reader", position="120")
    check(Atspi.EditableText.set_text_contents(session.control("text"), changed["text"]),
          "the text field took no text")
    check(Atspi.Value.set_current_value(session.control("slider"), float(changed["position"])),
          "the slider took no value")
    wait_for_banner(compositor, rendered(session, changed), "the changed banner")
    stop_editor(session)
    kept = session.kept_session()
    check(kept == changed, "the kept session: %s" % kept)


def active_window_owner(title):
    """The process id of the application whose window of that title has weston's keyboard focus, or None."""
    Atspi = driver.accessible.Atspi
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for app in driver.accessible.children(desktop):
        try:
            if app is None:
                continue
            app.clear_cache()
            if any(window is not None and window.get_name() == title and
                   window.get_state_set().contains(Atspi.StateType.ACTIVE)
                   for window in driver.accessible.children(app)):
                return app.get_process_id()
        except driver.accessible.GLib.Error:
            pass  # an application that went away while being read
    return None


def wait_active(session, title=driver.TITLE):
    """Until a window of that title has weston's keyboard focus; the process id of its owner."""
    return wait_for(lambda: active_window_owner(title), "the window %s to have the keyboard" % title)


def typing_session(session, scale=1):
    """weston with a keyboard, the session's settings kept, and the accessibility bus to read back."""
    compositor = Compositor(session, scale, keyboard=True)
    keep_session(session, SETTINGS)
    session.start_accessibility()
    return compositor


def keys_case(scale):
    """The shortcuts under Wayland: the looks keys change the preview (made at the output's scale),
    F2 saves sigbar-render's banner file (at the banner's own size), F1 shows the keys, Esc closes
    them and then quits, keeping the session."""
    def case(session):
        compositor = typing_session(session, scale)
        start_editor(session)
        wait_for_banner(compositor, rendered(session, SETTINGS, scale), "the session's banner")
        wait_active(session)
        compositor.keys("ctrl+i", "ctrl+b")
        changed = dict(SETTINGS, italic="0", bold="1")
        wait_for_banner(compositor, rendered(session, changed, scale), "the banner after Ctrl+I, Ctrl+B")
        banner = os.path.join(session.workdir, driver.BANNER_FILE)
        compositor.keys("F2")
        wait_for(lambda: os.path.exists(banner), "the banner file")
        session.wait_status_starting("saved " + driver.BANNER_FILE)
        check(read_file(banner) == render_file(session, changed, "expected.bmp"),
              "F2's file is not sigbar-render's banner")
        # F1's key list is a window of its own, which takes the keyboard; Esc there closes it alone.
        compositor.keys("F1")
        wait_active(session, driver.KEY_LIST)
        compositor.keys("Escape")
        wait_active(session)
        check(session.shown_in(driver.KEY_LIST) is None, "Esc left the key list open")
        compositor.keys("Escape")
        check(session.editor.wait(timeout=driver.TIMEOUT) == 0, "Esc did not end the editor")
        check(session.kept_session() == changed, "the kept session: %s" % session.kept_session())
    return case


def case_paste(session):
    """What another Wayland client put on the clipboard pastes into the text field and the preview."""
    if not shutil.which("wl-copy"):
        raise CaseSkipped("setting the Wayland clipboard needs wl-copy (Debian's package wl-clipboard)")
    compositor = typing_session(session)
    start_editor(session)
    wait_active(session)
    pasted = "Pasted <ami>    on Wayland"
    # wl-copy stays to serve the clipboard until another client takes it over.
    session.helpers.append(subprocess.Popen(["wl-copy", "--foreground", pasted], env=session.env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL))
    wait_for_text(lambda: run(["wl-paste", "--no-newline"], session.env, False), pasted, "the clipboard")
    wait_active(session)
    compositor.keys("Tab", "Tab", "ctrl+a", "ctrl+v")
    session.wait_field(pasted)
    wait_for_banner(compositor, rendered(session, dict(SETTINGS, text=pasted)), "the banner of the pasted text")
    stop_editor(session)


def case_copy_link(session):
    """Ctrl+L in the focused window puts the link on the Wayland clipboard, where the compositor
    keeps it after the editor ends."""
    if not shutil.which("wl-paste"):
        raise CaseSkipped("reading the Wayland clipboard needs wl-paste (Debian's package wl-clipboard)")
    compositor = typing_session(session)
    start_editor(session, ["--link-base", "https://banners.example/"])
    wait_active(session)
    compositor.keys("ctrl+l")
    link = run([session.render_binary] + options_of(SETTINGS) + ["--url", "https://banners.example"],
               session.env).strip()
    session.wait_status("copied " + link)
    pasted = lambda: run(["wl-paste", "--no-newline"], session.env, False)  # noqa: E731
    wait_for_text(pasted, link, "the clipboard")
    stop_editor(session)
    wait_for_text(pasted, link, "the clipboard after the editor ended")


PORTAL = "/usr/libexec/xdg-desktop-portal"
PORTAL_GTK = "/usr/libexec/xdg-desktop-portal-gtk"


def start_portal(session):
    """A private session bus on which the desktop portal and its GTK chooser start when asked, and
    GTK_USE_PORTAL=1, as a sandbox or a KDE session has it."""
    if not (os.path.exists(PORTAL) and os.path.exists(PORTAL_GTK)):
        raise CaseSkipped("the portal's chooser needs xdg-desktop-portal and xdg-desktop-portal-gtk")
    # The GTK chooser serves GNOME; the bus starts the services with this environment.
    session.env.update(GTK_USE_PORTAL="1", XDG_CURRENT_DESKTOP="GNOME")
    bus, address = driver.start_announcing(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"],
                                           "the session bus", env=session.env)
    session.helpers.append(bus)
    session.env["DBUS_SESSION_BUS_ADDRESS"] = address


def save_as_case(portal):
    """Ctrl+S opens the chooser as a window of its own: GTK's, or the desktop portal's in another
    process; the name typed there gets sigbar-render's PNG."""
    def case(session):
        compositor = typing_session(session)
        if portal:
            start_portal(session)
        start_editor(session)
        wait_active(session)
        compositor.keys("ctrl+s")
        owner = wait_active(session, driver.SAVE_AS)
        check((owner != session.editor.pid) == portal,
              "the chooser is the %s's" % ("editor" if owner == session.editor.pid else "portal"))
        compositor.keys("ctrl+a")
        compositor.type("wayland.png")
        compositor.keys("Return")
        saved = os.path.join(session.workdir, "wayland.png")
        session.wait_status_starting("saved wayland.png (")
        check(read_file(saved) == render_file(session, SETTINGS, "expected.png"),
              "wayland.png is not sigbar-render's PNG")
        stop_editor(session)
    return case


# The choosers that are the editor's own windows: the shortcut, the title.
CHOOSERS = [("ctrl+f", driver.FONT_CHOOSER), ("ctrl+k", driver.COLOUR_CHOOSER)]


def case_choosers(session):
    """Each chooser opens as a window over the editor's, named by the same app id, and takes the
    keyboard; Esc cancels it and leaves the banner as it was. SIGTERM with the portal's chooser open
    still ends the editor."""
    compositor = typing_session(session)
    start_portal(session)
    start_editor(session, extra_env={"WAYLAND_DEBUG": "client"})
    wait_for_banner(compositor, rendered(session, SETTINGS), "the session's banner")
    for keys, title in CHOOSERS:
        wait_active(session)
        compositor.keys(keys)
        check(wait_active(session, title) == session.editor.pid, "%s is not the editor's window" % title)
        compositor.keys("Escape")
        wait_for(lambda: session.shown_in(title) is None, "%s to close" % title)
    wait_active(session)
    wait_for_banner(compositor, rendered(session, SETTINGS), "the banner after the choosers")
    compositor.keys("ctrl+s")
    wait_active(session, driver.SAVE_AS)
    stop_editor(session)
    # The desktop groups the choosers with the editor by their app id.
    check_app_ids(session, 1 + len(CHOOSERS))


def case_no_compositor(session):
    """GDK_BACKEND=wayland with no compositor at WAYLAND_DISPLAY: the editor says so and ends."""
    use_wayland(session, "sigbar-nobody-here")
    start_editor(session)
    check(session.editor.wait(timeout=driver.TIMEOUT) == 1, "exit code %s" % session.editor.returncode)
    message = read_file(session.stderr_path).decode()
    check(message.endswith("sigbar: cannot open display\n"), "stderr: %r" % message)


CASES = {
    "preview": preview_case(1),
    "preview_scale_2": preview_case(2),
    "window": case_window,
    "controls": case_controls,
    "keys": keys_case(1),
    "keys_scale_2": keys_case(2),
    "copy_link": case_copy_link,
    "paste": case_paste,
    "save_as": save_as_case(portal=False),
    "save_as_portal": save_as_case(portal=True),
    "choosers": case_choosers,
    "no_compositor": case_no_compositor,
}


def start(session):
    session.compositor = None


def finish(session):
    # The editor first, then its compositor.
    end(session.editor)
    if session.compositor:
        session.compositor.close()


def main():
    return driver.run_case(CASES, start=start, finish=finish)


if __name__ == "__main__":
    sys.exit(main())
