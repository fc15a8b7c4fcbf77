#!/usr/bin/python3
"""sigbar-serve's fonts through real clients: it draws with the font files it names only, the same
files in other folders give the same bytes and ETags, only families with letters are offered, and
the default family's stand-in is named. Servers and helpers are serve_test.py's.

usage: fonts_test.py --serve SIGBAR_SERVE --render SIGBAR_RENDER --assets DIR Fonts
Exits 0 when every case passed, 1 when one failed, 77 when every case was skipped."""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_test  # noqa: E402
from serve_test import Server, query, quote  # noqa: E402

URW = '/usr/share/fonts/opentype/urw-base35'
# Text faces of a family the server does not draw with unless told to, and faces without letters.
NIMBUS = ['NimbusSans-Regular.otf', 'NimbusSans-Bold.otf', 'NimbusSans-Italic.otf', 'NimbusSans-BoldItalic.otf']
NO_LETTERS = ['StandardSymbolsPS.otf', 'D050000L.otf']

# Settings whose banners two servers with the same fonts must give byte for byte.
BANNERS = [
    [],
    [('font', 'Nimbus Sans')],
    [('font', 'nimbus sans'), ('bold', '0'), ('italic', '1'), ('smooth', '0')],
    [('font', 'Nimbus Sans'), ('text', 'Grüße — 日本 🙂 नमस्ते <tux>'), ('size', '10')],
    [('text', 'Grüße — 日本 🙂 नमस्ते ❤️ 👍🏽'), ('position', '200')],
    [('font', 'Verdana'), ('italic', '1'), ('text', 'Ελληνικά Кириллица שלום')],
    [('font', 'DejaVu Serif'), ('scale', '2'), ('set', 'glossy')],
    [('font', 'DejaVu Sans Mono'), ('effort', 'max'), ('outline', '000000')],
]


def copy_fonts(folder, names, rename=lambda name: name):
    os.makedirs(folder, exist_ok=True)
    for name in names:
        shutil.copy(os.path.join(URW, name), os.path.join(folder, rename(name)))


class TestFonts(unittest.TestCase):
    def setUp(self):
        missing = [name for name in NIMBUS + NO_LETTERS if not os.path.exists(os.path.join(URW, name))]
        if missing:
            self.skipTest(f'{missing[0]} is not installed (fonts-urw-base35)')
        self.folder = tempfile.mkdtemp(prefix='sigbar-fonts-')
        self.servers = []

    def tearDown(self):
        stops = [server.stop() for server in self.servers]
        errors = [''.join(server.stderr[1:]) for server in self.servers]
        for server in self.servers:
            server.close()
        shutil.rmtree(self.folder)
        # A sanitizer's report, if the server had one, ends it with another status.
        self.assertEqual(stops, [0] * len(stops), errors)

    def server(self, *arguments):
        server = Server(*arguments, threads=1)
        self.servers.append(server)
        return server

    def options(self, server):
        return json.loads(server.get('/api/options').body)

    def test_the_same_fonts_from_other_folders_give_the_same_bytes(self):
        one, other = os.path.join(self.folder, 'one'), os.path.join(self.folder, 'other')
        copy_fonts(one, NIMBUS + NO_LETTERS)
        # Other names, deeper, in another order, beside files that are no fonts.
        copy_fonts(os.path.join(other, 'a', 'b'), list(reversed(NIMBUS + NO_LETTERS)), lambda name: 'x-' + name.lower())
        with open(os.path.join(other, 'a', 'notes.ttf'), 'w') as junk:
            junk.write('not a font')
        with open(os.path.join(other, 'README'), 'w') as junk:
            junk.write('fonts for the banners')
        first, second = self.server('--fonts', one), self.server('--fonts', other + '/')
        self.assertEqual(self.options(first), self.options(second))
        for pairs in BANNERS:
            with self.subTest(pairs=pairs):
                path = '/banner.png?' + query(pairs)
                a, b = first.get(path), second.get(path)
                self.assertEqual(a.status, 200, a.body)
                self.assertEqual(a.body, b.body)
                self.assertEqual(a.header('ETag'), b.header('ETag'))
                self.assertEqual(first.get(path.replace('.png?', '.bmp?')).body,
                                 second.get(path.replace('.png?', '.bmp?')).body)

    def test_only_the_files_it_names_are_drawn(self):
        copy_fonts(self.folder, NIMBUS + NO_LETTERS)
        packaged, told = self.server(), self.server('--fonts', self.folder)
        # Installed for fontconfig, but not a file the server names.
        refused = json.loads(packaged.get('/api/banner?font=Nimbus+Sans').body)
        self.assertEqual(refused, {'key': 'font', 'message': 'font "Nimbus Sans" is not one this server offers'})
        self.assertNotIn('Nimbus Sans', self.options(packaged)['fonts'])
        self.assertIn('Nimbus Sans', self.options(told)['fonts'])
        nimbus = told.get('/banner.png?font=Nimbus+Sans')
        self.assertEqual(nimbus.status, 200)
        self.assertNotEqual(nimbus.body, told.get('/banner.png?font=DejaVu+Sans').body)
        # The fonts are part of every banner's ETag.
        self.assertNotEqual(packaged.get('/banner.png').header('ETag'), told.get('/banner.png').header('ETag'))

    def test_families_without_letters_are_not_offered(self):
        copy_fonts(self.folder, NO_LETTERS)
        server = self.server('--fonts', self.folder)
        options = self.options(server)
        for family in ['Standard Symbols PS', 'D050000L', 'Noto Color Emoji']:
            with self.subTest(family=family):
                self.assertNotIn(family, options['fonts'])
                self.assertEqual(server.get('/banner.png?font=' + quote(family)).status, 400)
        self.assertEqual(options['fonts'], [detail['family'] for detail in options['fontDetails']])
        for detail in options['fontDetails']:
            self.assertTrue(set(detail['scripts']) - {'Zsye'}, detail)
        # The emoji face stays a fallback: the emoji is drawn, and in more than the text's colour.
        emoji = server.get('/banner.bmp?' + query([('text', '🙂'), ('colour', '000000'), ('set', 'light')]))
        plain = server.get('/banner.bmp?' + query([('text', ''), ('colour', '000000'), ('set', 'light')]))
        self.assertEqual(emoji.status, 200)
        self.assertNotEqual(emoji.body, plain.body)

    def test_the_default_family_names_its_stand_in(self):
        server = self.server()
        options = self.options(server)
        default = options['defaults']['font']
        self.assertEqual(options['fonts'][0], default)
        self.assertEqual(options['fontDetails'][0]['family'], default)
        self.assertEqual(options['fontDetails'][0]['drawnAs'], 'DejaVu Sans')
        self.assertEqual(options['fontDetails'][0]['label'], f'{default} \u2014 drawn here as DejaVu Sans')
        self.assertIn('Latn', options['fontDetails'][0]['scripts'])
        serif = next(detail for detail in options['fontDetails'] if detail['family'] == 'DejaVu Serif')
        self.assertEqual((serif['drawnAs'], serif['label']), ('DejaVu Serif', 'DejaVu Serif'))
        self.assertEqual(server.get('/banner.bmp?font=' + quote(default)).body,
                         server.get('/banner.bmp?font=DejaVu+Sans').body)

    def test_fonts_that_are_not_there_or_too_many_stop_the_start(self):
        many, large = os.path.join(self.folder, 'many'), os.path.join(self.folder, 'large')
        os.makedirs(many)
        for number in range(2001):
            open(os.path.join(many, f'{number}.ttf'), 'w').close()
        os.makedirs(large)
        with open(os.path.join(large, 'huge.otf'), 'wb') as huge:
            huge.truncate(129 << 20)  # sparse: nothing is written, and it is refused before it is read
        for arguments, words in [(('--fonts', 'DejaVu Sans, Imaginary Sans'), 'no font files of the family "Imaginary Sans"'),
                                 (('--fonts', '/nonexistent/fonts'), 'no font folder /nonexistent/fonts'),
                                 (('--fonts', many), f'the font folder {many} holds more than 2000 files'),
                                 (('--fonts', large), 'huge.otf is past the 128 MB a file may have')]:
            with self.subTest(arguments=arguments):
                server = Server(*arguments, expect_start=False)
                try:
                    code = server.process.wait(30)
                    server._drain.join(5)
                    self.assertEqual(code, 1)
                    self.assertEqual(len(server.stderr), 1, server.stderr)
                    self.assertIn(words, server.stderr[0])
                finally:
                    server.close()


if __name__ == '__main__':
    # serve_test's runner, which finds the group by name among its own classes.
    serve_test.TestFonts = TestFonts
    serve_test.main()
