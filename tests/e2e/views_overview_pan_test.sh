#!/usr/bin/env bash
# The overview steers the main view, on the all-zero data set (a black image square on white): a Shift
# drag pans the main view while the button is held and keeps the pan after the release; a right press
# brings the whole image back.
source "$(dirname "$0")/lib.sh"

start_viewer "$TESTDATA/zeros"
until_shot start "the whole image square" spans_are 12 453 12 453  # ±0.95 of 233: 11.65 pixels in

# Shift drag in the overview from its centre 23 pixels right and 17 up: a pending pan of (23/77, 17/77) =
# (0.2987, 0.2208). The visible window becomes [−0.7013, 1.2987] × [−0.7792, 1.2208]: the image's right
# edge at (0.95 + 0.7013) / 2 × 466 = 384.7, its top edge at (1.2208 − 0.95) / 2 × 466 = 63.1 from the
# top; its left and bottom edges leave the view.
xdotool mousemove $((VX + 77)) $((VY + 77))
xdotool keydown shift
xdotool mousedown 1
for step in 6 12 18 23; do xdotool mousemove $((VX + 77 + step)) $((VY + 77 - step * 17 / 23)); sleep 0.05; done
# The main view follows while the button is held.
until_shot held "the panned image square while the button is held" spans_are 0 384 63 465
xdotool mouseup 1
xdotool keyup shift
# And the pan stays after the release, without easing. "Gamma" lights only once the viewer has taken the
# release; on this data set it changes no pixel of the views.
press Gamma
until_shot released "\"Gamma\" lit" lamp_is Gamma $ON
settled_shot released ${WIN[main]}
spans_are 0 384 63 465 || fail "the pan did not stay after the release"
still_for 2 ${WIN[main]}  # nothing eases it away
press Gamma

# The overview's marker moved with it: its left edge at (1 − 0.7013) × 77 = 23.
marker_at() { python3 "$PPM_TOOL" count "$shot" $((VX + 22)) $((VY + 100)) 2 1 201 255 201 255 0 79 | grep -qv '^0$'; }
marker_at || fail "overview marker not at column 23: ($(pixel "$shot" $((VX + 22)) $((VY + 100))), $(pixel "$shot" $((VX + 23)) $((VY + 100))))"

# A right press in the overview (mode 1) resets the view; the main view eases back to the whole image.
click $((VX + 77)) $((VY + 77)) 3
SHOT_WITHIN=120 until_shot reset "the whole image square again" spans_are 12 453 12 453

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "overview: Shift drag pans the main view, right press resets it"
