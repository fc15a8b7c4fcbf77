#!/usr/bin/python3
"""sigbar-serve through real clients. Each case starts its servers on ports the kernel picks on
loopback, talks to them with http.client or, for what no polite client sends, raw sockets, and
stops them by their PID.

usage: serve_test.py --serve SIGBAR_SERVE --render SIGBAR_RENDER --assets DIR GROUP
GROUP is one of the TestCase classes below without "Test". Exits 0 when the group passed, 1 when
a case failed, 77 when every case of the group was skipped."""

import argparse
import concurrent.futures
import http.client
import io
import json
import os
import random
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

try:
    from PIL import Image
except ImportError:  # the Pixels group reads as skipped
    Image = None

OPTIONS = None  # the command line
WAIT = 10  # seconds any single answer may take before a case counts as hung


def quote(text):
    return urllib.parse.quote(text, safe='')


def query(pairs):
    return '&'.join(quote(key) + '=' + quote(value) for key, value in pairs)


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


class Reader:
    """HTTP/1.1 answers read off one raw socket, one after another."""

    def __init__(self, sock):
        self.sock, self.buffer = sock, b''

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError('the server closed the connection')
        self.buffer += chunk

    def answer(self, head_only=False):
        while b'\r\n\r\n' not in self.buffer:
            self._fill()
        head, _, self.buffer = self.buffer.partition(b'\r\n\r\n')
        lines = head.decode('latin-1').split('\r\n')
        status = int(lines[0].split(' ')[1])
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(':')
            headers.append((name, value.strip()))
        reply = Reply(status, headers, b'')
        length = 0 if head_only or status == 304 else int(reply.header('Content-Length') or 0)
        while len(self.buffer) < length:
            self._fill()
        reply.body, self.buffer = self.buffer[:length], self.buffer[length:]
        reply.raw_head = lines
        return reply

    def closed(self, within=WAIT):
        """True once the server has closed the connection (without anything more to read)."""
        self.sock.settimeout(within)
        try:
            return self.sock.recv(65536) == b'' and not self.buffer
        except ConnectionResetError:
            return True


class Server:
    """One sigbar-serve process; its access log (stdout) goes to a file, its stderr is kept."""

    def __init__(self, *arguments, threads=2, listen=('127.0.0.1:0',), assets=None, expect_start=True, stdout=None,
                 env=None):
        self.log = tempfile.NamedTemporaryFile(prefix='sigbar-serve-log-', delete=False)
        command = [OPTIONS.serve, '--assets', assets or OPTIONS.assets, '--threads', str(threads)]
        for address in listen:
            command += ['--listen', address]
        command += list(arguments)
        self.process = subprocess.Popen(command, stdout=stdout or self.log, stderr=subprocess.PIPE, env=env)
        self.stderr = []
        self._started = threading.Event()
        self._drain = threading.Thread(target=self._read_stderr, daemon=True)
        self._drain.start()
        self.addresses = []
        if expect_start:
            self._started.wait(60)
            found = re.findall(r'http://(\S+)', ''.join(self.stderr))
            if not found:
                self.process.kill()
                self.process.wait()
                raise AssertionError('sigbar-serve did not start: ' + ''.join(self.stderr))
            self.addresses = found
            host, _, port = found[0].rpartition(':')
            self.host, self.port = host.strip('[]'), int(port)

    def _read_stderr(self):
        for line in self.process.stderr:
            self.stderr.append(line.decode(errors='replace'))
            self._started.set()
        self._started.set()

    def connect(self):
        return socket.create_connection((self.host, self.port), timeout=WAIT)

    def get(self, path, method='GET', headers=None):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=WAIT)
        try:
            connection.request(method, path, headers=headers or {})
            response = connection.getresponse()
            return Reply(response.status, response.getheaders(), response.read())
        finally:
            connection.close()

    def raw(self, data, head_only=False):
        with self.connect() as sock:
            sock.sendall(data)
            return Reader(sock).answer(head_only)

    def rss_megabytes(self):
        with open(f'/proc/{self.process.pid}/status') as status:
            for line in status:
                if line.startswith('VmRSS:'):
                    return int(line.split()[1]) / 1024
        return 0

    def stop(self, sig=signal.SIGTERM, within=30):
        """The exit status once the server ended; the process is killed if it outlives within."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            self.process.wait(within)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f'sigbar-serve did not stop within {within} s')
        self._drain.join(5)
        return self.process.returncode

    def log_lines(self):
        with open(self.log.name, encoding='utf-8', errors='replace') as log:
            return log.read().splitlines()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        os.unlink(self.log.name)


def sanitizer_of(program):
    """The sanitizer the program is built with ("AddressSanitizer"...), or None."""
    linked = subprocess.run(['ldd', program], capture_output=True, text=True).stdout
    for library, name in [('libasan', 'AddressSanitizer'), ('libtsan', 'ThreadSanitizer')]:
        if library in linked:
            return name
    return None


def signal_pending(pid, number):
    """Whether the signal waits for the process to take it (its bit in the shared pending set)."""
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('ShdPnd:'):
                return bool(int(line.split()[1], 16) >> (number - 1) & 1)
    return False


def metric(server, name):
    text = server.get('/metrics').body.decode()
    found = re.search(r'^' + re.escape(name) + r' (\S+)$', text, re.M)
    return float(found.group(1)) if found else None


def metric_reaches(server, name, value):
    """True once the metric is at least value: a request is counted once its answer is written,
    which may be a moment after the client has read it."""
    deadline = time.monotonic() + WAIT
    while (metric(server, name) or 0) < value:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def render_with_cli(pairs, extension):
    """What sigbar-render writes for the same settings."""
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, 'banner.' + extension)
        command = [OPTIONS.render, '--assets', OPTIONS.assets]
        for key, value in pairs:
            command.append(f'--{key}={value}')
        subprocess.run(command + [output], check=True, capture_output=True)
        with open(output, 'rb') as written:
            return written.read()


def cli_message(pairs):
    """sigbar-render's words for bad settings, without its name and the dashes."""
    command = [OPTIONS.render, '--assets', OPTIONS.assets] + [f'--{k}={v}' for k, v in pairs] + ['x.png']
    done = subprocess.run(command, capture_output=True, text=True)
    assert done.returncode == 2, done
    return done.stderr.splitlines()[0].removeprefix('sigbar-render: --')


def pixels(png):
    image = Image.open(io.BytesIO(png))
    return image.size, image.convert('RGB').tobytes()


def link_of(reply):
    found = re.fullmatch(r'<(/b/[A-Za-z0-9_-]+\.png(?:\?effort=max)?)>; rel="canonical"', reply.header('Link') or '')
    assert found, reply.header('Link')
    return found.group(1)


class ServerCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.server.close()


# Settings whose banners must be sigbar-render's, pixel for pixel (PNG) and byte for byte (BMP).
PICTURE_CASES = [
    [],
    [('text', 'Hello <tux> world'), ('position', '120'), ('italic', '1')],
    [('size', '9'), ('bold', '0'), ('offset-y', '-1'), ('smooth', '0')],
    [('colour', 'FF8800'), ('position', '10')],
    [('text', 'Grüße — 日本 🙂 <win>'), ('position', '200')],
    [('font', 'DejaVu Serif'), ('size', '10'), ('offset-x', '7')],
    [('dpi', '120'), ('size', '6'), ('quality', '0')],
    [('set', 'dark'), ('colour', 'FFFFFF'), ('outline', '000000')],
    [('set', 'classic'), ('shadow', '333333'), ('icon-room', '1')],
    [('scale', '2'), ('text', '<mac> @2x'), ('set', 'glossy')],
]


class TestPixels(ServerCase):
    def setUp(self):
        if Image is None:
            self.skipTest('PIL (python3-pil) is not installed')

    def test_banners_are_sigbar_renders(self):
        for pairs in PICTURE_CASES:
            with self.subTest(pairs=pairs):
                cli_png, cli_bmp = render_with_cli(pairs, 'png'), render_with_cli(pairs, 'bmp')
                png = self.server.get('/banner.png?' + query(pairs))
                self.assertEqual(png.status, 200)
                self.assertEqual(png.header('Content-Type'), 'image/png')
                self.assertEqual(pixels(png.body), pixels(cli_png))
                bmp = self.server.get('/banner.bmp?' + query(pairs))
                self.assertEqual(bmp.header('Content-Type'), 'image/bmp')
                self.assertEqual(bmp.body, cli_bmp)
                link = link_of(png)
                self.assertEqual(self.server.get(link).body, png.body)
                self.assertEqual(self.server.get(link.replace('.png', '.bmp')).body, cli_bmp)
                most = self.server.get('/banner.png?' + query(pairs + [('effort', 'max')]))
                self.assertEqual(pixels(most.body), pixels(cli_png))
                self.assertTrue(link_of(most).endswith('?effort=max'))

    def test_errors_are_small_banners(self):
        for path in ['/banner.png?size=0', '/banner.bmp?font=No+Such+Family', '/b/!.png', '/banner.png?text=%zz']:
            with self.subTest(path=path):
                reply = self.server.get(path)
                self.assertEqual(reply.status, 400)
                self.assertEqual(reply.header('Content-Type'), 'image/png')
                self.assertEqual(reply.header('Cache-Control'), 'no-store')
                self.assertEqual(reply.header('Access-Control-Allow-Origin'), '*')
                size, _ = pixels(reply.body)
                self.assertEqual(size[1], 18)


class TestBanners(ServerCase):
    def test_head_is_get_without_the_body(self):
        get = self.server.get('/banner.png?text=head')
        with self.server.connect() as sock:
            # The next answer on the connection must start right after HEAD's head.
            sock.sendall(b'HEAD /banner.png?text=head HTTP/1.1\r\nHost: t\r\n\r\nGET /healthz HTTP/1.1\r\nHost: t\r\n\r\n')
            reader = Reader(sock)
            head = reader.answer(head_only=True)
            self.assertEqual(reader.answer().body, b'ok\n')
        self.assertEqual(head.status, 200)
        for name in ['Content-Length', 'ETag', 'Content-Type', 'Cache-Control', 'Link']:
            self.assertEqual(head.header(name), get.header(name), name)
        self.assertEqual(int(head.header('Content-Length')), len(get.body))

    def test_not_modified(self):
        first = self.server.get('/banner.png?text=etag')
        tag = first.header('ETag')
        self.assertRegex(tag, r'^"[0-9a-f]{16}"$')
        for if_none_match, status in [(tag, 304), ('W/' + tag, 304), ('"other", ' + tag, 304), ('*', 304),
                                      ('"other"', 200)]:
            with self.subTest(if_none_match=if_none_match):
                reply = self.server.raw(b'GET /banner.png?text=etag HTTP/1.1\r\nHost: t\r\nIf-None-Match: ' +
                                        if_none_match.encode() + b'\r\n\r\n')
                self.assertEqual(reply.status, status)
                if status == 304:
                    self.assertEqual(reply.header('ETag'), tag)
                    self.assertIsNone(reply.header('Content-Length'))
                    self.assertEqual(reply.header('Cache-Control'), first.header('Cache-Control'))
        self.assertNotEqual(self.server.get('/banner.png?text=etag2').header('ETag'), tag)
        self.assertNotEqual(self.server.get('/banner.bmp?text=etag').header('ETag'), tag)
        self.assertEqual(self.server.get(link_of(first)).header('ETag'), tag)

    def test_one_canonical_link_per_banner(self):
        minimal = self.server.get('/banner.png?text=canon&size=9')
        link = link_of(minimal)
        # Another order, a default given, the older name of smooth: the same banner, the same link.
        for path in ['/banner.png?size=9&text=canon', '/banner.png?text=canon&size=9&bold=1&position=160',
                     '/banner.png?text=canon&size=9&quality=1', '/banner.bmp?text=canon&size=9']:
            with self.subTest(path=path):
                self.assertEqual(link_of(self.server.get(path)), link)
        by_link = self.server.get(link)
        self.assertEqual(by_link.status, 200)
        self.assertEqual(link_of(by_link), link)
        self.assertEqual(by_link.body, minimal.body)
        self.assertEqual(by_link.header('Cache-Control'), 'public, max-age=31536000, immutable')
        self.assertEqual(minimal.header('Cache-Control'),
                         'public, max-age=86400, stale-while-revalidate=604800, stale-if-error=604800')
        self.assertEqual(link_of(self.server.get('/banner.png')), link_of(self.server.get(link_of(self.server.get('/banner.png')))))
        self.assertNotEqual(link_of(self.server.get('/banner.png?text=canon&size=10')), link)
        for reply in [minimal, by_link]:
            self.assertEqual(reply.header('Access-Control-Allow-Origin'), '*')

    def test_a_link_at_twice_the_size(self):
        pairs = [('text', 'dense <tux>')]
        link = link_of(self.server.get('/banner.png?' + query(pairs)))
        for scale in ['2', '3']:
            with self.subTest(scale=scale):
                reply = self.server.get(link.replace('.png', f'@{scale}x.png'))
                self.assertEqual(reply.status, 200)
                self.assertEqual(pixels(reply.body), pixels(render_with_cli(pairs + [('scale', scale)], 'png')))
                self.assertEqual(link_of(reply), link_of(self.server.get('/banner.png?' + query(pairs + [('scale', scale)]))))
        twice = link_of(self.server.get('/banner.png?' + query(pairs + [('scale', '2')])))
        self.assertEqual(self.server.get(twice.replace('.png', '@2x.png')).status, 400)
        self.assertEqual(self.server.get(link.replace('.png', '@4x.png')).status, 400)

    def test_efforts_are_sigbar_renders(self):
        pairs = [('text', 'effort <tux>'), ('position', '190')]
        for server_query, cli_effort in [('', 'fast'), ('&effort=max', 'max')]:
            with self.subTest(effort=cli_effort):
                reply = self.server.get('/banner.png?' + query(pairs) + server_query)
                self.assertEqual(reply.body, render_with_cli(pairs + [('effort', cli_effort)], 'png'))

    def test_render_url_prints_the_servers_link(self):
        for pairs in [[], [('text', 'url <tux> é'), ('size', '9')], [('outline', 'FFFFFF'), ('scale', '2'), ('set', 'dark')]]:
            with self.subTest(pairs=pairs):
                command = [OPTIONS.render, '--assets', OPTIONS.assets] + [f'--{k}={v}' for k, v in pairs]
                printed = subprocess.run(command + ['--url', 'https://host.example/'], capture_output=True, text=True,
                                         check=True).stdout
                self.assertEqual(printed, 'https://host.example' + link_of(self.server.get('/banner.png?' + query(pairs))) + '\n')

    def test_api_banner_then_its_link_is_a_cache_hit(self):
        reply = self.server.get('/api/banner?text=' + quote('api <tux> ' + str(random.random())))
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header('Content-Type'), 'application/json')
        answer = json.loads(reply.body)
        self.assertEqual(sorted(answer), ['bmp', 'bytes', 'covered', 'height', 'link', 'spaces', 'width'])
        self.assertEqual(answer['covered'], ['<tux>'])
        self.assertEqual(sorted(answer['spaces']), sorted(['<win>', '<mac>', '<tux>', '<ami>', '<qor>']))
        self.assertEqual((answer['width'], answer['height']), (400, 18))
        self.assertEqual(answer['bmp'], answer['link'].replace('.png', '.bmp'))
        hits = metric(self.server, 'sigbar_cache_hits_total')
        image = self.server.get(answer['link'])
        self.assertEqual(len(image.body), answer['bytes'])
        self.assertTrue(metric_reaches(self.server, 'sigbar_cache_hits_total', hits + 1))
        self.assertEqual(metric(self.server, 'sigbar_cache_hits_total'), hits + 1)
        self.assertEqual(len(self.server.get(answer['bmp']).body), 54 + 400 * 3 * 18)
        double = json.loads(self.server.get('/api/banner?scale=2&position=10').body)
        self.assertEqual((double['width'], double['height']), (50, 36))

    def test_api_banner_problems_are_the_parsers_words(self):
        for key, pairs in [('size', [('size', '0')]), ('size', [('size', 'big')]), ('position', [('position', '9')]),
                           ('bold', [('bold', '2')]), ('colour', [('colour', '12345')]), ('dpi', [('dpi', '0')]),
                           ('offset-x', [('offset-x', '1.5')]), ('size', [('size', '3000'), ('dpi', '300')])]:
            with self.subTest(pairs=pairs):
                reply = self.server.get('/api/banner?' + query(pairs))
                self.assertEqual(reply.status, 400)
                self.assertEqual(reply.header('Cache-Control'), 'no-store')
                self.assertEqual(json.loads(reply.body), {'key': key, 'message': cli_message(pairs)})

    def test_api_options(self):
        options = json.loads(self.server.get('/api/options').body)
        self.assertEqual(sorted(options), ['defaults', 'fontDetails', 'fonts', 'keys', 'limits', 'setColours', 'setTags',
                                           'sets', 'tags', 'version', 'widths'])
        self.assertEqual(options['setColours'], {'dark': 'E8EEF4', 'light': '2E2A24', 'glossy': 'FFFFFF',
                                                 'striped': '166E99'})
        self.assertEqual(options['setTags'], {})
        self.assertEqual(list(options['defaults']), ['text', 'position', 'size', 'bold', 'smooth', 'italic',
                                                     'offset-x', 'offset-y', 'dpi', 'font', 'colour', 'icon-room',
                                                     'outline', 'shadow', 'scale', 'set'])
        self.assertEqual(options['sets'][0], 'classic')
        self.assertIn('dark', options['sets'])
        self.assertEqual(options['limits']['scale'], [1, 3])
        self.assertEqual(options['defaults']['position'], '160')
        self.assertEqual(options['fonts'][0], options['defaults']['font'])
        self.assertIn('DejaVu Sans', options['fonts'])
        self.assertEqual(options['tags'], ['<win>', '<mac>', '<tux>', '<ami>', '<qor>'])
        self.assertEqual(options['limits']['position'], [10, 200])
        self.assertEqual(options['limits']['text'], 2000)
        self.assertEqual(options['limits']['size'][0], 1)
        top = options['limits']['size'][1]
        self.assertEqual(self.server.get(f'/api/banner?size={top}').status, 200)
        self.assertEqual(self.server.get(f'/api/banner?size={top + 1}').status, 400)

    def test_fonts(self):
        serif = link_of(self.server.get('/banner.png?font=DejaVu+Serif'))
        self.assertEqual(link_of(self.server.get('/banner.png?font=dejavu+serif')), serif)
        default = json.loads(self.server.get('/api/options').body)['defaults']['font']
        self.assertEqual(self.server.get('/banner.png?font=' + quote(default)).status, 200)
        missing = json.loads(self.server.get('/api/banner?font=No+Such+Family').body)
        self.assertEqual(missing, {'key': 'font', 'message': 'font "No Such Family" is not one this server offers'})

    def test_offered_fonts_are_what_it_was_told(self):
        told = Server('--fonts', 'dejavu sans, DejaVu Sans Mono')
        try:
            options = json.loads(told.get('/api/options').body)
            self.assertEqual(options['fonts'][1:], ['DejaVu Sans', 'DejaVu Sans Mono'])
            self.assertEqual(told.get('/banner.png?font=DejaVu+Sans').status, 200)
            self.assertEqual(json.loads(told.get('/api/banner?font=DejaVu+Serif').body)['message'],
                             'font "DejaVu Serif" is not one this server offers')
            self.assertEqual(told.stop(), 0)
        finally:
            told.close()

    def test_offered_sets_are_what_it_was_told(self):
        with tempfile.TemporaryDirectory() as sets:
            shutil.copytree(os.path.join(OPTIONS.assets, 'sets', 'dark'), os.path.join(sets, 'mine'))
            told = Server('--sets', sets)
            try:
                self.assertEqual(json.loads(told.get('/api/options').body)['sets'], ['classic', 'mine'])
                self.assertEqual(told.get('/banner.png?set=mine').status, 200)
                self.assertEqual(told.get('/banner.png?set=dark').status, 400)
                self.assertEqual(told.stop(), 0)
            finally:
                told.close()

    def test_the_page_is_built_in(self):
        page = self.server.get('/')
        self.assertEqual(page.status, 200)
        self.assertEqual(page.header('Content-Type'), 'text/html; charset=utf-8')
        self.assertIn("default-src 'none'", page.header('Content-Security-Policy'))
        self.assertEqual(page.header('X-Content-Type-Options'), 'nosniff')
        self.assertEqual(self.server.get('/index.html').body, page.body)
        again = self.server.raw(request('/', extra=b'If-None-Match: ' + page.header('ETag').encode() + b'\r\n'))
        self.assertEqual(again.status, 304)
        self.assertEqual(self.server.get('/app.js').header('Content-Type'), 'text/javascript; charset=utf-8')
        for path in ['/nothing.html', '/b/', '/api/', '/index.html/']:
            self.assertEqual(self.server.get(path).status, 404, path)

    def test_health_metrics_and_the_access_log(self):
        server = Server(threads=1)  # one thread's log lines are in the order answered
        try:
            self.assertTrue(server.stderr[0].endswith(' with 1 thread and 1 render thread\n'), server.stderr)
            self.assertEqual(server.get('/healthz').body, b'ok\n')
            server.get('/banner.png?text=secret+words')
            server.get('/banner.png?text=secret+words')
            server.get('/nowhere')
            text = server.get('/metrics').body.decode()
            for name in ['sigbar_requests_total{route="banner.png",status="200"} 2',
                         'sigbar_requests_total{route="page",status="404"} 1', 'sigbar_renders_total 1',
                         'sigbar_cache_hits_total 1', 'sigbar_cache_misses_total 1',
                         'sigbar_render_seconds_bucket{le="+Inf"} 1', 'sigbar_render_seconds_count 1',
                         'sigbar_open_connections 1']:
                self.assertIn(name + '\n', text)
            self.assertEqual(server.stop(), 0)
            lines = server.log_lines()
            stamp = r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z'
            self.assertRegex(lines[0], '^' + stamp + r' GET /healthz 200 3 \d+us -$')
            self.assertRegex(lines[1], '^' + stamp + r' GET /banner.png 200 \d+ \d+us miss$')
            self.assertRegex(lines[2], '^' + stamp + r' GET /banner.png 200 \d+ \d+us hit$')
            self.assertRegex(lines[3], '^' + stamp + r' GET /nowhere 404 10 \d+us - "no such page"$')
            self.assertNotIn('secret', '\n'.join(lines))
        finally:
            server.close()


def request(target, method='GET', extra=b''):
    return method.encode() + b' ' + target.encode() + b' HTTP/1.1\r\nHost: t\r\n' + extra + b'\r\n'


# What no polite client sends: each with the status it must get.
HOSTILE = [
    ('a target over 8 KiB', request('/banner.png?text=' + 'a' * 8200), 414),
    ('a request line past the head limit', request('/' + 'a' * 20000), 414),
    ('a header block over 16 KiB', request('/healthz', extra=b'X-A: ' + b'a' * 9000 + b'\r\nX-B: ' + b'b' * 8000 + b'\r\n'), 431),
    ('a thousand small headers', request('/healthz', extra=b''.join(b'X-%d: 1\r\n' % i for i in range(2000))), 431),
    ('text over 2,000 code points', request('/banner.png?text=' + 'a' * 2001), 400),
    ('text of 2,000 code points', request('/banner.png?text=' + 'a' * 2000), 200),
    ('text not UTF-8', request('/banner.png?text=%FF%FE'), 400),
    ('an overlong slash in the text', request('/banner.png?text=%C0%AF'), 400),
    ('a size that is no number', request('/banner.png?size=big'), 400),
    ('a position out of range', request('/banner.png?position=201'), 400),
    ('an unknown key', request('/banner.png?sparkle=1'), 400),
    ('a key given twice', request('/banner.png?size=8&size=9'), 400),
    ('a bad effort', request('/banner.png?effort=slow'), 400),
    ('a bad percent escape', request('/banner.png?text=%zz'), 400),
    ('a malformed token', request('/b/!!!.png'), 400),
    ('a token of one letter too many', request('/b/AAAAA.png'), 400),
    ('settings on a /b/ link', request('/b/AA.png?size=9'), 400),
    ('an unknown font', request('/banner.png?font=No+Such+Family'), 400),
    ('POST', request('/banner.png', 'POST', b'Content-Length: 5\r\n') + b'hello', 405),
    ('DELETE', request('/banner.png', 'DELETE'), 405),
    ('OPTIONS', request('*', 'OPTIONS'), 405),
    ('a path with ..', request('/b/../banner.png'), 404),
    ('an encoded ..', request('/b/%2e%2e/banner.png'), 404),
    ('an encoded slash', request('/b%2FAA.png'), 404),
    ('a NUL', request('/banner.png%00.png'), 404),
    ('a file name', request('/../../etc/passwd'), 404),
    ('an absolute target', request('http://example.invalid/banner.png'), 200),
    ('a garbled request line', b'GARBAGE\r\n\r\n', 400),
    ('a header without a colon', request('/healthz', extra=b'no colon here\r\n'), 400),
    ('a bare LF in a header value', b'GET /healthz HTTP/1.1\r\nHost: t\r\nX-A: a\nb\r\n\r\n', 400),
    ('an HTTP/2 preface', b'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n', 400),
]


def head_of(size, version=b'HTTP/1.1'):
    """A GET /healthz head of exactly size bytes, padded by one header."""
    start, end = b'GET /healthz ' + version + b'\r\nHost: t\r\nX-Pad: ', b'\r\n\r\n'
    return start + b'p' * (size - len(start) - len(end)) + end


# HTTP/1.1 as written: each head with the status it must get.
PROTOCOL = [
    ('HTTP/1.1 without Host', b'GET /healthz HTTP/1.1\r\n\r\n', 400),
    ('HTTP/1.1 with two Host', b'GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n', 400),
    ('HTTP/1.1 with Host in another case', b'GET /healthz HTTP/1.1\r\nhOST: a\r\n\r\n', 200),
    ('HTTP/1.0 without Host', b'GET /healthz HTTP/1.0\r\n\r\n', 200),
    ('HTTP/1.0 with two Host', b'GET /healthz HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n', 200),
    ('an absolute-form target', request('http://example.invalid/healthz'), 200),
    ('an absolute-form target in capitals', request('HTTP://example.invalid:80/healthz'), 200),
    ('an absolute-form target with a query', request('https://example.invalid/banner.png?text=abs'), 200),
    ('an absolute-form target without a path', request('http://example.invalid'), 200),
    ('one empty line before the request', b'\r\n' + request('/healthz'), 200),
    ('two empty lines before the request', b'\r\n\r\n' + request('/healthz'), 200),
    ('a bare LF before the request', b'\n' + request('/healthz'), 200),
    ('an obs-fold line', request('/healthz', extra=b'X-A: a\r\n b\r\n'), 400),
    ('an obs-fold line with a tab', request('/healthz', extra=b'X-A: a\r\n\tb\r\n'), 400),
    ('a head of exactly 16 KiB', head_of(16384), 200),
    ('a head one byte past 16 KiB', head_of(16385), 431),
    ('empty lines and a head together past 16 KiB', b'\r\n' + head_of(16383), 431),
    ('a head of 20 KB in one piece', head_of(20000), 431),
    ('a head of 64 KB in one piece', head_of(65536), 431),
]

# 4 KB of whole header lines, 128 of 32 bytes.
FEED_LINES = b'X-Feed: ' + b'f' * 22 + b'\r\n'
FEED_LINES *= 4096 // len(FEED_LINES)

# Values that would end a header line if they reached one.
INJECTIONS = ['%0D%0ASet-Cookie:%20a=b', '%0ASet-Cookie:%20a=b', '%0D%0A%0D%0A<html>', '%E5%98%8A%E5%98%8DSet-Cookie:a']


class TestHostile(ServerCase):
    def test_each_gets_its_status_and_the_server_answers_after(self):
        for what, data, status in HOSTILE:
            with self.subTest(what=what):
                reply = self.server.raw(data)
                self.assertEqual(reply.status, status, what)
                if status == 405:
                    self.assertEqual(reply.header('Allow'), 'GET, HEAD')
                if status >= 400:
                    self.assertEqual(reply.header('Cache-Control'), 'no-store')
                self.assertEqual(self.server.get('/healthz').body, b'ok\n', 'after ' + what)
        self.assertLess(self.server.rss_megabytes(), 200)

    def test_a_long_link_on_an_image_route_is_an_image(self):
        long_text = quote('ü' * 1400)  # 1 400 code points: within the text's bound, past the target's
        for path, kind in [('/banner.png?text=' + long_text, 'image/png'), ('/banner.bmp?text=' + 'a' * 8200, 'image/png'),
                           ('/b/' + 'A' * 8200 + '.png', 'image/png'), ('/b/' + 'A' * 8200 + '@2x.png', 'image/png'),
                           ('/banner.png?text=' + 'a' * 20000, 'image/png'),  # past the head limit too
                           ('/healthz?' + 'a' * 8200, 'text/plain; charset=utf-8'),
                           ('/api/banner?text=' + 'a' * 8200, 'text/plain; charset=utf-8')]:
            with self.subTest(path=path[:20], length=len(path)):
                reply = self.server.raw(request(path))
                self.assertEqual(reply.status, 414)
                self.assertEqual(reply.header('Content-Type'), kind)
                self.assertEqual(reply.header('Cache-Control'), 'no-store')
                if kind == 'image/png':
                    self.assertEqual(reply.body[:8], b'\x89PNG\r\n\x1a\n')
                    self.assertEqual(int.from_bytes(reply.body[20:24], 'big'), 18, 'a banner\'s height')
                    self.assertEqual(reply.header('Access-Control-Allow-Origin'), '*')
        self.assertEqual(self.server.raw(request('/banner.png?text=' + long_text)).body,
                         self.server.raw(request('/b/' + 'A' * 9000 + '.png')).body)  # the one error banner

    def test_http_1_1_as_written(self):
        for what, data, status in PROTOCOL:
            with self.subTest(what=what):
                with self.server.connect() as sock:
                    sock.sendall(data)
                    reply = Reader(sock).answer()
                self.assertEqual(reply.status, status, what)
                if status == 200 and b'/healthz' in data:
                    self.assertEqual(reply.body, b'ok\n')
                if status >= 400:
                    self.assertEqual(reply.header('Connection'), 'close')
        self.assertEqual(self.server.raw(request('http://example.invalid/banner.png?text=abs')).body,
                         self.server.get('/banner.png?text=abs').body)

    def test_a_head_in_pieces_is_counted_whole(self):
        # 4 KB pieces of whole header lines: a parser that drops finished lines sees only one piece.
        first = b'GET /healthz HTTP/1.1\r\nHost: t\r\n'
        first += b'X-P: ' + b'p' * (4096 - len(first) - 7) + b'\r\n'
        for piece, count in [(first, 1), (FEED_LINES, 75)]:
            self.assertEqual(len(piece), 4096)
        for pause in [0, 0.002]:
            with self.subTest(pause=pause), self.server.connect() as sock:
                reader = Reader(sock)
                for piece in [first] + [FEED_LINES] * 75 + [b'\r\n']:  # 300 KB
                    try:
                        sock.sendall(piece)
                    except (BrokenPipeError, ConnectionResetError):
                        break
                    if select.select([sock], [], [], pause)[0]:
                        break
                reply = reader.answer()
                self.assertEqual(reply.status, 431)
                self.assertTrue(reader.closed())

    def test_feeding_header_lines_keeps_memory_bounded(self):
        # AddressSanitizer keeps freed memory aside for a while (256 MB by default): not here.
        env = dict(os.environ, ASAN_OPTIONS=os.environ.get('ASAN_OPTIONS', '') + ':quarantine_size_mb=0')
        server = Server(threads=2, env=env)
        try:
            idle = server.rss_megabytes()
            stop = time.monotonic() + 10
            refused = []

            def feed():
                while time.monotonic() < stop:
                    with server.connect() as sock:
                        sock.sendall(b'GET /healthz HTTP/1.1\r\nHost: t\r\n')
                        try:
                            while time.monotonic() < stop:
                                sock.sendall(FEED_LINES)
                                if select.select([sock], [], [], 0)[0]:
                                    refused.append(Reader(sock).answer().status)
                                    break
                        except (BrokenPipeError, ConnectionResetError):
                            pass
            feeders = [threading.Thread(target=feed) for _ in range(4)]
            for feeder in feeders:
                feeder.start()
            most = idle
            while time.monotonic() < stop:
                most = max(most, server.rss_megabytes())
                time.sleep(0.1)
            for feeder in feeders:
                feeder.join()
            self.assertLess(most - idle, 50, f'from {idle:.0f} MB to {most:.0f} MB')
            self.assertTrue(refused)
            self.assertEqual(set(refused), {431})
            self.assertEqual(server.get('/healthz').status, 200)
            self.assertEqual(server.stop(), 0)
        finally:
            server.close()

    def test_words_name_the_problem(self):
        for path, words in [('/api/banner?sparkle=1', 'unknown setting "sparkle"'),
                            ('/api/banner?text=' + 'a' * 2001, 'text must be at most 2000 characters, not 2001'),
                            ('/api/banner?text=%FF', 'text is not valid UTF-8'),
                            ('/api/banner?size=8&size=9', 'size is given twice'),
                            ('/api/banner?font=No+Such', 'font "No Such" is not one this server offers'),
                            ('/api/banner?effort=slow', 'effort must be fast or max, not "slow"'),
                            ('/api/banner?set=nosuchset', 'set "nosuchset" is not one this server has; the sets are '
                                                          'classic, dark, glossy, light, striped')]:
            with self.subTest(path=path):
                self.assertEqual(json.loads(self.server.get(path).body)['message'], words)

    def test_line_breaks_never_reach_a_header(self):
        for value in INJECTIONS:
            for path in [f'/banner.png?font={value}', f'/banner.png?text={value}', f'/b/{value}.png',
                         f'/api/banner?font={value}', f'/{value}']:
                with self.subTest(path=path):
                    reply = self.server.raw(request(path))
                    self.assertIn(reply.status, (200, 400, 404))
                    for line in reply.raw_head[1:]:
                        self.assertRegex(line, r'^[A-Za-z-]+: [\x20-\x7e]*$')
                        self.assertFalse(line.lower().startswith('set-cookie'))
        self.assertEqual(self.server.get('/healthz').status, 200)

    def test_pipelined_requests_are_answered_in_order(self):
        with self.server.connect() as sock:
            sock.sendall(request('/healthz') + request('/banner.png?text=one') + request('/api/options') +
                         request('/nowhere'))
            reader = Reader(sock)
            statuses = [reader.answer().status for _ in range(4)]
            self.assertEqual(statuses, [200, 200, 200, 404])

    def test_a_request_with_a_body_ends_its_connection(self):
        with self.server.connect() as sock:
            sock.sendall(request('/healthz', extra=b'Content-Length: 4\r\n') + b'body' + request('/healthz'))
            reader = Reader(sock)
            reply = reader.answer()
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.header('Connection'), 'close')
            self.assertTrue(reader.closed())

    def test_http_1_0(self):
        with self.server.connect() as sock:
            sock.sendall(b'GET /healthz HTTP/1.0\r\n\r\n')
            reader = Reader(sock)
            self.assertEqual(reader.answer().body, b'ok\n')
            self.assertTrue(reader.closed())
        with self.server.connect() as sock:
            sock.sendall(b'GET /healthz HTTP/1.0\r\nConnection: keep-alive\r\n\r\n')
            reader = Reader(sock)
            self.assertEqual(reader.answer().header('Connection'), 'keep-alive')
            sock.sendall(b'GET /healthz HTTP/1.0\r\n\r\n')
            self.assertEqual(reader.answer().status, 200)


class TestConnections(unittest.TestCase):
    def test_a_slow_head_is_cut_without_holding_the_thread(self):
        server = Server('--head-timeout-ms', '800', threads=1)
        try:
            slow = server.connect()
            head = request('/banner.png?text=slow')
            started = time.monotonic()
            cut_after = None
            for index, byte in enumerate(head):
                if index == 3:
                    # One render thread, and the slow client holds it not: others are answered.
                    self.assertEqual(server.get('/banner.png?text=meanwhile').status, 200)
                try:
                    slow.send(bytes([byte]))
                except (BrokenPipeError, ConnectionResetError):
                    cut_after = index
                    break
                slow.settimeout(0.1)
                try:
                    if slow.recv(1) == b'':
                        cut_after = index
                        break
                except socket.timeout:
                    pass
                if time.monotonic() - started > WAIT:
                    break
            self.assertIsNotNone(cut_after, 'the slow head was not cut')
            self.assertLess(cut_after, len(head) - 1, 'cut before the head was whole')
            self.assertGreaterEqual(time.monotonic() - started, 0.8, 'not before its time')
            slow.close()
            self.assertEqual(server.get('/healthz').status, 200)
            self.assertEqual(server.stop(), 0)
        finally:
            server.close()

    def test_an_idle_connection_is_closed(self):
        server = Server('--idle-timeout-ms', '1500', '--first-byte-timeout-ms', '300')
        try:
            # A new connection that sends nothing has the shorter deadline; a kept-alive one the longer.
            for first, at_least, before in [(b'', 0.25, 1.4), (request('/healthz'), 1.4, WAIT)]:
                with self.subTest(first=first), server.connect() as sock:
                    started = time.monotonic()
                    sock.sendall(first)
                    reader = Reader(sock)
                    if first:
                        self.assertEqual(reader.answer().status, 200)
                        started = time.monotonic()
                    self.assertTrue(reader.closed())
                    self.assertGreaterEqual(time.monotonic() - started, at_least)
                    self.assertLess(time.monotonic() - started, before)
            self.assertEqual(server.stop(), 0)
        finally:
            server.close()

    def test_at_the_cap_the_longest_idle_makes_room(self):
        server = Server('--max-connections', '3', threads=1)
        try:
            kept = []
            for _ in range(3):
                sock = server.connect()
                sock.sendall(request('/healthz'))
                Reader(sock).answer()
                kept.append(sock)
            with server.connect() as newcomer:
                newcomer.sendall(request('/healthz'))
                self.assertEqual(Reader(newcomer).answer().status, 200)
            self.assertTrue(Reader(kept[0]).closed(), 'the longest idle is closed')
            for sock in kept[1:]:  # the others are kept
                sock.sendall(request('/healthz'))
                self.assertEqual(Reader(sock).answer().status, 200)
                sock.close()
            self.assertEqual(server.stop(), 0)
        finally:
            server.close()

    def test_at_the_cap_another_threads_idle_makes_room(self):
        # Two threads: where the kernel puts each connection is its choice, so the idle one and
        # the newcomer are on different threads in some of the rounds.
        server = Server('--max-connections', '4', threads=2)
        try:
            busy = []
            for _ in range(3):
                sock = server.connect()
                sock.sendall(request('/healthz') + b'GET /healthz HTTP/1.1\r\n')  # the second head begun
                Reader(sock).answer()
                busy.append(sock)
            for round in range(8):
                with self.subTest(round=round):
                    deadline = time.monotonic() + WAIT
                    while metric(server, 'sigbar_open_connections') != 4:  # the three, and this one
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.01)
                    answered = metric(server, 'sigbar_requests_total{route="healthz",status="200"}') or 0
                    idle = server.connect()
                    idle.sendall(request('/healthz'))
                    Reader(idle).answer()
                    # Idle once its answer is written and counted, not when the client has read it.
                    self.assertTrue(metric_reaches(server, 'sigbar_requests_total{route="healthz",status="200"}',
                                                   answered + 1))
                    with server.connect() as newcomer:
                        newcomer.sendall(request('/healthz'))
                        self.assertEqual(Reader(newcomer).answer().status, 200)
                    self.assertTrue(Reader(idle).closed(), 'the idle one made room')
                    idle.close()
            for sock in busy:
                sock.close()
            self.assertEqual(server.stop(), 0)
        finally:
            server.close()

    def test_connections_past_the_cap_get_503_at_once(self):
        server = Server('--max-connections', '3', threads=1)
        try:
            held = []
            for _ in range(3):
                # An answer, then the next head begun: once the answer is read, the server holds
                # the connection in the middle of a request, not idle.
                sock = server.connect()
                sock.sendall(request('/healthz') + b'GET /healthz HTTP/1.1\r\n')
                Reader(sock).answer()
                held.append(sock)
            with server.connect() as refused:
                reader = Reader(refused)
                reply = reader.answer()
                self.assertEqual(reply.status, 503)
                self.assertEqual(reply.header('Retry-After'), '1')
                self.assertEqual(reply.header('Connection'), 'close')
                self.assertTrue(reader.closed())
            held.pop().close()
            deadline = time.monotonic() + WAIT
            while True:  # the server sees the close a moment later
                with server.connect() as sock:
                    sock.sendall(request('/healthz'))
                    if Reader(sock).answer().status == 200:
                        break
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
            for sock in held:
                sock.sendall(b'Host: t\r\n\r\n')
                self.assertEqual(Reader(sock).answer().status, 200)
                sock.close()
            self.assertEqual(server.stop(), 0)
        finally:
            server.close()

    def test_a_log_nobody_reads_does_not_stop_the_answers(self):
        def answer_all(server, count=2000, clients=4):
            def client(share):
                connection = http.client.HTTPConnection(server.host, server.port, timeout=WAIT)
                for i in range(share):
                    connection.request('GET', '/healthz' if i % 2 else '/banner.png?text=log')
                    response = connection.getresponse()
                    response.read()
                    assert response.status == 200, response.status
                connection.close()
            started = time.monotonic()
            with concurrent.futures.ThreadPoolExecutor(clients) as pool:
                list(pool.map(client, [count // clients] * clients))
            return time.monotonic() - started

        with tempfile.TemporaryDirectory() as folder:
            fifo = os.path.join(folder, 'log')
            os.mkfifo(fifo)
            unread = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # open, and never read
            stalled_out = os.open(fifo, os.O_WRONLY)
            normal, stalled = Server(threads=2), Server('--log-queue-kb', '16', threads=2, stdout=stalled_out)
            os.close(stalled_out)
            try:
                normal_time = answer_all(normal)
                stalled_time = answer_all(stalled)  # the pipe's 64 KiB fill after some hundred lines
                dropped = metric(stalled, 'sigbar_log_lines_dropped_total')
                sys.stderr.write(f'2000 requests: {normal_time:.2f} s logging to a file, {stalled_time:.2f} s '
                                 f'to a pipe nobody reads ({dropped:.0f} lines dropped)\n')
                self.assertGreater(dropped, 0)
                self.assertEqual(metric(normal, 'sigbar_log_lines_dropped_total'), 0)
                self.assertLess(stalled_time, 3 * normal_time + 2)
                self.assertEqual(stalled.stop(), 0)  # within its grace, though the log cannot be written
                self.assertEqual(normal.stop(), 0)
                self.assertEqual(len(normal.log_lines()), 2000 + 1)  # and /metrics
            finally:
                normal.close()
                stalled.close()
                os.close(unread)

    def test_a_flood_of_heavy_renders_leaves_the_cache_quick(self):
        server = Server(threads=2, stdout=subprocess.DEVNULL)
        try:
            link = link_of(server.get('/banner.png?text=cached+link'))
            self.assertEqual(server.get(link).status, 200)
            flood = subprocess.Popen([sys.executable, '-c', HEAVY_FLOOD, server.host, str(server.port), '64', '6'],
                                     stdout=subprocess.PIPE, text=True)
            try:
                connection = http.client.HTTPConnection(server.host, server.port, timeout=WAIT)
                connection.request('GET', link)
                connection.getresponse().read()
                waits = []
                until = time.monotonic() + 5  # the flood's own process: no lock shared with it
                while time.monotonic() < until:
                    started = time.perf_counter()
                    connection.request('GET', link)
                    response = connection.getresponse()
                    response.read()
                    waits.append(time.perf_counter() - started)
                    self.assertEqual(response.status, 200)
                    time.sleep(0.005)
                connection.close()
            finally:
                statuses = json.loads(flood.communicate(timeout=60)[0])
            waits.sort()
            median, p99 = waits[len(waits) // 2] * 1000, waits[len(waits) * 99 // 100] * 1000
            sys.stderr.write(f'a cached link during the flood: median {median:.2f} ms, p99 {p99:.2f} ms over '
                             f'{len(waits)} requests; the flood got {statuses}\n')
            self.assertGreater(statuses.get('200', 0), 0)
            self.assertGreater(statuses.get('503', 0), 0, 'effort=max renders are capped')
            self.assertEqual(set(statuses) - {'200', '503'}, set())
            self.assertEqual(server.stop(), 0)
            if sanitizer_of(OPTIONS.serve):
                self.skipTest(f'the bounds on the waits are for a release build, not one with {sanitizer_of(OPTIONS.serve)}')
            cores = len(os.sched_getaffinity(0))
            if cores < 2:
                self.skipTest(f'the bounds on the waits need 2 cores (the renders and the flood on one, the '
                              f'link\'s answers beside them), not {cores}')
            self.assertLess(median, 5)
            self.assertLess(p99, 20)
        finally:
            server.close()

    def test_silent_connections_do_not_lock_out_new_clients(self):
        silent_count, margin = 5000, 200
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < silent_count + margin:
            if hard != resource.RLIM_INFINITY and hard < silent_count + margin:
                self.skipTest(f'{silent_count} connections need {silent_count + margin} descriptors; '
                              f'the hard limit here is {hard}')
            resource.setrlimit(resource.RLIMIT_NOFILE, (silent_count + margin, hard))
        server = Server('--max-connections', '1000', threads=2)
        silent = []
        try:
            stop = threading.Event()

            def attack():  # opens silent connections, and opens them again as they are closed
                while not stop.is_set():
                    if len(silent) < silent_count:
                        try:
                            silent.append(socket.create_connection((server.host, server.port), timeout=WAIT))
                        except OSError:
                            time.sleep(0.01)
                        continue
                    watch = select.poll()
                    place = {}
                    for index, sock in enumerate(silent):
                        watch.register(sock, select.POLLIN)
                        place[sock.fileno()] = index
                    for descriptor, _ in watch.poll(50):  # closed by the server
                        index = place[descriptor]
                        silent[index].close()
                        try:
                            silent[index] = socket.create_connection((server.host, server.port), timeout=WAIT)
                        except OSError:
                            pass
            attacker = threading.Thread(target=attack)
            attacker.start()
            slowest, answered = 0, 0
            until = time.monotonic() + 8
            while time.monotonic() < until:
                started = time.monotonic()
                with socket.create_connection((server.host, server.port), timeout=WAIT) as sock:
                    sock.sendall(request('/healthz'))
                    self.assertEqual(Reader(sock).answer().status, 200)
                slowest = max(slowest, time.monotonic() - started)
                answered += 1
                time.sleep(0.05)
            stop.set()
            attacker.join()
            self.assertGreaterEqual(len(silent), 1000, 'the attack did not reach the cap')
            self.assertLess(slowest, 1.0, f'a new client waited {slowest:.2f} s')
            sys.stderr.write(f'{answered} new clients among {len(silent)} silent connections; '
                             f'the slowest answered in {slowest * 1000:.0f} ms\n')
        finally:
            for sock in silent:
                sock.close()
            server.stop()
            server.close()

    def test_more_work_than_the_thread_can_do_gets_503(self):
        # Cheap renders behind on the connection's thread; dearer ones (scale 3) waiting too long
        # for the one render thread.
        for what, extra, count in [('on the connection thread', '', 400), ('in the render pool', '&scale=3', 200)]:
            with self.subTest(what=what):
                self.assert_some_refused(extra, count)

    def assert_some_refused(self, extra, count):
        server = Server('--behind-ms', '20', '--max-connections', '2000', '--render-threads', '1', threads=1)
        try:
            text = 'busy ' * 60
            socks = [server.connect() for _ in range(count)]
            heads = [request('/banner.png?position=200&text=' + quote(f'{text}{i}') + extra) for i in range(len(socks))]
            for sock, head in zip(socks, heads):
                sock.sendall(head[:-1])
            for sock, head in zip(socks, heads):  # all at once, as far as the thread can tell
                sock.sendall(head[-1:])
            replies = [Reader(sock).answer() for sock in socks]
            statuses = [reply.status for reply in replies]
            self.assertEqual(set(statuses) - {200, 503}, set())
            self.assertIn(200, statuses)
            self.assertIn(503, statuses)
            for reply in replies:
                if reply.status == 503:
                    self.assertEqual(reply.header('Retry-After'), '1')
                    self.assertEqual(reply.header('Cache-Control'), 'no-store')
                    self.assertEqual(reply.header('Content-Type'), 'image/png')
            for sock in socks:
                sock.close()
            self.assertEqual(server.get('/banner.png?text=after' + extra).status, 200)
            self.assertEqual(server.stop(), 0)
        finally:
            server.close()


# Run as a process of its own: CONNECTIONS keep-alive clients asking for new largest banners at
# effort=max for SECONDS, then the count of each status printed as JSON.
HEAVY_FLOOD = r"""
import http.client, json, random, sys, threading, time, urllib.parse
host, port, connections, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
statuses, until = {}, time.monotonic() + seconds
def flood(seed):
    rng = random.Random(seed)
    connection = http.client.HTTPConnection(host, port, timeout=30)
    while time.monotonic() < until:
        text = ''.join(rng.choice('abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ') for _ in range(2000))
        connection.request('GET', '/banner.png?position=200&size=14&scale=3&outline=FFFFFF&shadow=333333'
                           '&bold=1&effort=max&text=' + urllib.parse.quote(text))
        response = connection.getresponse()
        response.read()
        statuses[str(response.status)] = statuses.get(str(response.status), 0) + 1
        if response.getheader('Connection') == 'close':
            connection.close()
            connection = http.client.HTTPConnection(host, port, timeout=30)
threads = [threading.Thread(target=flood, args=(i,)) for i in range(connections)]
for thread in threads: thread.start()
for thread in threads: thread.join()
print(json.dumps(statuses))
"""


class TestLifecycle(unittest.TestCase):
    def test_stop_finishes_what_is_in_flight(self):
        server = Server(threads=1)
        try:
            idle = server.connect()
            idle.sendall(request('/healthz'))
            idle_reader = Reader(idle)
            idle_reader.answer()
            busy = server.connect()
            # Once the first answer is read and the one thread has answered another connection
            # since, it holds the second head begun (it came with the first): a request in
            # flight, not an idle connection.
            busy.sendall(request('/healthz') + b'GET /banner.png?text=in+flight HTTP/1.1\r\nHo')
            Reader(busy).answer()
            self.assertEqual(server.get('/healthz').status, 200)
            server.process.send_signal(signal.SIGTERM)
            self.assertTrue(idle_reader.closed(), 'an idle connection is closed at once')
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline:  # the listeners close
                try:
                    server.connect().close()
                    time.sleep(0.05)
                except ConnectionRefusedError:
                    break
            else:
                self.fail('still accepting after SIGTERM')
            busy.sendall(b'st: t\r\n\r\n')
            reader = Reader(busy)
            reply = reader.answer()
            self.assertEqual(reply.status, 200)
            self.assertEqual(reply.header('Connection'), 'close')
            self.assertEqual(reply.body[:8], b'\x89PNG\r\n\x1a\n')
            self.assertTrue(reader.closed())
            self.assertEqual(server.stop(), 0)
            self.assertIn('sigbar-serve: stopped\n', server.stderr)
        finally:
            server.close()

    def test_stop_gives_up_on_what_does_not_finish(self):
        server = Server('--stop-grace-ms', '500', threads=1)
        try:
            stuck = server.connect()
            stuck.sendall(request('/healthz') + b'GET /healthz HTTP/1.1\r\n')  # the second head begun
            Reader(stuck).answer()
            self.assertEqual(server.get('/healthz').status, 200)  # the one thread has moved on
            started = time.monotonic()
            self.assertEqual(server.stop(), 0)
            self.assertGreaterEqual(time.monotonic() - started, 0.4)
            self.assertTrue(Reader(stuck).closed())
        finally:
            server.close()

    def test_hangup_is_ignored(self):
        server = Server()
        try:
            server.process.send_signal(signal.SIGHUP)
            deadline = time.monotonic() + WAIT
            while signal_pending(server.process.pid, signal.SIGHUP):  # until the server has taken it
                self.assertLess(time.monotonic(), deadline, 'SIGHUP never taken')
                time.sleep(0.01)
            self.assertEqual(server.get('/healthz').status, 200)
            self.assertEqual(server.stop(signal.SIGINT), 0)
        finally:
            server.close()

    def start_failure(self, *arguments, assets=None, listen=('127.0.0.1:0',)):
        server = Server(*arguments, assets=assets, listen=listen, expect_start=False)
        try:
            code = server.process.wait(60)
            server._drain.join(5)
            return code, server.stderr
        finally:
            server.close()

    def test_start_up_failures_exit_1_with_one_line(self):
        with socket.socket() as taken, socket.socket() as shared, tempfile.TemporaryDirectory() as folder:
            taken.bind(('127.0.0.1', 0))
            taken.listen()
            shared.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
            shared.bind(('127.0.0.1', 0))
            shared.listen()
            missing, with_set = os.path.join(folder, 'missing'), os.path.join(folder, 'with-set')
            os.makedirs(missing)
            os.makedirs(os.path.join(with_set, 'sets', 'broken'))
            for name in os.listdir(OPTIONS.assets):
                if os.path.isfile(os.path.join(OPTIONS.assets, name)):
                    shutil.copy(os.path.join(OPTIONS.assets, name), with_set)
                    if name != 'mid.png':
                        shutil.copy(os.path.join(OPTIONS.assets, name), missing)
            shutil.copy(os.path.join(OPTIONS.assets, 'left.png'), os.path.join(with_set, 'sets', 'broken'))
            port_of = lambda sock: f'127.0.0.1:{sock.getsockname()[1]}'
            cases = [
                ('a port taken', dict(listen=(port_of(taken),)), 'cannot listen on ' + port_of(taken)),
                ('a port taken by a sharer', dict(listen=(port_of(shared),)), 'cannot listen on ' + port_of(shared)),
                ('one of two ports taken', dict(listen=('127.0.0.1:0', port_of(taken))), 'cannot listen on'),
                ('no such folder', dict(assets='/nonexistent/pictures'), 'no picture folder /nonexistent/pictures'),
                ('no such sets folder', dict(arguments=('--sets', '/nonexistent/sets')), 'no sets folder /nonexistent/sets'),
                ('a picture missing', dict(assets=missing), 'no mid.png here'),
                ('a picture set with pieces missing', dict(assets=with_set), 'the picture set broken'),
            ]
            for what, where, words in cases:
                with self.subTest(what=what):
                    code, stderr = self.start_failure(*where.pop('arguments', ()), **where)
                    self.assertEqual(code, 1)
                    self.assertEqual(len(stderr), 1, stderr)
                    self.assertIn(words, stderr[0])

    def test_option_mistakes_exit_2_with_their_words(self):
        for arguments, listen, words in [
                (('--threads', '0'), ('127.0.0.1:0',), '--threads must be from 1 to 1024, not 0'),
                (('--cache-mb', 'x'), ('127.0.0.1:0',), '--cache-mb needs a whole number, not "x"'),
                (('--frobnicate',), ('127.0.0.1:0',), 'unknown option --frobnicate'),
                ((), ('18082',), '--listen needs HOST:PORT or [V6ADDRESS]:PORT, not "18082"'),
                ((), ('127.0.0.1:99999',), '--listen needs a port from 0 to 65535, not 99999'),
                ((), ('::1:8080',), 'a v6 address goes in brackets')]:
            with self.subTest(arguments=arguments, listen=listen):
                code, stderr = self.start_failure(*arguments, listen=listen)
                self.assertEqual(code, 2)
                self.assertIn(words, stderr[0])
                self.assertIn('usage: sigbar-serve', ''.join(stderr))

    def test_refused_icons_are_named_one_a_line(self):
        if Image is None:
            self.skipTest('PIL (python3-pil) is not installed')
        with tempfile.TemporaryDirectory() as folder:
            for name in os.listdir(OPTIONS.assets):
                if os.path.isfile(os.path.join(OPTIONS.assets, name)):
                    shutil.copy(os.path.join(OPTIONS.assets, name), folder)
            os.makedirs(os.path.join(folder, 'icons'))
            Image.new('RGBA', (300, 300)).save(os.path.join(folder, 'icons', 'huge.png'))
            Image.new('RGBA', (16, 16)).save(os.path.join(folder, 'icons', 'fine.png'))
            with open(os.path.join(folder, 'icons', 'broken.png'), 'wb') as broken:
                broken.write(b'\x89PNG\r\n\x1a\n' + b'\0' * 40)
            code, stderr = self.start_failure(assets=folder)
            self.assertEqual(code, 1)
            lines = ''.join(stderr).splitlines()
            self.assertEqual(lines[0], f"sigbar-serve: the bar's pictures in {folder} are fine, "
                                       'but these files in icons/ are refused:')
            self.assertEqual(len(lines), 3, lines)
            self.assertEqual(sorted(line.split(':')[0].strip() for line in lines[1:]),
                             ['icons/broken.png', 'icons/huge.png'])
            self.assertNotIn('not all there', ''.join(stderr))

    def test_bash_completion(self):
        completion = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'data',
                                  'sigbar-serve.bash-completion')
        if not os.path.exists('/usr/share/bash-completion/bash_completion'):
            self.skipTest('bash-completion is not installed')
        script = ('. /usr/share/bash-completion/bash_completion; . "$1"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; '
                  'read -ra COMP_WORDS <<<"$COMP_LINE"; [[ $COMP_LINE == *" " ]] && COMP_WORDS+=(""); '
                  'COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                  '_sigbar_serve sigbar-serve "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null; '
                  'printf "%s\\n" "${COMPREPLY[@]}" | sort')
        with tempfile.TemporaryDirectory() as folder:
            os.makedirs(os.path.join(folder, 'pictures'))
            for line, expected in [('sigbar-serve --li', ['--link-cache-control', '--listen']),
                                   ('sigbar-serve --thr', ['--threads']),
                                   ('sigbar-serve --threads 4 --max', ['--max-connections']),
                                   ('sigbar-serve --assets pic', ['pictures']),
                                   ('sigbar-serve --fonts ./pic', ['./pictures']),
                                   ('sigbar-serve --web-engine pic', ['pictures']),
                                   ('sigbar-serve --listen 127', ['127.0.0.1:8080'])]:
                with self.subTest(line=line):
                    done = subprocess.run(['bash', '-c', script, '_', completion, line], capture_output=True,
                                          text=True, cwd=folder, timeout=WAIT)
                    self.assertEqual(done.stdout.split(), expected, done.stderr)
            options = subprocess.run(['bash', '-c', script, '_', completion, 'sigbar-serve --'], capture_output=True,
                                     text=True, timeout=WAIT).stdout.split()
            usage = subprocess.run([OPTIONS.serve, '--help'], capture_output=True, text=True, timeout=WAIT).stdout
            self.assertEqual(sorted(options), sorted(set(re.findall(r'--[a-z-]+', usage)) | {'--help', '--version'}))

    def test_version_and_help(self):
        for flag, words in [('--version', 'sigbar-serve '), ('--help', '--listen HOST:PORT')]:
            done = subprocess.run([OPTIONS.serve, flag], capture_output=True, text=True, timeout=WAIT)
            self.assertEqual(done.returncode, 0)
            self.assertIn(words, done.stdout)


class TestIpv6(unittest.TestCase):
    def test_listens_on_both(self):
        try:
            with socket.socket(socket.AF_INET6) as probe:
                probe.bind(('::1', 0))
        except OSError:
            self.skipTest('no IPv6 loopback here')
        server = Server(listen=('[::1]:0', '127.0.0.1:0'))
        try:
            self.assertEqual(len(server.addresses), 2)
            self.assertTrue(server.addresses[0].startswith('[::1]:'))
            for address in server.addresses:
                host, _, port = address.rpartition(':')
                connection = http.client.HTTPConnection(host.strip('[]'), int(port), timeout=WAIT)
                connection.request('GET', '/healthz')
                self.assertEqual(connection.getresponse().read(), b'ok\n')
                connection.close()
            self.assertEqual(server.stop(), 0)
        finally:
            server.close()


def hammer_paths(count):
    rng = random.Random(19)
    paths = []
    for i in range(count):
        pairs = [('text', f'<tux> thread {i} ' + rng.choice(['Grüße', '日本', '🙂', 'plain', '<win><mac>'])),
                 ('position', str(rng.randint(10, 200))), ('size', str(rng.randint(5, 14))),
                 ('bold', str(rng.randint(0, 1))), ('smooth', str(rng.randint(0, 1))),
                 ('italic', str(rng.randint(0, 1))), ('font', rng.choice(['Verdana', 'DejaVu Serif', 'DejaVu Sans Mono']))]
        paths.append(rng.choice(['/banner.png?', '/banner.bmp?', '/api/banner?']) + query(pairs))
    return paths


class TestThreads(unittest.TestCase):
    def test_many_threads_answer_as_one_does(self):
        paths = hammer_paths(int(os.environ.get('SIGBAR_HAMMER_REQUESTS', '160')))
        many = Server(threads=4)
        one = Server('--cache-mb', '0', threads=1)
        try:
            alone = {path: one.get(path).body for path in paths}
            twice = paths + paths
            random.Random(7).shuffle(twice)
            twice[::20] = ['/metrics'] * len(twice[::20])  # each thread's counts, read by others meanwhile
            with concurrent.futures.ThreadPoolExecutor(16) as pool:
                together = list(pool.map(lambda path: (path, many.get(path)), twice))
            for path, reply in together:
                self.assertEqual(reply.status, 200, path)
                if path != '/metrics':
                    self.assertEqual(reply.body, alone[path], path)
            self.assertEqual(many.stop(), 0)
            self.assertEqual(one.stop(), 0)
            self.assertNotIn('ThreadSanitizer', ''.join(many.stderr))
        except BaseException:
            many.stop()
            sys.stderr.write(''.join(many.stderr))  # a sanitizer's report, if it stopped the server
            raise
        finally:
            many.close()
            one.close()


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument('--serve', required=True)
    parser.add_argument('--render', required=True)
    parser.add_argument('--assets', required=True)
    parser.add_argument('group')
    OPTIONS = parser.parse_args()
    case = globals().get('Test' + OPTIONS.group)
    if not case:
        sys.exit('no group ' + OPTIONS.group)
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)


if __name__ == '__main__':
    main()
