#!/usr/bin/env bash
# Region selection and column picks driven through the panel, on the identity data set: with "Select
# Region" and "Bind Selection" a drag in the input view outlines the same cells in both small views; a
# right click in the output view resets only the output region; in "Columns" mode a click in the overview
# picks the column that the main view shows.
source "$(dirname "$0")/lib.sh"

# Echoes the columns (axis x, along row N) or rows (axis y, along column N) of a small view at (X0, Y0)
# whose pixels are red.
red_lines() {
  local file=$1 x0=$2 y0=$3 axis=$4 n=$5
  if [[ $axis == x ]]; then y0=$((y0 + n)); else x0=$((x0 + n)); fi
  python3 "$PPM_TOOL" line "$file" "$x0" "$y0" "$axis" 154 255 0 0
}

# Succeeds when the red lines of $shot along X0 Y0 AXIS N match the wanted pixel positions within one
# pixel, both ways.
lines_at() {
  local what=$1 want=$2 found
  found=$(red_lines "$shot" "$3" "$4" "$5" "$6")
  python3 -c "import sys
f = [int(v) for v in sys.argv[1].split()]; w = [float(v) for v in sys.argv[2].split()]
ok = all(any(abs(a + 0.5 - b) <= 1 for b in w) for a in f) and all(any(abs(a + 0.5 - b) <= 1 for a in f) for b in w)
sys.exit(0 if ok else 1)" "$found" "$want" || { echo "$what: red at ($found), expected near ($want)" >&2; return 1; }
}

start_viewer "$TESTDATA/identity"
press "Select Region"
press "Bind Selection"
until_shot tools "\"Select Region\" and \"Bind Selection\" lit" lamps_are "Select Region" "$ON" "Bind Selection" "$ON"

# Pixels (20, 30) and (100, 120) of the input view lie in cells (7, 11) and (42, 50). The outline runs
# along the cells' outer edges: x from 7 · 1.9/64 − 0.95 = −0.7422 to 43 · 1.9/64 − 0.95 = 0.3266, y from
# 0.95 − 11 · 1.9/64 = 0.6234 down to 0.95 − 51 · 1.9/64 = −0.5641; in pixels 19.9 and 102.1 across,
# 29.0 and 120.4 down.
drag $((IX + 20)) $((IY + 30)) $((IX + 100)) $((IY + 120))
# Bound: the output view shows the same outline. Each view is a window of its own, redrawn in its own
# turn, so one screenshot may catch the output view a frame behind the input view: wait for both.
both_outlines() {
  lines_at "input outline columns" "19.85 102.15" $IX $IY x 75 &&
    lines_at "input outline rows" "29.0 120.4" $IX $IY y 60 &&
    lines_at "output outline columns" "19.85 102.15" $OX $OY x 75 &&
    lines_at "output outline rows" "29.0 120.4" $OX $OY y 60
}
until_shot selected "the input and output outlines" both_outlines
# Selecting painted nothing: the input view is still white inside the outline.
uniform $((IX + 30)) $((IY + 40)) 60 60 255 255 255 || fail "selecting changed the input"

# A right click in the output view resets the output region to the whole grid (outline on the image
# square, 3.85 pixels in) and leaves the input region.
click $((OX + 77)) $((OY + 77)) 3
until_shot reset "the output outline reset" lines_at "output outline after reset" "3.85 150.15" $OX $OY x 75
lines_at "input outline after reset" "19.85 102.15" $IX $IY x 75 || fail "input region changed"

# "Columns": a click at overview pixel (40, 77) picks column floor((−37/77 + 0.95) / 1.9 · 4096) = 1012,
# drawn as a red line at 1012/2048 · 0.95 − 0.95 = −0.4806, pixel 40.0. The main view shows column 1012 of
# the identity matrix: one white cell at output pixel 1012, column 15 and row 52 of the grid, spanning
# main-view pixels 115.4..122.3 across and 371.3..378.2 down (level 255, whose ramp entry is 254).
press Columns
click $((VX + 40)) $((VY + 77))
until_shot column "the overview column line" lines_at "overview column line" "40.0" $VX $VY x 77
until_shot column "column 1012 in the main view" pixel_is $((MX + 119)) $((MY + 375)) 254 254 254 1
expect_pixel "$shot" $((MX + 112)) $((MY + 375)) 0 0 0 0
expect_pixel "$shot" $((MX + 119)) $((MY + 368)) 0 0 0 0
expect_pixel "$shot" $((MX + 126)) $((MY + 382)) 0 0 0 0

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "selection: bound outlines in both views, output reset, overview column pick shown in the main view"
