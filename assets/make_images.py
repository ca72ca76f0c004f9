#!/usr/bin/python3
"""Draws the pictures the display server embeds, as assets/manifest.toml
lists them.

    make_images.py OUTDIR

Each picture has its pixel size and shows its key on a gradient
inside a frame, so it can be told apart by eye. The colours follow one rule
that tests rely on, for a pixel (x, y) of a w x h picture:
  - outer ring (x or y at the very edge): white, alpha 12 (below a tenth);
  - second ring: the frame colour (32, 32, 32), alpha 128;
  - inside: red = 255 * x // (w - 1), green = 255 * y // (h - 1),
    blue = the picture's own value from the manifest, opaque;
  - the key's name in black over the middle, for pictures at least 60 x 20
    (in the manifest's key font, DejaVu Sans Bold).
A palette picture (ezfx.png): its inside is 64 steps of red, green fixed
at 0; its rings use palette entries with the same alphas.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

import manifest

EDGE = (255, 255, 255, 12)
FRAME = (32, 32, 32, 128)


def ringOf(x, y, w, h):
    return min(x, y, w - 1 - x, h - 1 - y)


def rgbaPicture(w, h, key, blue, keyFont):
    image = Image.new("RGBA", (w, h))
    pixels = image.load()
    for y in range(h):
        for x in range(w):
            pixels[x, y] = (255 * x // (w - 1), 255 * y // (h - 1), blue, 255)
    if w >= 60 and h >= 20:
        writeKey(image, key, (0, 0, 0, 255), keyFont)
    # The rings last, so that a long key never covers them.
    for y in range(h):
        for x in range(w):
            ring = ringOf(x, y, w, h)
            if ring < 2:
                pixels[x, y] = EDGE if ring == 0 else FRAME
    return image


def writeKey(image, key, fill, keyFont):
    draw = ImageDraw.Draw(image)
    w, h = image.size
    size = max(8, min(h // 3, 48, 2 * w // max(1, len(key))))
    font = ImageFont.truetype(keyFont, size)
    left, top, right, bottom = draw.textbbox((0, 0), key, font=font)
    draw.text(((w - (right - left)) // 2 - left, (h - (bottom - top)) // 2 - top), key, fill=fill, font=font)


def palettePicture(w, h, key, blue, keyFont):
    # Entries 0-63: red steps, 64: edge, 65: frame, 66: text.
    palette, alpha = [], []
    for i in range(64):
        palette += [i * 255 // 63, 0, blue]
        alpha.append(255)
    palette += list(EDGE[:3]) + list(FRAME[:3]) + [0, 0, 0]
    alpha += [EDGE[3], FRAME[3], 255]
    image = Image.new("P", (w, h))
    image.putpalette(palette)
    pixels = image.load()
    for y in range(h):
        for x in range(w):
            ring = ringOf(x, y, w, h)
            pixels[x, y] = 64 if ring == 0 else 65 if ring == 1 else x * 63 // (w - 1)
    writeKey(image, key, 66, keyFont)
    return image, bytes(alpha)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_images.py OUTDIR")
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    m = manifest.load()
    keyFont = m["keyFont"]["path"]
    for p in m["picture"]:
        path = os.path.join(outdir, p["file"])
        if p.get("palette"):
            image, alpha = palettePicture(p["width"], p["height"], p["key"], p["blue"], keyFont)
            image.save(path, transparency=alpha, optimize=True)
        else:
            rgbaPicture(p["width"], p["height"], p["key"], p["blue"], keyFont).save(path, optimize=True)


if __name__ == "__main__":
    main()
