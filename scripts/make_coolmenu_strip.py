#!/usr/bin/env python3
"""Draws the menu kit's image strip, bitmap resource 101: 25 images of 16x16 in one row, on the
key colour RGB(255, 66, 255) that menus, tool bars and image lists treat as transparent.
Writes winkit/resources/coolmenu_strip.bmp (24 bits per pixel, bottom-up), and the kit's side
bar picture "COOLMENU_SIDEBAR" (coolmenu_sidebar.bmp: 22 x 256, a blue gradient, lightest at
the top, that menus stretch to their height).

Shapes are drawn at four samples per pixel and averaged down, so edges between colours are
smooth; against the key colour a pixel is either opaque or key (a blended edge would show as a
pink fringe). Image numbers (from 1) and what they show:
   1 database          2 properties       3 lock             4 records          5 record table
   6 indexes           7 users            8 read-only        9 multi-user      10 compression
  11 network drive    12 log             13 version         14 user data       15 clock (recent)
  16 folder (path)    17 save            18 open            19 help book       20 refresh
  21 new database     22 search results  23 exit            24 settings        25 index seek
Run it again after changing a drawing."""
import math
import os
import struct

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'winkit', 'resources')
OUT = os.path.join(RESOURCES, 'coolmenu_strip.bmp')
SIDEBAR = os.path.join(RESOURCES, 'coolmenu_sidebar.bmp')
KEY = (255, 66, 255)
SIZE = 16
COUNT = 25
SS = 4

# A small palette shared by all images so that they look like one family.
OUTLINE = (52, 64, 84)
BLUE = (49, 106, 197)
BLUE_LIGHT = (132, 176, 235)
BLUE_DARK = (30, 62, 130)
YELLOW = (246, 204, 82)
YELLOW_DARK = (196, 140, 30)
GREEN = (70, 160, 60)
GREEN_LIGHT = (150, 210, 120)
RED = (208, 52, 40)
WHITE = (255, 255, 255)
PAPER = (250, 250, 246)
GREY = (150, 156, 166)
GREY_LIGHT = (214, 218, 224)
GREY_DARK = (96, 102, 112)
SKIN = (240, 196, 150)
BROWN = (150, 100, 50)


class Canvas:
    """One 16x16 image, painted in 16-unit coordinates with supersampling."""

    def __init__(self):
        self.n = SIZE * SS
        self.px = [[None] * self.n for _ in range(self.n)]

    def paint(self, inside, colour, box=(0, 0, SIZE, SIZE)):
        unit = 1.0 / SS
        x0, y0, x1, y1 = box
        for sy in range(max(0, int(y0 * SS) - 1), min(self.n, int(y1 * SS) + 2)):
            y = (sy + 0.5) * unit
            for sx in range(max(0, int(x0 * SS) - 1), min(self.n, int(x1 * SS) + 2)):
                x = (sx + 0.5) * unit
                if inside(x, y):
                    self.px[sy][sx] = colour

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

    def framed(self, x0, y0, x1, y1, fill, line=OUTLINE, radius=0.0, width=1.0):
        self.rect(x0, y0, x1, y1, line, radius)
        self.rect(x0 + width, y0 + width, x1 - width, y1 - width, fill, max(0.0, radius - width))

    def ellipse(self, cx, cy, rx, ry, colour):
        self.paint(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0, colour,
                   (cx - rx, cy - ry, cx + rx, cy + ry))

    def ring(self, cx, cy, r_out, r_in, colour, start=0.0, end=360.0):
        def inside(x, y):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if not (r_in * r_in <= d <= r_out * r_out):
                return False
            angle = math.degrees(math.atan2(-(y - cy), x - cx)) % 360
            return start <= angle <= end if start <= end else (angle >= start or angle <= end)
        self.paint(inside, colour, (cx - r_out, cy - r_out, cx + r_out, cy + r_out))

    def polygon(self, points, colour):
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
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.paint(inside, colour, (min(xs), min(ys), max(xs), max(ys)))

    def line(self, x0, y0, x1, y1, colour, width=1.0):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy or 1e-9

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
            px, py = x0 + t * dx, y0 + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2
        self.paint(inside, colour, (min(x0, x1) - width, min(y0, y1) - width,
                                    max(x0, x1) + width, max(y0, y1) + width))

    def pixels(self):
        """16x16 rows of colours; a pixel is key unless at least half its samples are painted."""
        rows = []
        for y in range(SIZE):
            row = []
            for x in range(SIZE):
                samples = [self.px[y * SS + j][x * SS + i] for j in range(SS) for i in range(SS)]
                painted = [s for s in samples if s is not None]
                if len(painted) * 2 < len(samples):
                    row.append(KEY)
                else:
                    row.append(tuple(round(sum(c[k] for c in painted) / len(painted))
                                     for k in range(3)))
            rows.append(row)
        return rows


# ---- Reusable pieces ----------------------------------------------------------------------

def cylinder(c, x0, y0, x1, y1, body=BLUE, top=BLUE_LIGHT):
    rx = (x1 - x0) / 2
    cx = (x0 + x1) / 2
    ry = 1.8
    c.ellipse(cx, y1 - ry, rx, ry, OUTLINE)
    c.rect(x0, y0 + ry, x1, y1 - ry, OUTLINE)
    c.ellipse(cx, y1 - ry, rx - 1, ry - 0.9, body)
    c.rect(x0 + 1, y0 + ry, x1 - 1, y1 - ry, body)
    c.rect(x0 + 2, y0 + ry + 1, x0 + 3.2, y1 - ry, BLUE_LIGHT if body == BLUE else WHITE)
    c.ellipse(cx, y0 + ry, rx, ry, OUTLINE)
    c.ellipse(cx, y0 + ry, rx - 1, ry - 0.9, top)
    # A curved band across the middle, like the rings of a disk stack.
    mid = (y0 + y1) / 2

    def band(x, y):
        e = ((x - cx) / (rx - 1)) ** 2 + ((y - mid + ry) / ry) ** 2
        return y > mid - ry and abs(x - cx) < rx - 1 and 0.55 <= e <= 1.0
    c.paint(band, top, (x0, mid - ry, x1, mid + ry + 1))


def page(c, x0=3, y0=1, x1=13, y1=15, fold=3.5, fill=PAPER):
    c.polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)], OUTLINE)
    c.polygon([(x0 + 1, y0 + 1), (x1 - fold - 0.4, y0 + 1), (x1 - 1, y0 + fold + 0.4),
               (x1 - 1, y1 - 1), (x0 + 1, y1 - 1)], fill)
    c.polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], GREY_LIGHT)
    c.line(x1 - fold, y0 + 0.5, x1 - fold, y0 + fold, OUTLINE, 0.9)
    c.line(x1 - fold, y0 + fold, x1 - 0.5, y0 + fold, OUTLINE, 0.9)


def text_lines(c, x0, y0, x1, count, colour=GREY, step=2.0):
    for i in range(count):
        c.rect(x0, y0 + i * step, x1 - (i % 2) * 1.5, y0 + i * step + 0.9, colour)


def person(c, cx, top, body=BLUE, scale=1.0):
    c.ellipse(cx, top + 2.2 * scale, 2.4 * scale, 2.4 * scale, OUTLINE)
    c.ellipse(cx, top + 2.2 * scale, 1.5 * scale, 1.5 * scale, SKIN)
    c.rect(cx - 4 * scale, top + 5 * scale, cx + 4 * scale, top + 11 * scale, OUTLINE,
           radius=3 * scale)
    c.rect(cx - 3 * scale, top + 6 * scale, cx + 3 * scale, top + 11 * scale - 1, body,
           radius=2.2 * scale)


def magnifier(c, cx, cy, r=3.6):
    c.line(cx + r * 0.6, cy + r * 0.6, cx + r * 0.6 + 4, cy + r * 0.6 + 4, BROWN, 2.4)
    c.ellipse(cx, cy, r, r, OUTLINE)
    c.ellipse(cx, cy, r - 1, r - 1, (214, 236, 250))
    c.ellipse(cx - 0.9, cy - 0.9, 1.0, 1.0, WHITE)


def key(c, x, y, colour=YELLOW):
    c.ellipse(x + 2.5, y + 2.5, 2.6, 2.6, YELLOW_DARK)
    c.ellipse(x + 2.5, y + 2.5, 1.7, 1.7, colour)
    c.ellipse(x + 2.5, y + 2.5, 0.7, 0.7, YELLOW_DARK)
    c.line(x + 4.5, y + 4.5, x + 10, y + 10, YELLOW_DARK, 1.6)
    c.line(x + 8, y + 10, x + 9.5, y + 8.5, YELLOW_DARK, 1.4)
    c.line(x + 6.5, y + 8.5, x + 8, y + 7, YELLOW_DARK, 1.4)


def folder(c, open_=False):
    c.polygon([(1, 3), (6, 3), (7.5, 5), (15, 5), (15, 14), (1, 14)], YELLOW_DARK)
    c.polygon([(2, 4), (5.6, 4), (7, 6), (14, 6), (14, 13), (2, 13)], (232, 180, 60))
    if open_:
        c.polygon([(3.5, 8), (16, 8), (13.8, 14), (1, 14)], YELLOW_DARK)
        c.polygon([(4.2, 9), (14.6, 9), (13, 13), (2.4, 13)], YELLOW)
    else:
        c.rect(1, 7, 15, 14, YELLOW_DARK)
        c.rect(2, 8, 14, 13, YELLOW)
        c.rect(2, 8, 14, 8.9, (252, 232, 150))


def arrow(c, points, colour=GREEN, outline=(30, 100, 30)):
    c.polygon(points, outline)
    cx = sum(p[0] for p in points) / len(points)
    cy = sum(p[1] for p in points) / len(points)
    c.polygon([(cx + (x - cx) * 0.72, cy + (y - cy) * 0.72) for x, y in points], colour)


# ---- The 25 images ----------------------------------------------------------------------

def img_database(c):
    cylinder(c, 2.5, 1, 13.5, 15)


def img_properties(c):
    page(c, 2, 1, 12, 15)
    text_lines(c, 4, 5, 10, 4)
    c.ellipse(11.5, 11.5, 4, 4, BLUE_DARK)
    c.ellipse(11.5, 11.5, 3.1, 3.1, BLUE)
    c.rect(11, 11, 12, 14, WHITE)
    c.rect(11, 9, 12, 10, WHITE)


def img_lock(c):
    c.ring(8, 6, 4.5, 2.8, GREY_DARK, 0, 180)
    c.rect(3.5, 6, 5.2, 8, GREY_DARK)
    c.rect(10.8, 6, 12.5, 8, GREY_DARK)
    c.framed(2, 7.5, 14, 15, YELLOW, YELLOW_DARK, radius=1.2)
    c.rect(3, 8.5, 13, 9.6, (252, 232, 150))
    c.ellipse(8, 11, 1.3, 1.3, OUTLINE)
    c.rect(7.5, 11, 8.5, 13.5, OUTLINE)


def grid(c, x0, y0, x1, y1, columns, rows, header=BLUE):
    c.rect(x0, y0, x1, y1, OUTLINE)
    c.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, WHITE)
    step_y = (y1 - y0 - 1) / rows
    c.rect(x0 + 1, y0 + 1, x1 - 1, y0 + step_y, header)
    for r in range(1, rows):
        c.rect(x0 + 1, y0 + r * step_y, x1 - 1, y0 + r * step_y + 0.8, GREY)
    step_x = (x1 - x0) / columns
    for k in range(1, columns):
        c.rect(x0 + k * step_x, y0 + 1, x0 + k * step_x + 0.8, y1 - 1, GREY)


def img_records(c):
    grid(c, 1, 2, 15, 14, 3, 4)


def img_record_table(c):
    grid(c, 1, 1, 12, 12, 2, 4, GREEN)
    c.line(6, 14.5, 15, 14.5, BLUE_DARK, 1.0)
    c.polygon([(15.8, 14.5), (13, 12.6), (13, 16.4)], BLUE_DARK)
    c.line(14.5, 3, 14.5, 11, BLUE_DARK, 1.0)
    c.polygon([(14.5, 12.5), (12.6, 9.8), (16.4, 9.8)], BLUE_DARK)


def img_indexes(c):
    page(c, 1, 1, 11, 15)
    for i in range(4):
        c.rect(3, 4 + i * 2.4, 4.2, 5.2 + i * 2.4, BLUE)
        c.rect(5, 4.2 + i * 2.4, 9, 5 + i * 2.4, GREY)
    key(c, 5, 5)


def img_users(c):
    person(c, 10.5, 2, GREEN, 0.95)
    person(c, 6, 4.5, BLUE, 1.0)


def img_read_only(c):
    page(c)
    text_lines(c, 5, 5, 11, 4)
    c.ellipse(11, 11.5, 4.2, 4.2, RED)
    c.ellipse(11, 11.5, 2.9, 2.9, WHITE)
    c.line(8.6, 9.1, 13.4, 13.9, RED, 1.4)


def monitor(c, x, y, screen=BLUE):
    c.framed(x, y, x + 8, y + 6.5, screen, OUTLINE, radius=0.6)
    c.rect(x + 1.4, y + 1.3, x + 3, y + 2.2, BLUE_LIGHT)
    c.rect(x + 3.2, y + 6.5, x + 4.8, y + 8, GREY_DARK)
    c.rect(x + 1.5, y + 7.8, x + 6.5, y + 8.8, GREY_DARK)


def img_multi_user(c):
    c.line(4, 13, 12, 13, GREY_DARK, 1.0)
    c.line(4, 11, 4, 13.5, GREY_DARK, 1.0)
    c.line(12, 10, 12, 13.5, GREY_DARK, 1.0)
    monitor(c, 0.5, 2.5, GREEN)
    monitor(c, 7.5, 0.5)


def img_compression(c):
    c.framed(3, 5.5, 13, 10.5, YELLOW, YELLOW_DARK, radius=0.8)
    c.rect(4, 7.6, 12, 8.4, YELLOW_DARK)
    arrow(c, [(8, 5), (4.5, 1.5), (6.5, 1.5), (6.5, 0), (9.5, 0), (9.5, 1.5), (11.5, 1.5)])
    arrow(c, [(8, 11), (4.5, 14.5), (6.5, 14.5), (6.5, 16), (9.5, 16), (9.5, 14.5), (11.5, 14.5)])


def img_network(c):
    c.framed(1, 2, 15, 9, GREY_LIGHT, OUTLINE, radius=1)
    c.rect(2, 6.5, 14, 8, GREY)
    c.ellipse(12.2, 4.6, 0.9, 0.9, GREEN)
    c.rect(3, 4, 8, 5, GREY_DARK)
    c.rect(7.3, 9, 8.7, 12.5, OUTLINE)
    c.rect(1, 12.5, 15, 13.8, OUTLINE)
    c.framed(5.5, 11, 10.5, 15.5, BLUE, OUTLINE)


def img_log(c):
    c.framed(3, 1, 14, 15, PAPER, OUTLINE, radius=0.8)
    c.rect(3, 1, 5.5, 15, BLUE)
    c.rect(3, 1, 3.9, 15, BLUE_DARK)
    for i in range(5):
        c.ellipse(5.3, 3 + i * 2.6, 1.1, 0.7, GREY_DARK)
    text_lines(c, 7, 4, 12.5, 5, GREY, 2.1)


def img_version(c):
    c.polygon([(1, 8), (6, 3), (15, 3), (15, 13), (6, 13)], YELLOW_DARK)
    c.polygon([(2.4, 8), (6.4, 4), (14, 4), (14, 12), (6.4, 12)], YELLOW)
    c.ellipse(5.4, 8, 1.1, 1.1, YELLOW_DARK)
    c.line(8, 6, 10, 10.5, BLUE_DARK, 1.3)
    c.line(12, 6, 10, 10.5, BLUE_DARK, 1.3)


def img_user_data(c):
    page(c, 5, 1, 15, 15)
    text_lines(c, 7, 5, 13, 4)
    person(c, 5, 5.5, BLUE, 0.9)


def img_clock(c):
    c.ellipse(8, 8, 7, 7, OUTLINE)
    c.ellipse(8, 8, 6, 6, WHITE)
    for k in range(12):
        a = math.radians(k * 30)
        c.ellipse(8 + 4.9 * math.cos(a), 8 + 4.9 * math.sin(a), 0.45, 0.45, GREY_DARK)
    c.line(8, 8, 8, 3.6, OUTLINE, 1.2)
    c.line(8, 8, 11, 9.6, BLUE, 1.2)
    c.ellipse(8, 8, 0.9, 0.9, RED)


def img_folder(c):
    folder(c)


def img_save(c):
    c.framed(1, 1, 15, 15, BLUE, BLUE_DARK, radius=0.8)
    c.rect(4, 1.8, 12, 6.5, WHITE)
    c.rect(4, 3, 12, 3.6, GREY_LIGHT)
    c.rect(4, 4.6, 12, 5.2, GREY_LIGHT)
    c.rect(4.5, 9, 11.5, 14.2, GREY_LIGHT)
    c.rect(9, 10, 10.5, 13.2, BLUE_DARK)


def img_open(c):
    folder(c, open_=True)
    arrow(c, [(11, 0.3), (14.8, 4), (12.6, 4), (12.6, 6.5), (9.4, 6.5), (9.4, 4), (7.2, 4)])


def img_help(c):
    c.framed(2, 1, 14, 15, BLUE, BLUE_DARK, radius=1)
    c.rect(2.8, 13, 13.2, 14.3, PAPER)
    c.rect(4.2, 1, 5, 13, BLUE_DARK)
    c.ring(9.5, 6, 2.6, 1.4, YELLOW, 300, 200)
    c.rect(9, 7.6, 10.2, 9.6, YELLOW)
    c.ellipse(9.6, 11.2, 0.8, 0.8, YELLOW)


def img_refresh(c):
    c.ring(8, 8, 6.2, 3.8, (30, 100, 30), 20, 160)
    c.ring(8, 8, 5.6, 4.4, GREEN, 25, 155)
    c.ring(8, 8, 6.2, 3.8, (30, 100, 30), 200, 340)
    c.ring(8, 8, 5.6, 4.4, GREEN, 205, 335)
    c.polygon([(0.6, 8), (5.2, 8), (2.9, 11.5)], (30, 100, 30))
    c.polygon([(15.4, 8), (10.8, 8), (13.1, 4.5)], (30, 100, 30))


def img_new_database(c):
    cylinder(c, 1, 3, 11, 15)
    star = []
    for k in range(10):
        r = 4.2 if k % 2 == 0 else 1.9
        a = math.radians(90 + k * 36)
        star.append((11.6 + r * math.cos(a), 4.4 - r * math.sin(a)))
    c.polygon(star, YELLOW_DARK)
    c.polygon([(11.6 + (x - 11.6) * 0.65, 4.4 + (y - 4.4) * 0.65) for x, y in star], YELLOW)


def img_results(c):
    page(c, 1, 1, 12, 15)
    for i in range(5):
        c.rect(3, 4 + i * 2, 4, 5 + i * 2, GREEN if i % 2 == 0 else BLUE)
        c.rect(5, 4.2 + i * 2, 9.5, 4.9 + i * 2, GREY)
    magnifier(c, 10, 9.5, 3.2)


def img_exit(c):
    c.framed(2, 1, 10, 15, (178, 120, 66), (110, 70, 30))
    c.rect(3.2, 2.2, 8.8, 13.8, (150, 96, 46))
    c.ellipse(7.6, 8.5, 0.8, 0.8, YELLOW)
    arrow(c, [(15.8, 8.5), (11.8, 4.5), (11.8, 7), (7, 7), (7, 10), (11.8, 10), (11.8, 12.5)])


def img_settings(c):
    teeth = []
    for k in range(16):
        r = 7.2 if k % 2 == 0 else 5.2
        a = math.radians(k * 22.5 + 11.25)
        teeth.append((8 + r * math.cos(a), 8 + r * math.sin(a)))
    c.polygon(teeth, GREY_DARK)
    c.polygon([(8 + (x - 8) * 0.8, 8 + (y - 8) * 0.8) for x, y in teeth], GREY_LIGHT)
    c.ellipse(8, 8, 2.6, 2.6, GREY_DARK)
    c.ellipse(8, 8, 1.6, 1.6, WHITE)


def img_index_seek(c):
    cylinder(c, 1, 1, 10, 12)
    magnifier(c, 9.5, 9, 3.4)


DRAWINGS = [img_database, img_properties, img_lock, img_records, img_record_table,
            img_indexes, img_users, img_read_only, img_multi_user, img_compression,
            img_network, img_log, img_version, img_user_data, img_clock,
            img_folder, img_save, img_open, img_help, img_refresh,
            img_new_database, img_results, img_exit, img_settings, img_index_seek]


def write_bmp(path, rows):
    width = len(rows[0])
    height = len(rows)
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up
        line = bytearray()
        for r, g, b in rows[y]:
            line += bytes((b, g, r))
        line += bytes(stride - len(line))
        pixels += line
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(pixels), 2835, 2835,
                         0, 0)
    file_header = struct.pack('<2sIHHI', b'BM', 14 + len(header) + len(pixels), 0, 0,
                              14 + len(header))
    with open(path, 'wb') as out:
        out.write(file_header + header + pixels)


def main():
    assert len(DRAWINGS) == COUNT
    strip = [[] for _ in range(SIZE)]
    for draw in DRAWINGS:
        canvas = Canvas()
        draw(canvas)
        image = canvas.pixels()
        # Every image keeps its bottom-left pixel transparent: the menu kit takes the
        # transparent colour from there.
        image[SIZE - 1][0] = KEY
        for y in range(SIZE):
            strip[y].extend(image[y])
    write_bmp(OUT, strip)
    print('wrote', os.path.normpath(OUT))

    # The side bar: from a light steel blue at the top to a deep blue at the bottom, with a
    # thin lighter line at its right edge.
    top, bottom = (120, 160, 225), (18, 40, 110)
    sidebar = []
    for y in range(256):
        t = y / 255.0
        colour = tuple(round(top[k] + (bottom[k] - top[k]) * t) for k in range(3))
        edge = tuple(min(255, c + 40) for c in colour)
        sidebar.append([colour] * 21 + [edge])
    write_bmp(SIDEBAR, sidebar)
    print('wrote', os.path.normpath(SIDEBAR))


if __name__ == '__main__':
    main()
