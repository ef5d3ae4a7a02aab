#!/usr/bin/env bash
# The panel's view-mode section as a user meets it: each mode button lights up and changes the main view,
# the column and row arrows run, reverse and stop the counters, "Gamma" brightens the cells, and in
# "Columns" mode a click in the overview picks the column the main view shows.
source "$(dirname "$0")/lib.sh"

ON="128 128 51" OFF="51 51 51"
main_view="28 25 422 422"  # the image square of the main view, on screen
counter_box=$(panel_xy 0.3 0.84)" 30 14"  # the column counter's digits

start_viewer "$TESTDATA/random"
screenshot "$E2E_TMP/mode1.ppm"
expect_panel "$E2E_TMP/mode1.ppm" -0.1 0.94 $ON    # "Light Transport"
expect_panel "$E2E_TMP/mode1.ppm" 0.85 0.94 77 77 77  # "Update" live in mode 1

previous=mode1
for step in "Columns 0.81 0.84" "Rows 0.71 0.74" "Input 0.61 0.64" "Output 0.51 0.54"; do
  read -r name y spot <<<"$step"
  panel_click -0.5 "$y"
  settle 0.5
  screenshot "$E2E_TMP/$name.ppm"
  expect_panel "$E2E_TMP/$name.ppm" -0.1 "$spot" $ON
  expect_panel "$E2E_TMP/$name.ppm" -0.08 0.94 $OFF
  changed=$(region_diff "$E2E_TMP/$previous.ppm" "$E2E_TMP/$name.ppm" $main_view)
  # Input and Output of this data set are both saturated white, so that one step may look alike.
  if [[ $name != Output ]]; then
    awk -v d="$changed" 'BEGIN { exit !(d > 0.2) }' || fail "main view changed only $changed after \"$name\""
  fi
  previous=$name
done
# Input and Output show the input light (all 1 here) and the relit image, saturated: white everywhere.
read -r r g b <<<"$(region_mean "$E2E_TMP/Output.ppm" $main_view)"
awk -v r="$r" 'BEGIN { exit !(r > 250) }' || fail "Output mode mean red $r"

# Columns mode: the forward arrow runs the counter, a second press stops it.
panel_click -0.5 0.81
panel_click 0.825 0.81
settle 0.3
screenshot "$E2E_TMP/run1.ppm"
expect_panel "$E2E_TMP/run1.ppm" 0.8 0.81 $ON
expect_panel "$E2E_TMP/run1.ppm" 0.15 0.81 77 77 77
settle 0.3
screenshot "$E2E_TMP/run2.ppm"
moved=$(region_diff "$E2E_TMP/run1.ppm" "$E2E_TMP/run2.ppm" $counter_box)
awk -v d="$moved" 'BEGIN { exit !(d > 0) }' || fail "the column counter does not run forward"
# The backward arrow reverses in one press.
panel_click 0.125 0.81
settle 0.2
screenshot "$E2E_TMP/back.ppm"
expect_panel "$E2E_TMP/back.ppm" 0.15 0.81 $ON
expect_panel "$E2E_TMP/back.ppm" 0.8 0.81 77 77 77
# The lit backward arrow stops it: the counter and the main view stand still.
panel_click 0.125 0.81
settle 0.3
screenshot "$E2E_TMP/stop1.ppm"
settle 0.3
screenshot "$E2E_TMP/stop2.ppm"
expect_panel "$E2E_TMP/stop2.ppm" 0.15 0.81 77 77 77
awk -v d="$(region_diff "$E2E_TMP/stop1.ppm" "$E2E_TMP/stop2.ppm" $counter_box)" 'BEGIN { exit !(d == 0) }' ||
  fail "the column counter still runs after the stop"
awk -v d="$(region_diff "$E2E_TMP/stop1.ppm" "$E2E_TMP/stop2.ppm" $main_view)" 'BEGIN { exit !(d == 0) }' ||
  fail "the main view still steps after the stop"

# Rows mode: the row arrows act; the column arrows stay dark, as they are not current.
panel_click -0.5 0.71
panel_click 0.825 0.71
settle 0.3
screenshot "$E2E_TMP/rows1.ppm"
expect_panel "$E2E_TMP/rows1.ppm" 0.8 0.71 $ON
expect_panel "$E2E_TMP/rows1.ppm" 0.6 0.84 230 230 230
settle 0.3
screenshot "$E2E_TMP/rows2.ppm"
awk -v d="$(region_diff "$E2E_TMP/rows1.ppm" "$E2E_TMP/rows2.ppm" $main_view)" 'BEGIN { exit !(d > 0.2) }' ||
  fail "the row does not step"
panel_click 0.825 0.71

# Gamma: the column image's cells brighten (x^0.4 > x for 0 < x < 1), the button lights.
panel_click -0.5 0.81
settle 0.3
screenshot "$E2E_TMP/linear.ppm"
panel_click -0.5 0.41
settle 0.3
screenshot "$E2E_TMP/gamma.ppm"
expect_panel "$E2E_TMP/gamma.ppm" -0.1 0.44 $ON
read -r lr _ <<<"$(region_mean "$E2E_TMP/linear.ppm" $main_view)"
read -r gr _ <<<"$(region_mean "$E2E_TMP/gamma.ppm" $main_view)"
awk -v a="$lr" -v b="$gr" 'BEGIN { exit !(b > a + 5) }' || fail "gamma mean red $gr, linear $lr"
panel_click -0.5 0.41
quit_viewer

# Columns mode on the identity: column k lights output pixel k alone. A click at the overview's centre
# picks column (0 + 0.95) / 1.9 × 4096 = 2048, input pixel (32, 0), which lights the cell of column 32,
# row 0 of the main view: main-view pixels 233 to 239 across and 12 to 18 down.
start_viewer "$TESTDATA/identity"
panel_click -0.5 0.81
settle 0.5
screenshot "$E2E_TMP/col1000.ppm"
# The start column 1000 is pixel (15, 40): main-view pixels 116 to 122 across, 289 to 295 down.
expect_pixel "$E2E_TMP/col1000.ppm" $((6 + 119)) $((3 + 292)) 254 254 254 2
expect_pixel "$E2E_TMP/col1000.ppm" $((6 + 236)) $((3 + 15)) 0 0 0 2
click $((475 + 77)) $((3 + 77))
settle 0.5
screenshot "$E2E_TMP/col2048.ppm"
expect_pixel "$E2E_TMP/col2048.ppm" $((6 + 236)) $((3 + 15)) 254 254 254 2
expect_pixel "$E2E_TMP/col2048.ppm" $((6 + 119)) $((3 + 292)) 0 0 0 2
quit_viewer
echo "panel modes: buttons, arrows, gamma and the overview's column pick act on the main view"
