#!/usr/bin/env bash
# A window that resizes: after `xdotool windowsize` to a larger and to a smaller size the layout scales with
# the top-level window (the main view square and as large as fits, the small views and the panel beside
# it, dark grey in the gaps), a click on a panel button at its new place presses that button, and the saved
# window picture is the window at its new size, pixel for pixel as on screen; a resize
# down to one pixel and back to the default size restores the default layout.
source "$(dirname "$0")/lib.sh"

# The layout for a top-level window of W × H: the default formulas from the layout height h (the
# window's height, or less when the window is too narrow for the default proportions) and the width w
# that keeps the proportions 800 : 472. Echoes the sorted geometries, as window_geometries prints them.
expected_geometries() {
  local W=$1 H=$2 h w t
  h=$(((W - 10) * 472 / 800))
  ((h > H)) && h=$H
  w=$((h * 800 / 472))
  t=$(((h - 10) / 3))
  printf '%s\n' "${W}x${H}+0+0" "$((h - 6))x$((h - 6))+6+3" "${t}x${t}+$((h + 3))+3" \
    "${t}x${t}+$((h + 3))+$((t + 5))" "${t}x${t}+$((h + 3))+$(((2 * h - 20) / 3 + 7))" \
    "$((w + 2 - h - t))x$((h - 6))+$((h + t + 6))+3" | sort
}

# Screen position of panel point (px, py) in the current layout, from the panel's own geometry.
panel_at() {
  local panel_geometry
  panel_geometry=$(window_geometries | sed -n 2,99p | sort -t+ -k2 -n | tail -n 1)  # the rightmost sub-window
  awk -v g="$panel_geometry" -v px="$1" -v py="$2" 'BEGIN {
    split(g, a, /[x+]/); printf "%d %d", a[3] + (1 + px) * a[1] / 2, a[4] + (1 - py) * a[2] / 2 }'
}

layout_is() { [[ "$(window_geometries | sort)" == "$(expected_geometries "$1" "$2")" ]]; }

SAVES=$E2E_TMP/saves
mkdir -p "$SAVES"
start_viewer "$TESTDATA/zeros" --save-dir "$SAVES"
top=$(xdotool search --name "Light Transport Visualization" | head -n 1)

step=0
for size in "1000 600" "600 400"; do
  read -r W H <<<"$size"
  xdotool windowsize "$top" "$W" "$H"
  for ((i = 0; i < 100; i++)); do layout_is "$W" "$H" && break; sleep 0.2; done
  layout_is "$W" "$H" || fail "at $W x $H the windows are
$(window_geometries | sort)
expected
$(expected_geometries "$W" "$H")"

  h=$(((W - 10) * 472 / 800)); ((h > H)) && h=$H
  side=$((h - 6))
  # The main view: its white margin just inside its corner, its black image square in the middle, and the
  # dark grey gap right of it.
  until_shot "resized-$W" "the black middle of the main view at $W x $H" \
    uniform $((6 + side / 2 - 5)) $((3 + side / 2 - 5)) 10 10 0 0 0
  expect_pixel "$shot" $((6 + 2)) $((3 + 2)) 255 255 255 0
  expect_pixel "$shot" $((6 + side + 1)) $((3 + side / 2)) 26 26 26 1

  # A click on "Columns" (the first size) or "Rows" (the second) at its new place lights it.
  if ((step == 0)); then button_y=0.81 spot_y=0.84; else button_y=0.71 spot_y=0.74; fi
  read -r x y <<<"$(panel_at -0.5 $button_y)"
  click "$x" "$y"
  read -r sx sy <<<"$(panel_at -0.1 $spot_y)"
  until_shot "pressed-$W" "the button clicked at ($x, $y) lit at ($sx, $sy)" pixel_is "$sx" "$sy" $ON
  read -r lx ly <<<"$(panel_at -0.1 0.94)"
  expect_pixel "$shot" "$lx" "$ly" $OFF  # "Light Transport" went off
  step=$((step + 1))

  # The saved window picture is the window at its size, as the screen shows it, once the main view's
  # border has faded to black.
  until_shot "faded-$W" "the main view's border faded to black at $W x $H" uniform 6 3 "$side" 1 0 0 0
  save_number "$step"
  picture=$SAVES/ltview-$(printf %04d "$step")-window.png
  [[ $(pngtopnm "$picture" | head -c 20 | sed -n 2p) == "$W $H" ]] ||
    fail "the window picture at $W x $H is $(pngtopnm "$picture" | sed -n 2p)"
  pngtopnm "$picture" >"$E2E_TMP/window-$W.ppm"
  until_shot "saved-$W" "the saved window picture at $W x $H" changed_from "$E2E_TMP/window-$W.ppm" == 0 0 0 "$W" "$H"
done

# Down to a single pixel and back: the viewer lives on and the default layout comes back exactly.
xdotool windowsize "$top" 1 1
for ((i = 0; i < 100; i++)); do [[ "$(window_geometries | head -n 1)" == 1x1+0+0 ]] && break; sleep 0.2; done
kill -0 "$VIEWER_PID" 2>/dev/null || fail "ltview ended after a resize to 1 x 1"
xdotool windowsize "$top" 810 472
for ((i = 0; i < 100; i++)); do layout_is 810 472 && break; sleep 0.2; done
layout_is 810 472 || fail "back at 810 x 472 the windows are
$(window_geometries | sort)"
kill -0 "$VIEWER_PID" 2>/dev/null || fail "ltview ended after a resize to 1 x 1"

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "resized layout: windows in place at two sizes, a panel click presses the button under it"
