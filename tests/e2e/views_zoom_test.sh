#!/usr/bin/env bash
# Main view navigation as a user sees it, on the all-zero data set (a black image square on white): a
# dragged rectangle shows a yellow click rectangle and the view eases into it; a Shift drag pans; a right
# click eases back to the whole image.
source "$(dirname "$0")/lib.sh"

# Main view at screen (6, 3), 466 pixels square, 233 per unit.
MX=6 MY=3

# Echoes the overview columns of row Y (overview pixels) that are yellow.
yellow_columns() {
  python3 - "$PPM_TOOL" "$1" "$2" <<'PY'
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1])); import ppm  # the screenshot reader beside the tests
image, y = ppm.read_ppm(sys.argv[2]), int(sys.argv[3])
print(*[x for x in range(154) if ppm.rgb(image, 475 + x, 3 + y) == (255, 255, 0)])
PY
}

# Waits (the easing counts frames, so a slow machine needs longer) until the dark spans along both axes
# are within 2 pixels of the wanted ones; fails after about two minutes.
wait_for_spans() {
  local want_x="$1 $2" want_y="$3 $4" shot=$E2E_TMP/wait.ppm i sx sy
  for ((i = 0; i < 240; i++)); do
    screenshot "$shot"
    sx=$(dark_span "$shot" x) sy=$(dark_span "$shot" y)
    if python3 -c "import sys; a=list(map(int,sys.argv[1:5])); b=list(map(int,sys.argv[5:9]))
sys.exit(0 if all(abs(p-q)<=2 for p,q in zip(a,b)) else 1)" $sx $sy $want_x $want_y; then
      return 0
    fi
    sleep 0.5
  done
  fail "image square spans x ($sx), y ($sy); expected x ($want_x), y ($want_y)"
}

start_viewer "$TESTDATA/zeros"

# The whole image square: ±0.95 of 233 is 11.65 pixels in from each edge.
wait_for_spans 12 453 12 453

# Drag from main-view pixel (5, 5) to its centre: the rectangle (−228/233, 0) × (0, 228/233) is square
# already. While the button is held the click rectangle is drawn in yellow along the dragged edges.
xdotool mousemove $((MX + 5)) $((MY + 5)) mousedown 1
for step in 60 120 180 233; do xdotool mousemove $((MX + step)) $((MY + step)); sleep 0.05; done
shot=$E2E_TMP/dragging.ppm
for ((i = 0; i < 10; i++)); do  # a loaded machine may show the frame late
  screenshot "$shot"
  read -r r g b <<<"$(pixel "$shot" $((MX + 120)) $((MY + 233)))"
  ((r > 100 && g > 100 && b < 60 && r - g < 20 && g - r < 20)) && break
  sleep 0.1
done
((r > 100 && g > 100 && b < 60 && r - g < 20 && g - r < 20)) ||
  fail "no yellow click rectangle along the bottom of the drag: ($r, $g, $b)"
xdotool mouseup 1

# The view eases to [−0.97854, 0] × [0, 0.97854]: the image's left and top edges at
# (0.97854 − 0.95) / 0.97854 × 466 = 13.6 pixels, its right and bottom edges beyond the view.
wait_for_spans 14 465 14 465
# The overview's yellow marker shows the visible window: its right edge glides to the overview's centre,
# pixel 77 of 154 (its left edge sits at (1 − 0.97854) × 77 = 1.7).
for ((i = 0; i < 240; i++)); do
  shot=$E2E_TMP/zoomed.ppm
  screenshot "$shot"
  marker=$(yellow_columns "$shot" 40)
  right=${marker##* }
  [[ "$right" == 76 || "$right" == 77 ]] && break
  sleep 0.5
done
[[ "$right" == 76 || "$right" == 77 ]] ||
  fail "overview marker at columns ($marker) of row 40, expected 77"

# A drag of 4 pixels on one axis, however long on the other, changes nothing.
drag $((MX + 100)) $((MY + 100)) $((MX + 300)) $((MY + 104))
sleep 1
wait_for_spans 14 465 14 465

# Right click: back to the whole image, after the slow start.
click $((MX + 300)) $((MY + 300)) 3
wait_for_spans 12 453 12 453

# Shift drag in the main view, 100 pixels right and 50 down: the window moves left by 100/233 and up by
# 50/233 of its half width 1, to [−1.4292, 0.5708] × [−0.7854, 1.2146]. The image's left edge lands at
# (−0.95 + 1.4292) / 2 × 466 = 111.6 and its top edge at (1.2146 − 0.95) / 2 × 466 = 61.6 from the top.
xdotool keydown shift
drag $((MX + 200)) $((MY + 200)) $((MX + 300)) $((MY + 250))
xdotool keyup shift
wait_for_spans 112 465 62 465

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "main view: zoom to a dragged rectangle, tolerance, right-click reset and Shift pan all as drawn"
