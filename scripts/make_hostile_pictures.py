#!/usr/bin/python3
"""Make pictures that declare far more than they hold, to measure and fuzz the loaders with.

Run:  scripts/make_hostile_pictures.py OUTDIR [--seeds-only]

OUTDIR/seeds/ gets one file of each of the first four kinds, and a small sound icon file of two
entries for the icon reader's fuzz run to start from; unless --seeds-only, OUTDIR/<kind>/ gets a
folder of eight pictures: the shipped ones from assets/ with some replaced.

  icon-directory  win.bmp: an icon file of 1 MB, 65535 directory entries that all point at one
                  10 KB PNG that declares 9000 x 9000
  rle-bmp         all eight: 1 KB 8-bit RLE BMPs that declare 8192 x 8192
  zero-png        all eight: 260 KB all-zero RGBA PNGs of 8192 x 8192
  wide-mid        mid.png: a 234 KB all-zero PNG of 1 000 000 x 80
  largest-png     all eight: all-zero RGBA PNGs of 4000 x 4000, each within the per-picture limits
  largest-rle     all eight: RLE BMPs of 4000 x 4000, each within the per-picture limits
  photo-mid       mid.png: a 4000 x 3000 RGB picture with a photograph's variety of colours

Standard library only; the same bytes on every run.
"""

import os
import shutil
import struct
import sys
import zlib

# The pictures are whatever the project ships, so a new tag needs nothing here.
ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
PICTURES = sorted(name for name in os.listdir(ASSETS) if name.endswith((".png", ".bmp")))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_file(width, height, colour_type, idat):
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", idat) +
            png_chunk(b"IEND", b""))


def zero_rows_stream(row_bytes, rows, finish=True):
    """A zlib stream of rows of zeros (filter byte included), made row by row to stay small."""
    packer = zlib.compressobj(9)
    row = bytes(row_bytes + 1)
    parts = [packer.compress(row) for _ in range(rows)]
    parts.append(packer.flush(zlib.Z_FINISH if finish else zlib.Z_SYNC_FLUSH))
    return b"".join(parts)


def zero_png(width, height, colour_type):
    channels = {2: 3, 6: 4}[colour_type]
    return png_file(width, height, colour_type, zero_rows_stream(width * channels, height))


def icon_directory_file(entries=65535):
    """The directory, then one PNG cut off after about 10 KB of image data."""
    stream = zero_rows_stream(9000 * 3, 40, finish=False)
    png = png_file(9000, 9000, 2, stream[:10 * 1024 - 57])
    offset = 6 + 16 * entries
    directory = struct.pack("<HHH", 0, 1, entries)
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), offset)
    return directory + entry * entries + png


def small_icon_file():
    """A 16 x 16 4-bit DIB entry with its mask and a 32 x 32 RGBA PNG entry."""
    width = 16
    dib = struct.pack("<IiiHHIIiiII", 40, width, 2 * width, 1, 4, 0, 0, 0, 0, 2, 0)
    dib += struct.pack("<II", 0x00000000, 0x00FF8040)
    dib += bytes([0x01, 0x10] * 4) * width  # colour rows: 8 bytes a row
    dib += bytes([0x80, 0x01, 0, 0]) * width  # mask rows: the edges see-through
    rows = b"".join(b"\x00" + bytes((x * 8, y * 8, 128, 255 if x != y else 0) [c]
                                      for x in range(32) for c in range(4)) for y in range(32))
    png = png_file(32, 32, 6, zlib.compress(rows))
    entries = [dib, png]
    offset = 6 + 16 * len(entries)
    directory = struct.pack("<HHH", 0, 1, len(entries))
    for entry, size in zip(entries, [16, 32]):
        directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(entry), offset)
        offset += len(entry)
    return directory + b"".join(entries)


def rle_bmp(width, height, target_bytes):
    """8-bit RLE: two palette entries, runs of 255 up to the wanted size, then the end of bitmap."""
    palette = struct.pack("<II", 0x00000000, 0x00FFFFFF)
    pixel_offset = 14 + 40 + len(palette)
    runs = bytearray()
    while pixel_offset + len(runs) + 4 <= target_bytes:
        runs += bytes([255, 1])
    runs += bytes([0, 1])
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(runs), 2835, 2835, 2, 0)
    header = struct.pack("<2sIHHI", b"BM", pixel_offset + len(runs), 0, 0, pixel_offset)
    return header + info + palette + bytes(runs)


def photo_png(width, height):
    """Fine noise over every row: compresses about as badly as a photograph does."""
    state = 12345
    noise = bytearray()
    for _ in range(1 << 18):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append((state >> 16) & 0x3F)
    noise = bytes(noise) * ((3 * width) // len(noise) + 2)
    packer = zlib.compressobj(6)
    parts = []
    for y in range(height):
        start = (y * 7919) % (len(noise) - 3 * width)
        parts.append(packer.compress(b"\x01" + noise[start:start + 3 * width]))  # Sub filter
    parts.append(packer.flush())
    return png_file(width, height, 2, b"".join(parts))


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def picture_folder(out_dir, name, assets, replaced):
    folder = os.path.join(out_dir, name)
    os.makedirs(folder, exist_ok=True)
    for picture in PICTURES:
        if picture in replaced:
            write(os.path.join(folder, picture), replaced[picture])
        else:
            shutil.copyfile(os.path.join(assets, picture), os.path.join(folder, picture))


def main(argv):
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.exit("usage: make_hostile_pictures.py OUTDIR [--seeds-only]")
    out_dir = argv[1]
    seeds_only = "--seeds-only" in argv[2:]
    assets = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")

    icon = icon_directory_file()
    rle = rle_bmp(8192, 8192, 1024)
    zero = zero_png(8192, 8192, 6)
    wide = zero_png(1000000, 80, 2)
    seeds = os.path.join(out_dir, "seeds")
    os.makedirs(seeds, exist_ok=True)
    for name, data in [("icon-directory.ico", icon), ("rle-8192.bmp", rle), ("zero-8192.png", zero),
                       ("wide-mid.png", wide), ("icon-small.ico", small_icon_file())]:
        write(os.path.join(seeds, name), data)
    if seeds_only:
        return

    everywhere = lambda data: {picture: data for picture in PICTURES}
    picture_folder(out_dir, "icon-directory", assets, {"win.bmp": icon})
    picture_folder(out_dir, "rle-bmp", assets, everywhere(rle))
    picture_folder(out_dir, "zero-png", assets, everywhere(zero))
    picture_folder(out_dir, "wide-mid", assets, {"mid.png": wide})
    picture_folder(out_dir, "largest-png", assets, everywhere(zero_png(4000, 4000, 6)))
    picture_folder(out_dir, "largest-rle", assets, everywhere(rle_bmp(4000, 4000, 1024)))
    picture_folder(out_dir, "photo-mid", assets, {"mid.png": photo_png(4000, 3000)})


if __name__ == "__main__":
    main(sys.argv)
