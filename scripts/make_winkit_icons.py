#!/usr/bin/env python3
"""Draws the frame kit's icons and writes them next to winkit/resources/mdi.rc:
  mdi_app.ico    "APP"    the program: a window with a blue caption holding a database disk
  mdi_child.ico  "ZCHILD" a document: a folded page with a small database disk
  mdi_about.ico  "#100"   the about-box picture: a database disk stack with a magnifier
Each file holds 32x32 and 16x16 images, 32-bit BGRA with an AND mask. Shapes are drawn at four
times the size and averaged down, so edges are smooth. Run it again after changing a drawing."""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'winkit', 'resources')
SS = 4  # samples per pixel in each direction


class Canvas:
    def __init__(self, size):
        self.size = size
        self.n = size * SS
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * self.n for _ in range(self.n)]

    def paint(self, inside, colour, box=None):
        """Paints colour (r, g, b[, a]) over every sample whose centre (in 32-unit icon
        coordinates) satisfies inside(x, y)."""
        r, g, b = colour[:3]
        a = colour[3] / 255.0 if len(colour) > 3 else 1.0
        unit = 32.0 / self.n
        x0, y0, x1, y1 = box if box else (0, 0, 32, 32)
        for sy in range(max(0, int(y0 / unit) - 1), min(self.n, int(y1 / unit) + 2)):
            y = (sy + 0.5) * unit
            row = self.px[sy]
            for sx in range(max(0, int(x0 / unit) - 1), min(self.n, int(x1 / unit) + 2)):
                x = (sx + 0.5) * unit
                if inside(x, y):
                    pr, pg, pb, pa = row[sx]
                    na = a + pa * (1 - a)
                    if na > 0:
                        row[sx] = ((r * a + pr * pa * (1 - a)) / na, (g * a + pg * pa * (1 - a)) / na,
                                   (b * a + pb * pa * (1 - a)) / na, na)

    def rect(self, x0, y0, x1, y1, colour, radius=0.0):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            if radius <= 0:
                return True
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
        self.paint(inside, colour, (x0, y0, x1, y1))

    def ellipse(self, cx, cy, rx, ry, colour):
        self.paint(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0, colour,
                   (cx - rx, cy - ry, cx + rx, cy + ry))

    def ring(self, cx, cy, r_out, r_in, colour):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            return r_in * r_in <= d <= r_out * r_out
        self.paint(inside, colour, (cx - r_out, cy - r_out, cx + r_out, cy + r_out))

    def polygon(self, points, colour):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]

        def inside(x, y):
            hit = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit
        self.paint(inside, colour, (min(xs), min(ys), max(xs), max(ys)))

    def pixels(self):
        """Averages the samples down to (r, g, b, a) bytes per pixel."""
        out = []
        for y in range(self.size):
            row = []
            for x in range(self.size):
                tr = tg = tb = ta = 0.0
                for sy in range(y * SS, y * SS + SS):
                    for sx in range(x * SS, x * SS + SS):
                        r, g, b, a = self.px[sy][sx]
                        tr += r * a; tg += g * a; tb += b * a; ta += a
                if ta > 0:
                    row.append((round(tr / ta), round(tg / ta), round(tb / ta), round(255 * ta / (SS * SS))))
                else:
                    row.append((0, 0, 0, 0))
            out.append(row)
        return out


def disk(c, cx, top, rx, ry, height, body, rim, lid):
    """A database disk (cylinder) whose lid centre is at (cx, top)."""
    c.ellipse(cx, top + height, rx, ry, rim)
    c.rect(cx - rx, top, cx + rx, top + height, body)
    c.rect(cx - rx, top + height - 0.6, cx + rx, top + height, rim)
    c.ellipse(cx, top + height - 0.6, rx, ry, body)
    c.ellipse(cx, top, rx, ry, rim)
    c.ellipse(cx, top, rx - 0.9, ry - 0.7, lid)


BLUE = (33, 99, 173)
BLUE_DARK = (18, 62, 120)
BLUE_LIGHT = (92, 156, 222)
DISK_BODY = (150, 190, 232)
DISK_RIM = (30, 70, 130)
DISK_LID = (226, 240, 255)
GOLD = (236, 170, 40)
GOLD_DARK = (170, 110, 10)


def draw_app(size):
    c = Canvas(size)
    # A program window: dark outline, blue caption, light client area.
    c.rect(1, 3, 31, 29, BLUE_DARK, 2.5)
    c.rect(2, 4, 30, 28, (246, 248, 252), 1.8)
    c.rect(2, 4, 30, 10, BLUE, 1.8)
    c.rect(2, 8, 30, 10, BLUE)
    c.rect(3, 5, 30, 6.5, BLUE_LIGHT + (110,), 1)
    c.rect(23, 6, 25, 8, (255, 255, 255))
    c.rect(26, 6, 28, 8, (255, 255, 255))
    # Its document: a database disk.
    disk(c, 16, 14.0, 9, 3.2, 10, DISK_BODY, DISK_RIM, DISK_LID)
    c.rect(7.5, 18.6, 24.5, 19.6, DISK_RIM + (200,))
    return c.pixels()


def draw_child(size):
    c = Canvas(size)
    # A page with a folded corner.
    c.polygon([(5, 1.5), (21, 1.5), (28, 8.5), (28, 30.5), (5, 30.5)], (90, 100, 115))
    c.polygon([(6.2, 2.7), (20.5, 2.7), (26.8, 9.0), (26.8, 29.3), (6.2, 29.3)], (255, 255, 255))
    c.polygon([(20.5, 2.7), (20.5, 9.0), (26.8, 9.0)], (200, 208, 220))
    c.polygon([(20, 1.5), (21, 1.5), (21, 8.5), (28, 8.5), (28, 9.5), (20, 9.5)], (90, 100, 115))
    # Record lines and a small database disk.
    for y in (6, 9.5, 13):
        c.rect(9, y, 18 if y < 10 else 23, y + 1.3, BLUE_LIGHT)
    disk(c, 16.5, 18.5, 7, 2.4, 7.5, DISK_BODY, DISK_RIM, DISK_LID)
    c.rect(9.5, 21.6, 23.5, 22.5, DISK_RIM + (200,))
    return c.pixels()


def draw_about(size):
    c = Canvas(size)
    # Two stacked disks on a blue round tile, with a golden magnifier.
    c.rect(1, 1, 31, 31, BLUE_DARK, 6)
    c.rect(2, 2, 30, 30, BLUE, 5)
    c.rect(3, 3, 29, 14, BLUE_LIGHT + (90,), 4.5)
    disk(c, 14, 16.5, 8, 2.8, 6.5, DISK_BODY, DISK_RIM, DISK_LID)
    disk(c, 14, 9, 8, 2.8, 6.5, DISK_BODY, DISK_RIM, DISK_LID)
    c.polygon([(22.5, 21.0), (24.5, 19.0), (30.0, 24.5), (28.0, 26.5)], GOLD_DARK)
    c.ring(21, 19.5, 6.0, 4.4, GOLD)
    c.ellipse(21, 19.5, 4.4, 4.4, (255, 255, 255, 120))
    c.ring(21, 19.5, 6.0, 5.3, GOLD_DARK + (160,))
    return c.pixels()


def bmp(px):
    size = len(px)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b''.join(bytes((b, g, r, a)) for y in reversed(range(size)) for (r, g, b, a) in px[y])
    mask_row = ((size + 31) // 32) * 4
    mask = b''
    for y in reversed(range(size)):
        bits = bytearray(mask_row)
        for x in range(size):
            if px[y][x][3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + rows + mask


def write_icon(name, draw):
    sizes = (32, 16)
    images = [bmp(draw(s)) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    write_icon('mdi_app.ico', draw_app)
    write_icon('mdi_child.ico', draw_child)
    write_icon('mdi_about.ico', draw_about)
