#!/usr/bin/env bash
# Painting on the identity data set (the camera sees exactly the input pattern): a stroke shows in the
# input view at once, in the output view while it is drawn and exactly after the release; a right click
# restores the input and its release relights the output with it.
source "$(dirname "$0")/lib.sh"

# Succeeds when the stroke band of the input view has the brush grey 58.8 (within 2) in every channel.
stroke_grey() {
  local c band="$((IX + 40)) $((IY + 75)) 80 4"
  for c in 1 2 3; do mean_is $c ">=" 56.8 $band && mean_is $c "<=" 60.8 $band || return 1; done
}

# Succeeds when the output view equals the input view pixel for pixel inside the image squares.
output_matches_input() {
  local n
  n=$(python3 "$PPM_TOOL" compare "$shot" $((IX + 8)) $((IY + 8)) $((OX + 8)) $((OY + 8)) 138 138)
  [[ "$n" == 0 ]] || { echo "$n pixels of the output view differ from the input view" >&2; return 1; }
}

start_viewer "$TESTDATA/identity"
# The start-up input is the mask, all ones: both views are white inside their image squares.
until_shot start "the input view white at the start" uniform $((IX + 10)) $((IY + 10)) 134 134 255 255 255
until_shot start "the output view white at the start" uniform $((OX + 10)) $((OY + 10)) 134 134 255 255 255

# A horizontal stroke across the middle with the round brush of radius 3. The panel's default knobs
# give the brush colour 0.27 / 1.17 = 0.23077 in every channel, level 58 or 59.
xdotool mousemove $((IX + 30)) $((IY + 77)) mousedown 1
# Motion events every 4 pixels: the brush discs (7 cells, 16 pixels wide) overlap into one band.
for ((x = 34; x <= 122; x += 4)); do xdotool mousemove $((IX + x)) $((IY + 77)); sleep 0.02; done
until_shot held "the stroke in the input view while the button is held" stroke_grey
# Relit while the stroke is drawn: the output view follows before the release.
until_shot held "the output view following the stroke before the release" \
  changed_from "$E2E_TMP/start.ppm" ">" 0 $((OX + 10)) $((OY + 10)) 134 134

xdotool mouseup 1
# Relit at the release: the output view now shows the same stroke, pixel for pixel.
until_shot after "the stroke in the output view after the release" output_matches_input
stroke_grey || fail "the stroke is gone"
changed=$(region_diff "$E2E_TMP/start.ppm" "$shot" $OX $OY 154 154)
awk -v d="$changed" 'BEGIN { exit !(d > 0.03) }' ||
  fail "the output view hardly changed after the stroke ($changed)"
# Away from the stroke the output stays white.
uniform $((OX + 10)) $((OY + 10)) 134 40 255 255 255 || fail "the output view changed away from the stroke"

# A right click restores the input from the mask; its release relights: both views white again.
click $((IX + 77)) $((IY + 77)) 3
until_shot restored "the input view restored" uniform $((IX + 10)) $((IY + 10)) 134 134 255 255 255
until_shot restored "the output view relit after the restore" uniform $((OX + 10)) $((OY + 10)) 134 134 255 255 255

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "input view: a stroke paints at once, relights the output while drawn and at its release; right click restores"
