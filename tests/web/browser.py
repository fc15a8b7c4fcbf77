"""What the page's tests, its latency bench and its screenshot share: a banner server started on a
free loopback port, and headless Chromium driven through WebDriver, kept off every network but
loopback. Whatever is started here is stopped by stop()."""
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

TIMEOUT = 10.0
SKIPPED = 77  # CTest's SKIP_RETURN_CODE


class Unavailable(Exception):
    """The machine cannot run a browser here; the reason is printed and the case skipped."""


def wait_for(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.01)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def fetch(url, timeout=TIMEOUT):
    """(status, headers, body) of a GET; an HTTP error status is an answer, not an exception."""
    return fetch_with(url, {}, timeout)


def fetch_with(url, headers, timeout=TIMEOUT):
    """fetch with these request headers."""
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers), timeout=timeout) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers, error.read()


def fetch_json(url):
    status, _, body = fetch(url)
    return status, json.loads(body)


def start_server(command, port=None):
    """Runs the server command with --listen 127.0.0.1:PORT on a free port (or on port); returns the
    process and its base URL once /api/options answers. A free port taken in between is tried
    again elsewhere."""
    for _ in range(3 if port is None else 1):
        port = port or free_port()
        try:
            process = subprocess.Popen(shlex.split(command) + ["--listen", "127.0.0.1:%d" % port],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, start_new_session=True)
        except OSError as error:
            raise AssertionError("cannot start the server %s: %s" % (command, error.strerror))
        url = "http://127.0.0.1:%d" % port
        deadline = time.monotonic() + TIMEOUT
        while process.poll() is None and time.monotonic() < deadline:
            try:
                if fetch(url + "/api/options", timeout=1)[0] == 200:
                    return process, url
            except OSError:
                pass
            time.sleep(0.05)
        stop_process(process)
    raise AssertionError("the server did not start: " + command)


def stop_process(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_browser(width=1000, height=900, device_scale=1):
    """Headless Chromium with its console log kept, device_scale device pixels to the CSS pixel;
    Unavailable where it cannot run."""
    try:
        from selenium import webdriver
        from selenium.common.exceptions import WebDriverException
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        raise Unavailable("Debian's python3-selenium is not installed")
    browser = shutil.which("chromium")
    driver_binary = shutil.which("chromedriver")
    if not browser or not driver_binary:
        raise Unavailable("chromium and chromium-driver are not installed")
    profile = tempfile.mkdtemp(prefix="sigbar-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in ["--headless=new", "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height),
                 "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-default-apps", "--disable-extensions",
                 "--disable-domain-reliability", "--disable-breakpad", "--metric-recording-only",
                 "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication",
                 # Nothing but loopback resolves.
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                 "--force-device-scale-factor=%d" % device_scale, "--hide-scrollbars",
                 "--disable-dev-shm-usage"]:  # containers often have a small /dev/shm
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=driver_binary, log_path=os.devnull)
    try:
        driver = webdriver.Chrome(service=service, options=options)
    except WebDriverException as error:
        shutil.rmtree(profile, ignore_errors=True)
        raise Unavailable("headless Chromium does not start here: " + str(error).strip().splitlines()[0])
    driver.sigbar_profile = profile
    driver.set_script_timeout(TIMEOUT)
    return driver


def stop_browser(driver):
    try:
        driver.quit()
    finally:
        shutil.rmtree(driver.sigbar_profile, ignore_errors=True)


def stop_all(driver, process):
    """The browser and the server a script started, whichever of them it got to start."""
    try:
        if driver:
            stop_browser(driver)
    finally:
        if process:
            stop_process(process)


def open_page(driver, url):
    """Loads the page and waits for its first banner."""
    driver.get(url)
    wait_for(lambda: driver.execute_script("const p = document.getElementById('preview'); "
                                           "return p && p.complete && p.naturalWidth > 0"), "the first banner")


def set_colour_scheme(driver, scheme):
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": scheme}]})


# True once the preview is a banner the page drew itself (a canvas holding its PNG's bytes).
OWN_PREVIEW = ("const image = document.getElementById('preview');"
               "return !!image && image.tagName === 'CANVAS' && image.dataset.src.includes('/local/') && "
               "image.pngBytes instanceof Uint8Array")


def preview_png(driver):
    """The preview's address and its PNG's bytes (base64) as the page has them: those the page drew
    itself from, or the image's file fetched again."""
    return driver.execute_async_script("""
        const done = arguments[0], image = document.getElementById('preview');
        const encoded = (bytes) => { let text = ''; for (const b of bytes) text += String.fromCharCode(b); return btoa(text); };
        if (image.tagName === 'CANVAS') return done([image.dataset.src, encoded(image.pngBytes)]);
        fetch(image.src).then((r) => r.arrayBuffer()).then((buffer) => done([image.src, encoded(new Uint8Array(buffer))]),
                                                         () => done([image.src, '']));""")
