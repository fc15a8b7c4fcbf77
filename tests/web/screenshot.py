#!/usr/bin/python3
"""A picture of the whole editor page, as headless Chromium draws it, for docs/.

Usage: screenshot.py (--server-cmd "COMMAND ..." | --server-url URL) [--scheme light|dark] [--width PX]
                     [--settings KEY=VALUE&...] OUTPUT.png
Exit code 77: Chromium cannot run here.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    server = parser.add_mutually_exclusive_group(required=True)
    server.add_argument("--server-cmd", help="the server to start; it gets --listen 127.0.0.1:PORT")
    server.add_argument("--server-url", help="a server already listening on loopback")
    parser.add_argument("--scheme", choices=["light", "dark"], default="light")
    parser.add_argument("--width", type=int, default=900)
    parser.add_argument("--settings", default="", help="the page's address after #, as the page keeps it")
    parser.add_argument("output")
    args = parser.parse_args()
    process = driver = None
    try:
        driver = browser.start_browser(args.width, 800)
        process, url = browser.start_server(args.server_cmd) if args.server_cmd else (None, args.server_url.rstrip("/"))
        browser.set_colour_scheme(driver, args.scheme)
        browser.open_page(driver, url + "/" + ("#" + args.settings if args.settings else ""))
        height = driver.execute_script("return document.documentElement.scrollHeight")
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": args.width, "height": height, "deviceScaleFactor": 1, "mobile": args.width < 400})
        # The snippets name the server the picture was taken from; a reader's would be their own.
        driver.execute_script("for (const field of document.querySelectorAll('.snippet input'))"
                              "  field.value = field.value.split(location.origin).join('https://sigbar.example');")
        driver.save_screenshot(args.output)
        print("wrote %s (%dx%d, %s)" % (args.output, args.width, height, args.scheme))
        return 0
    except browser.Unavailable as reason:
        print("SKIPPED: %s" % reason)
        return browser.SKIPPED
    finally:
        browser.stop_all(driver, process)


if __name__ == "__main__":
    sys.exit(main())
