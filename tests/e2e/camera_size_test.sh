#!/usr/bin/env bash
# A real camera size, end to end: a 16 x 12 -> 320 x 240 data set (76,800 camera pixels, past the texture
# limit of any single texture's rows) with one lit entry opens; the whole matrix shows the entry in its
# place, and so does a zoom onto it; Columns mode shows its camera image with the lit cell in its place; a
# stroke over its projector pixel relights the output exactly (the saved output holds the product).
source "$(dirname "$0")/lib.sh"

: "${LTSCENE:?path of the ltscene binary}"
set_dir=$E2E_TMP/camera
"$LTSCENE" zeros "$set_dir" --input 16x12 --output 320x240 --format npy >/dev/null || fail "ltscene failed"
# Projector pixel 100 (column 8, row 4) lights camera pixel 50000 (column 208, row 80) with 0.75; every
# projector pixel lights the scene (mask 1).
lit_i=100 lit_o=50000 lit_value=0.75
python3 - "$set_dir" $lit_i $lit_o $lit_value <<'PY'
import struct, sys
d, i, o, value = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
for name in ("TR", "TG", "TB"):
    with open(f"{d}/{name}.npy", "r+b") as f:
        head = f.read(10)
        header_len = struct.unpack("<H", head[8:10])[0]
        f.seek(10 + header_len + 4 * (i * 76800 + o))
        f.write(struct.pack("<f", value))
with open(f"{d}/mask.npy", "r+b") as f:
    head = f.read(10)
    header_len = struct.unpack("<H", head[8:10])[0]
    f.seek(10 + header_len)
    f.write(struct.pack("<192f", *([1.0] * 192)))
PY
empty=$E2E_TMP/empty && mkdir -p "$empty"
# A dark start-up pattern, so the stroke's light is all the output gets.
python3 - "$E2E_TMP/dark.npy" <<'PY'
import struct, sys
header = "{'descr': '<f4', 'fortran_order': False, 'shape': (16, 12, 3), }"
header += " " * (63 - (10 + len(header)) % 64) + "\n"
with open(sys.argv[1], "wb") as f:
    f.write(b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header.encode() + bytes(4 * 16 * 12 * 3))
PY

# Bright pixels (all channels over 200) of the screenshot inside the rectangle x y w h: their count and
# their bounding box, one line "count x0 y0 x1 y1".
bright_in() {
  python3 - "$PPM_TOOL" "$shot" "$@" <<'PY'
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1])); import ppm
image = ppm.read_ppm(sys.argv[2]); x, y, w, h = map(int, sys.argv[3:7])
hits = [(i, j) for j in range(y, y + h) for i in range(x, x + w) if min(ppm.rgb(image, i, j)) > 200]
if not hits:
    print("0 0 0 0 0"); sys.exit(0)
xs, ys = [p[0] for p in hits], [p[1] for p in hits]
print(len(hits), min(xs), min(ys), max(xs), max(ys))
PY
}
# Succeeds when the rectangle's bright pixels are all within 3 pixels of screen point (X, Y) and there is one.
lit_at() {
  local count x0 y0 x1 y1
  read -r count x0 y0 x1 y1 <<<"$(bright_in "$3" "$4" "$5" "$6")"
  ((count > 0 && x0 >= $1 - 3 && x1 <= $1 + 3 && y0 >= $2 - 3 && y1 <= $2 + 3)) ||
    { echo "bright pixels: $count in ($x0, $y0) .. ($x1, $y1), wanted near ($1, $2)" >&2; return 1; }
}

# The read-out over the entry: its input and output pixels in their grids (16 x 12 and 320 x 240, columns
# of 12 and 240 pixels), its value in each channel; over black, 0 in each.
value=$(python3 -c "import struct; print('%.8g' % struct.unpack('<f', struct.pack('<f', $lit_value))[0])")
expect_texts entry "i: $lit_i ($((lit_i / 12)), $((lit_i % 12)))" "o: $lit_o ($((lit_o / 240)), $((lit_o % 240)))" \
  "G: $value" "R: $value" "B: $value"
expect_texts black "G: 0" "R: 0" "B: 0"

start_viewer "$empty" --pattern "$E2E_TMP/dark.npy" "$set_dir"
# The whole matrix: entry (100, 50000) at x = (100.5 / 192) * 1.9 - 0.95, y = 0.95 - (50000.5 / 76800) * 1.9.
ex=$(python3 -c "print(round($MX + 233 + 233 * ((100.5 / 192) * 1.9 - 0.95)))")
ey=$(python3 -c "print(round($MY + 233 - 233 * (0.95 - (50000.5 / 76800) * 1.9)))")
until_shot whole "the lit entry in the whole matrix" lit_at "$ex" "$ey" $MAIN_SQUARE
# Each axis is pooled by its own power of two: a screen pixel here covers one of the 192 columns and a
# block of 256 of the 76,800 rows. Over the black 30 pixels left of the entry, in its block of rows, the
# read-out reads the black the picture shows (the entry is 13 columns away), in every channel.
sx=$((ex - 30)) sy=$ey
xdotool key v mousemove $((sx + 1)) "$sy" mousemove "$sx" "$sy"
until_shot whole_readout "the read-out of 0 beside the entry" readout_reads black 2
xdotool key v

# A zoom onto it (a 40-pixel square around it, about 12 times): the entry, one of 192 columns, grows to a bar
# some 27 pixels wide in the middle of the view, its one row of 76,800 still a pixel or two high.
zoomed_entry() {
  local count x0 y0 x1 y1
  read -r count x0 y0 x1 y1 <<<"$(bright_in $((MX + 133)) $((MY + 133)) 200 200)"
  ((count > 0 && x1 - x0 >= 20 && x1 - x0 <= 34 && y1 - y0 <= 3 && x0 <= MX + 233 && x1 >= MX + 233 &&
    y0 >= MY + 233 - 8 && y1 <= MY + 233 + 8)) ||
    { echo "bright pixels: $count in ($x0, $y0) .. ($x1, $y1)" >&2; return 1; }
}
drag $((ex - 20)) $((ey - 20)) $((ex + 20)) $((ey + 20))
until_shot zoomed "the lit entry as a bar in the middle of the zoomed view" zoomed_entry
# At this zoom the entry, one row of 6,950 shown, is thinner than a pixel. Centred on it ('j', its indices,
# Enter: the view keeps its size), the entry lies under the view's middle point, where the read-out reads it.
xdotool mousemove $((MX + 300)) $((MY + 300)) key j type "$lit_i $lit_o"
xdotool key Return
settled_shot centred $MAIN_SQUARE
sx=$((MX + 233)) sy=$((MY + 233))
xdotool key v mousemove $((sx + 1)) "$sy" mousemove "$sx" "$sy"
until_shot zoomed_readout "the read-out of the entry at the zoomed view's middle" readout_reads entry
xdotool key v

# Columns mode, column 100: the camera image of projector pixel 100, its one lit
# cell (208, 80) of 320 x 240 in its place.
click $((MX + 233)) $((MY + 233)) 3  # back to the whole matrix
until_shot reset "the lit entry in the whole matrix again" lit_at "$ex" "$ey" $MAIN_SQUARE
press Columns
# The counter starts at the last column, 191: 91 steps back to column 100 (an overview column is under a
# pixel wide here).
xdotool mousemove $((MX + 233)) $((MY + 233)) key --delay 15 --repeat 91 Left
cx=$(python3 -c "print(round($MX + 233 + 233 * (-0.95 + (208.5) * 1.9 / 320)))")
cy=$(python3 -c "print(round($MY + 233 - 233 * (0.95 - 0.2375 - (80.5) * 1.9 / 320)))")
# Inside the 4 : 3 grid only: the bands above and below it show the white background.
until_shot columns "the lit cell of column 100's camera image" lit_at "$cx" "$cy" $((MX + 22)) $((MY + 73)) 422 320

# A stroke over projector pixel 100 (input view cell (8, 4)) with the brush's white, then a save: the
# output is relit exactly, 0.75 at camera pixel 50000 and 0 elsewhere.
px=$(python3 -c "print(round($IX + 77 + 77 * (-0.95 + 8.5 * 1.9 / 16)))")
py=$(python3 -c "print(round($IY + 77 - 77 * (0.95 - 0.2375 - 4.5 * 1.9 / 16)))")
# The saved output: the lit camera pixel's three values, then how many other values are not 0; with a
# second argument, whether those three are exactly 0.75 times the saved input of projector pixel 100 (the
# brush's colour), as the float products of the relight.
saved_output() {
  python3 - "$E2E_TMP/run" "$1" "${2:-}" <<'PY'
import struct, sys
def floats(path, count):
    data = open(path, "rb").read()
    header_len = struct.unpack("<H", data[8:10])[0]
    return struct.unpack(f"<{count}f", data[10 + header_len:10 + header_len + 4 * count])
stem = f"{sys.argv[1]}/ltview-{int(sys.argv[2]):04d}"
out = floats(stem + "-output.npy", 76800 * 3)
lit = out[3 * 50000:3 * 50000 + 3]
others = sum(1 for k, v in enumerate(out) if k // 3 != 50000 and v != 0.0)
if sys.argv[3]:
    light = floats(stem + "-input.npy", 192 * 3)[3 * 100:3 * 100 + 3]
    want = tuple(struct.unpack("<f", struct.pack("<f", 0.75 * c))[0] for c in light)
    print("exact" if lit == want and min(light) > 0 and others == 0 else f"{lit} for the light {light}, {others} others")
else:
    print(*lit, others)
PY
}
save_number 1
[[ "$(saved_output 1)" == "0.0 0.0 0.0 0" ]] || fail "the dark pattern's output is not black: $(saved_output 1)"
press "Paint Input"
xdotool mousemove "$px" "$py" mousedown 1 mousemove $((px + 1)) "$py" mouseup 1
save_number 2
[[ "$(saved_output 2 exact)" == "exact" ]] ||
  fail "the output after the stroke is not the exact relight: $(saved_output 2 exact)"
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended the viewer with status $QUIT_STATUS"
