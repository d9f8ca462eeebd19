#!/usr/bin/env python3
"""Checks what a window of window-pattern showed, read back from the X server with xwd.

  window_check.py FILE.xwd W H

FILE.xwd holds the window's W x H pixels. The picture must be the 1280 x 720 canvas in its
letterboxed rectangle (the canvas's shape, filling one axis, centred on the other) with black
bars around it. When the rectangle is a whole multiple of the canvas, every output pixel must be
the canvas pixel it covers, exactly. Otherwise every one-pixel line must still show, each with
the same weight (its share of the area: no line dropped, none drawn twice as wide as another),
and the background between lines must stay background. Prints "ok" or the first faults and
exits 1.
"""
import struct
import sys

CW, CH = 1280, 720
BG = (32, 32, 96)
WHITE, RED, GREEN = (255, 255, 255), (255, 0, 0), (0, 255, 0)


def canvas_pixel(x, y):
    if x == CW - 1 or y == CH - 1:
        return GREEN
    if x == 0 or y == 0:
        return RED
    if x % 5 == 2 or y % 5 == 2:
        return WHITE
    return BG


def read_xwd(path):
    data = open(path, 'rb').read()
    head = struct.unpack('>25I', data[:100])
    header_size, version, fmt, depth, width, height = head[:6]
    byte_order, bpp, bpl = head[7], head[11], head[12]
    masks, ncolors = head[14:17], head[19]
    if version != 7 or fmt != 2 or bpp != 32:
        sys.exit('unexpected xwd layout: version %d format %d %d bits per pixel' % (version, fmt, bpp))
    if masks != (0xff0000, 0xff00, 0xff):
        sys.exit('unexpected channel masks %s' % (masks,))
    start = header_size + 12 * ncolors
    # 32-bit pixels 0x00RRGGBB: bytes B G R X when least significant byte first.
    order = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
    rows = [data[start + y * bpl:start + y * bpl + 4 * width] for y in range(height)]
    return width, height, rows, order


def plan(ow, oh):
    if ow * CH <= oh * CW:
        w, h = ow, (2 * ow * CH + CW) // (2 * CW)
    else:
        w, h = (2 * oh * CW + CH) // (2 * CH), oh
    return (ow - w) // 2, (oh - h) // 2, w, h


def main():
    path, ow, oh = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    width, height, rows, (ri, gi, bi) = read_xwd(path)
    faults = []
    if (width, height) != (ow, oh):
        faults.append('the window is %dx%d, not %dx%d' % (width, height, ow, oh))
        report(faults)
    x0, y0, w, h = plan(ow, oh)

    def px(x, y):
        r = rows[y]
        return r[4 * x + ri], r[4 * x + gi], r[4 * x + bi]

    def channel(y, c):  # one channel of a whole row, as bytes
        return rows[y][(ri, gi, bi)[c]::4]

    # The bars: black everywhere outside the picture.
    for y in list(range(0, y0)) + list(range(y0 + h, oh)):
        if any(channel(y, c).count(0) != ow for c in range(3)):
            faults.append('row %d of a bar is not black' % y)
            break
    for y in range(y0, y0 + h):
        bad = [c for c in range(3) if channel(y, c)[:x0].count(0) != x0 or
               channel(y, c)[x0 + w:].count(0) != ow - x0 - w]
        if bad:
            faults.append('row %d: a side bar is not black' % y)
            break

    k = w // CW
    if w == k * CW and h == k * CH:
        # A whole factor: each canvas pixel is a k x k square of exactly its colour.
        expect = {}
        for y in range(y0, y0 + h):
            cy = (y - y0) // k
            kind = 'red' if cy == 0 else 'green' if cy == CH - 1 else 'line' if cy % 5 == 2 else 'plain'
            if kind not in expect:
                planes = []
                for c in range(3):
                    planes.append(bytes(canvas_pixel(x // k, cy)[c] for x in range(w)))
                expect[kind] = planes
            for c in range(3):
                got = channel(y, c)[x0:x0 + w]
                if got != expect[kind][c]:
                    at = next(i for i in range(w) if got[i] != expect[kind][c][i])
                    faults.append('%dx: pixel (%d, %d) is %s, the canvas has %s at (%d, %d)' % (
                        k, x0 + at, y, px(x0 + at, y), canvas_pixel(at // k, cy), at // k, cy))
                    break
            if len(faults) > 5:
                break
        report(faults)

    # Not a whole factor: every line shows with its share of the area.
    sx, sy = w / CW, h / CH
    margin = 1 if w < CW else 2

    def line_energy(values, a, b):
        lo, hi = max(int(a) - margin, 0), min(int(-(-b // 1)) + margin, len(values))
        return sum(v - BG[0] for v in values[lo:hi]), max(values[int(a):max(int(a) + 1, int(-(-b // 1)))])

    # Along the picture's middle, between the lines of the other direction (canvas 363..365).
    row = y0 + int(364.5 * sy)
    col = x0 + int(364.5 * sx)
    across = list(channel(row, 0)[x0:x0 + w])
    down = [rows[y][4 * col + ri] for y in range(y0, y0 + h)]
    for values, scale, n, what in ((across, sx, CW, 'column'), (down, sy, CH, 'row')):
        want = (255 - BG[0]) * scale
        for c in range(7, n - 5, 5):
            energy, peak = line_energy(values, c * scale, (c + 1) * scale)
            if abs(energy - want) > 0.12 * want or peak < BG[0] + 0.3 * (255 - BG[0]):
                faults.append('the line of canvas %s %d shows with weight %d (want %d) and peak %d' % (
                    what, c, energy, want, peak))
            gap = values[int((c + 2.5) * scale)]
            if gap > BG[0] + 0.15 * (255 - BG[0]):
                faults.append('between the lines of canvas %s %d and %d the picture is %d, not background' % (
                    what, c, c + 5, gap))
            if len(faults) > 5:
                report(faults)
    # The first and last canvas columns and rows (red and green) reach the picture's edges.
    mid_y, mid_x = y0 + h // 2, x0 + w // 2
    edge = BG[0] + 0.8 * min(sx, 1) * (255 - BG[0])  # its share of the edge pixel, at least
    for (x, y), (c, other), what in (((x0, mid_y), (0, 1), 'first column'), ((mid_x, y0), (0, 1), 'first row'),
                                     ((x0 + w - 1, mid_y), (1, 0), 'last column'),
                                     ((mid_x, y0 + h - 1), (1, 0), 'last row')):
        p = px(x, y)
        if p[c] < edge or p[other] > 110:
            faults.append('the %s does not show at the edge: %s at (%d, %d)' % (what, p, x, y))
    report(faults)


def report(faults):
    if faults:
        print('\n'.join(faults[:6]))
        sys.exit(1)
    print('ok')
    sys.exit(0)


if __name__ == '__main__':
    main()
