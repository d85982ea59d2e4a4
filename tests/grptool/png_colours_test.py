#!/usr/bin/env python3
"""grptool pack on PNG pictures that are not indexed: grey, grey and alpha,
RGB and RGBA at every bit depth the format has, with and without a
transparent colour, written by this test's own encoder (one file per kind,
as the PNG suites of test images are), by ImageMagick and by Pillow. Each
stored image, seen through the stored palette, must equal what Pillow and
ImageMagick decode from the file, at the palette's 6 bits; the palette must
be the pictures' colours in the order they first appear.

png_colours_test.py <grptool> <work dir>
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

try:
    from PIL import Image
except ImportError:
    print("Pillow (python3-pil) is not installed; skipped")
    sys.exit(1 if os.environ.get("ZL_REQUIRE_PEERS") == "1" else 77)
if not shutil.which("convert"):
    print("ImageMagick is not installed; skipped")
    sys.exit(1 if os.environ.get("ZL_REQUIRE_PEERS") == "1" else 77)

GRPTOOL, WORK = sys.argv[1], sys.argv[2]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text)
    return condition


# ---- A PNG encoder for every colour type and bit depth ------------------------

GREY, RGB, GREY_ALPHA, RGBA = 0, 2, 4, 6
CHANNELS = {GREY: 1, RGB: 3, GREY_ALPHA: 2, RGBA: 4}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encode_png(width, height, colour_type, depth, samples, trns=None):
    """samples: a flat list, row by row, CHANNELS values per pixel."""
    per_row = width * CHANNELS[colour_type]
    raw = bytearray()
    for y in range(height):
        row = samples[y * per_row:(y + 1) * per_row]
        raw.append(0)
        if depth < 8:
            bits, filled, packed = 0, 0, bytearray()
            for v in row:
                bits = (bits << depth) | v
                filled += depth
                if filled == 8:
                    packed.append(bits)
                    bits, filled = 0, 0
            if filled:
                packed.append(bits << (8 - filled))
            raw += packed
        elif depth == 8:
            raw += bytes(row)
        else:
            raw += b"".join(struct.pack(">H", v) for v in row)
    head = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
    if trns is not None:
        png += chunk(b"tRNS", b"".join(struct.pack(">H", v) for v in trns))
    return png + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


W, H = 41, 29  # odd, so rows of 1, 2 and 4 bits end inside a byte


def grey_samples(depth):
    top = (1 << depth) - 1
    if depth == 16:  # 64 levels at 6 bits; the low bytes all differ
        return [((x * 4 + y * 8) % 256) << 8 | ((x * 37 + y * 11) & 0xFF) for y in range(H) for x in range(W)]
    return [min(top, (x + 2 * y) % (top + 1)) for y in range(H) for x in range(W)]


def rgb_samples(depth, count, first=0):
    """Colours first to first + count - 1, distinct at 6 bits; 16-bit samples
    carry noise below them."""
    out = []
    for y in range(H):
        for x in range(W):
            i = first + (x * 7 + y * 13) % count
            c = [(i % 16) * 16 + 3, (i // 16 % 16) * 16 + 5, (i // 256) * 64 + 7]
            out += [v << 8 | ((x * 5 + y) & 0xFF) for v in c] if depth == 16 else c
    return out


def with_alpha(samples, channels, depth):
    full = (1 << depth) - 1
    out = []
    for p in range(W * H):
        x, y = p % W, p // W
        out += samples[p * channels:(p + 1) * channels] + [0 if (x + y) % 5 == 0 else full]
    return out


def write(name, data):
    path = os.path.join(WORK, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def kind_of(path):
    with open(path, "rb") as f:
        head = f.read(29)
    return head[25], head[24], head[28]  # colour type, bit depth, interlace


# ---- The references ----------------------------------------------------------

def pillow_pixels(path):
    """(r, g, b) at 6 bits, or None for a transparent pixel, as Pillow decodes the file."""
    im = Image.open(path)
    im.load()
    if im.mode in ("I;16", "I;16B", "I"):  # 16-bit grey stays 16-bit
        key = im.info.get("transparency")
        return [None if v == key else (v >> 10,) * 3 for v in im.getdata()]
    rgba = im.convert("RGBA")
    return [None if a == 0 else (r >> 2, g >> 2, b >> 2) if a == 255 else ("partly", a)
            for r, g, b, a in rgba.getdata()]


def magick_pixels(path):
    raw = subprocess.run(["convert", path, "-depth", "16", "-endian", "LSB", "rgba:-"], check=True, capture_output=True).stdout
    values = struct.unpack("<%dH" % (len(raw) // 2), raw)
    return [None if values[i + 3] == 0 else (values[i] >> 10, values[i + 1] >> 10, values[i + 2] >> 10)
            for i in range(0, len(values), 4)]


def read_group(path):
    with open(path, "rb") as f:
        data = f.read()
    count, palette = data[15], data[16:784]
    images, at = [], 784
    for _ in range(count):
        w, h = struct.unpack("<HH", data[at:at + 4])
        at += 4
        pixels = []
        while len(pixels) < w * h:
            b = data[at]
            at += 1
            if b >= 0xC0:
                pixels += [data[at]] * (b & 0x3F)
                at += 1
            else:
                pixels.append(b)
        images.append((w, h, pixels))
    return palette, images


def first_seen_palette(pictures, key):
    palette, seen, index = [(0, 0, 0)] * 256, set(), 0
    for pixels in pictures:
        for c in pixels:
            if c is None or c in seen:
                continue
            seen.add(c)
            if index == key:
                index += 1
            palette[index] = c
            index += 1
    return bytes(v for c in palette for v in c)


def pack(out, files, *options):
    return subprocess.run([GRPTOOL, "pack", out, *files, "--force", *options], capture_output=True, text=True)


def check_pack(name, files, key=None):
    """Packs the files into one group file and checks every pixel and the palette."""
    out = os.path.join(WORK, name + ".grp")
    options = ["--key", str(key)] if key is not None else []
    run = pack(out, files, *options)
    if not check(run.returncode == 0, "%s: pack ended with %d: %s" % (name, run.returncode, run.stderr)):
        return
    references = [pillow_pixels(f) for f in files]
    for f, ref in zip(files, references):
        check(magick_pixels(f) == ref, "%s: ImageMagick and Pillow decode %s differently" % (name, f))
    palette, images = read_group(out)
    check(palette == first_seen_palette(references, key), name + ": the palette is not the colours in order")
    for f, ref, (w, h, pixels) in zip(files, references, images):
        seen = [None if i == key else tuple(palette[i * 3:i * 3 + 3]) for i in pixels]
        check(len(seen) == len(ref) and seen == ref, "%s: %s is not stored exactly" % (name, os.path.basename(f)))
    again = pack(out + ".again", files, *options)
    with open(out, "rb") as a, open(out + ".again", "rb") as b:
        check(again.returncode == 0 and a.read() == b.read(), name + ": a second run wrote other bytes")


# ---- Our own files: every colour type at every depth --------------------------

own = []
for depth in (1, 2, 4, 8, 16):
    own.append(("grey%d" % depth, GREY, depth, grey_samples(depth), None))
own.append(("grey8-trns", GREY, 8, grey_samples(8), [3]))
own.append(("grey16-trns", GREY, 16, grey_samples(16), [grey_samples(16)[5]]))
for depth in (8, 16):
    own.append(("rgb%d" % depth, RGB, depth, rgb_samples(depth, 200), None))
    own.append(("grey-alpha%d" % depth, GREY_ALPHA, depth, with_alpha(grey_samples(depth), 1, depth), None))
    own.append(("rgba%d" % depth, RGBA, depth, with_alpha(rgb_samples(depth, 255), 3, depth), None))
own.append(("rgb8-trns", RGB, 8, rgb_samples(8, 100), [3, 5, 7]))

files = {}
for name, colour_type, depth, samples, trns in own:
    path = write(name + ".png", encode_png(W, H, colour_type, depth, samples, trns))
    files[name] = path
    check(kind_of(path)[:2] == (colour_type, depth), name + ": not the kind meant")

# ---- Files of other programs ----------------------------------------------------

magick = [
    ("im-rgb8", ["PNG24:"], [], RGB, 8),
    ("im-rgb16", ["PNG48:"], ["-depth", "16"], RGB, 16),
    ("im-rgba8-interlaced", ["PNG32:"], ["-interlace", "PNG"], RGBA, 8),
    ("im-grey8", ["PNG:"], ["-colorspace", "gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"],
     GREY, 8),
]
for name, prefix, options, colour_type, depth in magick:
    path = os.path.join(WORK, name + ".png")
    source = files[("rgba%d" if colour_type == RGBA else "rgb%d") % depth]
    subprocess.run(["convert", source, *options, prefix[0] + path], check=True)
    files[name] = path
    check(kind_of(path)[:2] == (colour_type, depth), name + ": ImageMagick wrote another kind %s" % (kind_of(path),))

pillow_source = Image.open(files["rgba8"])
for name, mode in (("pil-rgb", "RGB"), ("pil-rgba", "RGBA"), ("pil-l", "L"), ("pil-la", "LA"), ("pil-1", "1")):
    path = os.path.join(WORK, name + ".png")
    pillow_source.convert(mode).save(path)
    files[name] = path

# ---- Each file alone: exact, in first-seen order, the same bytes twice -----------

for name, path in files.items():
    transparent = any(p is None for p in pillow_pixels(path))
    check_pack(name, [path], key=0 if transparent else None)

# The key elsewhere than 0, and several pictures sharing one palette.
check_pack("key-255", [files["rgba8"]], key=255)
check_pack("together", [files["grey8"], files["rgb8"], files["grey4"], files["pil-1"]])

# ---- Refusals ------------------------------------------------------------------

too_many = write("too-many.png", encode_png(W, H, RGB, 8, rgb_samples(8, 300), None))
run = pack(os.path.join(WORK, "x.grp"), [too_many])
check(run.returncode == 1 and "the pictures use 300 colours" in run.stderr
      and "convert IN.png -colors 256 PNG8:OUT.png" in run.stderr, "300 colours: " + run.stderr)
# 200 and 200 colours, 100 of them shared: each fits, not both.
second = write("rgb-100-299.png", encode_png(W, H, RGB, 8, rgb_samples(8, 200, first=100), None))
shared = len(set(pillow_pixels(files["rgb8"])) | set(pillow_pixels(second)))
run = pack(os.path.join(WORK, "x.grp"), [files["rgb8"], second])
check(shared > 256 and run.returncode == 1 and ("the pictures use %d colours" % shared) in run.stderr,
      "two pictures of %d colours together: %s" % (shared, run.stderr))
run = pack(os.path.join(WORK, "x.grp"), [files["rgba8"]])
clear = sum(1 for p in pillow_pixels(files["rgba8"]) if p is None)
check(run.returncode == 1 and ("%d pixels are fully transparent; --key INDEX" % clear) in run.stderr,
      "transparent without a key: " + run.stderr)
partly = [a if a == 0 else 200 if i % 8 == 3 else 255 for i, a in enumerate(with_alpha(grey_samples(8), 1, 8))]
partly = [v if i % 2 == 0 else partly[i] for i, v in enumerate(with_alpha(grey_samples(8), 1, 8))]
half = write("partly.png", encode_png(W, H, GREY_ALPHA, 8, partly, None))
count = sum(1 for p in pillow_pixels(half) if isinstance(p, tuple) and p[0] == "partly")
run = pack(os.path.join(WORK, "x.grp"), [half], "--key", "0")
check(count > 0 and run.returncode == 1 and ("%d pixels are partly transparent" % count) in run.stderr,
      "partly transparent: " + run.stderr)
check(not os.path.exists(os.path.join(WORK, "x.grp")), "a refused run left a file")

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("every picture stored exactly")
