"""The end-to-end tests' .npy helper, without NumPy: float32 arrays written and read, and the relighting
computed independently of the viewer from a data set in .npy form (mask.npy, TR.npy, TG.npy, TB.npy).

  npy_ref.py pattern OUT.npy X Y R G B     a (64, 64, 3) pattern, 0 but for pixel (X, Y)
  npy_ref.py relight DATA_DIR INPUT.npy OUTPUT.npy
      succeeds when OUTPUT holds, bit for bit, T x INPUT summed over input pixels in increasing order,
      every product and sum rounded to float32
  npy_ref.py pixel FILE.npy X Y            prints the three values of pixel (X, Y) of a (W, H, 3) file
  npy_ref.py grid OUT.npy W H C KIND       a (W, H) array (C = 1) or (W, H, C) of KIND: "binary" (0 on
      every third diagonal, 1 elsewhere), "half" (0.5), "irregular" (values of many digits from 0 to 1.3)
  npy_ref.py swap IN.npy OUT.npy           the array with its first two axes swapped (a.swapaxes(0, 1)):
      a (W, H, 3) image in ltview's pixel order as the (H, W, 3) image of image order, and back
"""
import ast
import struct
import sys
from array import array

N = 64


def read_header(f):
    if f.read(6) != b"\x93NUMPY":
        raise SystemExit("not a .npy file")
    major, _ = f.read(2)
    (length,) = struct.unpack("<H" if major == 1 else "<I", f.read(2 if major == 1 else 4))
    header = ast.literal_eval(f.read(length).decode("latin1"))
    if header["descr"] != "<f4" or header["fortran_order"]:
        raise SystemExit(f"unexpected header {header}")
    return tuple(header["shape"]), f.tell()


def read_floats(path):
    with open(path, "rb") as f:
        shape, _ = read_header(f)
        values = array("f")
        values.frombytes(f.read())
    count = 1
    for n in shape:
        count *= n
    return shape, values[:count]


def write_floats(path, shape, values):
    header = "{'descr': '<f4', 'fortran_order': False, 'shape': %s, }" % (str(tuple(shape)),)
    header += " " * (63 - (10 + len(header)) % 64) + "\n"
    with open(path, "wb") as f:
        f.write(b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode("latin1"))
        f.write(array("f", values).tobytes())


def bits_differ(what, saved, sums):
    """1, after one line naming the first of the values of `saved` whose bits are not those of `sums`; else 0."""
    wrong = [k for k in range(len(sums)) if struct.pack("<f", sums[k]) != struct.pack("<f", saved[k])]
    if wrong:
        k = wrong[0]
        print(f"{len(wrong)} values differ, first {what}[{k}] = {saved[k]!r}, expected {sums[k]!r}", file=sys.stderr)
        return 1
    return 0


def relight(data, input_path, output_path):
    in_shape, pattern = read_floats(input_path)
    out_shape, saved = read_floats(output_path)
    if in_shape != (N, N, 3) or out_shape != (N, N, 3):
        raise SystemExit(f"shapes {in_shape} and {out_shape}")
    pixels = N * N
    sums = array("f", [0.0] * (3 * pixels))
    product = array("f", [0.0])
    channels = [open(f"{data}/T{c}.npy", "rb") for c in "RGB"]
    offsets = [read_header(f)[1] for f in channels]
    # A zero input pixel adds +0 to every sum (the data are finite), which changes no float: only lit
    # pixels are visited, still in increasing order.
    for i in range(pixels):
        if not any(pattern[3 * i + c] for c in range(3)):
            continue
        for c, f in enumerate(channels):
            f.seek(offsets[c] + 4 * i * pixels)
            row = array("f")
            row.frombytes(f.read(4 * pixels))
            x = pattern[3 * i + c]
            for o in range(pixels):
                product[0] = row[o] * x  # the double product of two floats is exact; one rounding
                sums[3 * o + c] = sums[3 * o + c] + product[0]
    return bits_differ("output", saved, sums)


def grid_value(kind, x, y, c):
    if kind == "binary":
        return 0.0 if (x + y) % 3 == 0 else 1.0
    if kind == "half":
        return 0.5
    if kind == "irregular":
        return ((x * 7 + y * 13 + c * 5) % 29) / 28 * 1.3
    raise SystemExit(f"npy_ref.py: unknown kind {kind}")


def main(argv):
    if argv[1] == "pattern":
        x, y = int(argv[3]), int(argv[4])
        values = [0.0] * (3 * N * N)
        values[3 * (x * N + y): 3 * (x * N + y) + 3] = [float(v) for v in argv[5:8]]
        write_floats(argv[2], (N, N, 3), values)
        return 0
    if argv[1] == "relight":
        return relight(argv[2], argv[3], argv[4])
    if argv[1] == "pixel":
        shape, values = read_floats(argv[2])
        k = int(argv[3]) * shape[1] + int(argv[4])
        print(*(repr(v) for v in values[3 * k: 3 * k + 3]))
        return 0
    if argv[1] == "grid":
        w, h, channels, kind = int(argv[3]), int(argv[4]), int(argv[5]), argv[6]
        values = [grid_value(kind, x, y, c) for x in range(w) for y in range(h) for c in range(channels)]
        write_floats(argv[2], (w, h) if channels == 1 else (w, h, channels), values)
        return 0
    if argv[1] == "swap":
        shape, values = read_floats(argv[2])
        a, b = shape[0], shape[1]
        inner = len(values) // (a * b)
        swapped = [values[(i * b + j) * inner + c] for j in range(b) for i in range(a) for c in range(inner)]
        write_floats(argv[3], (b, a) + tuple(shape[2:]), swapped)
        return 0
    raise SystemExit(f"npy_ref.py: unknown command {argv[1]}")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
