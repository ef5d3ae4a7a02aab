#!/usr/bin/env bash
# The overview steers the main view, on the all-zero data set (a black image square on white): a Shift
# drag pans the main view while the button is held and keeps the pan after the release; a right press
# brings the whole image back.
source "$(dirname "$0")/lib.sh"

MX=6 MY=3    # main view, 466 pixels, 233 per unit
OX=475 OY=3  # overview, 154 pixels, 77 per unit

# Succeeds when the spans of screenshot SHOT are within 2 pixels of x0 x1 y0 y1; waits for a late frame
# (up to about 30 s) by taking SHOT again.
expect_spans() {
  local shot=$1 sx sy i
  for ((i = 0; i < 100; i++)); do
    sx=$(dark_span "$shot" x) sy=$(dark_span "$shot" y)
    python3 -c "import sys; a=list(map(int,sys.argv[1:5])); b=list(map(int,sys.argv[5:9]))
sys.exit(0 if all(abs(p-q)<=2 for p,q in zip(a,b)) else 1)" $sx $sy "$2" "$3" "$4" "$5" && return 0
    sleep 0.3
    screenshot "$shot"
  done
  sx=$(dark_span "$shot" x) sy=$(dark_span "$shot" y)
  python3 -c "import sys; a=list(map(int,sys.argv[1:5])); b=list(map(int,sys.argv[5:9]))
sys.exit(0 if all(abs(p-q)<=2 for p,q in zip(a,b)) else 1)" $sx $sy "$2" "$3" "$4" "$5" ||
    fail "$(basename "$shot"): image square spans x ($sx), y ($sy); expected x ($2 $3), y ($4 $5)"
}

start_viewer "$TESTDATA/zeros"
shot=$E2E_TMP/start.ppm
screenshot "$shot"
expect_spans "$shot" 12 453 12 453  # ±0.95 of 233: 11.65 pixels in from each edge

# Shift drag in the overview from its centre 23 pixels right and 17 up: a pending pan of (23/77, 17/77) =
# (0.2987, 0.2208). The visible window becomes [−0.7013, 1.2987] × [−0.7792, 1.2208]: the image's right
# edge at (0.95 + 0.7013) / 2 × 466 = 384.7, its top edge at (1.2208 − 0.95) / 2 × 466 = 63.1 from the
# top; its left and bottom edges leave the view.
xdotool mousemove $((OX + 77)) $((OY + 77))
xdotool keydown shift
xdotool mousedown 1
for step in 6 12 18 23; do xdotool mousemove $((OX + 77 + step)) $((OY + 77 - step * 17 / 23)); sleep 0.05; done
sleep 0.5
shot=$E2E_TMP/held.ppm
screenshot "$shot"
expect_spans "$shot" 0 384 63 465  # the main view follows while the button is held
xdotool mouseup 1
xdotool keyup shift
sleep 0.5
shot=$E2E_TMP/released.ppm
screenshot "$shot"
expect_spans "$shot" 0 384 63 465  # and the pan stays after the release, without easing
sleep 1.5
shot=$E2E_TMP/later.ppm
screenshot "$shot"
expect_spans "$shot" 0 384 63 465  # nothing eases it away

# The overview's marker moved with it: its left edge at (1 − 0.7013) × 77 = 23.
read -r r g b <<<"$(pixel "$shot" $((OX + 23)) $((OY + 100)))"
((r > 200 && g > 200 && b < 80)) || read -r r g b <<<"$(pixel "$shot" $((OX + 22)) $((OY + 100)))"
((r > 200 && g > 200 && b < 80)) || fail "overview marker not at column 23: ($r, $g, $b)"

# A right press in the overview (mode 1) resets the view; the main view eases back to the whole image.
click $((OX + 77)) $((OY + 77)) 3
for ((i = 0; i < 240; i++)); do
  shot=$E2E_TMP/reset.ppm
  screenshot "$shot"
  [[ "$(dark_span "$shot" x) $(dark_span "$shot" y)" == "12 453 12 453" ]] && break
  sleep 0.5
done
expect_spans "$shot" 12 453 12 453

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "overview: Shift drag pans the main view, right press resets it"
