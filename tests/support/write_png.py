"""Writes an 8 x 6 RGB PNG, left half red and right half blue, with the standard library only:
a picture for tests of the real programs, which may run where no image tool is installed."""
import struct
import sys
import zlib

WIDTH, HEIGHT = 8, 6


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


row = b"\0" + b"\xc0\x20\x20" * (WIDTH // 2) + b"\x20\x40\xc0" * (WIDTH // 2)
png = (b"\x89PNG\r\n\x1a\n"
       + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(row * HEIGHT))
       + chunk(b"IEND", b""))
with open(sys.argv[1], "wb") as out:
    out.write(png)
