#!/usr/bin/python3
"""A MOCK of sigbar-serve for the editor page's own tests: the page's API answered by running the
real sigbar-render once per banner. Slow (a process per banner) and not hardened; it is no
server to deploy, only a stand-in until the page's tests run against sigbar-serve itself.

Usage: mock_server.py --render PATH [--assets DIR] [--web DIR] [--listen 127.0.0.1:PORT]
"""
import argparse
import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULTS = {
    "text": "<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>",
    "position": 160, "size": 8, "bold": 1, "smooth": 1, "italic": 0,
    "offset-x": 0, "offset-y": 0, "dpi": 96, "font": "Verdana", "colour": "166E99",
}
TAGS = ["<win>", "<mac>", "<tux>", "<ami>", "<qor>"]
MAX_TEXT = 2000
# sigbar-render's option for each key, where the name differs.
RENDER_OPTION = {"smooth": "quality"}
SECURITY_HEADERS = {
    "Content-Security-Policy": "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                               "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'",
    "X-Content-Type-Options": "nosniff",
    "Referrer-Policy": "no-referrer",
}
PAGE_TYPES = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
              ".js": "text/javascript; charset=utf-8", ".svg": "image/svg+xml"}


class BadSetting(Exception):
    def __init__(self, key, message):
        super().__init__(message)
        self.key, self.message = key, message


def installed_fonts():
    done = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True)
    families = {line.split(",")[0].strip() for line in done.stdout.splitlines() if line.strip()}
    return sorted(families | {"Verdana"})


def largest_size(render):
    """The renderer's own bound, read from its message for a size of 0."""
    done = subprocess.run([render, "--size", "0", "/dev/null.png"], capture_output=True, text=True)
    found = re.search(r"from 1 to (\d+)", done.stderr)
    return int(found.group(1)) if found else 7500


def settings_from_query(pairs, fonts):
    settings = {}
    for key, value in pairs:
        if key not in DEFAULTS:
            raise BadSetting(key, "unknown key %s" % key)
        settings[key] = value
    if len(settings.get("text", "")) > MAX_TEXT:
        raise BadSetting("text", "text must be at most %d characters, not %d" % (MAX_TEXT, len(settings["text"])))
    if "font" in settings and settings["font"] not in fonts:
        raise BadSetting("font", "no font %s here" % settings["font"])
    return settings


def canonical(settings):
    """The settings that differ from the defaults, in the defaults' order."""
    return [(key, settings[key]) for key in DEFAULTS if key in settings and settings[key] != str(DEFAULTS[key])]


def token_for(settings):
    query = urllib.parse.urlencode(canonical(settings))
    return base64.urlsafe_b64encode(query.encode()).decode().rstrip("=") or "default"


def settings_from_token(token):
    if token == "default":
        return []
    try:
        query = base64.urlsafe_b64decode(token + "=" * (-len(token) % 4)).decode()
    except (ValueError, UnicodeDecodeError):
        raise BadSetting(None, "malformed banner token")
    return urllib.parse.parse_qsl(query, keep_blank_values=True)


class Renderer:
    def __init__(self, render, assets):
        self.render, self.assets = render, assets
        self.cache = {}
        self.lock = threading.Lock()
        self.folder = tempfile.mkdtemp(prefix="sigbar-mock-")

    def image(self, settings, ending):
        key = (tuple(canonical(settings)), ending)
        with self.lock:
            if key in self.cache:
                return self.cache[key]
        args = [self.render, "--assets", self.assets]
        for name, value in canonical(settings):
            args.append("--%s=%s" % (RENDER_OPTION.get(name, name), value))
        output = os.path.join(self.folder, "%d-%d%s" % (os.getpid(), threading.get_ident(), ending))
        done = subprocess.run(args + ["--", output], capture_output=True, text=True)
        if done.returncode != 0:
            first = done.stderr.splitlines()[0] if done.stderr else "cannot render"
            message = re.sub(r"^sigbar-render: --", "", first)
            named = re.match(r"([a-z-]+) ", message)
            name = named.group(1) if named else None
            key = {value: key for key, value in RENDER_OPTION.items()}.get(name, name)
            if name and key != name:
                message = key + message[len(name):]
            raise BadSetting(key, message.replace("--", ""))
        with open(output, "rb") as file:
            body = file.read()
        os.unlink(output)
        with self.lock:
            self.cache[key] = body
        return body


def make_handler(renderer, web, options):
    fonts = options["fonts"]

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def setup(self):
            super().setup()
            # The head and the body go out as separate writes; without this the body waits for an ACK.
            self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def log_message(self, format, *args):
            pass

        def send(self, status, body, content_type, extra=None):
            self.send_response(status)
            headers = dict(SECURITY_HEADERS)
            headers.update({"Content-Type": content_type, "Content-Length": str(len(body)),
                            "Cache-Control": "no-store" if status >= 400 else "no-cache"})
            headers.update(extra or {})
            for name, value in headers.items():
                self.send_header(name, value)
            try:
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)
            except ConnectionError:
                pass  # the page aborted a stale request

        def send_json(self, status, value):
            self.send(status, json.dumps(value).encode(), "application/json")

        def do_HEAD(self):
            self.do_GET()

        def do_GET(self):
            path, _, query = self.path.partition("?")
            pairs = urllib.parse.parse_qsl(query, keep_blank_values=True)
            try:
                if path == "/api/options":
                    return self.send_json(200, options)
                if path == "/api/banner":
                    settings = settings_from_query(pairs, fonts)
                    png = renderer.image(settings, ".png")
                    width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
                    token = token_for(settings)
                    return self.send_json(200, {"link": "/b/%s.png" % token, "bmp": "/b/%s.bmp" % token,
                                                "width": width, "height": height, "bytes": len(png)})
                image = re.fullmatch(r"/b/([A-Za-z0-9_-]+)(\.png|\.bmp)", path)
                if image:
                    settings = settings_from_query(settings_from_token(image.group(1)), fonts)
                    return self.send_image(settings, image.group(2))
                if path in ("/banner.png", "/banner.bmp"):
                    return self.send_image(settings_from_query(pairs, fonts), path[-4:])
                name = "index.html" if path == "/" else path.lstrip("/")
                if "/" not in name and os.path.splitext(name)[1] in PAGE_TYPES and os.path.isfile(os.path.join(web, name)):
                    with open(os.path.join(web, name), "rb") as file:
                        return self.send(200, file.read(), PAGE_TYPES[os.path.splitext(name)[1]])
                self.send(404, b"not found\n", "text/plain; charset=utf-8")
            except BadSetting as problem:
                self.send_json(400, {"key": problem.key, "message": problem.message})

        def send_image(self, settings, ending):
            body = renderer.image(settings, ending)
            self.send(200, body, "image/png" if ending == ".png" else "image/bmp",
                      {"Link": '</b/%s%s>; rel="canonical"' % (token_for(settings), ending)})

    return Handler


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="a MOCK of sigbar-serve for the page's tests")
    parser.add_argument("--render", required=True)
    parser.add_argument("--assets", default=os.path.join(here, "..", "..", "assets"))
    parser.add_argument("--web", default=os.path.join(here, "..", "..", "web"))
    parser.add_argument("--listen", default="127.0.0.1:8080")
    args = parser.parse_args()
    host, _, port = args.listen.rpartition(":")
    host = host.strip("[]")
    if host not in ("127.0.0.1", "::1", "localhost"):
        sys.exit("mock_server.py: listens on loopback only, not " + host)
    options = {"version": "1.0.0", "defaults": DEFAULTS, "fonts": installed_fonts(), "tags": TAGS,
               "limits": {"position": [10, 200], "size": [1, largest_size(args.render)], "text": MAX_TEXT}}
    ThreadingHTTPServer.address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
    ThreadingHTTPServer.daemon_threads = True
    renderer = Renderer(args.render, args.assets)
    try:
        server = ThreadingHTTPServer((host, int(port)), make_handler(renderer, args.web, options))
    except OSError as error:
        shutil.rmtree(renderer.folder)
        sys.exit("mock_server.py: cannot listen on %s: %s" % (args.listen, error.strerror))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        shutil.rmtree(renderer.folder, ignore_errors=True)


if __name__ == "__main__":
    main()
