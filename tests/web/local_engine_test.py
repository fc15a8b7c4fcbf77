#!/usr/bin/python3
"""The page drawing with its own engine: against sigbar-serve --web-engine, once the engine is in,
typing makes no banner request, the preview's bytes are the server's for the settings on screen,
a text needing a fallback font (CJK) is the server's once that font is in, the page's policy adds
only 'wasm-unsafe-eval', and the console stays clean; with the server stopped after a visit, the
page loads from its service worker's cache and edits as before, and where the links were says they need
the server until it answers again, with nothing asked of the user.

Usage: local_engine_test.py --engine DIR --serve PATH --assets DIR
Exit code 0: passed; 1: failed; 77: Chromium cannot run here (the reason is printed).
"""
import argparse
import base64
import os
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from browser import fetch, wait_for  # noqa: E402

PAGE_POLICY = ("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'; "
               "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")

# Banner asks counted as the page makes them: a resource timing entry can come in after the page
# has its answer, on a loaded machine after the banner drawn next.
COUNT_BANNER_ASKS = """
    window.bannerAsks = 0;
    const pageFetch = window.fetch;
    window.fetch = (address, init) => {
        if (String(address).includes('/api/banner')) window.bannerAsks += 1;
        return pageFetch(address, init);
    };"""
BANNER_ASKS = "return window.bannerAsks"

LINKS_GONE = ("const note = document.getElementById('link-note');"
              "return !!note && !note.hidden && note.textContent.startsWith('Links need the server') && "
              "document.getElementById('link').value === ''")
LINKS_BACK = ("const note = document.getElementById('link-note');"
              "return (!note || note.hidden) && document.getElementById('link').value.includes('/b/')")


def preview_bytes(driver):
    """The preview's PNG as the page has it, and the settings in the address."""
    src, png = browser.preview_png(driver)
    return src, png, driver.execute_script("return location.hash.slice(1)")


def settled(driver, text):
    """The preview shows the banner of the text in the field, drawn in the page: its words the text's
    (the canvas of an earlier text is there while this one's banner is on its way)."""
    return driver.execute_script(
        "if (!(() => {" + browser.OWN_PREVIEW + "})()) return false;"
        "const words = arguments[0].replace(/<[a-z0-9_-]+>/g, ' ').replace(/\\s+/g, ' ').trim();"
        "return document.getElementById('preview').getAttribute('aria-label') === words && "
        "document.getElementById('text').value === arguments[0] && "
        "new URLSearchParams(location.hash.slice(1)).get('text') === arguments[0] && "
        "document.getElementById('updating').hidden", text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", required=True)
    parser.add_argument("--serve", required=True)
    parser.add_argument("--assets", required=True)
    args = parser.parse_args()
    driver = server = None
    failures = []
    try:
        server, url = browser.start_server("%s --assets %s --web-engine %s" % (args.serve, args.assets, args.engine))
        _, headers, _ = fetch(url + "/")
        if headers.get("Content-Security-Policy") != PAGE_POLICY:
            failures.append("the page's policy is %s" % headers.get("Content-Security-Policy"))
        try:
            driver = browser.start_browser()
        except browser.Unavailable as reason:
            print("skipped: %s" % reason)
            return browser.SKIPPED
        browser.open_page(driver, url + "/")
        driver.execute_script(COUNT_BANNER_ASKS)
        wait_for(lambda: driver.execute_script("return !!navigator.serviceWorker.controller"), "the service worker")
        field = driver.find_element("css selector", "#text")
        field.clear()
        field.send_keys("a")
        wait_for(lambda: driver.execute_script("return document.documentElement.dataset.engine === 'local'"),
                 "the page's own engine", timeout=30)
        def type_and_check(text, timeout):
            field = driver.find_element("css selector", "#text")
            field.clear()
            field.send_keys(text)
            wait_for(lambda: settled(driver, text), "the page's own banner of " + text, timeout=timeout)
            src, png, query = preview_bytes(driver)
            # The page's quick preview is the server's quick banner; its smallest the effort=max one.
            effort = "&effort=max" if src.endswith("-max.png") else ""
            _, _, served = fetch(url + "/banner.png?" + query + effort)
            if base64.b64decode(png) != served:
                failures.append("%s: the preview %s is not the server's banner for %s" % (text, src, query))
            return png

        asked = driver.execute_script(BANNER_ASKS)
        type_and_check("Hello <tux>    world", 10)
        if driver.execute_script(BANNER_ASKS) != asked:
            failures.append("%d banner requests while typing" % (driver.execute_script(BANNER_ASKS) - asked))
        # The fallback font comes first; until then the server's banners show.
        type_and_check("日本語の文字", 60)
        asked = driver.execute_script(BANNER_ASKS)
        type_and_check("more 日本 text", 10)
        if driver.execute_script(BANNER_ASKS) != asked:
            failures.append("banner requests after the fallback font was in")

        # Offline: the first visit keeps the page (its files came before the worker); with the
        # server gone it loads, and edits.
        kept = type_and_check("offline edit", 10)
        port = int(url.rsplit(":", 1)[1])
        browser.stop_process(server)
        server = None
        driver.refresh()
        wait_for(lambda: settled(driver, "offline edit"), "the page from the worker's cache, drawing", timeout=30)
        if preview_bytes(driver)[1] != kept:
            failures.append("offline, the banner is not the one drawn with the server there")
        # The failed first ask says so at once, not once the settings have stood and been checked (1.3 s).
        try:
            wait_for(lambda: driver.execute_script(LINKS_GONE), "", timeout=1)
        except AssertionError:
            failures.append("offline, the first banner drawn is not told that links need the server")
        field = driver.find_element("css selector", "#text")
        field.clear()
        field.send_keys("still editing")
        wait_for(lambda: settled(driver, "still editing"), "an edit with the server gone")
        # Where the links were, a line says they need the server; it goes by itself when it is back.
        wait_for(lambda: driver.execute_script(LINKS_GONE), "the line saying links need the server", timeout=15)
        server, _ = browser.start_server("%s --assets %s --web-engine %s" % (args.serve, args.assets, args.engine), port)
        wait_for(lambda: driver.execute_script(LINKS_BACK), "the links back with the server, no key pressed",
                 timeout=15)
        for entry in driver.get_log("browser"):
            # With the server stopped, the page's own asks of it fail, as they should.
            if entry["level"] == "SEVERE" and "Failed to load resource" not in entry["message"] \
                    and "Failed to fetch" not in entry["message"]:
                failures.append("console: " + entry["message"])
        for failure in failures:
            print("FAIL " + failure)
        print("the page's own engine: %d failures" % len(failures))
        return 1 if failures else 0
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        browser.stop_all(driver, server)


if __name__ == "__main__":
    sys.exit(main())
