#!/usr/bin/env bash
# The read-out box in "Columns" mode as a user meets it, on the identity data set (column k lights output
# pixel k alone): over the lit cell near the main view's left edge the box shows beside the pointer, inside
# the view, with the cell's position and values; stepping the column with the arrow key changes its texts
# while the pointer stays, and stepping back restores them; over the margin beside the image it says
# "outside". Then on a matrix of 1024 x 1024 entries, more than the main view has pixels: at the whole view
# the box over a pooled bright pixel reads the brightest entry of the block the pixel shows, with its own
# indices; after an "Update" it names the entry's original input and output pixels. The box's texts are
# read pixel for pixel against the same texts drawn by the viewer's text code.
source "$(dirname "$0")/lib.sh"

# The identity's entries under the pointer, from its files: T(i, o) is line i × 4096 + o + 1 of each.
identity_value() { sed -n "$(($1 * 4096 + $2 + 1)){p;q}" "$TESTDATA/identity/$3.txt"; }
# Column 32 over cell (0, 32), lit, then column 33 over the same cell, dark: the box's five lines, the
# column's pixel, the cell's, then G, R and B.
expect_texts col32 "i: 32 (0, 32)" "o: 32 (0, 32)" \
  "G: $(identity_value 32 32 TG)" "R: $(identity_value 32 32 TR)" "B: $(identity_value 32 32 TB)"
expect_texts col33 "i: 33 (0, 33)" "o: 32 (0, 32)" \
  "G: $(identity_value 33 32 TG)" "R: $(identity_value 33 32 TR)" "B: $(identity_value 33 32 TB)"
expect_texts outside "outside"

start_viewer "$TESTDATA/identity"
press Columns
until_shot columns "\"Columns\" lit" lamp_is Columns $ON
# A click 5 pixels into the overview picks column floor(((5 − 77) / 77 + 0.95) / 1.9 × 4096) = 32, which
# lights pixel (0, 32): main-view pixels 12 to 18 across, 233 to 240 down, at the image square's left edge.
click $((VX + 5)) $((VY + 77))
until_shot col32 "the lit cell of column 32" pixel_is $((MX + 15)) $((MY + 236)) 254 254 254
sx=$((MX + 15)) sy=$((MY + 236))
xdotool mousemove $((MX + 300)) $((MY + 300)) key v
xdotool mousemove $((sx - 1)) "$sy" mousemove "$sx" "$sy"

# box_beside: the box stands to the right of the pointer (its written place, up and to the left, would
# end 23 pixels left of a pointer 15 pixels from the edge) and above it, inside the main view, five lines
# high (the shown column's input pixel i, the cell's output pixel o, then G, R and B), black behind its
# texts.
box_beside() {
  local out
  out=$(python3 "$PPM_TOOL" readoutbox "$shot" "$sx" "$sy" "$MX" "$MY") || return 1
  read -r left top right bottom lines widths <<<"$out"
  ((left >= MX && right < MX + 466 && top >= MY && bottom < MY + 466)) ||
    { echo "box $left..$right x $top..$bottom leaves the main view" >&2; return 1; }
  ((left - sx >= 21 && left - sx <= 25)) || { echo "box left edge $left, pointer at $sx: not 23 pixels right of it" >&2; return 1; }
  ((sy - bottom >= 21 && sy - bottom <= 25)) || { echo "box bottom $bottom, pointer at $sy: not 23 pixels above it" >&2; return 1; }
  ((lines == 5)) || { echo "box has $lines text lines, expected 5" >&2; return 1; }
  read -ra w <<<"$widths"
  ((w[1] > w[2] + 20)) || { echo "the position lines (${w[1]} pixels) are not longer than the values" >&2; return 1; }
  uniform $((left + 2)) $((top + 2)) 2 $((bottom - top - 3)) 0 0 0 || return 1
}
until_shot readout32 "the read-out box right of and above the pointer over the lit cell" box_beside
box="$left $top $((right - left + 1)) $((bottom - top + 1))"
# The top lines name the column's pixel and the cell's, and being the longest set the box's width.
readout_reads col32 || fail "the read-out over the lit cell of column 32"
cp "$shot" "$E2E_TMP/readout_lit.ppm"

xdotool key Right  # column 33 lights pixel (0, 33): the cell under the pointer goes dark, 0 in every channel
until_shot readout33 "new read-out texts after the column step" changed_from "$E2E_TMP/readout_lit.ppm" ">" 0 $box
box_beside || fail "the box moved or changed its shape when the column stepped"
readout_reads col33 || fail "the read-out over the same cell of column 33"
xdotool key Left
until_shot readout32b "the first read-out texts back after stepping back" changed_from "$E2E_TMP/readout_lit.ppm" "==" 0 $box

# Over the white margin beside the image square the box says "outside": one text line, no cell, no values.
sx=$((MX + 5)) sy=$((MY + 300))
xdotool mousemove $((sx + 1)) "$sy" mousemove "$sx" "$sy"
outside_box() {
  local out
  out=$(python3 "$PPM_TOOL" readoutbox "$shot" "$sx" "$sy" "$MX" "$MY") || return 1
  read -r left top right bottom lines widths <<<"$out"
  ((lines == 1)) || { echo "box has $lines text lines, expected the one word" >&2; return 1; }
}
until_shot outside "a one-line box over the margin" outside_box
readout_reads outside || fail "the read-out over the margin"
quit_viewer

# A 32 x 32 -> 32 x 32 set: at the whole view a screen pixel covers 1024 / 442.7 entries on each axis, so
# the picture pools the matrix in blocks of 4 x 4 entries (the smallest power of two no narrower than a
# pixel). The pointer rests on screen pixel (sx, sy) of the main view; the block it reads holds one bright
# entry away from the entry under the pointer, and a dim value in its other entries.
: "${LTSCENE:?path of the ltscene binary}"
set_dir=$E2E_TMP/pooled
bright_rgb="0.75 0.5 0.625" dim=0.25
"$LTSCENE" zeros "$set_dir" --input 32x32 --output 32x32 --format npy >/dev/null || fail "ltscene failed"
read -r sx sy bright_i bright_o <<<"$(python3 - "$set_dir" "$MX" "$MY" $bright_rgb $dim <<'PY'
import math, struct, sys
d, mx, my = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
top_rgb, dim = [float(v) for v in sys.argv[4:7]], float(sys.argv[7])
n = 1024
side = 466 * 1.9 / 2  # pixels of the image square
block = 2 ** math.ceil(math.log2(n / side))
# An entry coordinate along an axis at a main-view pixel's top left corner (where the pointer reads) and
# at its centre (where the picture samples): a pixel whose both lie well inside one block, and not in its
# first entry.
def at(pixel, axis):
    u = (pixel - 233) / 233 if axis == "x" else (233 - pixel) / 233
    return ((u + 0.95) / 1.9 if axis == "x" else (0.95 - u) / 1.9) * n
def pick(start, axis):
    for pixel in range(start, start + 40):
        a, b = at(pixel, axis), at(pixel + 0.5, axis)
        lo = math.floor(min(a, b) / block) * block
        if min(a, b) > lo + 1.2 and max(a, b) < lo + block - 0.2:
            return pixel, math.floor(a), lo
    raise SystemExit("no pixel inside a block")
x, col, col_lo = pick(280, "x")
y, row, row_lo = pick(200, "y")
bright = (col_lo + (col - col_lo + 2) % block, row_lo + (row - row_lo + 2) % block)
def write(name, values):
    with open(f"{d}/{name}.npy", "r+b") as f:
        header_len = struct.unpack("<H", f.read(10)[8:10])[0]
        for (i, o), v in values.items():
            f.seek(10 + header_len + 4 * (i * n + o))
            f.write(struct.pack("<f", v))
for name, top in zip(("TR", "TG", "TB"), top_rgb):
    values = {(i, o): dim for i in range(col_lo, col_lo + block) for o in range(row_lo, row_lo + block)}
    values[bright] = top
    write(name, values)
print(mx + x, my + y, *bright)
PY
)" || fail "the pooled data set"
pixel_line() { echo "$1: $2 ($(($2 / 32)), $(($2 % 32)))"; }
value_line() {  # "NAME: v" as the box prints the float32 value v
  python3 -c "import struct; print('$1: %.8g' % struct.unpack('<f', struct.pack('<f', $2))[0])"
}
read -r bright_r bright_g bright_b <<<"$bright_rgb"
expect_texts bright "$(pixel_line i "$bright_i")" "$(pixel_line o "$bright_o")" \
  "$(value_line G "$bright_g")" "$(value_line R "$bright_r")" "$(value_line B "$bright_b")"

# Typed gain 1: the largest entry (the bright red) is the top level, the others in proportion.
start_viewer "$set_dir"
xdotool mousemove $((MX + 100)) $((MY + 100)) key g key 1 key Return key v
xdotool mousemove $((sx + 1)) "$sy" mousemove "$sx" "$sy"
# The picture under the pointer is the bright entry's colour (red at the top level, 254, green and blue in
# proportion to it), and the box reads that entry.
bright_colour=$(python3 -c "r, g, b = $bright_r, $bright_g, $bright_b; print(254, int(255 * g / r), int(255 * b / r))")
pooled_readout() { pixel_is "$sx" "$sy" $bright_colour && readout_reads bright; }
until_shot pooled "the bright entry's colour under the pointer and its read-out" pooled_readout
xdotool key v  # the box off while the extracted block is searched

# "Select Region" and a drag of 3 x 3 cells around the bright entry's input pixel in the input view, and
# one around its output pixel in the output view (cells of 1.9 / 32 of the 77-pixel half side); "Update"
# packs the coupling block into the main view, where the bright entry is the one entry at the red top level.
cell_xy() {  # screen centre "x y" of cell k of the 32 x 32 grid of the small view at (X, Y)
  python3 -c "k = $1; print(round($2 + 77 + 77 * (-0.95 + (k // 32 + 0.5) * 1.9 / 32)), round($3 + 77 - 77 * (0.95 - (k % 32 + 0.5) * 1.9 / 32)))"
}
press "Select Region"
read -r cx cy <<<"$(cell_xy "$bright_i" $IX $IY)"
drag $((cx - 7)) $((cy - 7)) $((cx + 7)) $((cy + 7))
read -r cx cy <<<"$(cell_xy "$bright_o" $OX $OY)"
drag $((cx - 7)) $((cy - 7)) $((cx + 7)) $((cy + 7))
press Update
size_label="$((MX + 12)) $((MY + 444)) 200 20"
until_shot extracted "the sub-matrix's size label" changed_from "$E2E_TMP/pooled.ppm" ">" 0.001 $size_label
# The bright entry: the centre of the main square's pixels at the red top level.
top_red() {
  python3 - "$PPM_TOOL" "$shot" $MAIN_SQUARE <<'PY'
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1])); import ppm
image = ppm.read_ppm(sys.argv[2]); x, y, w, h = map(int, sys.argv[3:7])
hits = [(i, j) for j in range(y, y + h) for i in range(x, x + w) if ppm.rgb(image, i, j)[0] >= 250 and ppm.rgb(image, i, j)[1] < 250]
if not hits:
    sys.exit("no entry at the red top level")
print((min(p[0] for p in hits) + max(p[0] for p in hits)) // 2, (min(p[1] for p in hits) + max(p[1] for p in hits)) // 2)
PY
}
settled_shot extracted $MAIN_SQUARE
read -r sx sy <<<"$(top_red)" || fail "no bright entry in the extracted block"
xdotool mousemove $((sx + 1)) "$sy" key v mousemove "$sx" "$sy"
until_shot extracted_readout "the read-out naming the bright entry's own pixels" readout_reads bright
quit_viewer
