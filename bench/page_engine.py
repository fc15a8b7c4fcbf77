#!/usr/bin/python3
"""The editor page drawing with its own engine, against the page asking the server for each banner,
in headless Chromium on loopback; prints figures, holds them to no goal.

For the two servers (sigbar-serve without and with --web-engine), both running, their visits taking
turns so that the machine's drift falls on both: the first banner's paint after the page starts
loading (median of --loads fresh visits each). Then for each: with the engine in, from a key to
its banner painted (page_latency.py's measure: one press at a time, typing and Ctrl+B), the page's
script time per key (Chromium's ScriptDuration over the presses), every request the page sent
while the keys were pressed (its own /local/ banners, which its service worker answers, apart);
then the page's memory (JS heap after a collection, plus the engine's WebAssembly memory) after
--changes changes of the text, each waited for until painted.

Usage: page_engine.py --serve PATH --assets DIR --engine DIR [--presses N] [--loads N] [--changes N]
Exit code 77: Chromium cannot run here.
"""
import argparse
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
import browser  # noqa: E402
import page_latency  # noqa: E402
from page_latency import describe  # noqa: E402

# The first banner's paint on the page's clock (ms after its navigation began).
FIRST_PAINT_TIME = """
    const done = arguments[0];
    new PerformanceObserver((list, observer) => {
        const entry = list.getEntries().find((e) => e.identifier === 'banner');
        if (entry) { observer.disconnect(); done(entry.renderTime || entry.loadTime); }
    }).observe({type: 'element', buffered: true});"""

# Requests to the server since WATCH: every resource but the page's own banners.
SERVER_REQUESTS = """
    return performance.getEntriesByType('resource').filter((e) => !e.name.includes('/local/') &&
        !e.name.startsWith('blob:')).map((e) => new URL(e.name).pathname);"""

ENGINE_MEMORY = """
    const done = arguments[0];
    import('/engine_renderer.js').then((m) => done(m.engineMemoryBytes()), () => done(-1));"""


def script_seconds(driver):
    metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return next(metric["value"] for metric in metrics if metric["name"] == "ScriptDuration")


def open_with_engine(driver, url):
    browser.open_page(driver, url + "/")
    browser.wait_for(lambda: driver.execute_script("return document.documentElement.dataset.engine === 'local'"),
                     "the page's own engine", timeout=60)


def first_paints(driver, url, loads):
    """The first banner's paint of fresh visits: a new tab's clock, the service worker's cache kept."""
    times = []
    for _ in range(loads):
        driver.get("about:blank")
        driver.get(url + "/")
        times.append(driver.execute_async_script(FIRST_PAINT_TIME))
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--serve", required=True, help="sigbar-serve")
    parser.add_argument("--assets", required=True)
    parser.add_argument("--engine", required=True, help="what the web-engine target builds")
    parser.add_argument("--presses", type=int, default=100, help="key presses per kind, at most 500")
    parser.add_argument("--loads", type=int, default=10, help="visits for the first paint, at most 50")
    parser.add_argument("--changes", type=int, default=1000, help="changes before the memory, at most 5000")
    args = parser.parse_args()
    presses = max(1, min(args.presses, 500))
    loads = max(1, min(args.loads, 50))
    changes = max(1, min(args.changes, 5000))
    plain = "%s --assets %s" % (args.serve, args.assets)
    servers = [("server only", plain), ("with the engine", plain + " --web-engine " + args.engine)]
    driver = process = None
    first_servers = []
    try:
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        driver = browser.start_browser()
        urls = {}
        for name, command in servers:
            server, urls[name] = browser.start_server(command)
            first_servers.append(server)
            # The worker (and the engine's files) in the cache first.
            if name == "with the engine":
                open_with_engine(driver, urls[name])
            else:
                browser.open_page(driver, urls[name] + "/")
        paints = {name: [] for name, _ in servers}
        for turn in range(loads):
            for name, _ in servers if turn % 2 else reversed(servers):
                paints[name] += first_paints(driver, urls[name], 1)
        for name, _ in servers:
            print("%-16s first banner painted: %s (%d visits)" % (name, describe(paints[name]), loads))
        browser.stop_all(driver, None)
        for server in first_servers:
            browser.stop_process(server)
        driver, first_servers = None, []
        for name, command in servers:
            driver = browser.start_browser()
            driver.execute_cdp_cmd("Performance.enable", {})
            process, url = browser.start_server(command)
            if name == "with the engine":
                open_with_engine(driver, url)  # the worker and the engine's files in the cache first
            def open_fresh():
                # One visit a measure: the bench's watchers are added to the page once.
                driver.get("about:blank")
                if name == "with the engine":
                    open_with_engine(driver, url)
                else:
                    browser.open_page(driver, url + "/")
            letters = iter("abcdefghijklmnopqrstuvwxyz" * (presses // 26 + 1))
            ctrl_b = lambda: ActionChains(driver).key_down(Keys.CONTROL).send_keys("b").key_up(Keys.CONTROL).perform()
            for what, press, outside in [("typing a letter", lambda: field.send_keys(next(letters)), False),
                                         ("Ctrl+B", ctrl_b, True)]:
                open_fresh()
                field = driver.find_element(By.ID, "text")
                field.click()
                field.send_keys(Keys.END)
                if outside:
                    driver.execute_script("document.getElementById('bold').focus()")
                started = script_seconds(driver)
                latencies, _ = page_latency.measure(driver, presses, press, 0.05)
                per_key = (script_seconds(driver) - started) * 1000 / presses
                asked = ["/" + path.split("/")[1] + "/" if path.count("/") > 1 else path
                         for path in driver.execute_script(SERVER_REQUESTS)]
                print("%-16s %-16s key to painted banner: %s" % (name, what, describe(latencies)))
                print("%-16s %-16s script %.2f ms a key; %d requests to the server for %d keys %s" % (
                    name, "", per_key, len(asked), presses, ", ".join(sorted(set(asked)))))
            if name == "with the engine":
                open_fresh()
                field = driver.find_element(By.ID, "text")
                field.click()
                driver.execute_script(page_latency.WATCH)
                for count in range(1, changes + 1):
                    if count % 30 == 0:
                        field.send_keys(Keys.CONTROL, "a")
                    field.send_keys("abcdefghijklmnopqrstuvwxyz"[count % 26])
                    driver.execute_async_script(page_latency.WAIT_FOR_PAINTS, count)
                driver.execute_cdp_cmd("HeapProfiler.enable", {})
                driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
                heap = driver.execute_cdp_cmd("Runtime.getHeapUsage", {})["usedSize"]
                engine = driver.execute_async_script(ENGINE_MEMORY)
                print("%-16s memory after %d changes: JS heap %.1f MB + WebAssembly %.1f MB = %.1f MB" % (
                    name, changes, heap / 2**20, engine / 2**20, (heap + engine) / 2**20))
            browser.stop_all(driver, process)
            driver = process = None
        return 0
    except browser.Unavailable as reason:
        print("SKIPPED: %s" % reason)
        return browser.SKIPPED
    finally:
        browser.stop_all(driver, process)
        for server in first_servers:
            browser.stop_process(server)


if __name__ == "__main__":
    sys.exit(main())
