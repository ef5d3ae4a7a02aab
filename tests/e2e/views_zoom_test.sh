#!/usr/bin/env bash
# Main view navigation as a user sees it, on the all-zero data set (a black image square on white): a
# dragged rectangle shows a yellow click rectangle and the view eases into it; a Shift drag pans, along
# one axis too and live while the button is down; a right click eases back to the whole image.
source "$(dirname "$0")/lib.sh"

# The overview's marker, yellow along row 40 of the overview, has its right edge at overview pixel 76 or 77.
marker_right_at_centre() {
  local marker right
  marker=$(python3 "$PPM_TOOL" line "$shot" $VX $((VY + 40)) x 154 255 255 0)
  right=${marker##* }
  [[ "$right" == 76 || "$right" == 77 ]] || { echo "overview marker at columns ($marker) of row 40, expected 77" >&2; return 1; }
}
# The easing counts frames, so a slow machine needs longer.
spans() { SHOT_WITHIN=120 until_shot "$1" "the image square spanning x $2..$3, y $4..$5" spans_are "${@:2}"; }

start_viewer "$TESTDATA/zeros"

# The whole image square: ±0.95 of 233 is 11.65 pixels in from each edge.
spans start 12 453 12 453

# Drag from main-view pixel (5, 5) to its centre: the rectangle (−228/233, 0) × (0, 228/233) is square
# already. While the button is held the click rectangle is drawn in yellow along the dragged edges.
xdotool mousemove $((MX + 5)) $((MY + 5)) mousedown 1
for step in 60 120 180 233; do xdotool mousemove $((MX + step)) $((MY + step)); sleep 0.05; done
yellow_at() {
  local r g b
  read -r r g b <<<"$(pixel "$shot" "$1" "$2")"
  ((r > 100 && g > 100 && b < 60 && r - g < 20 && g - r < 20)) || { echo "($1, $2) is ($r, $g, $b), not yellow" >&2; return 1; }
}
# The rectangle fades from the last motion on (yellow for about half a second), so each try moves the held
# pointer by a pixel sideways first, as a hand still dragging does; only the right edge moves with it.
jiggle=0
yellow_while_dragging() {
  jiggle=$((1 - jiggle))
  xdotool mousemove $((MX + 233 + jiggle)) $((MY + 233))
  sleep 0.1
  screenshot "$shot"
  yellow_at "$@"
}
until_shot dragging "the yellow click rectangle along the bottom of the drag" yellow_while_dragging $((MX + 120)) $((MY + 233))
xdotool mousemove $((MX + 233)) $((MY + 233)) mouseup 1

# The view eases to [−0.97854, 0] × [0, 0.97854]: the image's left and top edges at
# (0.97854 − 0.95) / 0.97854 × 466 = 13.6 pixels, its right and bottom edges beyond the view.
spans zoomed 14 465 14 465
# The overview's yellow marker shows the visible window: its right edge glides to the overview's centre,
# pixel 77 of 154 (its left edge sits at (1 − 0.97854) × 77 = 1.7).
SHOT_WITHIN=120 until_shot zoomed "the overview marker's right edge at the centre" marker_right_at_centre
settled_shot zoomed ${WIN[main]}

# A drag of 4 pixels on one axis, however long on the other, moves nothing: the view's inside (within
# the outline along its edges, which shows the last click rectangle) stays as it was. "Gamma" lights only
# once the viewer has taken the drag; on this data set it changes no pixel of the views.
inside="$((MX + 2)) $((MY + 2)) 462 462"
drag $((MX + 100)) $((MY + 100)) $((MX + 300)) $((MY + 104))
cp "$shot" "$E2E_TMP/before_small_drag.ppm"
press Gamma
until_shot small_drag "\"Gamma\" lit" lamp_is Gamma $ON
settled_shot small_drag $inside
changed_from "$E2E_TMP/before_small_drag.ppm" == 0 $inside still || fail "a drag of 4 pixels moved the main view"
still_for 2 $inside
press Gamma

# Right click: back to the whole image, after the slow start.
click $((MX + 300)) $((MY + 300)) 3
spans reset 12 453 12 453

# Shift drag in the main view, 100 pixels right and 50 down: the window moves left by 100/233 and up by
# 50/233 of its half width 1, to [−1.4292, 0.5708] × [−0.7854, 1.2146]. The image's left edge lands at
# (−0.95 + 1.4292) / 2 × 466 = 111.6 and its top edge at (1.2146 − 0.95) / 2 × 466 = 61.6 from the top.
xdotool keydown shift
drag $((MX + 200)) $((MY + 200)) $((MX + 300)) $((MY + 250))
xdotool keyup shift
spans panned 112 465 62 465

# A horizontal-only Shift drag pans too, and the view follows the pointer while the button is still down:
# 100 pixels right and none down, from the whole image, puts its left edge at pixel 111.6 mid-drag.
click $((MX + 300)) $((MY + 300)) 3
spans reset2 12 453 12 453
xdotool keydown shift
xdotool mousemove $((MX + 200)) $((MY + 200)) mousedown 1
for step in 220 260 300; do xdotool mousemove $((MX + step)) $((MY + 200)); sleep 0.05; done
until_shot panning "the image following the held pointer along x" spans_are 112 465 12 453
xdotool mouseup 1
xdotool keyup shift
spans panned_x 112 465 12 453

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "main view: zoom to a dragged rectangle, tolerance, right-click reset and Shift pan all as drawn"
