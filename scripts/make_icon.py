#!/usr/bin/python3
"""Draw sigbar's application icon: a scalable SVG of a short banner, the bar
in the shipped pictures' colours with a gold star and two words on it.

The colours and the star's shape come from make_assets.py, so the icon looks
like what the program makes. Standard library only; the output is the same
bytes on every run.

Run:  scripts/make_icon.py [OUTPUT]   (default: data/io.github.sigbar.Sigbar.svg
next to scripts/, from any working directory)
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in scripts/
import make_assets as pictures  # noqa: E402

ICON_SIZE = 128
BAR_LEFT, BAR_TOP, BAR_WIDTH = 4.0, 37.0, 120.0
SCALE = 54.0 / pictures.BAR_HEIGHT      # icon units per banner pixel
TEXT_COLOUR = (30, 34, 44)
WORDS = ((56.0, 28.0), (90.0, 22.0))    # left edge and length of each word
STAR_LEFT = 12.0
STAR_HEIGHT = 38.0


def number(value):
    """Two decimals at most, no trailing zeros: the same text on every run."""
    text = "%.2f" % value
    return text.rstrip("0").rstrip(".") if "." in text else text


def hex_colour(colour):
    return "#%02x%02x%02x" % pictures.as_bytes(colour)


def bar_gradient():
    """One stop at the middle of every banner row inside the border, as the bar pieces shade them."""
    stops = []
    for row in range(1, pictures.BAR_HEIGHT - 1):
        offset = (row + 0.5) / pictures.BAR_HEIGHT
        stops.append('    <stop offset="%s" stop-color="%s"/>'
                     % (number(offset), hex_colour(pictures.bar_row_colour(row))))
    return "\n".join(stops)


def star_path():
    """The qor icon's star, scaled to fit inside the bar and set at its left end."""
    xs = [x for x, _ in pictures.STAR_POINTS]
    ys = [y for _, y in pictures.STAR_POINTS]
    scale = STAR_HEIGHT / (max(ys) - min(ys))
    top = BAR_TOP + (pictures.BAR_HEIGHT * SCALE - STAR_HEIGHT) / 2.0 - min(ys) * scale
    left = STAR_LEFT - min(xs) * scale
    points = ["%s,%s" % (number(left + x * scale), number(top + y * scale)) for x, y in pictures.STAR_POINTS]
    return "M" + " L".join(points) + " Z"


def words():
    height = pictures.BAR_HEIGHT * SCALE
    word_height = 0.3 * height
    top = BAR_TOP + (height - word_height) / 2.0
    return "\n".join(
        '  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s"/>'
        % (number(left), number(top), number(length), number(word_height), number(word_height / 2.0),
           hex_colour(TEXT_COLOUR))
        for left, length in WORDS)


def icon_svg():
    height = pictures.BAR_HEIGHT * SCALE
    border = SCALE
    return "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (ICON_SIZE, ICON_SIZE, ICON_SIZE, ICON_SIZE),
        '  <defs>',
        '   <linearGradient id="bar" x1="0" y1="0" x2="0" y2="1">',
        bar_gradient(),
        '   </linearGradient>',
        '   <linearGradient id="gold" x1="0" y1="0" x2="1" y2="1">',
        '    <stop offset="0" stop-color="#ffec78"/>',
        '    <stop offset="1" stop-color="#e8aa14"/>',
        '   </linearGradient>',
        '  </defs>',
        '  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="url(#bar)" stroke="%s" stroke-width="%s"/>'
        % (number(BAR_LEFT + border / 2.0), number(BAR_TOP + border / 2.0), number(BAR_WIDTH - border),
           number(height - border), number(pictures.CAP_RADIUS * SCALE - border / 2.0),
           hex_colour(pictures.BAR_BORDER), number(border)),
        '  <path d="%s" fill="url(#gold)" stroke="%s" stroke-width="%s" stroke-linejoin="round"/>'
        % (star_path(), hex_colour(pictures.STAR_OUTLINE), number(0.7 * SCALE)),
        words(),
        '</svg>',
        '',
    ])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.normpath(os.path.join(here, os.pardir, "data", "io.github.sigbar.Sigbar.svg"))
    output = sys.argv[1] if len(sys.argv) > 1 else default
    data = icon_svg().encode("ascii")
    with open(output, "wb") as f:
        f.write(data)
    print("%s %d bytes" % (os.path.basename(output), len(data)))


if __name__ == "__main__":
    main()
