#!/usr/bin/env bash
# Painting on the identity data set (the camera sees exactly the input pattern): a stroke shows in the
# input view at once, in the output view while it is drawn and exactly after the release; a right click
# restores the input and its release relights the output with it.
source "$(dirname "$0")/lib.sh"

IX=475 IY=159  # input view, 154 pixels, 77 per unit
OX=475 OY=315  # output view

# Succeeds when the stroke band of the input view has the brush grey in every channel.
stroke_grey() {
  local r g b
  read -r r g b <<<"$(region_mean "$shot" $((IX + 40)) $((IY + 75)) 80 4)"
  python3 -c "import sys; sys.exit(0 if all(abs(float(v) - 58.8) <= 2 for v in sys.argv[1:]) else 1)" $r $g $b ||
    { echo "the stroke in the input view is ($r, $g, $b), expected the brush grey 58.8" >&2; return 1; }
}

# Succeeds when the output view equals the input view pixel for pixel inside the image squares.
output_matches_input() {
  local n
  n=$(python3 - "$PPM_TOOL" "$shot" "$IX" "$IY" "$OX" "$OY" <<'PY'
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1])); import ppm  # the screenshot reader beside the tests
image = ppm.read_ppm(sys.argv[2]); ix, iy, ox, oy = map(int, sys.argv[3:7])
print(sum(ppm.rgb(image, ix + x, iy + y) != ppm.rgb(image, ox + x, oy + y)
          for y in range(8, 146) for x in range(8, 146)))
PY
  )
  [[ "$n" == 0 ]] || { echo "$n pixels of the output view differ from the input view" >&2; return 1; }
}

start_viewer "$TESTDATA/identity"
shot=$E2E_TMP/before.ppm
# The start-up input is the mask, all ones: both views are white inside their image squares.
settled uniform $((IX + 10)) $((IY + 10)) 134 134 255 255 255 || fail "input view not white at start"
settled uniform $((OX + 10)) $((OY + 10)) 134 134 255 255 255 || fail "output view not white at start"
cp "$shot" "$E2E_TMP/start.ppm"

# A horizontal stroke across the middle with the round brush of radius 3. The panel's default knobs
# give the brush colour 0.27 / 1.17 = 0.23077 in every channel, level 58 or 59.
xdotool mousemove $((IX + 30)) $((IY + 77)) mousedown 1
# Motion events every 4 pixels: the brush discs (7 cells, 16 pixels wide) overlap into one band.
for ((x = 34; x <= 122; x += 4)); do xdotool mousemove $((IX + x)) $((IY + 77)); sleep 0.02; done
shot=$E2E_TMP/held.ppm
settled stroke_grey || fail "no stroke in the input view while the button is held"
# Relit while the stroke is drawn: the output view follows before the release.
output_follows() { ! uniform $((OX + 10)) $((OY + 10)) 134 134 255 255 255; }
settled output_follows || fail "the output view did not follow the stroke before the release"

xdotool mouseup 1
# Relit at the release: the output view now shows the same stroke, pixel for pixel.
shot=$E2E_TMP/after.ppm
settled output_matches_input || fail "the output view does not show the stroke after the release"
stroke_grey || fail "the stroke is gone"
changed=$(region_diff "$E2E_TMP/start.ppm" "$shot" $OX $OY 154 154)
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.03 else 1)" "$changed" ||
  fail "the output view hardly changed after the stroke ($changed)"
# Away from the stroke the output stays white.
uniform $((OX + 10)) $((OY + 10)) 134 40 255 255 255 || fail "the output view changed away from the stroke"

# A right click restores the input from the mask; its release relights: both views white again.
click $((IX + 77)) $((IY + 77)) 3
shot=$E2E_TMP/restored.ppm
settled uniform $((IX + 10)) $((IY + 10)) 134 134 255 255 255 || fail "input view not restored"
settled uniform $((OX + 10)) $((OY + 10)) 134 134 255 255 255 || fail "output view not relit after the restore"

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "input view: a stroke paints at once, relights the output while drawn and at its release; right click restores"
