#!/usr/bin/env bash
# The panel's display scale as a user meets it: the gain knob darkens or brightens the matrix once the
# button is released, the range handles move together under "Fixed Ratio" and reshape the matrix at once,
# and "Red" off takes red out of the main view, the input view and the output view.
source "$(dirname "$0")/lib.sh"

# Presses at panel point (px, py), moves in four steps to panel y py2 on the same rail and stays pressed.
panel_hold_drag() {
  local x y x2 y2 i
  read -r x y <<<"$(panel_xy "$1" "$2")"
  read -r x2 y2 <<<"$(panel_xy "$1" "$3")"
  xdotool mousemove "$x" "$y" mousedown 1
  for i in 1 2 3 4; do
    xdotool mousemove "$x" $((y + (y2 - y) * i / 4))
    sleep 0.05
  done
}
mean_of() { region_mean "$1" $2 | awk -v c="$3" '{ printf "%d", $c }'; }
main_view=$MAIN_SQUARE input_view="$((IX + 4)) $((IY + 4)) 146 146" output_view="$((OX + 4)) $((OY + 4)) 146 146"
overview="$((VX + 4)) $((VY + 4)) 146 146"
gain_label="$(panel_xy 0.72 -0.33) 48 14"
red_top_label="$(panel_xy 0.04 -0.33) 20 14"

start_viewer "$TESTDATA/random"
# Zoomed in to some 370 texels across the view, each texel its own level: the whole matrix, drawn from
# the largest level of each block of random values, is saturated at every gain but the lowest.
drag $((MX + 200)) $((MY + 200)) $((MX + 240)) $((MY + 240))
settled_shot start $main_view
start_red=$(mean_of "$shot" "$main_view" 1)

# Gain down from its start (1000, two thirds up the rail) to 75 (10^1.875, at -0.64): the label follows
# the knob, but nothing else changes while the button is held ...
panel_hold_drag 0.7875 -0.58 -0.64
until_shot held "the gain label following the knob" changed_from "$E2E_TMP/start.ppm" ">" 0 $gain_label
changed_from "$E2E_TMP/start.ppm" "<" 0.001 $main_view || fail "the matrix changed during the gain drag"
# ... and the release rebuilds the texture with the lower gain: fewer saturated levels, a darker matrix.
xdotool mouseup 1
low_gain() { mean_is 1 "<" $((start_red - 20)) $main_view && panel_is 0.7875 -0.64 128 128 128; }
until_shot low_gain "a matrix darker than the mean red $start_red by 20" low_gain
low_red=$(mean_of "$shot" "$main_view" 1)

# Gain up again, halfway: brighter than the low gain.
panel_hold_drag 0.7875 -0.64 -0.6
xdotool mouseup 1
until_shot mid_gain "a matrix brighter than the mean red $low_red by 20" mean_is 1 ">" $((low_red + 20)) $main_view

# Back to the low gain, then the red upper handle down to -0.6: with "Fixed Ratio" on, every channel's
# upper handle follows, at once, and the levels above 162 turn black while the rest stretch.
panel_hold_drag 0.7875 -0.6 -0.64
xdotool mouseup 1
until_shot low_again "the low gain's darker matrix" mean_is 1 "<" $((low_red + 5)) $main_view
settled_shot low_again $main_view
panel_hold_drag 0.1125 -0.40 -0.6
upper_moved() {
  panel_is 0.3375 -0.585 0 128 0 && panel_is 0.5625 -0.585 0 0 128 && # green's and blue's handles moved along
    changed_from "$E2E_TMP/low_again.ppm" ">" 0.2 $main_view &&
    changed_from "$E2E_TMP/low_again.ppm" ">" 0 $red_top_label
}
until_shot upper_moved "the upper handles moved together, the matrix and the red range label reshaped" upper_moved
xdotool mouseup 1
# The lower handle up to -0.72 blacks out the levels below 95: darker.
settled_shot upper_moved $main_view
before=$(mean_of "$shot" "$main_view" 1)
panel_hold_drag 0.1125 -0.92 -0.72
xdotool mouseup 1
# The zoomed picture at the low gain is dim (a mean red of some 15), so "darker" is a third off at least.
((before >= 6)) || fail "the matrix before the lower handle moved is too dark to darken (mean red $before)"
until_shot lower_moved "a matrix darker than the mean red $before by a third" mean_is 1 "<" $((before * 2 / 3)) $main_view

# "Red" off: red leaves the main view (still zoomed in, where the cut-out levels leave green dots), the
# input view and the output view; "Fixed Ratio" goes off.
press Red
red_off() {
  lamps_are Red "$OFF" "Fixed Ratio" "$OFF" || return 1
  local view
  for view in main_view input_view output_view; do
    mean_is 1 == 0 ${!view} && mean_is 2 ">" 0 ${!view} || { echo "in the $view" >&2; return 1; }
  done
}
until_shot red_off "\"Red\" and \"Fixed Ratio\" off, no red but green in the views" red_off
# Back to the whole matrix (a right click), so the overview's yellow marker of the visible window leaves
# its image square again.
click $((MX + 233)) $((MY + 233)) 3
settled_shot reset $overview
# The overview keeps the texture built before; a gain press and release without motion rebuilds it once,
# with red hidden.
mean_is 1 ">" 0 $overview || fail "the overview lost red before a rebuild"
panel_click 0.7875 -0.64
until_shot rebuilt "the rebuilt overview without red" mean_is 1 == 0 $overview
# "Red" on again: red is back, "Fixed Ratio" stays off.
press Red
red_on() { lamps_are Red "$ON" "Fixed Ratio" "$OFF" && mean_is 1 ">" 250 $input_view; }
until_shot red_on "\"Red\" on, \"Fixed Ratio\" off and red back in the input view" red_on
quit_viewer
echo "panel scale: gain, range handles and the red channel act on the views"
