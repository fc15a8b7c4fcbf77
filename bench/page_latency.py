#!/usr/bin/python3
"""From a key press in the editor page to the new banner painted, in headless Chromium against a
banner server on a loopback port; and the page's weight. Prints figures; holds them to no goal.

The key press is the keydown event's own time stamp; the paint is the end of the frame that first
shows the new preview (an image or the page's own canvas, which Element Timing does not see): the
first task after the animation frame that follows its swap, both on the page's performance clock. One press at a time,
each waiting for its banner, so each press is one request and one paint. For scale, the last row
is the browser alone: a handler in place of the page's that ticks a box at once (as the page
shows a typed letter or a ticked box at once), makes one small request and swaps in an image
already loaded. Its figure is the frame the browser needs, whatever the page and the server do.
Then typing at a steady pace (--rates, letters a second), not waiting for the banners: for each
key, the time until the first banner painted that holds its letter (the preview's alt text is
the banner's words); the page may fold several keys into one banner, never leave one out.

Usage: page_latency.py (--server-cmd "COMMAND ..." | --server-url URL) [--presses N] [--device-scale 1|2|3]
                       [--rates 10,20]
Exit code 77: Chromium cannot run here.
"""
import argparse
import math
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import browser  # noqa: E402

PAGE_FILES = ["/", "/style.css", "/app.js", "/state.js", "/view.js", "/requests.js"]

# Answers once the page's first banner is painted, so that no paint but the presses' follows.
FIRST_PAINT = """
    const done = arguments[0];
    new PerformanceObserver((list, observer) => {
        if (list.getEntries().some((entry) => entry.identifier === 'banner')) {
            observer.disconnect();
            done(true);
        }
    }).observe({type: 'element', buffered: true});"""

WATCH = """
    window.benchKeys = [];
    window.benchPaints = [];
    window.benchPainted = [];  // the words of each banner painted
    document.addEventListener('keydown', (event) => {
        if (!['Control', 'Shift', 'Alt', 'Meta'].includes(event.key)) window.benchKeys.push(event.timeStamp);
    }, true);
    window.benchWaiter = null;
    // A new preview (an image or the page's own canvas) is painted in the frame after it is put in:
    // its time is when that frame's rendering is done, the first task after its animation frame.
    const afterPaint = new MessageChannel();
    const shownWords = [];
    afterPaint.port1.onmessage = () => {
        window.benchPaints.push(performance.now());
        window.benchPainted.push(shownWords.shift());
        if (window.benchWaiter && window.benchPaints.length >= window.benchWaiter.count) window.benchWaiter.done();
    };
    // The page's canvas is painted over in place: its data-src names each new banner.
    new MutationObserver(() => {
        const shown = document.getElementById('frame').firstElementChild;
        if (!shown) return;
        shownWords.push(shown.alt || shown.getAttribute('aria-label') || '');
        requestAnimationFrame(() => afterPaint.port2.postMessage(0));
    }).observe(document.getElementById('frame'), {childList: true, subtree: true, attributeFilter: ['data-src']});
    window.benchAsks = 0;
    const pageFetch = window.fetch;
    window.fetch = (url, init) => {
        if (String(url).includes('/api/banner')) window.benchAsks += 1;
        return pageFetch(url, init);
    };
    performance.setResourceTimingBufferSize(5000);
    performance.clearResourceTimings();"""

# Answers once the page has painted this many banners; waiting in the page, not polling it, leaves
# its frames alone.
WAIT_FOR_PAINTS = """
    const [count, done] = arguments;
    if (window.benchPaints.length >= count) done(true);
    else window.benchWaiter = {count, done: () => { window.benchWaiter = null; done(true); }};"""

# Key q: the browser alone, as the docstring says.
BROWSER_ALONE = """
    const source = document.getElementById('preview').src;
    document.addEventListener('keydown', (event) => {
        if (event.key !== 'q') return;
        event.stopPropagation();  // from the page's own handler, not from the bench's
        event.preventDefault();
        const box = document.getElementById('italic');
        box.checked = !box.checked;
        const image = new Image();
        image.src = source;
        image.setAttribute('elementtiming', 'banner');
        fetch('/api/options').then((answer) => answer.json())
            .then(() => document.getElementById('frame').replaceChildren(image));
    }, true);"""

# Fetch times of the page's requests since WATCH, by kind.
REQUEST_TIMES = """
    const times = {answer: [], 'scaled answer': [], image: []};
    for (const entry of performance.getEntriesByType('resource')) {
        const kind = !entry.name.includes('/api/banner') ? (entry.name.includes('/b/') ? 'image' : null) :
            /[?&]scale=/.test(entry.name) ? 'scaled answer' : 'answer';
        if (kind) times[kind].push(entry.responseEnd - entry.startTime);
    }
    return times;"""


def measure(driver, presses, press, pause):
    """Milliseconds from each keydown to its banner's paint."""
    driver.execute_async_script(FIRST_PAINT)
    driver.execute_script(WATCH)
    for count in range(1, presses + 1):
        press()
        driver.execute_async_script(WAIT_FOR_PAINTS, count)
        time.sleep(pause)
    keys = driver.execute_script("return window.benchKeys")
    paints = driver.execute_script("return window.benchPaints")
    if len(keys) != presses or len(paints) != presses:
        raise AssertionError("%d presses gave %d key events and %d paints" % (presses, len(keys), len(paints)))
    return [paint - key for key, paint in zip(keys, paints)], driver.execute_script(REQUEST_TIMES)


def measure_typing(driver, field, rate, letters):
    """Milliseconds from each keydown to the first painted banner holding its letter, typing at a
    steady rate without waiting; and the banner requests the typing sent."""
    driver.execute_async_script(FIRST_PAINT)
    base = driver.execute_script("const p = document.getElementById('preview'); return p.alt || p.getAttribute('aria-label')")
    driver.execute_script(WATCH)
    started = time.monotonic()
    for index, letter in enumerate(letters):
        delay = started + index / rate - time.monotonic()
        if delay > 0:
            time.sleep(delay)  # the typing's pace
        field.send_keys(letter)
    wanted = base + letters
    deadline = time.monotonic() + 10
    while wanted not in driver.execute_script("return window.benchPainted"):
        if time.monotonic() > deadline:
            raise AssertionError("the page never painted the typed text %r: %s" % (wanted, driver.execute_script("return window.benchPainted")[-3:]))
        time.sleep(0.01)
    keys = driver.execute_script("return window.benchKeys")
    paints = driver.execute_script("return window.benchPaints")
    painted = driver.execute_script("return window.benchPainted")
    latencies = []
    for index, key in enumerate(keys):
        prefix = base + letters[:index + 1]
        shown = [paint for paint, words in zip(paints, painted) if words.startswith(prefix) and paint >= key]
        latencies.append(min(shown) - key)
    asks = driver.execute_script("return window.benchAsks")
    return latencies, asks


def describe(values):
    ordered = sorted(values)
    return "median %6.2f ms, p90 %6.2f ms, min %6.2f ms, max %6.2f ms" % (
        statistics.median(ordered), ordered[math.ceil(0.9 * len(ordered)) - 1], ordered[0], ordered[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    server = parser.add_mutually_exclusive_group(required=True)
    server.add_argument("--server-cmd", help="the server to start; it gets --listen 127.0.0.1:PORT")
    server.add_argument("--server-url", help="a server already listening on loopback")
    parser.add_argument("--presses", type=int, default=100, help="key presses per kind, at most 500")
    parser.add_argument("--pause", type=float, default=0.1, help="seconds between a paint and the next press")
    parser.add_argument("--device-scale", type=int, choices=[1, 2, 3], default=1,
                        help="device pixels to the CSS pixel (Chromium's --force-device-scale-factor)")
    parser.add_argument("--rates", default="10,20", help="typing rates to measure, letters a second")
    args = parser.parse_args()
    presses = max(1, min(args.presses, 500))
    rates = [max(1.0, min(float(rate), 50.0)) for rate in args.rates.split(",") if rate]
    process = driver = None
    try:
        driver = browser.start_browser(device_scale=args.device_scale)
        process, url = browser.start_server(args.server_cmd) if args.server_cmd else (None, args.server_url.rstrip("/"))
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys

        weight = sent_weight = 0
        for path in PAGE_FILES:
            status, _, body = browser.fetch(url + path)
            _, headers, sent = browser.fetch_with(url + path, {"Accept-Encoding": "gzip"})
            if status != 200:
                continue  # a page of other files
            weight += len(body)
            sent_weight += len(sent)
            print("page file %-12s %6d bytes, %6d sent (%s)" % (
                path, len(body), len(sent), headers.get("Content-Encoding") or "uncompressed"))
        print("page weight (HTML + CSS + script): %d bytes = %.1f KB, %.1f KB sent to a client taking gzip" % (
            weight, weight / 1024, sent_weight / 1024))

        def ctrl(key):
            return lambda: ActionChains(driver).key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL).perform()

        letters = iter("abcdefghijklmnopqrstuvwxyz" * (presses // 26 + 1))
        kinds = [
            ("typing a letter (a new banner)", lambda: field.send_keys(next(letters))),
            ("Ctrl+Right (a new banner)", ctrl(Keys.ARROW_RIGHT)),
            ("Ctrl+B (two banners, then repeats)", ctrl("b")),
            ("the browser alone (see above)", lambda: field.send_keys("q")),
        ]
        print("%d presses each, one at a time, %.2f s apart, %d device pixels to the CSS pixel, %s" % (
            presses, args.pause, args.device_scale, url))
        for what, press in kinds:
            browser.open_page(driver, url + "/")
            field = driver.find_element(By.ID, "text")
            field.click()
            field.send_keys(Keys.END)
            if what.startswith("Ctrl"):
                # Outside the text field, where Ctrl+arrows are the page's rather than the caret's.
                driver.execute_script("document.getElementById('bold').focus()")
            if what.startswith("the browser alone"):
                driver.execute_script(BROWSER_ALONE)
            latencies, requests = measure(driver, presses, press, max(0.0, min(args.pause, 1.0)))
            print("%-36s key to painted banner: %s" % (what, describe(latencies)))
            for kind in ("answer", "scaled answer", "image"):
                if requests[kind]:
                    print("%-24s %18s fetch: %s" % ("", kind, describe(requests[kind])))
        for rate in rates:
            driver.get("about:blank")  # from "/" to "/#text=Z" alone would not load the page again
            browser.open_page(driver, url + "/#text=Z")
            field = driver.find_element(By.ID, "text")
            field.click()
            field.send_keys(Keys.END)
            typed = ("abcdefghijklmnopqrstuvwxyz" * (presses // 26 + 1))[:presses]
            latencies, asks = measure_typing(driver, field, rate, typed)
            print("%-36s key to painted banner: %s" % ("typing at %g letters a second" % rate, describe(latencies)))
            print("%-36s %d banner requests for %d letters" % ("", asks, len(typed)))
        return 0
    except browser.Unavailable as reason:
        print("SKIPPED: %s" % reason)
        return browser.SKIPPED
    finally:
        browser.stop_all(driver, process)


if __name__ == "__main__":
    sys.exit(main())
