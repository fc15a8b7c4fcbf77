#!/usr/bin/python3
"""The folder web-site writes, served by python3 -m http.server with no sigbar-serve at all: the page
is there, every file api/options names answers, the page draws its first banner itself (sigbar-render's
bytes), and the engine it loaded from the folder makes sigbar-render's bytes for the banners of the
table that need only the shipped pictures and fonts.

Usage: site_test.py --site DIR --render PATH --assets DIR
Exit code 0: passed; 1: failed; 77: Chromium cannot run here (the reason is printed).
"""
import argparse
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import engine_test  # noqa: E402
from browser import fetch, fetch_json  # noqa: E402

# Rows drawn from what the folder holds: no own icons, no operator's fonts.
OWN = re.compile(r"<(heart|star|badge)>|Nimbus")


def start_static_server(folder):
    """python3 -m http.server on a free loopback port, as anyone would serve the folder."""
    process = subprocess.Popen(["/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1",
                                "--directory", folder, "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, text=True, start_new_session=True)
    line = process.stdout.readline()
    found = re.search(r"port (\d+)", line)
    if not found:
        browser.stop_process(process)
        raise AssertionError("python3 -m http.server said: " + line)
    return process, "http://127.0.0.1:%s" % found.group(1)


TAKEAWAY = """
    const done = arguments[0];
    const note = document.getElementById('link-note');
    const read = (href) => href ? fetch(href).then((r) => r.arrayBuffer()).then((buffer) => {
      let text = ''; for (const b of new Uint8Array(buffer)) text += String.fromCharCode(b);
      return btoa(text);
    }, () => '') : Promise.resolve('');
    const png = document.getElementById('download-png').href;
    Promise.all(['png', 'bmp', '2x'].map((kind) => read(document.getElementById('download-' + kind).href)))
      .then(([png64, bmp64, double64]) => done({
      link: document.getElementById('link').value, markdown: document.getElementById('markdown').value,
      copyDisabled: document.querySelector('[data-copy=link]').disabled,
      note: note && !note.hidden ? note.textContent : '', pngHref: png, png: png64, bmp: bmp64, double: double64}));"""


def bmp_pixels(data):
    """A 24-bit bottom-up BMP's (width, height, RGB bytes top-down), as sigbar-render writes it."""
    width, height = int.from_bytes(data[18:22], "little"), int.from_bytes(data[22:26], "little")
    offset, stride = int.from_bytes(data[10:14], "little"), (width * 3 + 3) & ~3
    rows = []
    for y in reversed(range(height)):
        row = data[offset + y * stride:offset + y * stride + width * 3]
        rows.append(bytes(row[i + 2 - c] for i in range(0, len(row), 3) for c in range(3)))
    return width, height, b"".join(rows)


SMALL_BANNERS = """
    const icons = [...document.querySelectorAll('#tags .tag-icon')];
    const pictures = [...document.querySelectorAll('#set-pictures .set-picture')];
    const rgb = (canvas) => {
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 4) text += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
      return btoa(text);
    };
    return {tags: icons.map((icon) => [icon.tagName, icon.dataset.query]), pictures: pictures.map((p) => p.tagName),
      first: icons.length ? [icons[0].width, icons[0].height, rgb(icons[0])] : null,
      asked: performance.getEntriesByType('resource').map((e) => e.name).filter((name) => name.includes('/banner.png'))};"""


def small_banners_drawn_here(driver, options, render, assets):
    """The tags' icons and the sets' pictures are the page's own (a static host has no /banner.png),
    the first icon sigbar-render's pixels."""
    browser.wait_for(lambda: driver.execute_script("return [...document.querySelectorAll('#set-pictures .set-picture')]"
                                                   ".every((p) => p.tagName === 'CANVAS')"),
                     "the sets' pictures drawn by the page", timeout=30)
    shown = driver.execute_script(SMALL_BANNERS)
    failures = []
    if len(shown["tags"]) != len(options["tags"]) or any(kind != "CANVAS" for kind, _ in shown["tags"]):
        failures.append("the tags' icons are not the page's own: %s" % shown["tags"])
    if len(shown["pictures"]) != len(options["sets"]) or any(kind != "CANVAS" for kind in shown["pictures"]):
        failures.append("the sets' pictures are not the page's own: %s" % shown["pictures"])
    if shown["asked"]:
        failures.append("the static page asked for %s" % shown["asked"][:3])
    if shown["first"]:
        settings = urllib.parse.parse_qsl(shown["tags"][0][1])
        command = [render, "--assets", assets, "--format", "bmp"]
        for key, value in settings:
            command += ["--" + key, value]
        width, height, rgb = bmp_pixels(subprocess.run(command + ["-"], check=True, capture_output=True).stdout)
        if [width, height] != shown["first"][:2] or base64.b64decode(shown["first"][2]) != rgb:
            failures.append("the icon of %s is not sigbar-render's pixels" % dict(settings).get("text"))
    return failures


def download_before_settled(driver, render, assets):
    """A click on the @2x download at once after a key, before the page has made that file: the
    download waits for it and is sigbar-render's, and nothing is asked of a /b/ path the static host lacks."""
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    folder = tempfile.mkdtemp(prefix="sigbar-downloads-")
    try:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        driver.execute_script("performance.clearResourceTimings()")
        driver.find_element(By.ID, "text").send_keys(Keys.CONTROL, "a")
        driver.find_element(By.ID, "text").send_keys("Soon")
        unmade = driver.execute_script("const a = document.getElementById('download-2x');"
                                       "const unmade = a.dataset.pending !== undefined; a.click(); return unmade;")
        browser.wait_for(lambda: [name for name in os.listdir(folder) if name.endswith(".png")],
                         "the @2x download clicked before its file was made", timeout=30)
        failures = [] if unmade else ["the @2x download was made before the settings stood (not at the click)"]
        [name] = [name for name in os.listdir(folder) if name.endswith(".png")]
        with open(os.path.join(folder, name), "rb") as kept:
            given = kept.read()
        made = subprocess.run([render, "--assets", assets, "--text", "Soon", "--scale", "2", "--effort", "max", "-"],
                              check=True, capture_output=True).stdout
        if given != made:
            failures.append("the @2x download clicked at once is not sigbar-render --scale 2 --effort max's")
        asked = driver.execute_script("return performance.getEntriesByType('resource').map((e) => e.name)"
                                      ".filter((name) => name.includes('/b/'))")
        if asked:
            failures.append("the static page asked for %s" % asked)
        return failures
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def offered_takeaway(driver, url, render, assets):
    """With no link base the page offers no links and says so; its downloads are its own files, the
    smallest PNG and the BMP, sigbar-render's bytes; with #server= it makes links on that server."""
    failures = []
    browser.wait_for(lambda: driver.execute_script(
        "return !!document.getElementById('download-2x').href.startsWith('blob:')"),
        "the page's own @2x download on the static host", timeout=30)
    offered = driver.execute_async_script(TAKEAWAY)
    if offered["link"] or offered["markdown"] or not offered["copyDisabled"]:
        failures.append("with no link base the page offers links: %r" % offered["link"])
    if "Links need a sigbar server" not in offered["note"]:
        failures.append("with no link base the page does not say why there are no links: %r" % offered["note"])
    if not offered["pngHref"].startswith("blob:"):
        failures.append("the PNG download is not the page's own file: %s" % offered["pngHref"])
    if not offered["png"] or not offered["bmp"] or not offered["double"]:
        failures.append("the page's own downloads do not load")
    else:
        for name, given, wanted in [("PNG", offered["png"], ["--effort", "max"]), ("BMP", offered["bmp"], ["--format", "bmp"]),
                                    ("@2x", offered["double"], ["--scale", "2", "--effort", "max"])]:
            made = subprocess.run([render, "--assets", assets] + wanted + ["-"], check=True, capture_output=True).stdout
            if base64.b64decode(given) != made:
                failures.append("the %s download is not sigbar-render %s's" % (name, " ".join(wanted)))
    failures += download_before_settled(driver, render, assets)
    # The server told of: the folder's own loopback host, which answers the page's check that it is there.
    told = url
    driver.get("about:blank")  # a page of its own, not a change of the address's # part
    driver.get(url + "/#server=" + told + "/&text=Told")
    browser.wait_for(lambda: driver.execute_script(
        "return document.getElementById('link').value.length > 0"), "a link on the server #server= names", timeout=30)
    offered = driver.execute_async_script(TAKEAWAY)
    if not re.fullmatch(re.escape(told) + r"/b/[A-Za-z0-9_-]+\.png", offered["link"]) or offered["note"]:
        failures.append("with #server= the link is %r, the note %r" % (offered["link"], offered["note"]))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--assets", required=True)
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.site, "api", "options")):
        print("skipped: no site in %s (cmake --build BUILD --target web-site writes it)" % args.site)
        return browser.SKIPPED
    driver = server = None
    try:
        server, url = start_static_server(args.site)
        status, options = fetch_json(url + "/api/options")
        failures = []
        if status != 200 or not options.get("staticSite") or "linkBase" in options:
            failures.append("api/options: status %d, staticSite %s, linkBase %s"
                            % (status, options.get("staticSite"), options.get("linkBase")))
        web = options["webEngine"]
        paths = (["/", "/app.js"] + list(web["files"].values()) + [font["path"] for font in web["fontFiles"]] +
                 [entry["path"] for entries in web["pictures"].values() for entry in entries])
        for path in paths:
            if fetch(url + path)[0] != 200:
                failures.append("%s is not in the folder" % path)
        try:
            driver = browser.start_browser()
        except browser.Unavailable as reason:
            print("skipped: %s" % reason)
            return browser.SKIPPED
        driver.set_script_timeout(120)
        # The page itself draws there: its first banner is its own engine's.
        driver.get(url + "/")
        browser.wait_for(lambda: driver.execute_script(
            "return document.documentElement.dataset.engine === 'local' && (() => {" + browser.OWN_PREVIEW + "})()"),
            "the page's own first banner on the static host", timeout=30)
        src, shown = browser.preview_png(driver)
        # The preview is the quick PNG; the page's smallest (effort=max) ones are named -max.
        effort = "max" if src.endswith("-max.png") else "fast"
        default_png = subprocess.run([args.render, "--assets", args.assets, "--effort", effort, "-"], check=True,
                                     capture_output=True).stdout
        if base64.b64decode(shown) != default_png:
            failures.append("the static page's first banner is not sigbar-render --effort %s's" % effort)
        failures += small_banners_drawn_here(driver, options, args.render, args.assets)
        failures += offered_takeaway(driver, url, args.render, args.assets)
        driver.execute_script("const script = document.createElement('script'); script.textContent = arguments[0];"
                              "document.head.appendChild(script);", engine_test.harness_script(web))
        rows = [settings for settings in engine_test.BANNERS if not OWN.search(str(settings))]
        for settings in rows:
            pictures = [[settings.get("set", ""), entry["name"], entry["path"]]
                        for entry in web["pictures"][settings.get("set", "")]]
            query = urllib.parse.urlencode(settings)
            made = engine_test.render_in_page(driver, web, options, pictures, query, 0)
            if made.get("problem"):
                failures.append("%s: the engine says %s" % (settings, made["problem"]))
                continue
            if base64.b64decode(made["png"]) != engine_test.render_native(args, args.assets, settings, "png"):
                failures.append("%s: the PNG differs from sigbar-render --effort fast's" % settings)
        for failure in failures:
            print("FAIL " + failure)
        print("%d files, %d banners from the static folder, %d failures" % (len(paths), len(rows), len(failures)))
        return 1 if failures else 0
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        browser.stop_all(driver, server)


if __name__ == "__main__":
    sys.exit(main())
