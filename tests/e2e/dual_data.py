"""The dual relighting test's data set and its independent dual sum, without NumPy.

  dual_data.py make DIR    writes mask.npy and TR, TG, TB.npy of the data set below into DIR
  dual_data.py check DIR LIGHT.npy DUAL.npy
      succeeds when DUAL holds, bit for bit, the dual image of LIGHT: for every projector pixel i and
      channel c the products T(i, o, c) * LIGHT(o, c) added over camera pixels o in increasing order,
      every product and sum rounded to float32

The projector grid is 8 x 6 pixels, the camera grid 10 x 7 (pixel k = x * H + y in each). Projector
pixel (x, y) lights camera pixel (x + 1, y) with 0.5 in every channel; camera pixel (4, 3), lit so by
projector pixel (3, 3), is also lit by projector pixel (1, 1) with (1.0, 0.5, 0.25) and by (6, 4) with
0.25 in every channel. Nothing else couples.
"""
import os
import sys
from array import array

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from npy_ref import bits_differ, read_floats, write_floats  # noqa: E402

W_IN, H_IN, W_OUT, H_OUT = 8, 6, 10, 7
N_IN, N_OUT = W_IN * H_IN, W_OUT * H_OUT


def couplings():
    """{(i, o): (r, g, b)} of every entry that is not 0."""
    entries = {}
    for x in range(W_IN):
        for y in range(H_IN):
            entries[(x * H_IN + y, (x + 1) * H_OUT + y)] = (0.5, 0.5, 0.5)
    star = 4 * H_OUT + 3
    entries[(1 * H_IN + 1, star)] = (1.0, 0.5, 0.25)
    entries[(6 * H_IN + 4, star)] = (0.25, 0.25, 0.25)
    return entries


def read_npy(path, shape):
    got, values = read_floats(path)
    if got != shape:
        raise SystemExit(f"{path}: shape {got}, expected {shape}")
    return values


def make(folder):
    write_floats(f"{folder}/mask.npy", (W_IN, H_IN), [1.0] * N_IN)
    entries = couplings()
    for c, name in enumerate("RGB"):
        values = [0.0] * (N_IN * N_OUT)
        for (i, o), rgb in entries.items():
            values[i * N_OUT + o] = rgb[c]
        write_floats(f"{folder}/T{name}.npy", (W_IN, H_IN, W_OUT, H_OUT), values)


def check(folder, light_path, dual_path):
    light = read_npy(light_path, (W_OUT, H_OUT, 3))
    saved = read_npy(dual_path, (W_IN, H_IN, 3))
    channels = [read_npy(f"{folder}/T{name}.npy", (W_IN, H_IN, W_OUT, H_OUT)) for name in "RGB"]
    sums, product = array("f", [0.0] * (3 * N_IN)), array("f", [0.0])
    for i in range(N_IN):
        for o in range(N_OUT):
            for c in range(3):
                product[0] = channels[c][i * N_OUT + o] * light[3 * o + c]  # exact double, one rounding
                sums[3 * i + c] = sums[3 * i + c] + product[0]
    return bits_differ("dual", saved, sums)


def main(argv):
    if argv[1] == "make":
        make(argv[2])
        return 0
    if argv[1] == "check":
        return check(argv[2], argv[3], argv[4])
    raise SystemExit(f"dual_data.py: unknown command {argv[1]}")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
