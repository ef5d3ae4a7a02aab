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
shot() { screenshot "$E2E_TMP/$1.ppm"; }
main_view="28 25 422 422" input_view="479 163 146 146" output_view="479 319 146 146"
gain_label=$(panel_xy 0.72 -0.33)" 48 14"
red_top_label=$(panel_xy 0.04 -0.33)" 20 14"

start_viewer "$TESTDATA/random"
shot start
start_red=$(mean_of "$E2E_TMP/start.ppm" "$main_view" 1)

# Gain down from the top of its rail to near the bottom: nothing changes while the button is held ...
panel_hold_drag 0.7875 -0.42 -0.87
settle 0.5
shot held
changed=$(region_diff "$E2E_TMP/start.ppm" "$E2E_TMP/held.ppm" $main_view)
awk -v d="$changed" 'BEGIN { exit !(d < 0.001) }' || fail "the matrix changed during the gain drag ($changed)"
awk -v d="$(region_diff "$E2E_TMP/start.ppm" "$E2E_TMP/held.ppm" $gain_label)" 'BEGIN { exit !(d > 0) }' ||
  fail "the gain label did not follow the knob"
# ... and the release rebuilds the texture with the lower gain: fewer saturated levels, a darker matrix.
xdotool mouseup 1
settle 2
shot low_gain
low_red=$(mean_of "$E2E_TMP/low_gain.ppm" "$main_view" 1)
((low_red < start_red - 20)) || fail "lower gain: mean red $low_red, was $start_red"
expect_panel "$E2E_TMP/low_gain.ppm" 0.7875 -0.87 128 128 128

# Gain up again, halfway: brighter than the low gain.
panel_hold_drag 0.7875 -0.87 -0.6
xdotool mouseup 1
settle 2
shot mid_gain
mid_red=$(mean_of "$E2E_TMP/mid_gain.ppm" "$main_view" 1)
((mid_red > low_red + 20)) || fail "higher gain: mean red $mid_red, was $low_red"

# Back to the low gain, then the red upper handle down to -0.6: with "Fixed Ratio" on, every channel's
# upper handle follows, at once, and the levels above 162 turn black while the rest stretch.
panel_hold_drag 0.7875 -0.6 -0.87
xdotool mouseup 1
settle 2
shot low_again
panel_hold_drag 0.1125 -0.40 -0.6
settle 0.5
shot upper_moved
xdotool mouseup 1
expect_panel "$E2E_TMP/upper_moved.ppm" 0.3375 -0.585 0 128 0  # green's upper handle moved along
expect_panel "$E2E_TMP/upper_moved.ppm" 0.5625 -0.585 0 0 128
awk -v d="$(region_diff "$E2E_TMP/low_again.ppm" "$E2E_TMP/upper_moved.ppm" $main_view)" 'BEGIN { exit !(d > 0.2) }' ||
  fail "the upper range handles did not reshape the matrix"
awk -v d="$(region_diff "$E2E_TMP/low_again.ppm" "$E2E_TMP/upper_moved.ppm" $red_top_label)" 'BEGIN { exit !(d > 0) }' ||
  fail "the red range label did not change"
# The lower handle up to -0.72 blacks out the levels below 95: darker.
before=$(mean_of "$E2E_TMP/upper_moved.ppm" "$main_view" 1)
panel_hold_drag 0.1125 -0.92 -0.72
xdotool mouseup 1
settle 0.5
shot lower_moved
after=$(mean_of "$E2E_TMP/lower_moved.ppm" "$main_view" 1)
((after < before - 10)) || fail "raising the lower handles: mean red $after, was $before"

# "Red" off: red leaves the main view, the input view and the output view; "Fixed Ratio" goes off.
panel_click -0.5 -0.66
settle 0.5
shot red_off
expect_panel "$E2E_TMP/red_off.ppm" -0.1 -0.63 51 51 51
expect_panel "$E2E_TMP/red_off.ppm" -0.1 -0.53 51 51 51
for view in main_view input_view output_view; do
  red=$(mean_of "$E2E_TMP/red_off.ppm" "${!view}" 1)
  green=$(mean_of "$E2E_TMP/red_off.ppm" "${!view}" 2)
  ((red == 0)) || fail "$view still shows red ($red) with \"Red\" off"
  ((green > 0)) || fail "$view lost green too"
done
# The overview keeps the texture built before; a gain press and release without motion rebuilds it once,
# with red hidden.
panel_click 0.7875 -0.87
settle 2
shot rebuilt
((($(mean_of "$E2E_TMP/red_off.ppm" "479 7 146 146" 1)) > 0)) || fail "the overview lost red before a rebuild"
((($(mean_of "$E2E_TMP/rebuilt.ppm" "479 7 146 146" 1)) == 0)) || fail "the rebuilt overview still shows red"
# "Red" on again: red is back, "Fixed Ratio" stays off.
panel_click -0.5 -0.66
settle 0.5
shot red_on
expect_panel "$E2E_TMP/red_on.ppm" -0.1 -0.63 128 128 51
expect_panel "$E2E_TMP/red_on.ppm" -0.1 -0.53 51 51 51
((($(mean_of "$E2E_TMP/red_on.ppm" "$input_view" 1)) > 250)) || fail "red did not come back in the input view"
quit_viewer
echo "panel scale: gain, range handles and the red channel act on the views"
