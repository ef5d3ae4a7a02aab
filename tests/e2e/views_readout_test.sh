#!/usr/bin/env bash
# The read-out box in "Columns" mode as a user meets it, on the identity data set (column k lights output
# pixel k alone): over the lit cell near the main view's left edge the box shows beside the pointer, inside
# the view, with the cell's position and values; stepping the column with the arrow key changes its texts
# while the pointer stays, and stepping back restores them; over the margin beside the image it says
# "outside".
source "$(dirname "$0")/lib.sh"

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
# Over the lit cell the values are 1 ("R: 1"); the top lines name the column's pixel, "i: 32 (0, 32)", and
# the cell's, "o: 32 (0, 32)", and being the longest set the box's width.
cp "$shot" "$E2E_TMP/readout_lit.ppm"

xdotool key Right  # column 33 lights pixel (0, 33): the cell under the pointer goes dark, 0 in every channel
until_shot readout33 "new read-out texts after the column step" changed_from "$E2E_TMP/readout_lit.ppm" ">" 0 $box
box_beside || fail "the box moved or changed its shape when the column stepped"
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

quit_viewer
