#!/usr/bin/python3
"""The web engine in headless Chromium makes the same files as the native engine: for a table of
banners, the PNG equals sigbar-render --effort fast's and the server's /b/TOKEN.png byte for byte,
the BMP equals sigbar-render's, and the token is the server's. The engine's files and the font
files come from the server's /web/ answers as /api/options names them (checked for their caching
and gzip), and each banner gets an engine of its own, given the fonts and the pictures of the
server's folder, as the server names them.

Usage: engine_test.py --engine DIR --serve PATH --render PATH --assets DIR [--bench]
(--engine: the folder web-engine writes, given to the server as --web-engine.)
(--bench prints the median time of a PNG banner in Chromium; bench/bench_render the native one.)
Exit code 0: passed; 1: failed; 77: Chromium cannot run here (the reason is printed).
"""
import argparse
import base64
import gzip
import json
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import traceback
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import fetch  # noqa: E402

TEXT = "<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>"

# The banners: settings as the server's keys, one per row; the defaults fill the rest.
BANNERS = [
    {},
    {"text": "Hello <tux>    world", "position": "120"},
    {"smooth": "0"},
    {"smooth": "0", "bold": "0", "size": "9"},
    {"italic": "1"},
    {"italic": "1", "bold": "0"},
    {"italic": "1", "smooth": "0"},
    {"position": "10"},
    {"position": "200"},
    {"position": "11", "text": "a very long text that the narrowest bar cannot hold at all"},
    {"position": "200", "text": "W" * 120},
    {"size": "1"},
    {"size": "24", "offset-y": "-3"},
    {"size": "11", "offset-x": "-7", "offset-y": "4"},
    {"dpi": "144", "size": "6"},
    {"colour": "FF00AA"},
    {"outline": "FFFFFF"},
    {"shadow": "000000"},
    {"outline": "202020", "shadow": "FFCC00", "colour": "FFFFFF"},
    {"outline": "FFFFFF", "smooth": "0"},
    {"scale": "2"},
    {"scale": "3"},
    {"scale": "2", "smooth": "0", "outline": "FFFFFF"},
    {"scale": "3", "italic": "1", "shadow": "333333", "set": "glossy"},
    {"set": "classic"},
    {"set": "dark"},
    {"set": "light"},
    {"set": "glossy"},
    {"set": "striped"},
    {"set": "striped", "scale": "2", "position": "200"},
    {"icon-room": "1"},
    {"icon-room": "1", "text": "<win><mac><tux><ami><qor>"},
    {"text": "own <heart>    icons <star>", "icon-room": "1"},
    {"text": "<star> <heart>  <badge> on dark", "set": "dark"},
    {"text": "<badge> striped's own", "set": "striped"},
    {"text": "Ünïcødé Ελληνικά Кириллица"},
    {"text": "fi fl WAVE AVA Tj"},
    {"text": "שלום עולם 123"},
    {"text": "XP (אב) 4.20 <tux>   "},
    {"text": "بيت \u0644\u0627 السلام عليكم"},
    {"text": "\u0644\u0627 \u0644\u0627", "smooth": "1", "size": "14"},
    {"text": "日本語の文字 <mac>   "},
    {"text": "नमस्ते दुनिया"},
    {"text": "e\u0301 a\u0308 o\u0323\u0302 n\u0303"},
    {"text": "emoji \u2764\ufe0f \U0001F600 \U0001F44D\U0001F3FD"},
    {"text": "mixed: abc שלום 日本 नमस्ते بيت"},
    {"font": "Nimbus Sans", "text": "Nimbus Sans x\u20DD"},
    {"font": "DejaVu Serif", "italic": "1"},
    {"font": "Nimbus Roman", "smooth": "0", "scale": "2", "bold": "0"},
    {"font": "DejaVu Sans Mono", "size": "10", "bold": "0"},
]


# Fonts of an operator's own (--fonts DIR): OpenType with CFF outlines.
OWN_FONTS = ["/usr/share/fonts/opentype/urw-base35/" + name for name in
             ("NimbusSans-Regular.otf", "NimbusSans-Bold.otf", "NimbusRoman-Regular.otf")]


def make_picture_folder(assets, folder):
    """The shipped pictures with own icons of the folder and of the striped set."""
    from PIL import Image, ImageDraw
    shutil.copytree(assets, folder)
    os.makedirs(os.path.join(folder, "icons"))
    heart = Image.new("RGBA", (14, 13), (0, 0, 0, 0))
    ImageDraw.Draw(heart).polygon([(7, 12), (0, 4), (3, 0), (7, 3), (11, 0), (14, 4)], fill=(220, 20, 60, 255))
    heart.save(os.path.join(folder, "icons", "heart.png"))
    star = Image.new("RGB", (16, 16), (0, 0, 0))
    ImageDraw.Draw(star).polygon([(8, 0), (10, 6), (16, 6), (11, 10), (13, 16), (8, 12), (3, 16), (5, 10), (0, 6), (6, 6)],
                                 fill=(255, 200, 0))
    star.save(os.path.join(folder, "icons", "star.bmp"))
    badge = Image.new("RGBA", (20, 12), (40, 120, 200, 180))
    badge.save(os.path.join(folder, "icons", "badge.png"))
    os.makedirs(os.path.join(folder, "sets", "striped", "icons"))
    Image.new("RGB", (12, 12), (200, 40, 40)).save(os.path.join(folder, "sets", "striped", "icons", "badge.png"))


class Files(http.server.SimpleHTTPRequestHandler):
    """Serves only the files of its table (URL path -> file), so no request names a file itself."""
    table = {}
    extensions_map = {".js": "text/javascript", ".wasm": "application/wasm", ".html": "text/html"}

    def do_GET(self):
        name = urllib.parse.urlsplit(self.path).path
        path = self.table.get(name)
        if not path:
            self.send_error(404)
            return
        with open(path, "rb") as file:
            body = file.read()
        self.send_response(200)
        self.send_header("Content-Type", self.extensions_map.get(os.path.splitext(name if name != "/" else path)[1],
                                                                "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


# The engine's calls in a page: bytes fetched once, a fresh engine for each banner.
HARNESS_SCRIPT = """const kept = new Map();
async function bytesOf(url) {
  if (!kept.has(url)) kept.set(url, new Uint8Array(await (await fetch(url)).arrayBuffer()));
  return kept.get(url);
}
let compiled = null;
function base64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
// fonts: [url] in catalogue order; standIns: [[asked, drawnAs]]; families: offered; pictures: [[set, fileName, url]]
async function renderWith(fonts, standIns, families, pictures, query, rounds) {
  if (!compiled) compiled = await WebAssembly.compileStreaming(fetch("ENGINE_WASM"));
  const engine = await SigbarWebEngine.create(compiled);
  for (const url of fonts)
    if (!engine.addFont(url, await bytesOf(url))) return {problem: "font " + url + " not taken"};
  for (const [asked, drawnAs] of standIns) engine.addStandIn(asked, drawnAs);
  engine.setLastResort(LAST_RESORT);
  for (const family of families) engine.offerFamily(family);
  for (const [set, fileName, url] of pictures)
    if (!engine.addPicture(set, fileName, await bytesOf(url))) return {problem: "picture " + fileName + " not taken"};
  const png = engine.render(query, "png"), bmp = engine.render(query, "bmp");
  if (png.problem || bmp.problem) return {problem: png.problem || bmp.problem};
  // The clock's steps are coarse: the mean of a run of renders.
  const times = [];
  if (rounds) {
    const started = performance.now();
    for (let i = 0; i < rounds; ++i) engine.render(query, "png");
    times.push((performance.now() - started) / rounds);
  }
  const max = engine.render(query + (query ? "&" : "") + "effort=max", "png");
  return {png: base64(png.bytes), bmp: base64(bmp.bytes), max: max.bytes ? base64(max.bytes) : "", token: png.token,
          covered: png.covered, spaces: png.spaces, times};
}
"""

HARNESS = """<!doctype html><meta charset="utf-8"><title>engine</title><link rel="icon" href="data:,">
<script src="ENGINE_JS"></script><script src="ENGINE_API"></script>
<script>""" + HARNESS_SCRIPT + "</script>"


def harness_script(web):
    return (HARNESS_SCRIPT.replace("ENGINE_WASM", web["files"]["sigbar-engine.wasm"])
            .replace("LAST_RESORT", json.dumps(web["lastResort"])))


ENGINE_FILES = ["sigbar-engine.js", "sigbar-engine.wasm", "engine_api.js"]


def fetch_web_file(server_url, path):
    """The file of a /web/ path, checked to be kept for ever and answered gzipped when asked."""
    status, headers, body = fetch(server_url + path)
    if status != 200 or "immutable" not in headers.get("Cache-Control", ""):
        raise AssertionError("%s: status %d, Cache-Control %s" % (path, status, headers.get("Cache-Control")))
    request = urllib.request.Request(server_url + path, headers={"Accept-Encoding": "gzip"})
    with urllib.request.urlopen(request, timeout=browser.TIMEOUT) as response:
        packed = response.read()
        if response.headers.get("Content-Encoding") == "gzip":
            packed = gzip.decompress(packed)
            if response.headers.get("Vary") != "Accept-Encoding":
                raise AssertionError("%s: gzipped without Vary: Accept-Encoding" % path)
        elif not path.startswith("/web/pictures/"):
            raise AssertionError("%s: not gzipped" % path)
    if packed != body:
        raise AssertionError("%s: the gzip body is not the file" % path)
    return body


def render_in_page(driver, web, options, pictures, query, rounds):
    """The PNG and BMP (base64), the token and the times of a fresh engine in the page, given every
    font file of the server's in its order and the pictures ([set, file name, path]); or problem."""
    fonts = [font["path"] for font in web["fontFiles"]]
    stand_ins = [[entry["asked"], entry["drawnAs"]] for entry in web["standIns"]]
    return driver.execute_async_script(
        "renderWith(...Array.from(arguments).slice(0, 6)).then(arguments[6], "
        "(e) => arguments[6]({problem: String(e)}))", fonts, stand_ins, options["fonts"], pictures, query, rounds)


def render_native(args, folder, settings, extension):
    command = [args.render, "--assets", folder, "--effort", "fast", "--format", extension, "-"]
    for key, value in settings.items():
        command += ["--" + key, value]
    return subprocess.run(command, check=True, capture_output=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--serve", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--bench", action="store_true", help="also time 200 renders of each banner")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="sigbar-engine-test-")
    files = None
    driver = server = None
    try:
        folder = os.path.join(scratch, "pictures")
        make_picture_folder(args.assets, folder)
        fonts_folder = os.path.join(scratch, "fonts")
        os.makedirs(fonts_folder)
        for path in OWN_FONTS:
            if not os.path.exists(path):
                print("skipped: %s is not installed (fonts-urw-base35)" % path)
                return browser.SKIPPED
            shutil.copy(path, fonts_folder)
        server, server_url = browser.start_server("%s --assets %s --fonts %s --web-engine %s"
                                                  % (args.serve, folder, fonts_folder, args.engine))
        options = browser.fetch_json(server_url + "/api/options")[1]
        web = options["webEngine"]
        table = {}
        pictures_of = {set_name: [[set_name, entry["name"], entry["path"]] for entry in entries]
                       for set_name, entries in web["pictures"].items()}
        for number, path in enumerate(set([web["files"][name] for name in ENGINE_FILES] +
                                          [font["path"] for font in web["fontFiles"]] +
                                          [entry[2] for entries in pictures_of.values() for entry in entries])):
            kept = os.path.join(scratch, "web-%d" % number)
            with open(kept, "wb") as out:
                out.write(fetch_web_file(server_url, path))
            table[path] = kept
        harness = os.path.join(scratch, "harness.html")
        with open(harness, "w") as out:
            out.write(HARNESS.replace("ENGINE_JS", web["files"]["sigbar-engine.js"])
                      .replace("ENGINE_API", web["files"]["engine_api.js"])
                      .replace("ENGINE_WASM", web["files"]["sigbar-engine.wasm"])
                      .replace("LAST_RESORT", json.dumps(web["lastResort"])))
        table["/"] = harness

        Files.table = table
        files = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Files)
        threading.Thread(target=files.serve_forever, daemon=True).start()
        try:
            driver = browser.start_browser()
        except browser.Unavailable as reason:
            print("skipped: %s" % reason)
            return browser.SKIPPED
        driver.set_script_timeout(120)
        driver.get("http://127.0.0.1:%d/" % files.server_address[1])

        failures, browser_times = [], []
        for number, settings in enumerate(BANNERS):
            set_name = settings.get("set", "")
            pictures = pictures_of[set_name]
            query = urllib.parse.urlencode(settings)
            made = render_in_page(driver, web, options, pictures, query, 200 if args.bench else 0)
            what = "banner %d %s" % (number, settings)
            if made.get("problem"):
                failures.append("%s: the engine says %s" % (what, made["problem"]))
                continue
            png, bmp = base64.b64decode(made["png"]), base64.b64decode(made["bmp"])
            status, headers, served = fetch(server_url + "/banner.png?" + query)
            link = headers.get("Link", "")
            token = link[link.find("/b/") + 3:link.find(".png")] if "/b/" in link else ""
            _, _, linked = fetch(server_url + "/b/%s.png" % token)
            native_png = render_native(args, folder, settings, "png")
            native_bmp = render_native(args, folder, settings, "bmp")
            for name, mine, theirs in [("PNG against sigbar-render --effort fast", png, native_png),
                                       ("BMP against sigbar-render", bmp, native_bmp),
                                       ("PNG against the server's /b/TOKEN.png", png, linked)]:
                if mine != theirs:
                    failures.append("%s: %s differs (%d bytes against %d)" % (what, name, len(mine), len(theirs)))
            _, _, smallest = fetch(server_url + "/banner.png?" + query + ("&" if query else "") + "effort=max")
            if base64.b64decode(made["max"]) != smallest:
                failures.append("%s: the effort=max PNG differs from the server's" % what)
            _, described = browser.fetch_json(server_url + "/api/banner?" + query)
            if [made["covered"], made["spaces"]] != [described.get("covered"), described.get("spaces")]:
                failures.append("%s: covered %s and spaces %s, the server's %s and %s" % (
                    what, made["covered"], made["spaces"], described.get("covered"), described.get("spaces")))
            if status != 200 or made["token"] != token:
                failures.append("%s: token %s, the server's %s (status %d)" % (what, made["token"], token, status))
            browser_times += made["times"]
            if number == 0 and made["times"]:
                first = made["times"]
                print("web engine: %.3f ms for the default banner (compose and fast PNG, mean of 200) in Chromium"
                      % first[0])
        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        for entry in errors:
            failures.append("console: " + entry["message"])
        if args.bench and browser_times:
            browser_times.sort()
            print("web engine: median over the %d banners of the mean time of 200 renders: %.3f ms (compose and fast PNG) in Chromium"
                  % (len(browser_times), browser_times[len(browser_times) // 2]))
        for failure in failures:
            print("FAIL " + failure)
        print("%d banners, %d failures" % (len(BANNERS), len(failures)))
        return 1 if failures else 0
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        browser.stop_all(driver, server)
        if files:
            files.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
