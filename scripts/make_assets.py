#!/usr/bin/python3
"""Draw sigbar's default pictures: the bar pieces left.png, mid.png and
right.png (18 px high, RGB) and the 16 x 16 icons win.bmp, mac.bmp, tux.bmp,
ami.bmp and qor.bmp (24-bit BMP, pure black is the see-through key colour);
and the other picture sets, each its own three bar pieces and the text colour
that reads well on it (text-colour) in assets/sets/NAME/ (dark, light, glossy,
striped).

Everything is drawn in code, with the standard library only, and the output
is the same bytes on every run.

Run:  scripts/make_assets.py   (writes into assets/ next to scripts/, from any
working directory)
"""

import math
import os
import struct
import zlib

BAR_HEIGHT = 18
CAP_WIDTH = 5
MID_WIDTH = 8
CAP_RADIUS = 5.0
ICON_SIZE = 16
SUBSAMPLES = 8          # per axis, for anti-aliasing
KEY = (0, 0, 0)
NEAR_BLACK = (1, 1, 1)  # darkest colour an icon may show
ASSETS_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "assets"))

BAR_BORDER = (112, 124, 142)


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(lerp(p, q, t) for p, q in zip(c1, c2))


def clamp_byte(v):
    return max(0, min(255, int(round(v))))


def as_bytes(colour):
    return tuple(clamp_byte(v) for v in colour)


# ---------------------------------------------------------------- bar

def bar_row_colour(row):
    """Body colour of one bar row: a bright highlight in the upper half,
    a slightly darker lower half that lightens again towards the bottom."""
    if row <= 0 or row >= BAR_HEIGHT - 1:
        return BAR_BORDER
    if row <= 8:
        return mix((253, 254, 255), (226, 232, 241), (row - 1) / 7.0)
    return mix((198, 207, 221), (224, 230, 239), (row - 9) / 7.0)


def rounded_bar_inside(x, y, width, r=CAP_RADIUS):
    """Distance from (x, y) to the edge of a bar with corners of radius r,
    or a negative value when the point lies outside it."""
    cx = min(max(x, r), width - r)
    cy = min(max(y, r), BAR_HEIGHT - r)
    dx, dy = x - cx, y - cy
    if dx == 0 and dy == 0:
        return min(x, width - x, y, BAR_HEIGHT - y)
    return r - math.hypot(dx, dy)


def paint_classic(x, y, row, d):
    return BAR_BORDER if d < 1.0 else bar_row_colour(row)


def render_bar(width, inside=rounded_bar_inside, paint=paint_classic):
    """The whole bar at a given width, anti-aliased against black:
    inside(x, y, width) says how far a point lies within the bar's outline,
    paint(x, y, row, distance) what colour it has there."""
    pixels = []
    n = SUBSAMPLES
    for py in range(BAR_HEIGHT):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0]
            for sy in range(n):
                y = py + (sy + 0.5) / n
                for sx in range(n):
                    x = px + (sx + 0.5) / n
                    d = inside(x, y, width)
                    if d < 0:
                        continue
                    colour = paint(x, y, py, d)
                    for i in range(3):
                        acc[i] += colour[i]
            row.append(as_bytes(v / (n * n) for v in acc))
        pixels.append(row)
    return pixels


def crop(pixels, x0, x1):
    return [row[x0:x1] for row in pixels]


def png_bytes(pixels):
    """RGB, 8 bits a sample, colour type 2, no ancillary chunks."""
    height, width = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type None
        for colour in row:
            raw.extend(colour)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# ---------------------------------------------------------------- picture sets
# More bars beside the classic one, each in assets/sets/NAME/.  A bar whose
# middle piece is the same in every column can be as narrow as the classic
# one; the striped bar's middle is as wide as a default banner's (400 px
# less the caps), so there it shows as drawn and elsewhere it is squeezed
# or widened a little rather than stretched many times over.

def elliptic_bar_inside(x, y, width, rx, ry):
    """As rounded_bar_inside, with corners rx wide and ry high; the distance
    is the usual first-order estimate, close enough for a 1 px border."""
    cx = min(max(x, rx), width - rx)
    cy = min(max(y, ry), BAR_HEIGHT - ry)
    dx, dy = (x - cx) / rx, (y - cy) / ry
    f = math.hypot(dx, dy)
    if f == 0:
        return min(x, width - x, y, BAR_HEIGHT - y)
    slope = math.hypot(dx / rx, dy / ry) / f
    return (1.0 - f) / slope


DARK_RADIUS = 3.0


def dark_inside(x, y, width):
    return rounded_bar_inside(x, y, width, DARK_RADIUS)


def paint_dark(x, y, row, d):
    """Graphite: a rim lit from above, a soft top light, then darker to the
    bottom."""
    if d < 1.0:
        return mix((104, 111, 124), (58, 62, 70), y / BAR_HEIGHT)
    if row == 1:
        return (84, 90, 101)
    return mix((60, 64, 73), (24, 26, 31), (row - 2) / 14.0)


LIGHT_RADIUS = 2.0
LIGHT_EDGE = (176, 170, 158)


def light_inside(x, y, width):
    return rounded_bar_inside(x, y, width, LIGHT_RADIUS)


def paint_light(x, y, row, d):
    """Ivory paper set into the page: a shadow under the top edge, then
    flat and nearly white."""
    if d < 1.0:
        return LIGHT_EDGE
    body = mix((255, 254, 250), (245, 241, 232), (row - 2) / 14.0)
    if d < 2.0:
        return mix(body, (230, 225, 214), min(1.0, max(0.0, 1.0 - (y - 2.0) / 7.0)))
    return body


GLOSSY_EDGE = (10, 38, 88)


def glossy_inside(x, y, width):
    return elliptic_bar_inside(x, y, width, CAP_WIDTH, BAR_HEIGHT / 2.0)


def paint_glossy(x, y, row, d):
    """Blue gel: a glassy band over the upper half, with a sharp lower edge,
    and light gathering again along the bottom."""
    if d < 1.0:
        return GLOSSY_EDGE
    middle = BAR_HEIGHT / 2.0
    if y < middle:
        base = mix((44, 118, 206), (22, 82, 168), y / middle)
        if d >= 1.6:
            return mix(base, (255, 255, 255), lerp(0.62, 0.18, (y - 1.0) / (middle - 1.0)))
        return base
    return mix((12, 56, 132), (40, 126, 210), ((y - middle) / (middle - 1.0)) ** 2)


STRIPED_MID_WIDTH = 390   # a default banner's middle: copied pixel for pixel there
STRIPE_PERIOD = 8.0
STRIPE_SOFTNESS = 1.5     # px; soft edges keep squeezed stripes from breaking into moire
STRIPED_EDGE = (120, 84, 28)


def striped_inside(x, y, width):
    return rounded_bar_inside(x, y, width, 1.0)


def stripe_weight(x, y):
    """1 inside a stripe, 0 between stripes, a ramp at their edges."""
    phase = ((x + y) % STRIPE_PERIOD) / STRIPE_PERIOD
    from_edge = (abs(2.0 * phase - 1.0) - 0.5) * STRIPE_PERIOD / 2.0
    return min(1.0, max(0.0, 0.5 + from_edge / STRIPE_SOFTNESS))


def paint_striped(x, y, row, d):
    """Butter-yellow with darker stripes leaning forward and, as on a
    userbar, a bright band over the upper half."""
    if d < 1.0:
        return STRIPED_EDGE
    base = mix((255, 236, 170), (240, 192, 84), (y - 1.0) / (BAR_HEIGHT - 2.0))
    base = mix(base, (206, 136, 24), 0.36 * stripe_weight(x, y))
    if y < BAR_HEIGHT / 2.0:
        base = mix(base, (255, 255, 255), 0.3)
    return base


# name, middle piece width, outline, paint, the text colour that reads well on it
SETS = (
    ("dark", MID_WIDTH, dark_inside, paint_dark, "E8EEF4"),
    ("light", MID_WIDTH, light_inside, paint_light, "2E2A24"),
    ("glossy", MID_WIDTH, glossy_inside, paint_glossy, "FFFFFF"),
    ("striped", STRIPED_MID_WIDTH, striped_inside, paint_striped, "166E99"),
)
# Each set folder's text-colour file: RRGGBB and a newline, read by every front end.
TEXT_COLOUR_FILE = "text-colour"


def bar_pieces(mid_width, inside=rounded_bar_inside, paint=paint_classic):
    """left.png, mid.png and right.png cut from one bar drawn whole, so the
    pieces meet without a seam."""
    bar = render_bar(2 * CAP_WIDTH + mid_width, inside, paint)
    return [
        ("left.png", png_bytes(crop(bar, 0, CAP_WIDTH))),
        ("mid.png", png_bytes(crop(bar, CAP_WIDTH, CAP_WIDTH + mid_width))),
        ("right.png", png_bytes(crop(bar, CAP_WIDTH + mid_width, 2 * CAP_WIDTH + mid_width))),
    ]


# ---------------------------------------------------------------- icons

def bmp_bytes(pixels):
    """Uncompressed 24-bit BMP, 40-byte info header, rows bottom-up."""
    height, width = len(pixels), len(pixels[0])
    stride = (3 * width + 3) & ~3
    rows = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line.extend((b, g, r))
        line.extend(b"\0" * (stride - 3 * width))
        rows.extend(line)
    file_header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 0, 0, 0, 0)
    return file_header + info_header + bytes(rows)


def render_icon(shade):
    """Sample shade(x, y) -> colour or None over a 16 x 16 grid.  Pixels
    mostly outside the shape become the key colour; edge pixels are blended
    with the bar row they will sit on (icons are drawn at the bar's top)."""
    n = SUBSAMPLES
    pixels = []
    for py in range(ICON_SIZE):
        bar = bar_row_colour(py)
        row = []
        for px in range(ICON_SIZE):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(n):
                y = py + (sy + 0.5) / n
                for sx in range(n):
                    colour = shade(px + (sx + 0.5) / n, y)
                    if colour is None:
                        continue
                    hits += 1
                    for i in range(3):
                        acc[i] += colour[i]
            coverage = hits / (n * n)
            if coverage < 0.3:
                row.append(KEY)
                continue
            average = tuple(v / hits for v in acc)
            colour = as_bytes(mix(bar, average, min(1.0, coverage / 0.9)))
            row.append(NEAR_BLACK if colour == KEY else colour)
        pixels.append(row)
    return pixels


def in_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def in_box(x, y, x0, y0, x1, y1):
    return x0 <= x < x1 and y0 <= y < y1


def in_rounded_box(x, y, x0, y0, x1, y1, r):
    if not in_box(x, y, x0, y0, x1, y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return math.hypot(x - cx, y - cy) <= r


def segment_distance(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


def in_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def polygon_edge_distance(x, y, points):
    return min(segment_distance(x, y, *points[i - 1], *points[i]) for i in range(len(points)))


# A window of four panes, waving like a flag.
WAVE_PANES = ((226, 58, 32), (92, 178, 42), (28, 118, 214), (246, 182, 8))


def shade_win(x, y):
    left, right = 1.0, 16.0   # two panes of 7 px and a 1 px gap
    if not left <= x < right:
        return None
    t = (x - left) / (right - left)
    phase = t * 1.6 * math.pi - 0.3
    lift = 0.8 * math.sin(phase)   # the wave
    top, bottom = 1.8 + lift, 14.2 + lift
    if not top <= y < bottom:
        return None
    middle_x = left + (right - left) / 2.0
    middle_y = top + (bottom - top) / 2.0
    if abs(x - middle_x) < 0.5 or abs(y - middle_y) < 0.5:
        return None
    pane = (1 if x > middle_x else 0) + (2 if y > middle_y else 0)
    base = WAVE_PANES[pane]
    # lighter where the cloth turns to the light, darker where it turns away
    light = 0.16 * math.cos(phase) - 0.08 * ((y - top) / (bottom - top))
    if light >= 0:
        return mix(base, (255, 255, 255), light)
    return mix(base, (0, 0, 0), -light)


# A compact beige computer with a smiling face on its screen.
MAC_OUTLINE = (70, 62, 52)
MAC_BODY = (226, 214, 180)
MAC_SHADOW = (190, 176, 140)
MAC_SCREEN = (196, 222, 234)
MAC_FACE = (30, 34, 44)
MAC_FACE_PIXELS = {
    (6, 3), (6, 4), (9, 3), (9, 4),                     # eyes
    (5, 6), (10, 6), (6, 7), (7, 7), (8, 7), (9, 7),    # smile
}


def shade_mac(x, y):
    px, py = int(x), int(y)
    if in_box(x, y, 3.0, 14.0, 13.0, 16.0):           # foot
        if py == 15 or px in (3, 12):
            return MAC_OUTLINE
        return MAC_SHADOW
    if not in_rounded_box(x, y, 1.0, 0.0, 15.0, 14.0, 1.5):
        return None
    if not in_rounded_box(x, y, 2.0, 1.0, 14.0, 13.0, 0.8):
        return MAC_OUTLINE
    if (px, py) in MAC_FACE_PIXELS:
        return MAC_FACE
    if in_box(x, y, 4.0, 2.0, 12.0, 9.0):             # screen
        return mix(MAC_SCREEN, (255, 255, 255), 0.3 if py == 2 else 0.0)
    if in_box(x, y, 3.0, 1.0, 13.0, 10.0):            # bezel
        return MAC_SHADOW if py == 9 or px == 12 else (150, 140, 116)
    if py == 11 and 8 <= px <= 11:                    # floppy slot
        return MAC_OUTLINE
    if py == 12 or px == 13:
        return MAC_SHADOW
    return MAC_BODY


# A penguin: dark body, white belly and face, orange beak and feet.
TUX_BODY = (30, 30, 36)
TUX_BELLY = (248, 248, 242)
TUX_ORANGE = (248, 168, 16)


def shade_tux(x, y):
    px, py = int(x), int(y)
    for foot_x in (5.0, 11.0):
        if in_ellipse(x, y, foot_x, 14.7, 2.5, 1.2):
            return mix(TUX_ORANGE, (200, 110, 0), (y - 13.5) / 2.4)
    if in_box(x, y, 6.0, 5.0, 10.0, 6.0) or in_box(x, y, 7.0, 6.0, 9.0, 7.0):   # beak
        return TUX_ORANGE if py == 5 else (214, 124, 0)
    if py in (3, 4) and px in (5, 6, 9, 10):          # eyes
        return TUX_BODY if py == 4 and px in (6, 9) else TUX_BELLY
    if in_ellipse(x, y, 8.0, 10.0, 3.6, 4.4) or in_ellipse(x, y, 8.0, 6.4, 2.9, 2.0):
        return mix(TUX_BELLY, (196, 196, 192), max(0.0, (abs(x - 8.0) - 1.6) / 2.0))
    if in_ellipse(x, y, 8.0, 8.6, 5.6, 6.6) or in_ellipse(x, y, 8.0, 4.6, 4.0, 4.0):
        sheen = max(0.0, 1.0 - math.hypot(x - 5.4, y - 2.6) / 2.6)
        return mix(TUX_BODY, (104, 104, 118), 0.6 * sheen)
    return None


# A red and white checked ball with light from the upper left.
BALL_RED = (214, 26, 30)
BALL_WHITE = (250, 250, 250)
BALL_TILT = math.radians(-18.0)


def shade_ami(x, y):
    cx, cy, r = 8.0, 8.0, 7.6
    nx, ny = (x - cx) / r, (y - cy) / r
    d2 = nx * nx + ny * ny
    if d2 > 1.0:
        return None
    nz = math.sqrt(1.0 - d2)
    # turn the ball about the view axis so the checks lean
    tx = nx * math.cos(BALL_TILT) - ny * math.sin(BALL_TILT)
    ty = nx * math.sin(BALL_TILT) + ny * math.cos(BALL_TILT)
    lon = math.atan2(tx, nz)
    lat = math.asin(max(-1.0, min(1.0, ty)))
    checker = (math.floor(lon / (math.pi / 6.0)) + math.floor(lat / (math.pi / 5.0))) & 1
    base = BALL_RED if checker else BALL_WHITE
    lx, ly, lz = -0.45, -0.55, 0.70
    norm = math.sqrt(lx * lx + ly * ly + lz * lz)
    diffuse = max(0.0, (nx * lx + ny * ly + nz * lz) / norm)
    colour = mix((0, 0, 0), base, 0.5 + 0.5 * diffuse)
    half = (lx / norm, ly / norm, lz / norm + 1.0)
    hn = math.sqrt(sum(v * v for v in half))
    specular = max(0.0, (nx * half[0] + ny * half[1] + nz * half[2]) / hn) ** 24
    return mix(colour, (255, 255, 255), 0.8 * specular)


# A five-pointed gold star with bevelled facets.
STAR_CENTRE = (8.0, 8.7)
STAR_OUTER = 8.0
STAR_INNER = 3.3
STAR_OUTLINE = (150, 96, 6)
STAR_POINTS = []
for _k in range(10):
    _angle = -math.pi / 2.0 + _k * math.pi / 5.0
    _radius = STAR_OUTER if _k % 2 == 0 else STAR_INNER
    STAR_POINTS.append((STAR_CENTRE[0] + _radius * math.cos(_angle),
                        STAR_CENTRE[1] + _radius * math.sin(_angle)))


def shade_qor(x, y):
    if not in_polygon(x, y, STAR_POINTS):
        return None
    if polygon_edge_distance(x, y, STAR_POINTS) < 0.7:
        return STAR_OUTLINE
    # each point has two facets: pick the one this sample is on and light
    # it by how much its direction faces the upper left
    angle = math.atan2(y - STAR_CENTRE[1], x - STAR_CENTRE[0])
    sector = math.floor((angle + math.pi / 2.0) / (math.pi / 5.0))
    facet_angle = -math.pi / 2.0 + (sector + 0.5) * math.pi / 5.0
    facing = math.cos(facet_angle - math.radians(-125.0))
    base = mix((232, 170, 20), (255, 236, 120), 0.5 + 0.5 * facing)
    glint = max(0.0, 1.0 - math.hypot(x - 6.6, y - 6.4) / 2.2)
    return mix(base, (255, 252, 220), 0.7 * glint)


ICONS = (
    ("win.bmp", shade_win),
    ("mac.bmp", shade_mac),
    ("tux.bmp", shade_tux),
    ("ami.bmp", shade_ami),
    ("qor.bmp", shade_qor),
)


def write_files(out_dir, outputs):
    os.makedirs(out_dir, exist_ok=True)
    for name, data in outputs:
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print("%-22s %5d bytes" % (os.path.relpath(os.path.join(out_dir, name), ASSETS_DIR), len(data)))


def main():
    outputs = bar_pieces(MID_WIDTH)
    outputs += [(name, bmp_bytes(render_icon(shade))) for name, shade in ICONS]
    write_files(ASSETS_DIR, outputs)
    for name, mid_width, inside, paint, text_colour in SETS:
        outputs = bar_pieces(mid_width, inside, paint) + [(TEXT_COLOUR_FILE, (text_colour + "\n").encode())]
        write_files(os.path.join(ASSETS_DIR, "sets", name), outputs)


if __name__ == "__main__":
    main()
