#!/usr/bin/env python3
"""Screen dumps in XWD form (as Xvfb -fbdir keeps its screen and xwd writes a
window) read without outside tools.

    python3 sim/screen_dump.py DUMP PNG     writes the dump as a PNG file
"""
import sys
import zlib


class Xwd:
    """A 24-bit TrueColor screen dump in XWD form, as Xvfb keeps it and xwd writes it."""

    def __init__(self, data):
        header = [int.from_bytes(data[i:i + 4], "big") for i in range(0, 100, 4)]
        headerSize, self.width, self.height, byteOrder, bitsPerPixel, self.bytesPerLine, colours = (
            header[0], header[4], header[5], header[7], header[11], header[12], header[19])
        if bitsPerPixel != 32:
            raise ValueError("screen is not 32 bits per pixel")
        self.pixels = memoryview(data)[headerSize + 12 * colours:]
        self.channels = (2, 1, 0) if byteOrder == 0 else (1, 2, 3)

    def pixel(self, x, y):
        at = y * self.bytesPerLine + 4 * x
        return tuple(self.pixels[at + c] for c in self.channels)

    def png(self):
        red, green, blue = self.channels
        rows = bytearray()
        for y in range(self.height):
            row = self.pixels[y * self.bytesPerLine:y * self.bytesPerLine + 4 * self.width]
            rgb = bytearray(3 * self.width)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[red::4], row[green::4], row[blue::4]
            rows += b"\0" + rgb

        def chunk(kind, body):
            return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")

        ihdr = self.width.to_bytes(4, "big") + self.height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(rows), 1))
                + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: screen_dump.py DUMP PNG")
    with open(sys.argv[1], "rb") as file:
        png = Xwd(file.read()).png()
    with open(sys.argv[2], "wb") as file:
        file.write(png)


if __name__ == "__main__":
    main()
