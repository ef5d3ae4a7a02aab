#!/usr/bin/env bash
# Painting with the panel's tools: the colour knobs set the brush colour shown in the swatch, the
# brush-size knob the radius, "Round Brush" and "Square Brush" the shape; a click in the input view paints
# it and the output view shows the relit image (the identity data set relights a pixel onto itself).
source "$(dirname "$0")/lib.sh"

# Pixels of rectangle x y w h in the painted colour (244, 4, 4), not the pure red (255, 0, 0) of outlines.
count_red() {
  python3 - "$LTVIEW_SOURCE/tests/e2e" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import ppm
image = ppm.read_ppm(sys.argv[2])
x0, y0, w, h = (int(v) for v in sys.argv[3:7])
print(sum(1 for y in range(y0, y0 + h) for x in range(x0, x0 + w)
          if (lambda c: 225 < c[0] < 252 and c[1] < 40 and c[2] < 40)(ppm.rgb(image, x, y))))
PY
}
# Takes screenshots into FILE until the output view shows more than N painted pixels (the relighting at the
# end of a stroke may take a while on a busy machine), for at most 20 s.
shot_when_relit() {
  local file=$1 n=$2 i
  for ((i = 0; i < 40; i++)); do
    screenshot "$file"
    (($(count_red "$file" $output_view) > n)) && return 0
    sleep 0.5
  done
}
INPUT_X=475 INPUT_Y=159
input_view="475 159 154 154" output_view="475 315 154 154"

start_viewer "$TESTDATA/identity"
screenshot "$E2E_TMP/start.ppm"
# The brush colour at the start is 0.27 / 1.17 = 0.23077 per channel: level 59 in the swatch.
expect_panel "$E2E_TMP/start.ppm" -0.65 0.1 59 59 59
((($(count_red "$E2E_TMP/start.ppm" $input_view)) == 0)) || fail "red in the input view before painting"

# Red knob to 0.85: (0.85 + 0.27) / 1.17 = 0.957, level 244; green and blue to -0.25: 0.017, level 4.
panel_click 0.85 0.193
panel_click -0.25 0.1065
panel_click -0.25 0.02
settle 0.3
screenshot "$E2E_TMP/colour.ppm"
expect_panel "$E2E_TMP/colour.ppm" -0.65 0.1 244 4 4 3
expect_panel "$E2E_TMP/colour.ppm" 0.85 0.193 128 0 0  # the knob sits where the rail was pressed

# Brush size: drag the knob from the centre to panel pixel 42, px = -46 / 88: radius (px + 0.9) / 0.18 =
# 2.096. The round brush then covers 13 cells (i² + k² ≤ 4.39), the square one 25.
drag $((632 + 88)) $((3 + 273)) $((632 + 42)) $((3 + 273))
settle 0.3
screenshot "$E2E_TMP/size.ppm"
expect_panel "$E2E_TMP/size.ppm" -0.5227 -0.165 128 128 128

# A click with the round brush (the default) at cell (32, 32) of the input view, view pixel 78.
click $((INPUT_X + 78)) $((INPUT_Y + 78))
shot_when_relit "$E2E_TMP/round.ppm" 0
round=$(count_red "$E2E_TMP/round.ppm" $input_view)
round_out=$(count_red "$E2E_TMP/round.ppm" $output_view)
# A cell is 1.9 / 64 × 77 = 2.29 pixels wide: 13 cells are about 68 pixels.
((round > 45 && round < 95)) || fail "the round brush painted $round pixels, expected about 68"
((round_out > round * 8 / 10 && round_out < round * 12 / 10)) ||
  fail "the output view shows $round_out relit pixels for $round painted"

# "Square Brush", then a click at cell (16, 16), view pixel 41: 25 more cells, about 131 pixels.
panel_click -0.5 -0.08
settle 0.3
click $((INPUT_X + 41)) $((INPUT_Y + 41))
shot_when_relit "$E2E_TMP/square.ppm" "$round_out"
expect_panel "$E2E_TMP/square.ppm" -0.1 -0.05 128 128 51
square=$(($(count_red "$E2E_TMP/square.ppm" $input_view) - round))
((square > 95 && square < 170)) || fail "the square brush painted $square pixels, expected about 131"
((square * 10 > round * 15)) || fail "the square brush ($square) is not larger than the round one ($round)"
square_out=$(($(count_red "$E2E_TMP/square.ppm" $output_view) - round_out))
((square_out > square * 8 / 10 && square_out < square * 12 / 10)) ||
  fail "the output view shows $square_out relit pixels for $square painted"

# A bigger brush paints more: radius (0.2 + 0.9) / 0.18 = 6.1, a 13 × 13 square at cell (48, 48).
drag $((632 + 42)) $((3 + 273)) $((632 + 106)) $((3 + 273))
click $((INPUT_X + 114)) $((INPUT_Y + 114))
shot_when_relit "$E2E_TMP/big.ppm" "$((round_out + square_out))"
big=$(($(count_red "$E2E_TMP/big.ppm" $input_view) - round - square))
((big > 3 * square)) || fail "the bigger brush painted $big pixels, the small square $square"
quit_viewer
echo "panel paint: colour, size and shape reach the input and output views"
