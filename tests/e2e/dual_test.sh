#!/usr/bin/env bash
# Dual relighting on a small data set with known couplings (dual_data.py: projector 8 x 6, camera 10 x 7):
# 'd' turns both views' outlines magenta, the output view shows the white camera light and the input view
# its dual image; one painted camera cell changes exactly the three projector cells that light it; the
# main view's "Input" and "Output" show the dual image and the camera light; 's' saves the camera light
# and the exact dual image, which --relight --dual reproduces bit for bit; leaving and entering again give
# both sides back exactly; a right press in the output view restores the white light.
source "$(dirname "$0")/lib.sh"

DUAL_TOOL="$LTVIEW_SOURCE/tests/e2e/dual_data.py"
DATA=$E2E_TMP/dual SAVES=$E2E_TMP/saves
mkdir -p "$DATA" "$SAVES" "$E2E_TMP/no-text-files"
python3 "$DUAL_TOOL" make "$DATA"

# Screen position "x y" of the centre of cell (x, y) of a W x H grid in the view at (X0, Y0) that is
# PER pixels a unit (77 for a small view, 233 for the main view), as the views lay out a grid.
cell_xy() {
  awk -v x0="$1" -v y0="$2" -v per="$3" -v w="$4" -v h="$5" -v x="$6" -v y="$7" 'BEGIN {
    side = w > h ? w : h; c = 1.9 / side
    u = -0.95 + (side - w) * 0.95 / side + (x + 0.5) * c; v = 0.95 - (side - h) * 0.95 / side - (y + 0.5) * c
    printf "%d %d", x0 + (u + 1) * per, y0 + (1 - v) * per }'
}
# The cells of the view NAME's W x H grid that differ between screenshot REF and $shot, on one line.
changed_cells() { python3 "$PPM_TOOL" cells "$1" "$shot" ${WIN[$2]% * *} "$3" "$4" | tr '\n' ' '; }
# Pixels of the view NAME in $shot in the outline colours: pure red, pure magenta.
count_red() { python3 "$PPM_TOOL" count "$shot" ${WIN[$1]} 240 255 0 15 0 15; }
count_magenta() { python3 "$PPM_TOOL" count "$shot" ${WIN[$1]} 240 255 0 15 240 255; }
outlines_are() {
  local view red magenta
  for view in input output; do
    red=$(count_red $view) magenta=$(count_magenta $view)
    if [[ $1 == red ]]; then ((red > 100 && magenta == 0)); else ((magenta > 100 && red == 0)); fi ||
      { echo "the $view view has $red red and $magenta magenta pixels, expected a $1 outline" >&2; return 1; }
  done
}
# Both small views of $shot are as in screenshot REF, pixel for pixel.
views_as() { changed_from "$1" == 0 ${WIN[input]} && changed_from "$1" == 0 ${WIN[output]}; }

start_viewer "$E2E_TMP/no-text-files" --save-dir "$SAVES" "$DATA"
# A brush of one cell: the size knob near the left end of its rail, radius (-0.795 + 0.9) / 0.18 = 0.58.
drag $((PANEL_X + 88)) $((PANEL_Y + 273)) $((PANEL_X + 18)) $((PANEL_Y + 273))
until_shot size "the brush-size knob at the left" panel_is -0.795 -0.165 128 128 128
until_shot primal "the red outlines before dual mode" outlines_are red
settled_shot primal 0 0 810 472
primal=$E2E_TMP/primal.ppm

xdotool mousemove 200 200 key d
until_shot dual0 "magenta outlines in dual mode" outlines_are magenta
settled_shot dual0 0 0 810 472
cp "$shot" "$E2E_TMP/white-light.ppm"
# The camera light is uniform white; the dual image under it differs from the projector's mask picture.
read -r r g b <<<"$(pixel "$shot" $(cell_xy $OX $OY 77 10 7 0 0))"
[[ "$r $g $b" == "255 255 255" ]] || fail "camera cell (0, 0) under white light shows $r $g $b"
changed_from "$primal" ">" 0 ${WIN[input]} || fail "the input view does not show the dual image"

# One click paints camera cell (4, 3) grey; projector pixels (3, 3), (1, 1) and (6, 4) light it.
click $(cell_xy $OX $OY 77 10 7 4 3)
until_shot painted "the painted camera cell" changed_from "$E2E_TMP/white-light.ppm" ">" 0 ${WIN[output]}
settled_shot painted 0 0 810 472
cells=$(changed_cells "$E2E_TMP/white-light.ppm" output 10 7)
[[ "$cells" == "4,3 " ]] || fail "the click changed camera cells $cells, expected 4,3 only"
cells=$(changed_cells "$E2E_TMP/white-light.ppm" input 8 6)
[[ "$cells" == "1,1 3,3 6,4 " ]] || fail "the dual image changed at projector cells $cells, expected 1,1 3,3 6,4"
cp "$shot" "$E2E_TMP/painted-light.ppm"

# The main view's "Output" shows the camera light: the grey cell among white ones.
press Output
grey_in_main() {
  read -r r g b <<<"$(pixel "$shot" $(cell_xy $MX $MY 233 10 7 4 3))"
  ((r > 40 && r < 80 && r == g && g == b)) || { echo "main view cell (4, 3) is $r $g $b" >&2; return 1; }
  pixel_is $(cell_xy $MX $MY 233 10 7 5 3) 255 255 255
}
until_shot main-output "the camera light in the main view" grey_in_main
# "Input" shows the dual image: 0.5 at projector cell (0, 0), level 127; 0.5 times the grey 0.23077 at
# (3, 3), level 29.
press Input
dual_in_main() {
  pixel_is $(cell_xy $MX $MY 233 8 6 0 0) 127 127 127 && pixel_is $(cell_xy $MX $MY 233 8 6 3 3) 29 29 29
}
until_shot main-input "the dual image in the main view" dual_in_main
press "Light Transport"

# 's' saves the two dual pictures under their own names; the dual image is the exact dual sum.
save_number 1
first=$SAVES/ltview-0001
expected="saved $first-camera-light.npy $first-camera-light.png $first-dual.npy $first-dual.png $first-window.png"
[[ "$SAVED" == "$expected" ]] || fail "save line: $SAVED"
python3 "$DUAL_TOOL" check "$DATA" "$first-camera-light.npy" "$first-dual.npy" ||
  fail "the saved dual image is not the dual sum of the saved camera light"
"$LTVIEW" --relight "$first-camera-light.npy" --dual --out "$E2E_TMP/relit-dual.npy" "$DATA" ||
  fail "--relight --dual failed"
cmp -s "$E2E_TMP/relit-dual.npy" "$first-dual.npy" || fail "--relight --dual differs from the saved dual image"

# Leaving brings back the projector side exactly, entering again the camera side as it was left.
press Output  # away from the panel's buttons; the mode does not matter to the small views
press "Light Transport"
xdotool mousemove 200 200 key d
until_shot left "both views as before dual mode" views_as "$primal"
outlines_are red || fail "the outlines stay magenta after dual mode"
xdotool mousemove 200 200 key d
until_shot again "both views as dual mode was left" views_as "$E2E_TMP/painted-light.ppm"

# A right press in the output view restores the white camera light, and its release the dual image.
click $(cell_xy $OX $OY 77 10 7 2 2) 3
until_shot restored "the white camera light and its dual image again" views_as "$E2E_TMP/white-light.ppm"

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "dual mode: one camera cell relights exactly its three projector cells; saves, --relight --dual, leave and enter"
