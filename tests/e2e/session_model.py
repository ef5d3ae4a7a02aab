"""What the viewer must show in the demo-scene session, computed from the data set, and comparisons with
screenshots.

Usage: session_model.py DATA_DIR SCENE_DIR COMMAND ARGS...; exits 0 when the screenshot shows what the
state says, 1 with a message on standard error otherwise. The window origins come from the environment
(MX MY VX VY IX IY OX OY, the window map of lib.sh). DATA_DIR holds what one pass over the channel files kept:
max_C.txt, out_C.txt (the image relit by the mask), cols_C.txt (camera images of input pixels COL0 and on,
one line each) and rows_C.txt (responses of output pixels ROW0 and ROW0 + 1), for C in R, G, B.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ppm  # noqa: E402  (the screenshot reader beside this file)

N = 64
COL0 = 960
ROW0 = 1000
CELL = 1.9 / N

def origin(name):
    return int(os.environ[name + "X"]), int(os.environ[name + "Y"])


MAIN = origin("M")  # screen position of the main view, 466 pixels square
VIEWS = {"overview": origin("V"), "input": origin("I"), "output": origin("O")}  # 154 pixels square


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


class Data:
    def __init__(self, data_dir, scene_dir):
        self.dir = data_dir
        with open(os.path.join(scene_dir, "mask.txt")) as f:
            self.mask = [f32(float(line)) for line in f]
        self.max = max(f32(float(open(os.path.join(data_dir, f"max_{c}.txt")).read())) for c in "RGB")
        self.out0 = [[float(v) for v in open(os.path.join(data_dir, f"out_{c}.txt")).read().split()]
                     for c in "RGB"]
        self._cols = None
        self._parsed = {}
        self._rows = None
        self._split = {}
        self._levels = {}

    def column(self, i):
        """The camera image of input pixel i: three lists of 4096 floats."""
        if i not in self._parsed:
            if self._cols is None:
                self._cols = [open(os.path.join(self.dir, f"cols_{c}.txt")).read().split("\n") for c in "RGB"]
            if not COL0 <= i < COL0 + len(self._cols[0]) - 1:
                raise SystemExit(f"input pixel {i} was not kept by the data pass")
            self._parsed[i] = [[f32(float(v)) for v in self._cols[c][i - COL0].split()] for c in range(3)]
        return self._parsed[i]

    def row(self, o):
        if self._rows is None:
            self._rows = [[[f32(float(v)) for v in line.split()]
                           for line in open(os.path.join(self.dir, f"rows_{c}.txt")).read().split("\n")[:2]]
                          for c in "RGB"]
        return [self._rows[c][o - ROW0] for c in range(3)]

    def t(self, i, o):
        return (self.raw(i, 0, o), self.raw(i, 1, o), self.raw(i, 2, o))

    def raw(self, i, c, o):
        """One value of input pixel i's camera image, converted only when asked for."""
        if self._cols is None:
            self.column(COL0)
        if not COL0 <= i < COL0 + len(self._cols[0]) - 1:
            raise SystemExit(f"input pixel {i} was not kept by the data pass")
        key = (i, c)
        if key not in self._split:
            self._split[key] = self._cols[c][i - COL0].split()
        return f32(float(self._split[key][o]))

    def levels(self, i, o, gain):
        key = (i, o, gain)
        if key not in self._levels:
            self._levels[key] = tuple(texture_level(v, self.max, gain) for v in self.t(i, o))
        return self._levels[key]


# ---- display arithmetic -------------------------------------------------------------------------------

def texture_level(x, maxt, gain, show=1):
    """Level of a matrix value in the large texture: x / max × gain × 255, truncated, capped at 254."""
    if maxt == 0:
        return 0
    n = int(f32(f32(f32(x / maxt) * gain) * 255.0))
    return min(n, 254) * show


def range_level(y):
    return f32((y + 0.9) * 255.0 / 0.48)


def ramps(bots, tops, shows=(1, 1, 1)):
    """The three colour ramps in stretch mode for the handle positions (panel y) of each channel."""
    out = []
    for bot, top, show in zip(bots, tops, shows):
        ramp = [0] * 256
        b, t = range_level(bot), range_level(top)
        span = int(f32(t - b)) or 1
        scale = f32(255.0 / span)
        k = int(b)
        while f32(k) <= t:
            ramp[k] = max(0, min(255, int(f32(f32(f32(k - b) * scale) * show))))
            k += 1
        out.append(ramp)
    b, t = range_level(bots[2]), range_level(tops[2])
    for ramp in out:
        for k in range(256):
            if k < b or k >= int(f32(t + 1.0)):
                ramp[k] = 0
        ramp[255] = ramp[254]
    return out


IDENTITY = ramps((f32(-0.9),) * 3, (f32(-0.42),) * 3)


def cell_level(v, gamma):
    """Level of a cell value in the main view's column, row and output modes."""
    p = f32(math.pow(v, gamma)) if v > 0 else 0.0
    return int(math.floor(min(255.0 * p, 255.0)))


def column_level(x, gamma=1.0, gain=1000.0):
    return cell_level(min(f32(gain * x), 1.0), gamma)


def view_byte(v, gamma, show=1):
    """8-bit screen value of a small view's cell colour show × v^gamma."""
    c = f32(show * math.pow(v, gamma)) if v > 0 else 0.0
    return int(math.floor(min(max(c, 0.0), 1.0) * 255 + 0.5))


def paint_colour():
    span = f32(f32(0.9) - f32(-0.27))
    return f32(f32(0.0 - f32(-0.27)) / span)


# ---- screen geometry ----------------------------------------------------------------------------------

def cell_centre(x, y):
    """Normalised coordinates of the centre of cell (x, y) of a 64 x 64 grid on the image square."""
    return x * CELL - 0.95 + CELL / 2, 0.95 - (y + 0.5) * CELL


def main_pixel(px, py, win=(-1.0, 1.0, -1.0, 1.0)):
    xl, xr, yb, yt = win
    return int(MAIN[0] + (px - xl) / (xr - xl) * 466), int(MAIN[1] + (yt - py) / (yt - yb) * 466)


def view_pixel(view, px, py):
    x0, y0 = VIEWS[view]
    return int(x0 + (px + 1) * 77), int(y0 + (1 - py) * 77)


def main_plane(X, Y, win):
    """Plane point at the centre of main-view pixel (X, Y), counted from the view's corner."""
    xl, xr, yb, yt = win
    return xl + (X + 0.5) / 466 * (xr - xl), yt - (Y + 0.5) / 466 * (yt - yb)


def pointer_cell(view_x, view_y):
    """Grid cell that a press at small-view pixel (view_x, view_y) picks."""
    q = f32(1.0 / N)
    cx, cy = f32((view_x - 77) / 77.0), f32((77 - view_y) / 77.0)
    x = int(math.floor(f32(f32((cx + 0.95) / 1.9) / q)))
    y = int(N - 1 - math.floor(f32(f32((cy + 0.95) / 1.9) / q)))
    return x, y


def cell_pointer(x, y):
    """A small-view pixel whose press picks cell (x, y)."""
    px, py = cell_centre(x, y)
    vx, vy = int(77 + px * 77), int(77 - py * 77)
    assert pointer_cell(vx, vy) == (x, y), (x, y, vx, vy)
    return vx, vy


def close(a, b, tol):
    return all(abs(p - q) <= tol for p, q in zip(a, b))


def report(bad, total, what, limit=0):
    if len(bad) > limit:
        print(f"{what}: {len(bad)} of {total} points differ, e.g. " +
              "; ".join(f"{p} is {g}, expected {w}" for p, g, w in bad[:4]), file=sys.stderr)
        return 1
    return 0


# ---- checks -------------------------------------------------------------------------------------------

def pooled_level(pixels_across):
    """The level the main view draws 4096 texels at over that many pixels: the smallest with at most one
    texel per pixel."""
    d = 0
    while d < 12 and 4096 > pixels_across * (1 << d):
        d += 1
    return d


def check_matrix(data, image, win):
    """Mode 1, the whole matrix: shown smaller than a texel per pixel, each pixel shows, per channel, the
    ramp entry of the largest level of the 2^d × 2^d block of texels of the pooled level d under its
    centre (the largest level is that of the largest value). Points near a block edge, which could show
    either block, and blocks outside the columns the data pass kept are skipped."""
    xl, xr, yb, yt = win
    n = 1 << pooled_level(466 * 1.9 / (xr - xl))
    bad, total, lit = [], 0, 0
    for X in range(0, 466, 5):
        px, _ = main_plane(X, 0, win)
        u = (px + 0.95) / 1.9 * 4096 / n
        if abs(px) >= 0.94 or abs(u - round(u)) < 0.1:
            continue
        i0 = int(math.floor(u)) * n
        if i0 < COL0 or i0 + n >= COL0 + 1088:
            continue
        for Y in range(0, 466, 5):
            _, py = main_plane(X, Y, win)
            w = (0.95 - py) / 1.9 * 4096 / n
            if abs(py) >= 0.94 or abs(w - round(w)) < 0.1:
                continue
            o0 = int(math.floor(w)) * n
            want = []
            for c in range(3):
                largest = max(data.raw(i, c, o) for i in range(i0, i0 + n) for o in range(o0, o0 + n))
                want.append(texture_level(largest, data.max, 1000.0))
            got = ppm.rgb(image, MAIN[0] + X, MAIN[1] + Y)
            total += 1
            lit += max(want) > 20
            if not close(got, want, 2):
                bad.append(((X, Y), got, tuple(want)))
    if lit < total // 50:
        print(f"the expected matrix has only {lit} lit points of {total}", file=sys.stderr)
        return 1
    return report(bad, total, "whole matrix", total // 200)


def zoom_expected(data, win, X, Y, dx=0.0, dy=0.0):
    px, py = main_plane(X + dx, Y + dy, win)
    if abs(px) >= 0.95 or abs(py) >= 0.95:
        return (255, 255, 255)
    i = int(math.floor((px + 0.95) / 1.9 * 4096))
    o = int(math.floor((0.95 - py) / 1.9 * 4096))
    return data.levels(i, o, 1000.0)


def check_zoom(data, image, win):
    """Mode 1 zoomed in: each texel covers about two pixels (nearest filtering), so every pixel shows
    the level of the texel under its centre. A pixel also passes with the texel half a pixel away, so
    the check holds while the camera's last sub-pixel easing runs."""
    bad, total, bright, dark = [], 0, 0, 0
    for Y in range(3, 463):
        for X in range(3, 463):
            got = ppm.rgb(image, MAIN[0] + X, MAIN[1] + Y)
            want = zoom_expected(data, win, X, Y)
            total += 1
            bright += max(want) >= 254
            dark += max(want) == 0
            if close(got, want, 1):
                continue
            if any(close(got, zoom_expected(data, win, X, Y, dx, dy), 1)
                   for dx, dy in ((-0.5, 0), (0.5, 0), (0, -0.5), (0, 0.5))):
                continue
            bad.append(((X, Y), got, want))
    if bright < total // 100 or dark > total * 9 // 10:
        print(f"the expected block is too plain: {bright} saturated, {dark} black of {total}", file=sys.stderr)
        return 1
    return report(bad, total, "zoomed block", total // 500)


def probe_texel(win, X, Y):
    """Texel that the value probe reads for the pointer at main-view pixel (X, Y)."""
    cx, cy = (X - 233) / 233, (233 - Y) / 233
    xl, xr, yb, yt = win
    px, py = xl + (cx + 1) / 2 * (xr - xl), yb + (cy + 1) / 2 * (yt - yb)
    return (int(math.floor((px + 0.95) / 1.9 * 4096)), int(math.floor((0.95 - py) / 1.9 * 4096)))


def pick_probe(data, win, want_zero):
    """A main-view pixel, with room for the read-out box, whose texel and its eight neighbours are all
    zero (want_zero) or all non-zero in every channel."""
    for Y in range(120, 440, 3):
        for X in range(150, 440, 3):
            i, o = probe_texel(win, X, Y)
            vals = [v for di in (-1, 0, 1) for do in (-1, 0, 1) for v in data.t(i + di, o + do)]
            if want_zero and all(v == 0 for v in vals) or not want_zero and all(v > 0 for v in vals):
                return X, Y
    raise SystemExit("no texel fit for the read-out")


def check_readout(image, X, Y, short):
    """The read-out box of the whole matrix: five lines of b / 3 with b a tenth of the view (46.6 pixels),
    the position of i and o above the values, its lower right corner a = 23.3 pixels left of and above the
    pointer, or on the other side of it where the box would leave the view; black fill, white outline,
    white texts whose value lines say whether the values are 0 ("R: 0", four characters) or long numbers
    ("R: 0.0012345678")."""
    sx, sy = MAIN[0] + X, MAIN[1] + Y
    box = ppm.readout_box(image, sx, sy, MAIN[0], MAIN[1])
    if box is None:
        print("read-out box: no white outline or text near the pointer", file=sys.stderr)
        return 1
    left, top, right, bottom, lines, widths = box
    if not (abs(right - (sx - 23.3)) <= 2 or abs(left - (sx + 23.3)) <= 2) or \
            not (abs(bottom - (sy - 23.3)) <= 2 or abs(top - (sy + 23.3)) <= 2):
        print(f"read-out box at {left}..{right} x {top}..{bottom}, not 23.3 pixels beside the pointer "
              f"({sx}, {sy})", file=sys.stderr)
        return 1
    if abs(bottom - top - 5 * 46.6 / 3) > 2:
        print(f"read-out box {bottom - top} pixels high, expected five lines of 15.5", file=sys.stderr)
        return 1
    inside = [(x, y) for y in range(top + 3, bottom - 2) for x in range(left + 3, right - 2)]
    blacks = sum(max(ppm.rgb(image, x, y)) < 25 for x, y in inside)
    if blacks < len(inside) * 6 // 10:
        print(f"read-out box: {blacks} black of {len(inside)} inner pixels", file=sys.stderr)
        return 1
    if lines != 5:
        print(f"read-out box: {lines} text lines, expected 5", file=sys.stderr)
        return 1
    width = max(widths[2:])
    if short and width > 32 or not short and width < 50:
        print(f"read-out box: value texts reach {width:.0f} pixels into the box, expected "
              f"{'under 32 for values of 0' if short else 'over 50 for long numbers'}", file=sys.stderr)
        return 1
    return 0


def check_no_box(image, X, Y):
    """No read-out box: on either side of the pointer no white outline with text lines in it."""
    box = ppm.readout_box(image, MAIN[0] + X, MAIN[1] + Y, MAIN[0], MAIN[1])
    if box is not None and box[4] >= 3:
        print(f"a read-out box is still drawn ({box[4]} text lines at {box[:4]})", file=sys.stderr)
        return 1
    return 0


def check_cells(image, values, level, ramp=IDENTITY):
    """Main view at the whole image: cell (x, y) shows the ramp entries of the levels of values[c][k]."""
    bad = []
    for x in range(N):
        for y in range(N):
            k = x * N + y
            want = tuple(ramp[c][level(values[c][k])] for c in range(3))
            X, Y = main_pixel(*cell_centre(x, y))
            got = ppm.rgb(image, X, Y)
            if not close(got, want, 1):
                bad.append(((x, y), got, want))
    return report(bad, N * N, "main view cells")


def check_view_cells(image, view, values, gamma, shows=(1, 1, 1), tol=1):
    """A small view's cells show show × value^gamma."""
    bad = []
    for x in range(N):
        for y in range(N):
            k = x * N + y
            want = tuple(view_byte(values[c][k], gamma, shows[c]) for c in range(3))
            got = ppm.rgb(image, *view_pixel(view, *cell_centre(x, y)))
            if not close(got, want, tol):
                bad.append(((x, y), got, want))
    return report(bad, N * N, f"{view} view cells")


def find_column(data, image, lo, hi):
    """Prints the input pixels in lo..hi whose camera image the main view shows (several when it shows
    a black image, which every unlit projector pixel has); exits 1 when there is none."""
    shown = []
    for c in range(lo, hi + 1):
        ok = True
        for x in range(N):
            for y in range(N):
                k = x * N + y
                want = tuple(IDENTITY[ch][column_level(data.raw(c, ch, k))] for ch in range(3))
                if not close(ppm.rgb(image, *main_pixel(*cell_centre(x, y))), want, 1):
                    ok = False
                    break
            if not ok:
                break
        if ok:
            shown.append(c)
    if not shown:
        print(f"the main view shows none of the camera images of {lo}..{hi}", file=sys.stderr)
        return 1
    print(*shown)
    return 0


def check_column_line(image, count):
    """The overview marks column `count` with a red vertical line at its left edge, count / 2048 × 0.95
    − 0.95, over the image square."""
    x = f32(f32(count * 0.00048828125) * 0.95 - 0.95)
    X = int(VIEWS["overview"][0] + (x + 1) * 77)
    bad = []
    for Y in range(VIEWS["overview"][1] + 10, VIEWS["overview"][1] + 144, 10):
        if not any(ppm.rgb(image, X + d, Y) == (255, 0, 0) for d in (0, 1)):
            bad.append(((X, Y), ppm.rgb(image, X, Y), (255, 0, 0)))
        for d in (-3, 4):
            if ppm.rgb(image, X + d, Y) == (255, 0, 0):
                bad.append(((X + d, Y), (255, 0, 0), "not the marker"))
    return report(bad, 14, "overview column marker")


def painted_cells(image):
    """Cells of the input view that show the brush grey instead of the mask's white."""
    grey = view_byte(f32(paint_colour()), 1.0)
    return [(x, y) for x in range(N) for y in range(N)
            if close(ppm.rgb(image, *view_pixel("input", *cell_centre(x, y))), (grey,) * 3, 2)]


def relit(data, painted):
    """Output after painting: the mask's relit image plus, for each painted input pixel, its camera
    image times the change of its input value."""
    colour = paint_colour()
    out = [list(ch) for ch in data.out0]
    for x, y in painted:
        i = x * N + y
        delta = f32(colour * data.mask[i]) - data.mask[i]
        col = data.column(i)
        for c in range(3):
            for o in range(N * N):
                out[c][o] += col[c][o] * delta
    return out


def block_values(data, inp, outp):
    """The extracted matrix for two regions of equal size: texel (p, q) couples the p-th input pixel and
    the q-th output pixel of the regions, columns outer and rows inner."""
    (ix0, ix1, iy0, iy1), (ox0, ox1, oy0, oy1) = inp, outp
    ins = [x * N + y for x in range(ix0, ix1 + 1) for y in range(iy0, iy1 + 1)]
    outs = [x * N + y for x in range(ox0, ox1 + 1) for y in range(oy0, oy1 + 1)]
    assert len(ins) == len(outs)
    return ins, outs


def check_block(data, image, inp, outp, gain, ramp, win=(-1.0, 1.0, -1.0, 1.0)):
    ins, outs = block_values(data, inp, outp)
    s = len(ins)
    bad, lit = [], 0
    for p in range(s):
        for q in range(s):
            # Texel (p, q) covers plane x from -0.95 + 1.9 p / s, y down from 0.95 - 1.9 q / s.
            px, py = -0.95 + 1.9 * (p + 0.5) / s, 0.95 - 1.9 * (q + 0.5) / s
            levels = data.levels(ins[p], outs[q], gain)
            want = tuple(ramp[c][levels[c]] for c in range(3))
            lit += max(want) > 0
            got = ppm.rgb(image, *main_pixel(px, py, win))
            if not close(got, want, 1):
                bad.append(((p, q), got, want))
    if lit < s * s // 20:
        print(f"the expected block has only {lit} lit texels", file=sys.stderr)
        return 1
    return report(bad, s * s, "extracted block")


def check_no_red(image):
    """No red in the main view's image square (but for the white label of the sub-matrix's size in its
    bottom left corner), nor in the input and output views' cells (their outlines are drawn in pure red or
    yellow and are not part of the images)."""
    bad = []
    for Y in range(MAIN[1] + 13, MAIN[1] + 453):
        for X in range(MAIN[0] + 13, MAIN[0] + 453):
            p = ppm.rgb(image, X, Y)
            label = Y > MAIN[1] + 440 and X < MAIN[0] + 200 and p == (255, 255, 255)
            if p[0] > 0 and not label:
                bad.append(((X, Y), p, "no red"))
    for view in ("input", "output"):
        x0, y0 = VIEWS[view]
        for Y in range(y0 + 5, y0 + 149):
            for X in range(x0 + 5, x0 + 149):
                p = ppm.rgb(image, X, Y)
                if p[0] > 0 and p not in ((255, 0, 0), (255, 255, 0)):
                    bad.append(((X, Y), p, "no red"))
    return report(bad, 440 * 440 + 2 * 144 * 144, "red left in the views")


def check_overview_no_red(image):
    x0, y0 = VIEWS["overview"]
    bad = [((X, Y), ppm.rgb(image, X, Y), "no red") for Y in range(y0 + 5, y0 + 149) for X in range(x0 + 5, x0 + 149)
           if ppm.rgb(image, X, Y)[0] > 0 and ppm.rgb(image, X, Y) != (255, 255, 0)]
    return report(bad, 144 * 144, "red left in the overview")


def check_outline(image, view, region):
    """The red outline of a region runs along the outer edges of its cells."""
    x0, x1, y0, y1 = region
    left, right = x0 * 1.9 / N - 0.95, (x1 + 1) * 1.9 / N - 0.95
    top, bottom = 0.95 - y0 * 1.9 / N, 0.95 - (y1 + 1) * 1.9 / N
    red = (255, 0, 0)
    bad = []
    for k in range(1, 8):
        fx, fy = left + (right - left) * k / 8, bottom + (top - bottom) * k / 8
        for name, (px, py), vertical in (("top", (fx, top), False), ("bottom", (fx, bottom), False),
                                         ("left", (left, fy), True), ("right", (right, fy), True)):
            X, Y = view_pixel(view, px, py)
            near = [(X + d, Y) if vertical else (X, Y + d) for d in (-1, 0, 1)]
            if not any(ppm.rgb(image, *p) == red for p in near):
                bad.append((name, ppm.rgb(image, X, Y), red))
    return report(bad, 28, f"{view} view outline")


def main(argv):
    data = Data(argv[1], argv[2])
    cmd, args = argv[3], argv[4:]
    win = lambda s: tuple(float(v) for v in s.split(","))  # noqa: E731
    if cmd == "matrix":
        return check_matrix(data, ppm.read_ppm(args[0]), win(args[1]))
    if cmd == "zoom":
        return check_zoom(data, ppm.read_ppm(args[0]), win(args[1]))
    if cmd == "pick":
        print(*pick_probe(data, win(args[0]), args[1] == "zero"))
        return 0
    if cmd == "readout":
        return check_readout(ppm.read_ppm(args[0]), int(args[1]), int(args[2]), args[3] == "zero")
    if cmd == "nobox":
        return check_no_box(ppm.read_ppm(args[0]), int(args[1]), int(args[2]))
    if cmd == "column":
        image = ppm.read_ppm(args[0])
        values = data.column(int(args[1]))
        if check_cells(image, values, column_level):
            return 1
        # The camera image of a lit projector pixel: a bright spot where its light lands, no wider than the
        # cells the data saturate (a spot is some 3 cells across, more where the light grazes the box).
        # A projector pixel that shines past the scene has a black image, which the cell check above has
        # already matched.
        lit = [(x, y) for x in range(N) for y in range(N)
               if any(column_level(values[c][x * N + y]) >= 250 for c in range(3))]
        if not lit:
            return 0
        spot = [(x, y) for x in range(N) for y in range(N)
                if max(ppm.rgb(image, *main_pixel(*cell_centre(x, y)))) >= 250]

        def extent(cells):
            return (max(x for x, _ in cells) - min(x for x, _ in cells),
                    max(y for _, y in cells) - min(y for _, y in cells))
        if not spot or any(g > w + 1 for g, w in zip(extent(spot), extent(lit))):
            print(f"no single bright spot in the column image: saturated cells {spot[:8]}, the data's span "
                  f"{extent(lit)}", file=sys.stderr)
            return 1
        return 0
    if cmd == "row":
        return check_cells(ppm.read_ppm(args[0]), data.row(int(args[1])), column_level)
    if cmd == "findcol":
        return find_column(data, ppm.read_ppm(args[0]), int(args[1]), int(args[2]))
    if cmd == "colline":
        return check_column_line(ppm.read_ppm(args[0]), int(args[1]))
    if cmd == "cellpointer":
        print(*cell_pointer(int(args[0]), int(args[1])))
        return 0
    if cmd == "output":
        # output SHOT PAINTED_FILE|- GAMMA: the output view and the main view's "Output" cells.
        image = ppm.read_ppm(args[0])
        painted = [] if args[1] == "-" else [tuple(map(int, l.split())) for l in open(args[1])]
        out = relit(data, painted)
        gamma = f32(float(args[2]))
        fails = check_view_cells(image, "output", out, gamma)
        if len(args) > 3 and args[3] == "main":
            fails += check_cells(image, out, lambda v: cell_level(v, gamma))
        return 1 if fails else 0
    if cmd == "input":
        # input SHOT PAINTED_FILE|- GAMMA: the input view shows the mask with the painted cells.
        painted = set() if args[1] == "-" else {tuple(map(int, l.split())) for l in open(args[1])}
        colour = paint_colour()
        values = [[f32(colour * data.mask[x * N + y]) if (x, y) in painted else data.mask[x * N + y]
                   for x in range(N) for y in range(N)]] * 3
        return check_view_cells(ppm.read_ppm(args[0]), "input", values, f32(float(args[2])))
    if cmd == "painted":
        for x, y in painted_cells(ppm.read_ppm(args[0])):
            print(x, y)
        return 0
    if cmd == "changed":
        # changed BEFORE AFTER PAINTED_FILE: output cells that changed by more than 2 levels all lie
        # where the painted input pixels' light changes the relit image by more than one level.
        before, after = ppm.read_ppm(args[0]), ppm.read_ppm(args[1])
        painted = [tuple(map(int, l.split())) for l in open(args[2])]
        old, new = data.out0, relit(data, painted)
        changed, moved, far = 0, 0, []
        for x in range(N):
            for y in range(N):
                k = x * N + y
                p = view_pixel("output", *cell_centre(x, y))
                a, b = ppm.rgb(before, *p), ppm.rgb(after, *p)
                step = max(abs(view_byte(new[c][k], 1.0) - view_byte(old[c][k], 1.0)) for c in range(3))
                moved += step >= 10
                if max(abs(u - v) for u, v in zip(a, b)) > 2:
                    changed += 1
                    if step < 1:
                        far.append(((x, y), b, a))
        # Where each painted input pixel's direct light lands: the brightest cell of its camera image.
        spots = set()
        for x, y in painted:
            col = data.column(x * N + y)
            sums = [col[0][o] + col[1][o] + col[2][o] for o in range(N * N)]
            o = sums.index(max(sums))
            spots.add((o // N, o % N))
        # The bounce light changes a few levels further out; a change of 6 levels or more is direct light.
        strong_far = []
        for x in range(N):
            for y in range(N):
                p = view_pixel("output", *cell_centre(x, y))
                step = max(abs(u - v) for u, v in zip(ppm.rgb(before, *p), ppm.rgb(after, *p)))
                if step >= 6 and min((x - sx) ** 2 + (y - sy) ** 2 for sx, sy in spots) > 4:
                    strong_far.append((x, y))
        print(f"{changed} output cells changed, {moved} by 10 levels or more as expected")
        if moved < 5 or far or strong_far or changed > N * N // 4:
            print(f"output cells changed where the relit image stays: {far[:5]}; changed strongly more than "
                  f"two cells from where the painted light lands: {strong_far[:5]}", file=sys.stderr)
            return 1
        return 0
    if cmd == "block":
        # block SHOT IX0,IX1,IY0,IY1 OX0,OX1,OY0,OY1 GAIN BOTS TOPS SHOWS
        bots, tops = [tuple(f32(float(v)) for v in a.split(",")) for a in args[4:6]]
        shows = tuple(int(v) for v in args[6].split(","))
        return check_block(data, ppm.read_ppm(args[0]), tuple(map(int, args[1].split(","))),
                           tuple(map(int, args[2].split(","))), f32(float(args[3])),
                           ramps(bots, tops, shows))
    if cmd == "nored":
        return check_no_red(ppm.read_ppm(args[0]))
    if cmd == "overview_nored":
        return check_overview_no_red(ppm.read_ppm(args[0]))
    if cmd == "stroke":
        # stroke PAINTED_FILE ROW X0 X1 RADIUS: the painted cells are the round brush's discs at every cell
        # the pointer crossed on ROW from column X0 to X1, and nothing else.
        got = {tuple(map(int, line.split())) for line in open(args[0])}
        row, x0, x1, r = (int(v) for v in args[1:5])
        want = {(cx + i, row + k) for cx in range(x0, x1 + 1)
                for i in range(-r, r + 1) for k in range(-r, r + 1) if i * i + k * k <= r * r}
        if got != want:
            print(f"painted {len(got)} cells; missing {sorted(want - got)[:6]}, extra {sorted(got - want)[:6]}",
                  file=sys.stderr)
            return 1
        return 0
    if cmd == "outline":
        return check_outline(ppm.read_ppm(args[0]), args[1], tuple(map(int, args[2].split(","))))
    raise SystemExit(f"session_model.py: unknown command {cmd}")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
