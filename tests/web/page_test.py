#!/usr/bin/python3
"""The editor page in headless Chromium, against a banner server each case starts on a free
loopback port. Every expected banner is the server's own answer for the settings the case expects
(and, given --render, sigbar-render's for the same settings).

Usage: page_test.py (--server-cmd "COMMAND ..." | --server-url URL) [--render PATH --assets DIR] [--axe FILE] CASE|list
The command gets --listen 127.0.0.1:PORT added. Exit code 0: passed; 1: failed; 77: Chromium
cannot run here (the reason is printed).
"""
import argparse
import gzip
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import fetch, fetch_json, fetch_with, wait_for  # noqa: E402

try:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
except ImportError:
    pass  # browser.start_browser says so, and the case is skipped

CASES = {}  # name -> (function, device pixels to the CSS pixel of its browser)


def case(function=None, device_scale=1):
    def add(function):
        CASES[function.__name__.replace("_", "-")] = (function, device_scale)
        return function
    return add(function) if function else add


def check(condition, message):
    if not condition:
        raise AssertionError(message)


class Session:
    """One case's browser, server and the server's options; the settings are text, as in a URL."""

    def __init__(self, driver, url, args, assets=None):
        self.driver, self.url, self.args = driver, url, args
        self.assets = assets or args.assets  # the server's picture folder, for sigbar-render
        status, self.options = fetch_json(url + "/api/options")
        check(status == 200, "GET /api/options answered %d" % status)
        self.defaults = {key: str(value) for key, value in self.options["defaults"].items()}

    def settings(self, **changes):
        settings = dict(self.defaults)
        settings.update({key.replace("_", "-"): str(value) for key, value in changes.items()})
        return settings

    def query(self, settings):
        return urllib.parse.urlencode([(key, value) for key, value in settings.items() if value != self.defaults[key]])

    def open(self, settings=None):
        browser.open_page(self.driver, self.url + "/" + ("#" + self.query(settings) if settings else ""))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def element(self, selector):
        """The element, scrolled to the middle of the window: WebDriver takes an element at the
        window's top edge as in view, where the sticky preview covers it."""
        found = self.driver.find_element(By.CSS_SELECTOR, selector)
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center', inline: 'nearest'})", found)
        return found


# --- Reading the page ------------------------------------------------------------------------------

def preview(session):
    return session.js("const p = document.getElementById('preview');"
                      "return p && {src: p.src, complete: p.complete, width: p.naturalWidth, height: p.naturalHeight}")


def address_settings(session):
    """The settings the page's address holds, over the defaults."""
    settings = dict(session.defaults)
    for key, value in urllib.parse.parse_qsl(session.js("return location.hash").lstrip("#"), keep_blank_values=True):
        settings[key] = value
    return settings


def banner_answer(session, settings, smallest=False):
    """The server's answer for the banner the page previews (the quick PNG), or with smallest for
    the one it offers once the settings have stood a moment: the smallest PNG (effort=max)."""
    effort = "&effort=max" if smallest else ""
    status, answer = fetch_json(session.url + "/api/banner?" + session.query(settings) + effort)
    check(status == 200, "the server refuses %s: %s" % (session.query(settings), answer))
    return answer


def wait_for_banner(session, settings, what):
    """Waits for the preview of these settings; checks its bytes are /banner.png's for them and
    that the address holds them. Returns the server's answer."""
    answer = banner_answer(session, settings)
    expected = session.url + answer["link"]
    seen = [None]

    def shown():
        seen[0] = preview(session)
        return seen[0] and seen[0]["src"] == expected and seen[0]["complete"] and seen[0]["width"] > 0
    try:
        wait_for(shown, what)
    except AssertionError:
        raise AssertionError("%s: the preview shows %s, not %s" % (what, seen[0], expected))
    _, _, shown_bytes = fetch(expected)
    status, headers, by_query = fetch(session.url + "/banner.png?" + session.query(settings))
    check(status == 200 and shown_bytes == by_query, what + ": the preview's bytes are not /banner.png's")
    check((seen[0]["width"], seen[0]["height"]) == (answer["width"], answer["height"]),
          what + ": the preview is %(width)dx%(height)d" % seen[0])
    check(address_settings(session) == settings,
          "%s: the address holds %s" % (what, session.js("return location.hash")))
    return answer


def wait_for_takeaway(session, settings, what):
    """Waits for the link, snippets and downloads to be the smallest PNG's of these settings (they
    follow the preview once the settings have stood a moment); returns the server's answer."""
    answer = banner_answer(session, settings, smallest=True)
    expected = session.url + answer["link"]
    wait_for(lambda: session.js("return document.getElementById('link').value") == expected,
             what + ": the link to be the smallest PNG's, %s" % expected)
    return answer


def shown_pixels(session):
    """The preview as the browser decoded it: RGB rows, read back through a canvas."""
    return session.js("""
        const p = document.getElementById('preview');
        const canvas = document.createElement('canvas');
        canvas.width = p.naturalWidth; canvas.height = p.naturalHeight;
        const context = canvas.getContext('2d');
        context.drawImage(p, 0, 0);
        const rgba = context.getImageData(0, 0, canvas.width, canvas.height).data;
        const rgb = [];
        for (let i = 0; i < rgba.length; i += 4) rgb.push(rgba[i], rgba[i + 1], rgba[i + 2]);
        return rgb;""")


def bmp_pixels(data):
    """RGB rows, top first, of a 24-bit BMP."""
    start = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    check(int.from_bytes(data[28:30], "little") == 24, "the BMP is not 24-bit")
    stride = (width * 3 + 3) // 4 * 4
    rgb = []
    for row in range(abs(height)):
        line = start + (abs(height) - 1 - row if height > 0 else row) * stride
        for x in range(width):
            blue, green, red = data[line + 3 * x: line + 3 * x + 3]
            rgb += [red, green, blue]
    return rgb


def png_size(data):
    check(data.startswith(b"\x89PNG\r\n\x1a\n") and data[12:16] == b"IHDR", "not a PNG")
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def render_bmp(session, settings):
    """sigbar-render's BMP for the settings, or None without --render."""
    if not session.args.render:
        return None
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, "banner.bmp")
        command = [session.args.render, "--assets", session.assets]
        command += ["--%s=%s" % (key, value) for key, value in settings.items() if value != session.defaults[key]]
        subprocess.run(command + [output], check=True, capture_output=True, timeout=browser.TIMEOUT)
        with open(output, "rb") as file:
            return file.read()


def check_same_as_renderer(session, settings, what):
    """The banner the page shows has sigbar-render's pixels, and its BMP is sigbar-render's."""
    expected = render_bmp(session, settings)
    if expected is None:
        return
    _, _, bmp = fetch(session.url + "/banner.bmp?" + session.query(settings))
    check(bmp == expected, what + ": /banner.bmp is not sigbar-render's BMP")
    check(shown_pixels(session) == bmp_pixels(expected), what + ": the preview's pixels are not sigbar-render's")


# --- Driving the page ------------------------------------------------------------------------------

def press(session, key, *modifiers):
    chain = ActionChains(session.driver)
    for modifier in modifiers:
        chain.key_down(modifier)
    chain.send_keys(key)
    for modifier in reversed(modifiers):
        chain.key_up(modifier)
    chain.perform()


def replace_text(session, selector, text):
    field = session.element(selector)
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text if text else Keys.DELETE)


def open_more(session):
    session.js("document.getElementById('more').open = true")


def set_and_announce(session, selector, value):
    """For values too long to type: set as a paste would, with the input event."""
    session.js("const field = document.querySelector(arguments[0]); field.value = arguments[1];"
               "field.dispatchEvent(new Event('input', {bubbles: true}));", selector, value)


def pick_colour(session, selector, value):
    """As a colour chosen in the picker's dialog: its value, and the input event."""
    session.js("const p = document.querySelector(arguments[0]); p.value = arguments[1];"
               "p.dispatchEvent(new Event('input', {bubbles: true}));", selector, value)


def flip(key):
    return lambda settings: settings.update({key: "0" if settings[key] != "0" else "1"})


def step(key, by):
    return lambda settings: settings.update({key: str(int(settings[key]) + by)})


def console_problems(session, allowed=()):
    """Console lines of warning or error level, but for those containing an allowed phrase."""
    return [entry["message"] for entry in session.driver.get_log("browser")
            if entry["level"] in ("SEVERE", "WARNING") and not any(phrase in entry["message"] for phrase in allowed)]


# --- Cases ---------------------------------------------------------------------------------------

@case
def typing(session):
    """Typed text gives the server's banner for it, pixel for pixel what sigbar-render draws."""
    session.open()
    expected = session.settings()
    wait_for_banner(session, expected, "the first banner")
    check_same_as_renderer(session, expected, "the default banner")
    for text in ["Hello <win> sigbar", "  ünï  <tux> 4.20b2 / <mac> ", ""]:
        replace_text(session, "#text", text)
        expected = session.settings(text=text)
        wait_for_banner(session, expected, "the banner for %r" % text)
        check_same_as_renderer(session, expected, "the banner for %r" % text)


def shortcut_rows():
    control, shift = Keys.CONTROL, Keys.SHIFT
    return [
        ("Ctrl+B", ("b", control), flip("bold")),
        ("Ctrl+I", ("i", control), flip("italic")),
        ("Ctrl+H", ("h", control), flip("smooth")),
        ("Ctrl+Left", (Keys.ARROW_LEFT, control), step("offset-x", -1)),
        ("Ctrl+Right", (Keys.ARROW_RIGHT, control), step("offset-x", +1)),
        ("Ctrl+Right again", (Keys.ARROW_RIGHT, control), step("offset-x", +1)),
        ("Ctrl+Up", (Keys.ARROW_UP, control), step("offset-y", -1)),
        ("Ctrl+Down", (Keys.ARROW_DOWN, control), step("offset-y", +1)),
        ("Ctrl+Down again", (Keys.ARROW_DOWN, control), step("offset-y", +1)),
        ("Ctrl+]", ("]", control), step("size", +1)),
        ("Ctrl+] again", ("]", control), step("size", +1)),
        ("Ctrl+[", ("[", control), step("size", -1)),
        ("Ctrl+B again", ("b", control), flip("bold")),
        ("Ctrl+Shift+B does nothing", ("b", control, shift), lambda settings: None),
        ("Ctrl+Alt+I does nothing", ("i", control, Keys.ALT), lambda settings: None),
    ]


# Dispatched rather than pressed, so that a key the page leaves alone (browser zoom) does not
# zoom the test's browser: true when the page took the key (called preventDefault).
DISPATCH_KEY = """const [selector, key, shift] = arguments;
    const target = selector ? document.querySelector(selector) : document.body;
    const event = new KeyboardEvent('keydown', {key, ctrlKey: true, shiftKey: shift, bubbles: true, cancelable: true});
    return !target.dispatchEvent(event);"""


@case
def shortcuts(session):
    """Each shortcut, pressed with the focus outside the text fields, makes the banner the desktop
    editor's key makes; Ctrl+=, Ctrl++ and Ctrl+- stay the browser's zoom, anywhere."""
    session.open()
    expected = session.settings()
    session.element("#bold").click()
    session.element("#bold").click()
    for name, keys, change in shortcut_rows():
        before, unchanged = session.js("return location.hash"), dict(expected)
        press(session, *keys)
        change(expected)
        # The page's keys act within the key's own event, so a key that changes nothing has left
        # the address as it was by the time the press returns.
        if expected == unchanged:
            check(session.js("return location.hash") == before, name + " changed the address")
        wait_for_banner(session, expected, name)
    check_same_as_renderer(session, expected, "after the shortcuts")
    for selector in [None, "#text", "#bold"]:
        for key, shift in [("=", False), ("+", True), ("+", False), ("-", False)]:
            check(not session.js(DISPATCH_KEY, selector, key, shift),
                  "Ctrl+%s in %s is taken from the browser" % (key, selector or "the page"))
    wait_for_banner(session, expected, "after the browser's keys")
    shown = session.js("return [...document.querySelectorAll('#key-list kbd')].map((k) => k.textContent)")
    check(shown == [key["name"] for key in session.options["keys"]], "the key list shows %s" % shown)


@case
def keys_in_the_text_field(session):
    """In the text field Ctrl+Left and Ctrl+Right move the caret by words and leave the banner;
    Ctrl+B, Ctrl+I, Ctrl+H and the size keys act there too."""
    session.open()
    replace_text(session, "#text", "one two three")
    expected = session.settings(text="one two three")
    wait_for_banner(session, expected, "the typed text")
    caret = lambda: session.js("return document.getElementById('text').selectionStart")
    check(caret() == 13, "the caret is at %d" % caret())
    press(session, Keys.ARROW_LEFT, Keys.CONTROL)
    check(caret() == 8, "Ctrl+Left put the caret at %d, not before 'three'" % caret())
    press(session, Keys.ARROW_LEFT, Keys.CONTROL)
    check(caret() == 4, "Ctrl+Left again put the caret at %d" % caret())
    press(session, Keys.ARROW_RIGHT, Keys.CONTROL)
    check(caret() in (7, 8), "Ctrl+Right put the caret at %d" % caret())
    before = session.js("return location.hash")
    press(session, Keys.ARROW_UP, Keys.CONTROL)
    press(session, Keys.ARROW_DOWN, Keys.CONTROL)
    check(session.js("return location.hash") == before, "Ctrl+Up or Ctrl+Down in the field moved the text")
    wait_for_banner(session, expected, "after Ctrl+arrows in the field")
    for name, keys, change in [("Ctrl+B", ("b", Keys.CONTROL), flip("bold")),
                               ("Ctrl+]", ("]", Keys.CONTROL), step("size", +1))]:
        press(session, *keys)
        change(expected)
        wait_for_banner(session, expected, name + " in the field")
    check(session.js("return document.getElementById('text').value") == "one two three", "the keys changed the text")


def button_rows(session):

    def click(selector):
        return lambda: session.element(selector).click()

    def keys_in(selector, *keys):
        return lambda: session.element(selector).send_keys(*keys)

    def tag(name):
        return lambda: (keys_in("#text", Keys.END)(), session.element('[aria-label="Insert %s"]' % name).click())

    def typed(key, value):
        return lambda settings: settings.update({key: value})

    family = next(font for font in session.options["fonts"] if font != session.defaults["font"])
    rows = [
        ("Bold", click("#bold"), flip("bold")),
        ("Italic", click("#italic"), flip("italic")),
        ("Smooth", click("#smooth"), flip("smooth")),
        ("Move left", click('[aria-label="Move left"]'), step("offset-x", -1)),
        ("Move right", click('[aria-label="Move right"]'), step("offset-x", +1)),
        ("Move right again", click('[aria-label="Move right"]'), step("offset-x", +1)),
        ("Move up", click('[aria-label="Move up"]'), step("offset-y", -1)),
        ("Move down", click('[aria-label="Move down"]'), step("offset-y", +1)),
        ("Move down again", click('[aria-label="Move down"]'), step("offset-y", +1)),
        ("Bigger text", click('[aria-label="Bigger text"]'), step("size", +1)),
        ("Smaller text", click('[aria-label="Smaller text"]'), step("size", -1)),
        ("Smaller text again", click('[aria-label="Smaller text"]'), step("size", -1)),
        ("Width slider, Right", keys_in("#position", Keys.ARROW_RIGHT), step("position", +1)),
        ("Width slider, Left twice", keys_in("#position", Keys.ARROW_LEFT, Keys.ARROW_LEFT), step("position", -2)),
        ("Font " + family, lambda: Select(session.element("#font")).select_by_value(family), typed("font", family)),
        ("Colour typed", lambda: replace_text(session, "#colour", "AA3300"), typed("colour", "AA3300")),
        ("Colour picked", lambda: pick_colour(session, "#colour-picker", "#00ff7f"), typed("colour", "00FF7F")),
        ("Size typed", lambda: replace_text(session, "#size", "11"), typed("size", "11")),
        ("Across typed", lambda: replace_text(session, "#offset-x", "-4"), typed("offset-x", "-4")),
        ("Resolution typed, under More", lambda: (open_more(session), replace_text(session, "#dpi", "120")),
         typed("dpi", "120")),
    ]
    for name in session.options["tags"]:
        rows.append(("Insert " + name, tag(name), lambda settings, name=name: settings.update(
            text=settings["text"] + name + " " * banner_answer(session, settings)["spaces"][name])))
    rows.append(("Start over", click("#reset"), lambda settings: settings.update(session.defaults)))
    return rows


@case
def buttons(session):
    """Each button and control makes the banner its shortcut or setting makes."""
    session.open()
    expected = session.settings()
    for name, act, change in button_rows(session):
        act()
        change(expected)
        answer = wait_for_banner(session, expected, name)
        if name.startswith("Width"):
            width = answer["width"]
            check(session.js("return document.getElementById('width').value") == "%d px" % width,
                  name + ": the width beside the slider is not %d px" % width)
    check_same_as_renderer(session, expected, "after the buttons")


def look_rows(session):
    """(what, act, the settings' change, compared with sigbar-render): each one alone but for the
    rows that turn an effect off again."""

    def click(selector):
        return lambda: session.element(selector).click()

    def typed(selector, value):
        return lambda: replace_text(session, selector, value)

    def picked(selector, value):
        return lambda: pick_colour(session, selector, value)

    def choose(name):
        return lambda: Select(session.element("#set")).select_by_value(name)

    def field_colour(key):
        return lambda settings: settings.update({key: session.js("return document.getElementById(arguments[0]).value", key)})

    def given(key, value):
        return lambda settings: settings.update({key: value})

    set_name = "dark" if "dark" in session.options["sets"] else session.options["sets"][-1]
    return [
        ("Room for icons", click("#icon-room"), given("icon-room", "1"), True),
        ("Room for icons off", click("#icon-room"), given("icon-room", "0"), False),
        ("Outline on", click("#outline-on"), field_colour("outline"), False),
        ("Outline typed", typed("#outline", "FF0000"), given("outline", "FF0000"), True),
        ("Outline off", click("#outline-on"), given("outline", "none"), False),
        ("Outline picked, so on", picked("#outline-picker", "#00ff7f"), given("outline", "00FF7F"), False),
        ("Outline off again", click("#outline-on"), given("outline", "none"), False),
        ("Shadow typed, so on", typed("#shadow", "102030"), given("shadow", "102030"), True),
        ("Shadow picked", picked("#shadow-picker", "#abcdef"), given("shadow", "ABCDEF"), False),
        ("Shadow off", click("#shadow-on"), given("shadow", "none"), False),
        ("Set " + set_name, choose(set_name), given("set", set_name), True),
        ("Set default", choose(""), given("set", ""), False),
    ]


@case
def looks(session):
    """Room for icons, outline, shadow and the picture set each make the banner /banner.png makes
    with that key, and sigbar-render with that option; the set's list is the server's sets."""
    session.open()
    names = session.js("return [...document.getElementById('set').options].map((o) => [o.value, o.textContent])")
    # One entry per look: the classic set is the default, under its own name.
    others = [name for name in session.options["sets"] if name != "classic"]
    check([value for value, _ in names] == [""] + others,
          "the set's list is %s, the server's sets %s" % (names, session.options["sets"]))
    check(names[0][1] == "classic (the default)" and all(label == value for value, label in names[1:]),
          "the sets are listed as %s" % names)
    expected = session.settings()
    for name, act, change, compare in look_rows(session):
        act()
        change(expected)
        wait_for_banner(session, expected, name)
        for key in ["outline", "shadow"]:
            on = expected[key] != "none"
            state = session.js("const id = arguments[0]; return [document.getElementById(id + '-on').checked,"
                               "document.getElementById(id).value, document.getElementById(id + '-picker').value]", key)
            check(state[0] == on, "%s: the %s box is %s" % (name, key, "off" if on else "on"))
            check(not on or state[1:] == [expected[key], "#" + expected[key].lower()],
                  "%s: the %s fields show %s" % (name, key, state[1:]))
        if compare:
            check_same_as_renderer(session, expected, name)


@case
def own_icons(session):
    """A server whose picture folder has icons/ offers their tags beside the built-in ones: the page
    has a button for each, and the banners it shows with them are sigbar-render's from that folder."""
    if not session.args.server_cmd:
        raise browser.Unavailable("this case starts its own server: give --server-cmd")
    with tempfile.TemporaryDirectory(prefix="sigbar-icons-") as folder:
        assets = os.path.join(folder, "pictures")
        shutil.copytree(session.assets, assets, symlinks=True)
        os.makedirs(os.path.join(assets, "icons"), exist_ok=True)
        own = {"<penguin>": "tux.bmp", "<w_2>": "win.bmp"}
        for tag, picture in own.items():
            shutil.copy(os.path.join(assets, picture), os.path.join(assets, "icons", tag.strip("<>") + ".bmp"))
        # A set of the folder's own whose icons/ adds a tag of its own.
        moon = os.path.join(assets, "sets", "moonlit")
        os.makedirs(os.path.join(moon, "icons"), exist_ok=True)
        for piece in ("left.png", "mid.png", "right.png"):
            shutil.copy(os.path.join(assets, "sets", "dark", piece), moon)
        shutil.copy(os.path.join(assets, "qor.bmp"), os.path.join(moon, "icons", "moon.bmp"))
        process, url = browser.start_server(session.args.server_cmd + " --assets " + shlex.quote(assets))
        try:
            icons = Session(session.driver, url, session.args, assets)
            tags = icons.options["tags"]
            check(set(session.options["tags"]) | set(own) <= set(tags),
                  "with icons/ the server offers the tags %s" % tags)
            icons.open()
            buttons = icons.js("return [...document.querySelectorAll('#tags button')].map((b) => b.textContent)")
            check(buttons == tags, "the tag buttons are %s, the server's tags %s" % (buttons, tags))
            check(icons.options.get("setTags") == {"moonlit": ["<moon>"]},
                  "the set's own tags are %s" % icons.options.get("setTags"))
            Select(icons.element("#set")).select_by_value("moonlit")
            wait_for(lambda: "<moon>" in icons.js(
                "return [...document.querySelectorAll('#tags button')].map((b) => b.textContent)"),
                "a button for the set's own tag")
            Select(icons.element("#set")).select_by_value("")
            replace_text(icons, "#text", "own")
            expected = icons.settings(text="own")
            for tag in own:
                spaces = banner_answer(icons, expected)["spaces"][tag]
                icons.element('[aria-label="Insert %s"]' % tag).click()
                expected["text"] += tag + " " * spaces
                wait_for_banner(icons, expected, "the banner with " + tag)
            check_same_as_renderer(icons, expected, "the banner with own icons")
            icons.element("#icon-room").click()
            expected["icon-room"] = "1"
            wait_for_banner(icons, expected, "own icons with room for them")
            check_same_as_renderer(icons, expected, "own icons with room for them")
        finally:
            browser.stop_process(process)


# The preview as drawn, once it has loaded: its place in CSS pixels.
DRAWN = """const p = document.getElementById('preview');
    p.scrollIntoView({block: 'nearest'});
    const r = p.getBoundingClientRect();
    return p.complete && p.naturalWidth > 0 && {src: p.src, natural: [p.naturalWidth, p.naturalHeight],
        drawn: [r.width, r.height], left: r.left, top: r.top, rendering: getComputedStyle(p).imageRendering,
        ratio: devicePixelRatio, link: document.getElementById('link').value};"""


@case(device_scale=2)
def dense_screen(session):
    """At 2 and 3 device pixels to the CSS pixel the preview is the scale=2 or scale=3 banner, shown
    at the 1x banner's size so that each of its pixels is one of the screen's; the links stay 1x;
    back at 1 it is the 1x banner. Chromium starts with --force-device-scale-factor=2; 3 and 1 are
    emulated (each from 2: Chromium tells no change from one emulated ratio to another), and the
    page follows each change."""
    try:
        from PIL import Image
    except ImportError:
        raise browser.Unavailable("Debian's python3-pil is not installed")
    settings = session.settings(text="Dense <tux> screen", outline="102030", size=9)
    session.open(settings)
    session.element('[data-zoom="1"]').click()
    one = banner_answer(session, settings)
    width, height, link = one["width"], one["height"], session.url + one["link"]
    for scale in [2, 3, 2, 1, 2]:
        if scale == 2:
            session.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        else:
            session.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 1000, "height": 900, "deviceScaleFactor": scale, "mobile": False})
        answer = banner_answer(session, dict(settings, scale=str(scale)))
        expected = session.url + answer["link"]
        seen = [None]

        def shown():
            seen[0] = session.js(DRAWN)
            return seen[0] and seen[0]["src"] == expected

        try:
            wait_for(shown, "the preview at scale %d" % scale)
        except AssertionError:
            raise AssertionError("at %d device pixels the preview is %s, not %s" % (scale, seen[0], expected))
        seen = seen[0]
        what = "at %d device pixels" % scale
        check(seen["ratio"] == scale, "%s devicePixelRatio is %s" % (what, seen["ratio"]))
        check(seen["natural"] == [scale * width, scale * height] == [answer["width"], answer["height"]],
              "%s the preview is %s" % (what, seen["natural"]))
        check(seen["drawn"] == [width, height], "%s the preview is drawn %s CSS pixels" % (what, seen["drawn"]))
        check(seen["rendering"] == "pixelated", "%s the preview is drawn %s" % (what, seen["rendering"]))
        smallest_link = session.url + banner_answer(session, settings, smallest=True)["link"]
        check(seen["link"] in (link, smallest_link), "%s the link is %s, not the 1x banner's" % (what, seen["link"]))
        screen = Image.open(io.BytesIO(session.driver.get_screenshot_as_png())).convert("RGB")
        # Chromium paints an image from the device pixel nearest its place.
        left, top = round(seen["left"] * scale), round(seen["top"] * scale)
        on_screen = screen.crop((left, top, left + answer["width"], top + answer["height"]))
        banner = Image.open(io.BytesIO(fetch(expected)[2])).convert("RGB")
        check(on_screen.tobytes() == banner.tobytes(), "%s the screen does not show the banner's own pixels" % what)


@case
def size_bounds(session):
    """A size step past either bound changes nothing, by key or by button; inside them it steps."""
    smallest, largest = session.options["limits"]["size"]
    for size, past, back, by in [(largest, "]", "[", -1), (smallest, "[", "]", +1)]:
        expected = session.settings(size=size)
        session.open(expected)
        wait_for_banner(session, expected, "size %d" % size)
        press(session, past, Keys.CONTROL)
        button = "Bigger text" if past == "]" else "Smaller text"
        session.element('[aria-label="%s"]' % button).click()
        check(address_settings(session) == expected, "a step past size %d changed the settings" % size)
        wait_for_banner(session, expected, "Ctrl+%s and %s at size %d" % (past, button, size))
        press(session, back, Keys.CONTROL)
        expected["size"] = str(size + by)
        wait_for_banner(session, expected, "Ctrl+%s at size %d" % (back, size))


@case
def slider_widths(session):
    """The slider's positions give the desktop slider's widths: p x 2.5, a tie to the even one."""
    for position, width in [(10, 25), (11, 28), (13, 32), (15, 38), (160, 400), (161, 402), (199, 498), (200, 500)]:
        expected = session.settings(position=position)
        session.open(expected)
        answer = wait_for_banner(session, expected, "position %d" % position)
        check(answer["width"] == width, "position %d: the server's banner is %d wide" % (position, answer["width"]))
        check(session.js("return document.getElementById('width').value") == "%d px" % width,
              "position %d: the page says %s" % (position, session.js("return document.getElementById('width').value")))


HOLD_BACK = """
    // The older the request, the longer its answer (or its image's decoding) is held back.
    const [holdAnswers, holdImages] = arguments;
    const realFetch = window.fetch, realDecode = HTMLImageElement.prototype.decode;
    const later = (value, calls) => new Promise((done) => setTimeout(() => done(value), Math.max(0, 800 - 120 * calls)));
    let answers = 0, images = 0;
    window.sigbarSignals = [];
    window.sigbarAsked = [];
    window.sigbarShown = [];
    window.sigbarInFlight = 0;
    window.sigbarMostInFlight = 0;
    window.fetch = (url, init) => {
        window.sigbarSignals.push(init && init.signal);
        window.sigbarAsked.push(String(url));
        window.sigbarMostInFlight = Math.max(window.sigbarMostInFlight, ++window.sigbarInFlight);
        const answer = holdAnswers ? realFetch(url).then((answer) => later(answer, answers++)) : realFetch(url, init);
        return answer.finally(() => { window.sigbarInFlight -= 1; });
    };
    window.sigbarDecoding = 0;
    HTMLImageElement.prototype.decode = function () {
        window.sigbarDecoding += 1;
        const decoded = holdImages ? realDecode.call(this).then(() => later(undefined, images++)) : realDecode.call(this);
        return decoded.finally(() => { window.sigbarDecoding -= 1; });
    };
    new MutationObserver(() => {
        const p = document.getElementById('preview');
        if (p) window.sigbarShown.push(p.src);
    }).observe(document.getElementById('frame'), {childList: true});"""


@case
def fast_typing(session):
    """Changes faster than answers, with the older answers or images arriving last: one request
    in flight at a time, the changes meanwhile waiting and only the newest of them sent; no banner shown is older than one shown before it, the last is the
    newest, and a stale refusal (the empty size on the way to 12) shows no message."""
    text = "Newest wins 0123456789"
    rows = [("answers held back", "text", [text], True, False, 0),
            ("images held back", "text", list(text), False, True, 0.06),
            ("a stale refusal held back", "size", [Keys.BACKSPACE, "12"], True, False, 0)]
    for what, key, keys, hold_answers, hold_images, pause in rows:
        typed = "".join(keys).lstrip(Keys.BACKSPACE)
        prefixes = [typed[:length] for length in range(1, len(typed) + 1)]
        links = [session.url + banner_answer(session, session.settings(**{key: prefix}))["link"] for prefix in prefixes]
        session.open()
        wait_for_banner(session, session.settings(), "the first banner")
        session.js(HOLD_BACK, hold_answers, hold_images)
        field = session.element("#" + key)
        field.click()
        field.send_keys(Keys.CONTROL, "a")
        for letters in keys:
            field.send_keys(letters)
            time.sleep(pause)
        wait_for_banner(session, session.settings(**{key: typed}), what + ": the newest banner")
        wait_for(lambda: session.js("return window.sigbarInFlight === 0 && window.sigbarDecoding === 0"),
                 what + ": every held answer and image to arrive")
        shown = session.js("return window.sigbarShown")
        order = [links.index(src) if src in links else -1 for src in shown]
        check(-1 not in order, "%s: a banner for no typed text was shown: %s" % (what, shown))
        check(order == sorted(set(order)),
              "%s: an older banner followed a newer one: %s" % (what, [prefixes[i] for i in order]))
        check(preview(session)["src"] == links[-1], what + ": the newest banner was replaced")
        most = session.js("return window.sigbarMostInFlight")
        check(most == 1, "%s: %d banner requests were in flight at once" % (what, most))
        # The smallest PNG, asked for once the settings have stood a moment, is not a change's request.
        asked = len([url for url in session.js("return window.sigbarAsked") if "effort=max" not in url])
        # Held answers: the first change goes, the rest wait for it and only the newest follows.
        most_asked = 2 if hold_answers else len(typed)
        check(asked <= most_asked, "%s: %d requests for %d changes" % (what, asked, len(typed)))
        messages = session.js("return [...document.querySelectorAll('.error:not(:empty)')].map((e) => e.textContent)")
        check(not messages, "%s: a stale message shows: %s" % (what, messages))


@case
def snippets(session):
    """Each Copy button puts its snippet, holding the absolute canonical link, on the clipboard;
    the downloads are the banner's PNG and BMP; the size and the forum notes are the PNG's."""
    session.driver.execute_cdp_cmd("Browser.grantPermissions", {
        "origin": session.url, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    emoji = "".join(chr(0x1F600 + i) for i in range(60))
    for text, size in [('"Quoted" & <win> [bracketed] \\ <tux>', "8"), ("", "8"), (emoji, "14"), (emoji, "22")]:
        settings = session.settings(text=text, size=size, position=200)
        session.open(settings)
        wait_for_banner(session, settings, "the banner for %r" % text)
        answer = wait_for_takeaway(session, settings, "the banner for %r" % text)
        link = session.url + answer["link"]
        alt = " ".join(text.replace("<win>", " ").replace("<tux>", " ").split()) or "Signature banner"
        html_alt = alt.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")
        markdown_alt = alt.replace("\\", "\\\\").replace("[", "\\[").replace("]", "\\]")
        expected = {
            "link": link,
            "bbcode": "[img]%s[/img]" % link,
            "html": '<img src="%s" width="%d" height="%d" alt="%s">' % (link, answer["width"], answer["height"], html_alt),
            "markdown": "![%s](%s)" % (markdown_alt, link),
        }
        for name, snippet in expected.items():
            session.js("return navigator.clipboard.writeText('')")
            session.element('[data-copy="%s"]' % name).click()
            wait_for(lambda: session.js("return document.getElementById('copied').textContent"), "the copy to be said")
            copied = session.driver.execute_async_script(
                "navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]('failed: ' + e))")
            check(copied == snippet, "%s copied %r, not %r" % (name, copied, snippet))
            session.js("document.getElementById('copied').textContent = ''")
        _, _, png = fetch(link)
        double = banner_answer(session, dict(settings, scale="2"), smallest=True)
        width, height = answer["width"], answer["height"]
        for anchor, path, kind, size in [("#download-png", answer["link"], b"\x89PNG", (width, height)),
                                         ("#download-bmp", answer["bmp"], b"BM", None),
                                         ("#download-2x", answer["link"].replace(".png", "@2x.png"), b"\x89PNG",
                                          (2 * width, 2 * height))]:
            href = session.element(anchor).get_attribute("href")
            check(href == session.url + path, "%s links to %s" % (anchor, href))
            status, headers, body = fetch(href)
            check(status == 200 and body.startswith(kind), anchor + " gives no " + kind.decode(errors="replace"))
            if anchor == "#download-2x":
                check(body == fetch(session.url + double["link"])[2], "the @2x download is not the scale=2 banner")
            if size:
                check(png_size(body) == size, "%s gives a %dx%d banner" % ((anchor,) + png_size(body)))
        check(answer["bytes"] == len(png), "the server says %d bytes; the PNG has %d" % (answer["bytes"], len(png)))
        check_size_note(session, len(png))
    # Each side of each forum limit, the server's answers told to claim these sizes.
    session.js(CLAIM_BYTES)
    for claimed in [6 * 1024, 6 * 1024 + 1, 10 * 1024, 10 * 1024 + 1]:
        session.js("window.sigbarClaimedBytes = arguments[0]", claimed)
        session.element("#bold").click()
        wait_for(lambda: session.js("return document.getElementById('bytes').textContent").endswith(
            "{:,} bytes as PNG".format(claimed)), "the page to say %d bytes" % claimed)
        check_size_note(session, claimed)


CLAIM_BYTES = """
    const realFetch = window.fetch;
    window.fetch = async (url, init) => {
        const answer = await realFetch(url, init);
        const banner = await answer.json();
        banner.bytes = window.sigbarClaimedBytes;
        return new Response(JSON.stringify(banner), {status: answer.status, headers: answer.headers});
    };"""


REMEDIES = "return [...document.querySelectorAll('#limit-note:not([hidden]) .remedies button')].map((b) => b.textContent)"


@case
def size_remedies(session):
    """Past a forum limit the note offers what would make this banner smaller, each in one click:
    crisp text, no shadow or outline, the classic bar, a narrower bar; the size is the Download's
    file, the smallest PNG."""
    settings = session.settings(smooth=1, shadow="000000", set="dark", position=160)
    session.open(settings)
    wait_for_banner(session, settings, "a banner with every remedy")
    answer = wait_for_takeaway(session, settings, "a banner with every remedy")
    _, _, download = fetch(session.element("#download-png").get_attribute("href"))
    check(len(download) == answer["bytes"] and "{:,} bytes".format(len(download)) in
          session.js("return document.getElementById('bytes').textContent"), "the size shown is not the Download's")
    _, _, fast = fetch(session.url + "/banner.png?" + session.query(settings))
    check(len(download) <= len(fast), "the Download's PNG (%d bytes) is bigger than the fast one (%d)" % (len(download), len(fast)))
    session.js(CLAIM_BYTES)
    session.js("window.sigbarClaimedBytes = 11000")
    steps = [("Crisp text", {"smooth": "0"}), ("No shadow", {"shadow": "none"}), ("The classic bar", {"set": ""}),
             ("A narrower bar", {"position": "120"})]
    session.element("#italic").click()
    settings["italic"] = "1" if settings["italic"] == "0" else "0"
    # Each step's note is read once its banner is in: until then the last banner's note stands.
    wait_for_banner(session, settings, "the italic banner")
    for index, (words, change) in enumerate(steps):
        offered = wait_for(lambda: session.js(REMEDIES), "the remedies")
        check([remedy.split(" (")[0] for remedy in offered] == [words for words, _ in steps[index:]],
              "with %s the note offers %s" % (session.query(settings), offered))
        next(button for button in session.driver.find_elements(By.CSS_SELECTOR, "#limit-note .remedies button")
             if button.text.startswith(words)).click()
        settings.update(change)
        wait_for_banner(session, settings, "%s in one click" % words)
    note = session.js("return document.getElementById('limit-note').textContent")
    check(note.startswith("Over 10 KB"), "the note says %r" % note)


@case
def set_pictures(session):
    """The sets are chosen from pictures of the current text on each bar, one per look; choosing a
    set on which the text colour reads badly offers the set's own colour in one click, and says
    why; on one where it reads well nothing is offered."""
    settings = session.settings(text="Sets to look at")
    session.open(settings)
    wait_for_banner(session, settings, "the first banner")
    wait_for(lambda: session.js("return document.documentElement.dataset.historyEntry !== 'open'"), "the text to settle")
    pictures = wait_for(lambda: session.js("""const shown = [...document.querySelectorAll('#set-pictures [data-set]')]
        .map((b) => [b.dataset.set, b.getAttribute('aria-checked'), b.querySelector('img').src, b.querySelector('img').complete,
                     b.querySelector('img').naturalWidth]);
        return shown.every((p) => p[3] && p[4] > 0) && shown;"""), "the sets' pictures")
    check([name for name, *_ in pictures] == [""] + [set for set in session.options["sets"] if set != "classic"],
          "the pictures are of %s" % [name for name, *_ in pictures])
    check([checked for _, checked, *_ in pictures] == ["true"] + ["false"] * (len(pictures) - 1), "the chosen set is not marked")
    for name, _, src, _, _ in pictures:
        expected = session.url + "/banner.png?" + session.query(dict(settings, set=name))
        check(fetch(src)[2] == fetch(expected)[2], "the %r picture is not the text on that bar" % name)
    colours = session.options["setColours"]
    check(colours.get("dark") and colours.get("glossy"), "the server names no colours for the sets: %s" % colours)
    offer = "const n = document.getElementById('set-colour'); return !n.hidden && n.textContent"
    session.element('#set-pictures [data-set="dark"]').click()
    settings["set"] = "dark"
    wait_for_banner(session, settings, "the dark set, by its picture")
    said = wait_for(lambda: session.js(offer), "the offer of the dark set's colour")
    check("contrast" in said and colours["dark"] in said, "the offer says %r" % said)
    session.element("#use-set-colour").click()
    settings["colour"] = colours["dark"]
    wait_for_banner(session, settings, "the dark set's colour in one click")
    check(not session.js(offer), "the offer stays once taken")
    Select(session.element("#set")).select_by_value("striped")
    settings["set"] = "striped"
    wait_for_banner(session, settings, "the striped set")
    replace_text(session, "#colour", session.defaults["colour"])
    Select(session.element("#set")).select_by_value("glossy")
    settings.update(set="glossy", colour=session.defaults["colour"])
    wait_for_banner(session, settings, "the default colour on the glossy set")
    said = wait_for(lambda: session.js(offer), "the offer of the glossy set's colour")
    check(colours["glossy"] in said, "on glossy the offer says %r" % said)
    replace_text(session, "#colour", "101010")
    Select(session.element("#set")).select_by_value("light")
    settings.update(set="light", colour="101010")
    wait_for_banner(session, settings, "dark text on the light set")
    check(not session.js(offer), "a colour offered where the text reads well: %r" % session.js(offer))


@case
def font_list(session):
    """The family list is the server's, each under the label the server gives it (saying which
    family stands in for one it does not have), and every family listed draws this text."""
    session.open()
    listed = session.js("return [...document.getElementById('font').options].map((o) => [o.value, o.textContent])")
    check([value for value, _ in listed] == session.options["fonts"], "the list is %s" % listed)
    labels = {details["family"]: details["label"] for details in session.options.get("fontDetails", [])}
    for family, label in listed:
        check(label == labels.get(family, family), "%s is listed as %r" % (family, label))
        status, answer = fetch_json(session.url + "/api/banner?" + session.query(session.settings(font=family, text="Ab")))
        check(status == 200, "the listed family %s is refused: %s" % (family, answer))


def check_size_note(session, size):
    said = session.js("return document.getElementById('bytes').textContent")
    check("{:,} bytes".format(size) in said, "the page says %r for %d bytes" % (said, size))
    note = session.js("const n = document.getElementById('limit-note'); return n.hidden ? '' : n.textContent")
    limit = next((kb for kb in (10, 6) if size > kb * 1024), None)
    check(note.startswith("Over %d KB" % limit) if limit else note == "", "%d bytes: the note says %r" % (size, note))


@case
def address(session):
    """The settings live in the address: a reload, a shared link and an edited address all reopen
    the same banner and controls."""
    session.open()
    replace_text(session, "#text", "kept <qor> & shared")
    session.element("#italic").click()
    session.element("#position").send_keys(Keys.HOME)
    press(session, Keys.ARROW_DOWN, Keys.CONTROL)
    replace_text(session, "#colour", "0A0B0C")
    session.element("#icon-room").click()
    replace_text(session, "#outline", "C0FFEE")
    pick_colour(session, "#shadow-picker", "#123456")
    set_name = session.options["sets"][-1]
    Select(session.element("#set")).select_by_value(set_name)
    expected = session.settings(text="kept <qor> & shared", italic=1, position=10, offset_y=1, colour="0A0B0C",
                                icon_room=1, outline="C0FFEE", shadow="123456", set=set_name)
    wait_for_banner(session, expected, "the edited banner")
    answer = wait_for_takeaway(session, expected, "the edited banner")
    hash_text = session.js("return location.hash")
    for key in ["text", "italic", "position", "offset-y", "colour", "icon-room", "outline", "shadow", "set"]:
        check(key + "=" in hash_text, "the address %r lacks %s" % (hash_text, key))

    def controls():
        return session.js("""const value = (id) => document.getElementById(id).value;
            const on = (id) => document.getElementById(id).checked;
            return {text: value('text'), italic: on('italic'), position: value('position'), offsetY: value('offset-y'),
                    colour: value('colour'), iconRoom: on('icon-room'), outline: [on('outline-on'), value('outline')],
                    shadow: [on('shadow-on'), value('shadow'), value('shadow-picker')], set: value('set'),
                    link: value('link'), double: document.getElementById('download-2x').href};""")
    before = controls()
    session.driver.refresh()
    wait_for_banner(session, expected, "the banner after a reload")
    wait_for_takeaway(session, expected, "the banner after a reload")
    check(controls() == before, "a reload gives the controls %s, not %s" % (controls(), before))
    session.driver.get("about:blank")
    session.open(expected)
    wait_for_banner(session, expected, "the banner from a shared link")
    wait_for_takeaway(session, expected, "the banner from a shared link")
    check(controls() == before, "a shared link gives the controls %s" % controls())
    check(before["link"] == session.url + answer["link"], "the link field holds %s" % before["link"])
    edited = session.settings(text="edited address", bold=0)
    session.js("location.hash = arguments[0]", session.query(edited))
    wait_for_banner(session, edited, "the banner for an edited address")
    check(session.js("return document.getElementById('text').value") == "edited address",
          "an edited address does not reach the text field")


@case
def bad_values(session):
    """A value the server refuses shows the server's words beside its control; the preview keeps
    the last good banner; fixing the value clears the message."""
    good = session.settings()
    rows = [
        ("size", lambda: replace_text(session, "#size", "0"), {"size": "0"}),
        ("colour", lambda: replace_text(session, "#colour", "12345G"), {"colour": "12345G"}),
        ("offset-x", lambda: replace_text(session, "#offset-x", "left"), {"offset-x": "left"}),
        ("dpi", lambda: (open_more(session), replace_text(session, "#dpi", "0")), {"dpi": "0"}),
        ("text", lambda: set_and_announce(session, "#text", "x" * (session.options["limits"]["text"] + 1)),
         {"text": "x" * (session.options["limits"]["text"] + 1)}),
        ("font", lambda: session.js("location.hash = 'font=No%20Such%20Family'"), {"font": "No Such Family"}),
        ("set", lambda: session.js("location.hash = 'set=no-such-set'"), {"set": "no-such-set"}),
        ("outline", lambda: replace_text(session, "#outline", "12345G"), {"outline": "12345G"}),
        ("shadow", lambda: replace_text(session, "#shadow", "shadow"), {"shadow": "shadow"}),
    ]
    session.open()
    for key, act, change in rows:
        good_answer = wait_for_banner(session, good, "the banner before a bad " + key)
        bad = dict(good, **change)
        status, refusal = fetch_json(session.url + "/api/banner?" + session.query(bad))
        check(status == 400 and refusal.get("key") == key, "the server does not refuse %s: %s" % (bad, refusal))
        act()
        place = "#%s-error" % key
        said = wait_for(lambda: session.js("return document.querySelector(arguments[0]).textContent", place),
                        "the message for " + key)
        check(said == refusal["message"], "beside %s: %r, not %r" % (key, said, refusal["message"]))
        check(session.js("return document.querySelector(arguments[0]).closest('.field')"
                         ".contains(document.getElementById(arguments[1]))", place, key),
              "the message for %s is not beside its control" % key)
        check(session.js("return document.getElementById(arguments[0]).getAttribute('aria-invalid')", key) == "true",
              key + " is not marked invalid")
        check(preview(session)["src"] == session.url + good_answer["link"], "a bad %s changed the preview" % key)
        check(session.js("return [...document.images].every((i) => i.complete && i.naturalWidth > 0)"),
              "a broken image shows after a bad " + key)
        session.element("#reset").click()
        wait_for(lambda: session.js("return document.querySelectorAll('.error:not(:empty)').length === 0"),
                 "the message for %s to go" % key)
    problems = console_problems(session, allowed=["/api/banner", "400"])
    check(not problems, "console: %s" % problems)


@case
def clean(session):
    """Loading and using the page logs nothing on the console and loads nothing from elsewhere;
    the page's files come with the security headers it is written for."""
    for path in ["/", "/app.js", "/style.css"]:
        status, headers, body = fetch(session.url + path)
        check(status == 200, "%s answered %d" % (path, status))
        policy = headers.get("Content-Security-Policy", "")
        for rule in ["default-src 'none'", "script-src 'self'", "img-src 'self'"]:
            check(rule in policy, "%s: the Content-Security-Policy %r lacks %s" % (path, policy, rule))
        check(headers.get("X-Content-Type-Options") == "nosniff", path + " lacks X-Content-Type-Options: nosniff")
        check(headers.get("Referrer-Policy"), path + " lacks a Referrer-Policy")
    # Compressed at build time for a client that takes gzip, the same bytes once inflated.
    for path in ["/", "/app.js", "/state.js", "/view.js", "/requests.js", "/style.css"]:
        _, plain_headers, plain = fetch(session.url + path)
        status, headers, body = fetch_with(session.url + path, {"Accept-Encoding": "gzip, deflate"})
        check(status == 200 and headers.get("Content-Encoding") == "gzip", path + " is not sent gzipped")
        check(gzip.decompress(body) == plain, path + ": the gzipped body is not the file")
        for answer in (headers, plain_headers):
            check(answer.get("Vary") == "Accept-Encoding", path + " lacks Vary: Accept-Encoding")
        check(plain_headers.get("Content-Encoding") is None, path + " is compressed for a client that takes none")
        check(headers.get("ETag") != plain_headers.get("ETag"), path + ": both encodings have one ETag")
        _, refused, _ = fetch_with(session.url + path, {"Accept-Encoding": "gzip;q=0"})
        check(refused.get("Content-Encoding") is None, path + " is gzipped for gzip;q=0")
    # Under that policy an inline handler fails only once it runs: none may be written at all.
    _, _, html = fetch(session.url + "/")
    inline = re.findall(r"<script(?![^>]*\bsrc=)[^>]*>|<style\b|\sstyle=|\son[a-z]+=|javascript:", html.decode())
    check(not inline, "the page holds inline code: %s" % inline)
    session.open()
    replace_text(session, "#text", "clean <ami>")
    press(session, "b", Keys.CONTROL)
    session.element('[data-copy="bbcode"]').click()
    session.element("#reset").click()
    wait_for_banner(session, session.settings(), "the banner after Start over")
    problems = console_problems(session)
    check(not problems, "console: %s" % problems)
    origin = session.url + "/"
    loaded = session.js("return performance.getEntries().map((e) => e.name).filter((n) => /^[a-z]+:/.test(n))")
    outside = [name for name in loaded if not name.startswith(origin)]
    check(loaded and not outside, "loaded from elsewhere: %s" % outside)


DESCRIBE = """const describe = (e) => e.id || e.getAttribute('aria-label') || e.getAttribute('data-copy') ||
    e.textContent.trim();"""


def reachable(session):
    """Descriptions of the visible controls, and of those Tab reaches, in order."""
    controls = session.js(DESCRIBE + """return [...document.querySelectorAll('input, select, button, a[href], summary')]
        .filter((e) => e.getClientRects().length && (e.tagName === 'SUMMARY' || !e.closest('details:not([open])')))
        .map(describe);""")
    session.js("document.activeElement.blur(); window.scrollTo(0, 0)")
    reached = []
    for _ in range(len(controls) + 5):
        press(session, Keys.TAB)
        reached.append(session.js(DESCRIBE + "return describe(document.activeElement);"))
    return controls, reached


@case
def access(session):
    """Every control has a name and Tab reaches it; at 360 px wide and at 200 % zoom nothing
    leaves the screen, and the banner is drawn at its own pixels, never smoothed."""
    session.open()
    wait_for_banner(session, session.settings(), "the first banner")
    tree = session.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
    roles = {"textbox", "slider", "checkbox", "combobox", "button", "link", "DisclosureTriangle", "ColorWell"}
    unnamed = [node["role"]["value"] for node in tree if not node.get("ignored") and
               node.get("role", {}).get("value") in roles and not node.get("name", {}).get("value", "").strip()]
    check(not unnamed, "controls without a name: %s" % unnamed)
    controls, reached = reachable(session)
    missing = [control for control in controls if control not in reached]
    check(not missing, "Tab does not reach %s (it reaches %s)" % (missing, reached))
    for width, height, scale in [(360, 740, 1), (640, 400, 2)]:
        session.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": scale, "mobile": width < 400})
        scaled = session.url + banner_answer(session, session.settings(scale=scale))["link"]
        wait_for(lambda: preview(session)["src"] == scaled, "the preview at %d device pixels" % scale)
        layout = session.js("""
            const outside = [...document.querySelectorAll('input, select, button, a, summary, label, p, h1, h2')]
                .filter((e) => e.getClientRects().length && !e.closest('.frame'))
                .filter((e) => { const r = e.getBoundingClientRect(); return r.left < 0 || r.right > innerWidth + 0.5; })
                .map((e) => e.id || e.textContent.trim());
            const p = document.getElementById('preview');
            return {width: innerWidth, overflow: document.documentElement.scrollWidth - innerWidth, outside,
                    rendering: getComputedStyle(p).imageRendering,
                    drawn: [p.getBoundingClientRect().width, p.getBoundingClientRect().height],
                    natural: [p.naturalWidth, p.naturalHeight]};""")
        what = "at %d px wide, scale %d" % (width, scale)
        check(layout["width"] == width, "%s the page is laid out %d px wide" % (what, layout["width"]))
        check(layout["overflow"] <= 0, "%s the page is %d px too wide" % (what, layout["overflow"]))
        check(not layout["outside"], "%s these leave the screen: %s" % (what, layout["outside"]))
        check(layout["rendering"] == "pixelated", "%s the preview is drawn %s" % (what, layout["rendering"]))
        zoom = layout["drawn"][0] * scale / layout["natural"][0]
        check(zoom == int(zoom) >= 1 and [scale * side for side in layout["drawn"]] == [zoom * side for side in layout["natural"]],
              "%s the preview is drawn %s, not a whole multiple of %s / %d" % (what, layout["drawn"], layout["natural"], scale))
        controls, reached = reachable(session)
        missing = [control for control in controls if control not in reached]
        check(not missing, "%s Tab does not reach %s" % (what, missing))
    session.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def stale_note(session):
    return session.js("return document.getElementById('stale').textContent")


def copy_said(session, selector):
    """Clicks a Copy button or a download and returns what the page says about it."""
    session.js("document.getElementById('copied').textContent = ''")
    session.element(selector).click()
    return wait_for(lambda: session.js("return document.getElementById('copied').textContent"),
                    "words about " + selector)


@case
def stale_link(session):
    """A refused colour, then more typing: the link, snippets and downloads are marked as the last
    banner's, with the refused setting named; Copy and Download say why they give nothing; once
    the colour is fixed they are the current banner's again."""
    session.driver.execute_cdp_cmd("Browser.grantPermissions", {
        "origin": session.url, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    session.open()
    good = session.settings()
    wait_for_banner(session, good, "the first banner")
    answer = wait_for_takeaway(session, good, "the first banner")
    check(stale_note(session) == "", "a fresh banner is marked: %r" % stale_note(session))
    session.element("#colour").send_keys(Keys.BACKSPACE)
    # The mark names the refused value once the server's words for it are in.
    said = wait_for(lambda: (lambda note: note if '"166E9"' in note else "")(stale_note(session)), "the stale mark")
    check(said.startswith("For the last banner that could be made:") and "Text colour" in said,
          "the stale mark says %r" % said)
    # While the asks of more text are on their way (slowed), the refused value still stands: the mark stays.
    session.js(SLOW_ANSWERS)
    session.element("#text").send_keys(" and more")
    shown = stale_note(session)
    check(shown == said, "more typing changed the mark to %r" % shown)
    session.js("window.sigbarSlow = false")
    check(session.js("return document.getElementById('link').value") == session.url + answer["link"],
          "the link is not the last good banner's")
    session.js("return navigator.clipboard.writeText('untouched')")
    for selector in ['[data-copy="link"]', '[data-copy="bbcode"]', "#download-png", "#download-2x"]:
        words = copy_said(session, selector)
        check(words.startswith("Not copied:" if "copy" in selector else "Not downloaded:") and "Text colour" in words,
              "%s says %r" % (selector, words))
    copied = session.driver.execute_async_script("navigator.clipboard.readText().then(arguments[0])")
    check(copied == "untouched", "a stale Copy put %r on the clipboard" % copied)
    session.element("#colour").send_keys("0")
    colour = session.js("return document.getElementById('colour').value")
    fixed_settings = session.settings(text=good["text"] + " and more", colour=colour)
    wait_for_banner(session, fixed_settings, "the fixed banner")
    fixed = wait_for_takeaway(session, fixed_settings, "the fixed banner")
    wait_for(lambda: stale_note(session) == "", "the stale mark to go")
    words = copy_said(session, '[data-copy="link"]')
    check(words.startswith("Copied"), "Copy link says %r" % words)
    copied = session.driver.execute_async_script("navigator.clipboard.readText().then(arguments[0])")
    check(copied == session.url + fixed["link"], "Copy link copied %r" % copied)


@case
def server_comes_back(session):
    """The server stopped: a change is marked as not made and the page says it tries again; the
    server started again on its port: the page makes the banner by itself, without a key."""
    if not session.args.server_cmd:
        raise browser.Unavailable("this case starts its own server: give --server-cmd")
    port = browser.free_port()
    process, url = browser.start_server(session.args.server_cmd, port)
    try:
        own = Session(session.driver, url, session.args)
        own.open()
        wait_for_banner(own, own.settings(), "the first banner")
        browser.stop_process(process)
        replace_text(own, "#text", "while away")
        said = wait_for(lambda: stale_note(own), "the page to say the server is away")
        check("cannot be reached" in said, "while the server is away the mark says %r" % said)
        status = own.js("return document.getElementById('status').textContent")
        check("tries again" in status or "trying again" in status, "the status says %r" % status)
        process, _ = browser.start_server(session.args.server_cmd, port)
        wait_for_banner(own, own.settings(text="while away"), "the banner once the server is back")
        wait_for(lambda: stale_note(own) == "", "the stale mark to go")
    finally:
        browser.stop_process(process)


SLOW_ANSWERS = """
    const realFetch = window.fetch;
    window.sigbarSlow = true;
    window.fetch = (url, init) => realFetch(url, init).then((answer) =>
        !window.sigbarSlow || !String(url).includes('/api/banner') ? answer :
        new Promise((done) => setTimeout(() => done(answer), 900)));"""


@case
def slow_answer(session):
    """An answer slower than 300 ms shows the quiet updating sign, which goes with the banner; a
    quick one never shows it."""
    session.open()
    wait_for_banner(session, session.settings(), "the first banner")
    updating = "return !document.getElementById('updating').hidden"
    session.js(SLOW_ANSWERS)
    session.js("window.sigbarSeen = false; new MutationObserver(() => { if (!document.getElementById('updating').hidden)"
               " window.sigbarSeen = true; }).observe(document.getElementById('updating'), {attributes: true})")
    replace_text(session, "#text", "slow")
    wait_for(lambda: session.js(updating), "the updating sign")
    wait_for_banner(session, session.settings(text="slow"), "the slow banner")
    wait_for(lambda: not session.js(updating), "the updating sign to go")
    session.js("window.sigbarSlow = false; window.sigbarSeen = false")
    replace_text(session, "#text", "quick")
    wait_for_banner(session, session.settings(text="quick"), "the quick banner")
    # A sign that nothing shows must be given the sign's own 300 ms to show.
    time.sleep(0.4)
    check(not session.js("return window.sigbarSeen"), "a quick answer showed the updating sign")


def settled_edit(session, act, expected, what):
    wait_for(lambda: session.js("return document.documentElement.dataset.historyEntry !== 'open'"),
             "the last change to settle")
    act()
    wait_for_banner(session, expected, what)


@case
def history_entries(session):
    """Each settled change is one history entry: Back and Forward walk through them and the
    banner follows; Start over is one more entry, which Back undoes."""
    session.open()
    start = session.settings()
    wait_for_banner(session, start, "the first banner")
    first = session.settings(text="first")
    second = dict(first, bold="1" if first["bold"] == "0" else "0")
    third = dict(second, text="first and third")
    settled_edit(session, lambda: replace_text(session, "#text", "first"), first, "the first edit")
    settled_edit(session, lambda: session.element("#bold").click(), second, "the second edit")
    settled_edit(session, lambda: session.element("#text").send_keys(" and third"), third, "the third edit")
    for settings, what in [(second, "Back to the second"), (first, "Back to the first"), (start, "Back to the start")]:
        session.driver.back()
        wait_for_banner(session, settings, what)
        check(session.js("return document.getElementById('text').value") == settings["text"],
              what + ": the text field holds %r" % session.js("return document.getElementById('text').value"))
    for settings, what in [(first, "Forward to the first"), (second, "Forward to the second"), (third, "Forward to the third")]:
        session.driver.forward()
        wait_for_banner(session, settings, what)
    settled_edit(session, lambda: session.element("#reset").click(), start, "Start over")
    session.driver.back()
    wait_for_banner(session, third, "Back after Start over")
    check(session.js("return document.getElementById('text').value") == third["text"], "Back did not undo Start over")


@case
def tag_at_the_caret(session):
    """A tag button shows its icon and inserts its tag at the caret with the spaces its icon needs
    at this size, so that it covers no letter; Ctrl+Z in the field takes it out again. A tag typed
    against a letter is said to cover it, and room for icons is one click away."""
    session.open()
    replace_text(session, "#text", "ab")
    settings = session.settings(text="ab")
    wait_for_banner(session, settings, "the typed text")
    session.element("#text").send_keys(Keys.HOME, Keys.ARROW_RIGHT)
    tag = session.options["tags"][0]
    icon = session.js("const i = document.querySelector('[aria-label=\"Insert ' + arguments[0] + '\"] img');"
                      "return i && i.complete && [i.naturalWidth, i.naturalHeight]", tag)
    check(icon and icon[0] > 0, "the %s button shows no icon: %s" % (tag, icon))
    spaces = banner_answer(session, settings)["spaces"][tag]
    check(spaces > 0, "the server says %s needs %d spaces" % (tag, spaces))
    session.element('[aria-label="Insert %s"]' % tag).click()
    text = session.js("return document.getElementById('text').value")
    check(text == "a" + tag + " " * spaces + "b", "the tag went in as %r" % text)
    answer = wait_for_banner(session, session.settings(text=text), "the banner with the tag")
    check(answer["covered"] == [], "the inserted tag covers %s" % answer["covered"])
    check(session.js("return document.getElementById('covered').hidden"), "a cover is said with none")
    check(session.js("return document.activeElement.id") == "text", "the field lost the focus")
    press(session, "z", Keys.CONTROL)
    wait_for_banner(session, session.settings(text="ab"), "the banner after Ctrl+Z")
    press(session, "z", Keys.CONTROL, Keys.SHIFT)
    wait_for_banner(session, session.settings(text=text), "the banner after Ctrl+Shift+Z")
    replace_text(session, "#text", "x" + tag + "cd")
    covering = session.settings(text="x" + tag + "cd")
    check(banner_answer(session, covering)["covered"] == [tag], "the server does not report the cover")
    wait_for_banner(session, covering, "a tag against a letter")
    said = wait_for(lambda: session.js("const c = document.getElementById('covered'); return !c.hidden && c.textContent"),
                    "the cover to be said")
    check(tag in said, "the note says %r" % said)
    session.element("#make-room").click()
    wait_for_banner(session, dict(covering, **{"icon-room": "1"}), "room for icons in one click")
    check(session.js("return document.getElementById('covered').hidden"), "the note stays with room for icons")


@case
def download_names(session):
    """The downloads are named after a short slug of the banner's words, @2x before the ending."""
    session.open()
    for text, slug in [("XP <win> 4.20b2", "xp-4-20b2"), ("", "banner"), ("  ünï  <tux>", "uni"),
                       ("\U0001F600\U0001F601", "banner"), ("The quick brown fox jumps over the lazy dog", None)]:
        set_and_announce(session, "#text", text)
        wait_for_banner(session, session.settings(text=text), "the banner for %r" % text)
        names = session.js("return ['png', 'bmp', '2x'].map((k) => document.getElementById('download-' + k).download)")
        stem = names[0][:-len(".png")]
        check(slug is None or stem == slug, "%r is downloaded as %s" % (text, names))
        check(re.fullmatch(r"[a-z0-9]+(-[a-z0-9]+)*", stem) and len(stem) <= 32, "the slug %r" % stem)
        check(names == [stem + ".png", stem + ".bmp", stem + "@2x.png"], "the downloads are named %s" % names)


COUNT_ASKS = """
    const realFetch = window.fetch;
    window.sigbarAsks = 0;
    window.sigbarSmallestAsks = 0;  // effort=max, once the settings stand a moment
    window.sigbarFrames = 0;
    window.fetch = (url, init) => {
        if (String(url).includes('/api/banner')) window.sigbarAsks += 1;
        if (String(url).includes('/api/banner') && String(url).includes('effort=max')) window.sigbarSmallestAsks += 1;
        return realFetch(url, init);
    };
    const tick = () => { window.sigbarFrames += 1; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);"""


@case
def request_counts(session):
    """Typing 20 letters at 10 a second sends at most one quick banner request a letter, a 200-pixel
    slider drag at most one a frame, and each ends on the newest banner."""
    session.open()
    wait_for_banner(session, session.settings(), "the first banner")
    session.js(COUNT_ASKS)
    field = session.element("#text")
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    typed = "twenty letters typed"
    for letter in typed:
        field.send_keys(letter)
        time.sleep(0.1)  # the typing's pace, not a wait for the page
    wait_for_banner(session, session.settings(text=typed), "the typed banner")
    asks, smallest = session.js("return [window.sigbarAsks, window.sigbarSmallestAsks]")
    print("typing %d letters: %d requests, %d of them the smallest PNG's" % (len(typed), asks, smallest))
    # One quick ask a letter at most; the smallest PNG's follow the pauses (the last, or a loaded
    # machine's longer ones), at most one a quick banner.
    check(asks - smallest <= len(typed) and smallest <= asks - smallest,
          "typing %d letters sent %d banner requests, %d of them the smallest's" % (len(typed), asks, smallest))
    slider = session.element("#position")
    session.js("window.scrollTo(0, 0); window.sigbarAsks = 0; window.sigbarFrames = 0")
    chain = ActionChains(session.driver, duration=10)
    chain.move_to_element_with_offset(slider, -slider.size["width"] // 2 + 10, 0).click_and_hold()
    for _ in range(100):
        chain.move_by_offset(2, 0)
    chain.release().perform()
    asks, frames = session.js("return [window.sigbarAsks, window.sigbarFrames]")
    position = session.js("return document.getElementById('position').value")
    print("drag: %d requests in %d frames" % (asks, frames))
    check(asks <= frames + 1, "a drag of 200 pixels sent %d requests in %d frames" % (asks, frames))
    check(asks > 1, "the drag sent %d requests" % asks)
    wait_for_banner(session, session.settings(text=typed, position=position), "the banner at the drag's end")


PREVIEW_PLACE = """const p = document.getElementById('preview'), f = document.getElementById('frame');
    const r = p.getBoundingClientRect(), s = document.querySelector('.preview').getBoundingClientRect();
    return {drawn: [r.width, r.height], natural: [p.naturalWidth, p.naturalHeight], scrolls: f.scrollWidth > f.clientWidth,
            focusable: f.tabIndex === 0, rendering: getComputedStyle(p).imageRendering, top: s.top, bottom: s.bottom,
            height: innerHeight, pressed: [...document.querySelectorAll('[data-zoom][aria-pressed=true]')].map((b) => b.dataset.zoom)};"""


@case
def zoom_and_sticky(session):
    """The zoom draws each banner pixel as a whole square of screen pixels and is remembered; at
    360 px it falls to the largest zoom that fits, or the frame scrolls and takes the focus; the
    preview stays in view while the lowest controls are used."""
    settings = session.settings(position=40)
    session.open(settings)
    answer = wait_for_banner(session, settings, "a narrow banner")
    width, height = answer["width"], answer["height"]
    for zoom in [3, 1, 4]:
        session.element('[data-zoom="%d"]' % zoom).click()
        place = session.js(PREVIEW_PLACE)
        check(place["drawn"] == [zoom * width, zoom * height] and place["pressed"] == [str(zoom)],
              "at zoom %d the preview is drawn %s, the pressed button %s" % (zoom, place["drawn"], place["pressed"]))
        check(place["rendering"] == "pixelated", "the zoomed preview is drawn %s" % place["rendering"])
    session.driver.refresh()
    wait_for_banner(session, settings, "the banner after a reload")
    place = session.js(PREVIEW_PLACE)
    check(place["drawn"] == [4 * width, 4 * height] and place["pressed"] == ["4"], "the zoom was not kept: %s" % place)
    session.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": 360, "height": 740, "deviceScaleFactor": 1, "mobile": True})
    try:
        fitted = wait_for(lambda: (lambda p: p["drawn"][0] < 4 * width and p)(session.js(PREVIEW_PLACE)),
                          "the preview fitted to 360 px")
        check(fitted["drawn"] == [2 * width, 2 * height] and not fitted["scrolls"],
              "at 360 px a %d px banner at zoom 4 is drawn %s" % (width, fitted["drawn"]))
        wide = session.settings(position=200)
        session.js("location.hash = arguments[0]", session.query(wide))
        wide_answer = wait_for_banner(session, wide, "a wide banner at 360 px")
        place = wait_for(lambda: (lambda p: p["drawn"][0] == wide_answer["width"] and p)(session.js(PREVIEW_PLACE)),
                         "the wide banner at 1x")
        check(place["scrolls"] and place["focusable"], "at 360 px the wide banner's frame: %s" % place)
        for control in ["#reset", "#shadow", "#more", "#download-png"]:
            session.element(control)
            place = session.js(PREVIEW_PLACE)
            check(place["top"] >= 0 and place["bottom"] <= place["height"],
                  "with %s in view the preview is at %s..%s" % (control, place["top"], place["bottom"]))
    finally:
        session.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


AXE_RUN = """const [done] = arguments;
    axe.run(document, {resultTypes: ['violations']}).then(
        (results) => done(results.violations.map((v) => ({id: v.id, impact: v.impact, help: v.help,
            nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ': ' + n.failureSummary)}))),
        (error) => done([{id: 'axe failed', help: String(error), nodes: []}]));"""


@case
def accessibility(session):
    """axe-core finds no violation at 1280 x 900 and 360 x 740, light and dark, with an error shown,
    the size note shown and the key list open; the slider says its width; an error is announced
    once for a settled value, not once a key."""
    if not session.args.axe or not os.path.isfile(session.args.axe):
        raise browser.Unavailable("axe-core is not installed (the web_install_checks set-up needs npm): %s"
                                  % session.args.axe)
    with open(session.args.axe, encoding="utf-8") as file:
        axe = file.read()
    session.open()
    wait_for_banner(session, session.settings(), "the first banner")
    check(session.js("return document.getElementById('position').getAttribute('aria-valuetext')") == "400 pixels wide",
          "the slider announces %r" % session.js("return document.getElementById('position').getAttribute('aria-valuetext')"))
    session.js(CLAIM_BYTES)
    session.js("window.sigbarClaimedBytes = 11000")
    replace_text(session, "#text", "checked by axe")
    wait_for(lambda: session.js("return !document.getElementById('limit-note').hidden"), "the size note")
    # Announced: what each live region came to say, counted as it changes.
    session.js("""window.sigbarSaid = [];
        new MutationObserver((changes) => {
            for (const change of changes) {
                const region = (change.target.nodeType === 1 ? change.target : change.target.parentElement).closest('[aria-live]');
                if (region && region.textContent.trim()) window.sigbarSaid.push(region.id + ': ' + region.textContent.trim());
            }
        }).observe(document.body, {subtree: true, childList: true, characterData: true});""")
    field = session.element("#colour")
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    for letter in "12345G":
        field.send_keys(letter)
    wait_for(lambda: session.js("return document.getElementById('colour-error').textContent"), "the colour's error")
    wait_for(lambda: session.js("return document.documentElement.dataset.historyEntry !== 'open'"), "the value to settle")
    wait_for(lambda: session.js("return document.getElementById('announce').textContent"), "the announcement")
    said = [line for line in session.js("return window.sigbarSaid") if "six hex digits" in line]
    check(len(said) == 1, "the refused colour was announced %d times: %s" % (len(said), said))
    session.js("document.querySelector('details.keys').open = true")
    session.js(axe)
    for width, height in [(1280, 900), (360, 740)]:
        session.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 400})
        for scheme in ["light", "dark"]:
            browser.set_colour_scheme(session.driver, scheme)
            check(session.js("return !!document.getElementById('colour-error').textContent && "
                             "!document.getElementById('limit-note').hidden"), "the error or the note went")
            violations = session.driver.execute_async_script(AXE_RUN)
            check(not violations, "axe-core at %dx%d, %s: %s" % (width, height, scheme, violations))
    session.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def luminance(css_colour):
    parts = [float(part) for part in css_colour[css_colour.index("(") + 1:-1].replace(",", " ").split()[:3]]
    return (0.2126 * parts[0] + 0.7152 * parts[1] + 0.0722 * parts[2]) / 255


@case
def schemes(session):
    """Light by default; dark under prefers-color-scheme: dark, with the text light on it."""
    session.open()
    for scheme, dark in [("light", False), ("dark", True), ("light", False)]:
        browser.set_colour_scheme(session.driver, scheme)
        colours = session.js("""const look = (e) => [getComputedStyle(e).backgroundColor, getComputedStyle(e).color];
            return [look(document.body), look(document.querySelector('section')), look(document.getElementById('text'))];""")
        for (background, ink), part in zip(colours, ["page", "panel", "text field"]):
            check((luminance(background) < 0.25) == dark and (luminance(ink) > 0.6) == dark,
                  "%s scheme: the %s is %s on %s" % (scheme, part, ink, background))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    server = parser.add_mutually_exclusive_group()
    server.add_argument("--server-cmd", help="the server to start; it gets --listen 127.0.0.1:PORT")
    server.add_argument("--server-url", help="a server already listening on loopback")
    parser.add_argument("--render", help="sigbar-render, to compare the banners with")
    parser.add_argument("--assets", help="the pictures for sigbar-render")
    parser.add_argument("--axe", help="axe-core's axe.min.js, for the accessibility case")
    parser.add_argument("case", choices=sorted(CASES) + ["list"])
    args = parser.parse_args()
    if args.case == "list":
        print("\n".join(CASES))
        return 0
    if not args.server_cmd and not args.server_url:
        parser.error("give --server-cmd or --server-url")
    if args.render and not args.assets:
        parser.error("--render needs --assets")
    process = driver = None
    try:
        function, device_scale = CASES[args.case]
        driver = browser.start_browser(device_scale=device_scale)
        if args.server_cmd:
            process, url = browser.start_server(args.server_cmd)
        else:
            url = args.server_url.rstrip("/")
        function(Session(driver, url, args))
        print("%s: passed" % args.case)
        return 0
    except browser.Unavailable as reason:
        print("SKIPPED: %s: %s" % (args.case, reason))
        return browser.SKIPPED
    except AssertionError as failure:
        print("%s: FAILED: %s" % (args.case, failure))
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        browser.stop_all(driver, process)


if __name__ == "__main__":
    sys.exit(main())
