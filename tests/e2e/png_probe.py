#!/usr/bin/env python3
"""Reads an 8-bit RGBA PNG (as the client's screenshots are) without any library.

  png_probe.py FILE size                       prints "W H"
  png_probe.py FILE find X0 Y0 X1 Y1 R G B     prints "yes" when a pixel in the box has that RGB
  png_probe.py FILE near X0 Y0 X1 Y1 R G B T   the same, each channel within T of it (small text
                                               has few or no pixels of its exact colour)
  png_probe.py FILE same OTHER                 prints "yes" when both hold the same pixels, else
                                               "no" with the count and the first that differs
  png_probe.py FILE differs OTHER              prints how many pixels differ
"""
import struct
import sys
import zlib


def decode(path, last_row):
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        sys.exit('not a PNG')
    w, h = struct.unpack('>II', data[16:24])
    idat, pos = b'', 8
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        if kind == b'IDAT':
            idat += data[pos + 8:pos + 8 + n]
        pos += 12 + n
    raw, stride = zlib.decompress(idat), w * 4
    prev, rows = bytearray(stride), []
    for y in range(min(h, last_row + 1)):
        start = y * (stride + 1)
        f, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, rows


def main():
    path, mode = sys.argv[1], sys.argv[2]
    if mode == 'size':
        w, h, _ = decode(path, -1)
        print(w, h)
        return
    if mode in ('same', 'differs'):
        w, h, rows = decode(path, 1 << 30)
        w2, h2, rows2 = decode(sys.argv[3], 1 << 30)
        if (w, h) != (w2, h2):
            print('no: sizes %dx%d and %dx%d' % (w, h, w2, h2) if mode == 'same' else w * h)
            return
        diff, first = 0, None
        for y in range(h):
            if rows[y] == rows2[y]:
                continue
            for x in range(w):
                if rows[y][x * 4:x * 4 + 4] != rows2[y][x * 4:x * 4 + 4]:
                    diff += 1
                    first = first or (x, y)
        if mode == 'differs':
            print(diff)
        else:
            print('yes' if diff == 0 else 'no: %d pixels differ, the first at %d,%d' % (diff, first[0], first[1]))
        return
    x0, y0, x1, y1, r, g, b = map(int, sys.argv[3:10])
    tol = int(sys.argv[10]) if mode == 'near' else 0
    _, _, rows = decode(path, y1)
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px = rows[y][x * 4:x * 4 + 3]
            if all(abs(c - want) <= tol for c, want in zip(px, (r, g, b))):
                print('yes')
                return
    print('no')


main()
