"""Reads the binary PPM screenshots of the end-to-end tests and answers pixel questions about them."""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:]


def rgb(image, x, y):
    width, _, pixels = image
    i = (y * width + x) * 3
    return pixels[i], pixels[i + 1], pixels[i + 2]


def dark_span(image, axis, mx, my):
    """(first, last) of the longest run of dark pixels (channel sum below 60) along the middle row (axis "x")
    or middle column of the 466-pixel main view at screen (mx, my), in main-view pixels; (0, -1) if none."""
    best, run = (0, -1), None
    for i in range(466):
        x, y = (mx + i, my + 233) if axis == "x" else (mx + 233, my + i)
        if sum(rgb(image, x, y)) < 60:
            run = (run[0], i) if run else (i, i)
            if run[1] - run[0] > best[1] - best[0]:
                best = run
        else:
            run = None
    return best


def main_cell(image, mx, my):
    """Index k = x × 64 + y of the one bright cell (channel sum over 600) of the 64 × 64 grid on the image
    square of the 466-pixel main view at screen (mx, my), read at the cells' centres; None unless exactly one."""
    lit = []
    for x in range(64):
        for y in range(64):
            px, py = x * 1.9 / 64 - 0.95 + 0.95 / 64, 0.95 - (y + 0.5) * 1.9 / 64
            if sum(rgb(image, mx + int((px + 1) * 233), my + int((1 - py) * 233))) > 600:
                lit.append(x * 64 + y)
    return lit[0] if len(lit) == 1 else None


def readout_box(image, sx, sy, mx, my):
    """The read-out box beside the pointer at screen (sx, sy) in the 466-pixel main view at (mx, my): the
    bounding rectangle (left, top, right, bottom) of the pure white (255) pixels of its outline and texts
    within 250 pixels of the pointer on the image square (the ramps never give 255 there), the number of
    text lines, and the widths of its text lines from the top, in pixels from the box's left edge; None
    when there is no such white."""
    xs = range(max(mx + 12, sx - 250), min(mx + 454, sx + 250))
    ys = range(max(my + 12, sy - 250), min(my + 454, sy + 250))
    whites = [(x, y) for y in ys for x in xs if rgb(image, x, y) == (255, 255, 255)]
    if not whites:
        return None
    left, right = min(x for x, _ in whites), max(x for x, _ in whites)
    top, bottom = min(y for _, y in whites), max(y for _, y in whites)
    inner = [(x, y) for x, y in whites if left + 2 < x < right - 2 and top + 2 < y < bottom - 2]
    rows = sorted({y for _, y in inner})
    lines, widths = [], []
    for k, y in enumerate(rows):
        if k == 0 or y > rows[k - 1] + 1:
            lines.append([])
        lines[-1].append(y)
    for line in lines:
        widths.append(max(x for x, y in inner if line[0] <= y <= line[-1]) - left)
    return left, top, right, bottom, len(lines), widths


def readout_lines(image, sx, sy, mx, my):
    """The text lines of the read-out box beside the pointer (see readout_box), top line first, each its
    rows of '#' (pure white) and '.' (not) cropped to its white pixels, as text_pixels prints a drawn text;
    None when there is no box. Inside the box's outline a line's rows lie at most two apart (the dot of an
    i), the lines further."""
    box = readout_box(image, sx, sy, mx, my)
    if box is None:
        return None
    left, top, right, bottom = box[:4]
    white = [(x, y) for y in range(top + 1, bottom) for x in range(left + 1, right)
             if rgb(image, x, y) == (255, 255, 255)]
    rows = sorted({y for _, y in white})
    groups = []
    for k, y in enumerate(rows):
        if k == 0 or y > rows[k - 1] + 3:
            groups.append([])
        groups[-1].append(y)
    lines = []
    for group in groups:
        y0, y1 = group[0], group[-1]
        xs = [x for x, y in white if y0 <= y <= y1]
        x0, x1 = min(xs), max(xs)
        lines.append(["".join("#" if rgb(image, x, y) == (255, 255, 255) else "." for x in range(x0, x1 + 1))
                      for y in range(y0, y1 + 1)])
    return lines


def read_text_pixels(path):
    """The texts text_pixels printed into the file at path: for each, its rows (an empty list for none)."""
    texts, rows = [], open(path).read().split("\n")
    k = 0
    while k < len(rows) and rows[k]:
        w, h = (int(v) for v in rows[k].split())
        texts.append(rows[k + 1:k + 1 + h])
        k += 1 + h
    return texts


def main(argv):
    command = argv[1]
    if command == "readouttext":
        # readouttext FILE sx sy mx my TEXTS [SKIP]: fails unless the text lines of the read-out box beside
        # the pointer are, top line first, pixel for pixel the texts text_pixels drew into the file TEXTS;
        # with SKIP, its first SKIP lines are not read (but counted).
        # The box must stand at the pointer (its near edges 23 pixels from it, across and down), or its
        # texts may be a frame's from before the pointer came.
        image, (sx, sy, mx, my) = read_ppm(argv[2]), (int(v) for v in argv[3:7])
        box, lines = readout_box(image, sx, sy, mx, my), readout_lines(image, sx, sy, mx, my)
        if lines is None:
            print("no read-out box near the pointer", file=sys.stderr)
            return 1
        left, top, right, bottom = box[:4]
        if not (21 <= min(abs(left - sx), abs(right - sx)) <= 25 and 21 <= min(abs(top - sy), abs(bottom - sy)) <= 25):
            print(f"the box {left}..{right} x {top}..{bottom} does not stand beside the pointer ({sx}, {sy})",
                  file=sys.stderr)
            return 1
        skip = int(argv[8]) if len(argv) > 8 else 0
        want = [None] * skip + [text for text in read_text_pixels(argv[7]) if text]
        lines[:skip] = [None] * min(skip, len(lines))
        if lines == want:
            return 0
        print(f"the read-out box holds {len(lines)} text lines, expected {len(want)}", file=sys.stderr)
        for k in range(max(len(lines), len(want))):
            got, expected = (lines[k] if k < len(lines) else []), (want[k] if k < len(want) else [])
            if got != expected and got is not None and expected is not None:
                print(f"line {k + 1} differs; on screen:", *got, "drawn from the expected text:", *expected,
                      sep="\n  ", file=sys.stderr)
        return 1
    if command == "readoutbox":
        # readoutbox FILE sx sy mx my: prints "left top right bottom lines width1 width2 ..." of the read-out
        # box beside the pointer; fails when there is none.
        box = readout_box(read_ppm(argv[2]), *(int(v) for v in argv[3:7]))
        if box is None:
            print("no read-out box near the pointer", file=sys.stderr)
            return 1
        print(*box[:5], *box[5])
        return 0
    if command == "pixel":
        print(*rgb(read_ppm(argv[2]), int(argv[3]), int(argv[4])))
    elif command in ("expect", "uniform"):
        # expect FILE x y r g b tol: fails unless the pixel is within tol of r g b in every channel;
        # uniform FILE x y w h r g b tol: likewise every pixel of the rectangle x y w h.
        image = read_ppm(argv[2])
        rect = [int(v) for v in argv[3:5]] + ([1, 1] if command == "expect" else [int(v) for v in argv[5:7]])
        rest = argv[5:] if command == "expect" else argv[7:]
        want, tol = [int(v) for v in rest[:3]], int(rest[3])
        x0, y0, w, h = rect
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                got = rgb(image, x, y)
                if any(abs(g - v) > tol for g, v in zip(got, want)):
                    print(f"pixel ({x}, {y}) is {got}, expected {tuple(want)} within {tol}", file=sys.stderr)
                    return 1
    elif command == "mean":
        image = read_ppm(argv[2])
        x0, y0, w, h = (int(v) for v in argv[3:7])
        sums = [0, 0, 0]
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                for c, v in enumerate(rgb(image, x, y)):
                    sums[c] += v
        print(*(f"{s / (w * h):.2f}" for s in sums))
    elif command == "diff":
        # diff A B x y w h [still]: the fraction of the rectangle that differs. With "still", a pixel that
        # is a shade of the click rectangle's yellow in both (r = g, no blue) does not count: the rectangle
        # darkens to black by a hundredth a frame, so its last shades change long after all else rests.
        a, b = read_ppm(argv[2]), read_ppm(argv[3])
        x0, y0, w, h = (int(v) for v in argv[4:8])
        fading = (lambda p: p[0] == p[1] and p[2] == 0) if argv[8:] == ["still"] else (lambda p: False)
        changed = sum(pa != pb and not (fading(pa) and fading(pb))
                      for pa, pb in ((rgb(a, x, y), rgb(b, x, y)) for y in range(y0, y0 + h) for x in range(x0, x0 + w)))
        print(f"{changed / (w * h):.4f}")
    elif command == "darkspan":
        print(*dark_span(read_ppm(argv[2]), argv[3], int(argv[4]), int(argv[5])))
    elif command == "spans":
        # spans FILE MX MY X0 X1 Y0 Y1 TOL: fails unless the dark spans of the main view at (MX, MY) along
        # its middle row and middle column are within TOL pixels of x0..x1 and y0..y1.
        image = read_ppm(argv[2])
        mx, my = int(argv[3]), int(argv[4])
        got = dark_span(image, "x", mx, my) + dark_span(image, "y", mx, my)
        want = tuple(int(v) for v in argv[5:9])
        if any(abs(g - w) > int(argv[9]) for g, w in zip(got, want)):
            print(f"the image square spans x {got[:2]}, y {got[2:]}; expected x {want[:2]}, y {want[2:]}",
                  file=sys.stderr)
            return 1
    elif command == "count":
        # count FILE x y w h RLO RHI GLO GHI BLO BHI: pixels of the rectangle inside the channel ranges.
        image = read_ppm(argv[2])
        x0, y0, w, h = (int(v) for v in argv[3:7])
        lo, hi = [int(v) for v in argv[7:13:2]], [int(v) for v in argv[8:13:2]]
        print(sum(all(a <= v <= b for a, v, b in zip(lo, rgb(image, x, y), hi))
                  for y in range(y0, y0 + h) for x in range(x0, x0 + w)))
    elif command == "line":
        # line FILE X Y AXIS LENGTH r g b: the positions 0..LENGTH-1 along the row (AXIS x) or column from
        # screen (X, Y) whose pixel is exactly (r, g, b).
        image = read_ppm(argv[2])
        x0, y0, axis, length = int(argv[3]), int(argv[4]), argv[5], int(argv[6])
        want = tuple(int(v) for v in argv[7:10])
        print(*[i for i in range(length) if rgb(image, *((x0 + i, y0) if axis == "x" else (x0, y0 + i))) == want])
    elif command == "compare":
        # compare FILE AX AY BX BY w h: how many pixels of the w × h rectangle at (AX, AY) differ from the one
        # at (BX, BY) of the same screenshot.
        image = read_ppm(argv[2])
        ax, ay, bx, by, w, h = (int(v) for v in argv[3:9])
        print(sum(rgb(image, ax + x, ay + y) != rgb(image, bx + x, by + y) for y in range(h) for x in range(w)))
    elif command == "cells":
        # cells A B VX VY W H: the cells "x,y" of the W × H grid of the 154-pixel small view at screen
        # (VX, VY) under the pixels that differ between screenshots A and B, one line each, sorted. The grid
        # is drawn as the views draw it: cells of 1.9 / max(W, H), the shorter side centred.
        a, b = read_ppm(argv[2]), read_ppm(argv[3])
        vx, vy, gw, gh = (int(v) for v in argv[4:8])
        side = max(gw, gh)
        cell = 1.9 / side
        inset_x, inset_y = (side - gw) * 0.95 / side, (side - gh) * 0.95 / side
        found = set()
        for y in range(vy, vy + 154):
            for x in range(vx, vx + 154):
                if rgb(a, x, y) == rgb(b, x, y):
                    continue
                u, v = (x - vx + 0.5) / 77 - 1, 1 - (y - vy + 0.5) / 77
                cx, cy = (u + 0.95 - inset_x) / cell, (0.95 - inset_y - v) / cell
                found.add(f"{int(cx // 1)},{int(cy // 1)}" if 0 <= cx < gw and 0 <= cy < gh else "off-grid")
        for name in sorted(found):
            print(name)
    elif command == "cell":
        # cell FILE MX MY: the index of the one bright cell of the main view, or a complaint.
        k = main_cell(read_ppm(argv[2]), int(argv[3]), int(argv[4]))
        if k is None:
            print("the main view does not show exactly one bright cell", file=sys.stderr)
            return 1
        print(k)
    else:
        raise SystemExit(f"ppm.py: unknown command {command}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
