#!/usr/bin/python3
"""The folder web-site writes, served by python3 -m http.server with no sigbar-serve at all: the page
is there, every file api/options names answers, and the engine loaded from the folder into that page
in Chromium makes sigbar-render's bytes for the banners of the table that need only the shipped
pictures and fonts.

Usage: site_test.py --site DIR --render PATH --assets DIR
Exit code 0: passed; 1: failed; 77: Chromium cannot run here (the reason is printed).
"""
import argparse
import base64
import os
import re
import subprocess
import sys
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
        driver.get(url + "/")
        loaded = driver.execute_async_script("""
            const [js, api, harness, done] = arguments;
            const load = (src) => new Promise((ok, bad) => {
              const script = document.createElement('script');
              script.src = src; script.onload = ok; script.onerror = () => bad(src);
              document.head.appendChild(script);
            });
            load(js).then(() => load(api)).then(() => {
              const script = document.createElement('script');
              script.textContent = harness;
              document.head.appendChild(script);
              done(true);
            }, (error) => done(String(error)));""", web["files"]["sigbar-engine.js"], web["files"]["engine_api.js"],
            engine_test.harness_script(web))
        if loaded is not True:
            raise AssertionError("the engine did not load from the folder: %s" % loaded)
        fonts = [font["path"] for font in web["fontFiles"]]
        stand_ins = [[entry["asked"], entry["drawnAs"]] for entry in web["standIns"]]
        rows = [settings for settings in engine_test.BANNERS if not OWN.search(str(settings))]
        for settings in rows:
            pictures = [[settings.get("set", ""), entry["name"], entry["path"]]
                        for entry in web["pictures"][settings.get("set", "")]]
            query = urllib.parse.urlencode(settings)
            made = driver.execute_async_script(
                "renderWith(...Array.from(arguments).slice(0, 6)).then(arguments[6], "
                "(e) => arguments[6]({problem: String(e)}))", fonts, stand_ins, options["fonts"], pictures, query, 0)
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
