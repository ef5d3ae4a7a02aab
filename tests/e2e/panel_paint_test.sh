#!/usr/bin/env bash
# Painting with the panel's tools: the colour knobs set the brush colour shown in the swatch, the
# brush-size knob the radius, "Round Brush" and "Square Brush" the shape; a click in the input view paints
# it and the output view shows the relit image (the identity data set relights a pixel onto itself).
source "$(dirname "$0")/lib.sh"

# Pixels of rectangle x y w h in the painted colour (244, 4, 4), not the pure red (255, 0, 0) of outlines.
count_red() { python3 "$PPM_TOOL" count "$@" 226 251 0 39 0 39; }
# Check: the output view of $shot shows more than N painted pixels (the relighting at the end of a stroke
# may take a while on a busy machine).
relit_over() {
  local n
  n=$(count_red "$shot" ${WIN[output]})
  ((n > $1)) || { echo "the output view shows $n relit pixels, expected more than $1" >&2; return 1; }
}

start_viewer "$TESTDATA/identity"
# The brush colour at the start is 0.27 / 1.17 = 0.23077 per channel: level 59 in the swatch.
until_shot start "the grey swatch" panel_is -0.65 0.1 59 59 59
((($(count_red "$shot" ${WIN[input]})) == 0)) || fail "red in the input view before painting"

# Red knob to 0.85: (0.85 + 0.27) / 1.17 = 0.957, level 244; green and blue to -0.25: 0.017, level 4.
panel_click 0.85 0.193
panel_click -0.25 0.1065
panel_click -0.25 0.02
# The swatch shows the new colour, and the red knob sits where the rail was pressed.
colour_shown() { pixel_is $(panel_xy -0.65 0.1) 244 4 4 3 && panel_is 0.85 0.193 128 0 0; }
until_shot colour "the red swatch and knob" colour_shown

# Brush size: drag the knob from the centre to panel pixel 42, px = -46 / 88: radius (px + 0.9) / 0.18 =
# 2.096. The round brush then covers 13 cells (i² + k² ≤ 4.39), the square one 25.
drag $((PANEL_X + 88)) $((PANEL_Y + 273)) $((PANEL_X + 42)) $((PANEL_Y + 273))
until_shot size "the brush-size knob moved" panel_is -0.5227 -0.165 128 128 128

# A click with the round brush (the default) at cell (32, 32) of the input view, view pixel 78.
click $((IX + 78)) $((IY + 78))
until_shot round "the round brush's light relit" relit_over 0
round=$(count_red "$shot" ${WIN[input]})
round_out=$(count_red "$shot" ${WIN[output]})
# A cell is 1.9 / 64 × 77 = 2.29 pixels wide: 13 cells are about 68 pixels.
((round > 45 && round < 95)) || fail "the round brush painted $round pixels, expected about 68"
((round_out > round * 8 / 10 && round_out < round * 12 / 10)) ||
  fail "the output view shows $round_out relit pixels for $round painted"

# "Square Brush", then a click at cell (16, 16), view pixel 41: 25 more cells, about 131 pixels.
press "Square Brush"
until_shot square_on "\"Square Brush\" lit" lamp_is "Square Brush" $ON
click $((IX + 41)) $((IY + 41))
until_shot square "the square brush's light relit" relit_over "$round_out"
square=$(($(count_red "$shot" ${WIN[input]}) - round))
((square > 95 && square < 170)) || fail "the square brush painted $square pixels, expected about 131"
((square * 10 > round * 15)) || fail "the square brush ($square) is not larger than the round one ($round)"
square_out=$(($(count_red "$shot" ${WIN[output]}) - round_out))
((square_out > square * 8 / 10 && square_out < square * 12 / 10)) ||
  fail "the output view shows $square_out relit pixels for $square painted"

# A bigger brush paints more: radius (0.2 + 0.9) / 0.18 = 6.1, a 13 × 13 square at cell (48, 48).
drag $((PANEL_X + 42)) $((PANEL_Y + 273)) $((PANEL_X + 106)) $((PANEL_Y + 273))
click $((IX + 114)) $((IY + 114))
until_shot big "the big brush's light relit" relit_over "$((round_out + square_out))"
big=$(($(count_red "$shot" ${WIN[input]}) - round - square))
((big > 3 * square)) || fail "the bigger brush painted $big pixels, the small square $square"
quit_viewer
echo "panel paint: colour, size and shape reach the input and output views"
