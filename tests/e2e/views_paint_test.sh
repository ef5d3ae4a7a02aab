#!/usr/bin/env bash
# Painting on the identity data set (the camera sees exactly the input pattern): a stroke shows in the
# input view at once and in the output view only after the release; a right click restores the input
# and its release relights the output with it.
source "$(dirname "$0")/lib.sh"

IX=475 IY=159  # input view, 154 pixels, 77 per unit
OX=475 OY=315  # output view

start_viewer "$TESTDATA/identity"
before=$E2E_TMP/before.ppm
screenshot "$before"
# The start-up input is the mask, all ones: both views are white inside their image squares.
expect_uniform "$before" $((IX + 10)) $((IY + 10)) 134 134 255 255 255 0
expect_uniform "$before" $((OX + 10)) $((OY + 10)) 134 134 255 255 255 0

# A horizontal stroke across the middle with the round brush of radius 3. The panel's default knobs
# give the brush colour 0.27 / 1.17 = 0.23077 in every channel, level 58 or 59.
xdotool mousemove $((IX + 30)) $((IY + 77)) mousedown 1
# Motion events every 4 pixels: the brush discs (7 cells, 16 pixels wide) overlap into one band.
for ((x = 34; x <= 122; x += 4)); do xdotool mousemove $((IX + x)) $((IY + 77)); sleep 0.02; done
sleep 0.5
held=$E2E_TMP/held.ppm
screenshot "$held"
read -r r g b <<<"$(region_mean "$held" $((IX + 40)) $((IY + 75)) 80 4)"
python3 -c "import sys; sys.exit(0 if all(abs(float(v) - 58.8) <= 2 for v in sys.argv[1:]) else 1)" $r $g $b ||
  fail "the stroke in the input view is ($r, $g, $b), expected the brush grey 58.8"
# Nothing relit yet: the output view is still all white.
expect_uniform "$held" $((OX + 10)) $((OY + 10)) 134 134 255 255 255 0

xdotool mouseup 1
sleep 1
after=$E2E_TMP/after.ppm
screenshot "$after"
# Relit at the release: the output view now shows the same stroke, pixel for pixel.
diff_io=$(python3 - "$PPM_TOOL" "$after" "$IX" "$IY" "$OX" "$OY" <<'PY'
import sys, importlib.util
spec = importlib.util.spec_from_file_location("ppm", sys.argv[1]); ppm = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ppm)
image = ppm.read_ppm(sys.argv[2]); ix, iy, ox, oy = map(int, sys.argv[3:7])
print(sum(ppm.rgb(image, ix + x, iy + y) != ppm.rgb(image, ox + x, oy + y)
          for y in range(8, 146) for x in range(8, 146)))
PY
)
[[ "$diff_io" == 0 ]] || fail "$diff_io pixels of the output view differ from the input view after the stroke"
changed=$(region_diff "$before" "$after" $OX $OY 154 154)
python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > 0.03 else 1)" "$changed" ||
  fail "the output view hardly changed after the stroke ($changed)"
# Away from the stroke the output stays white.
expect_uniform "$after" $((OX + 10)) $((OY + 10)) 134 40 255 255 255 0

# A right click restores the input from the mask; its release relights: both views white again.
click $((IX + 77)) $((IY + 77)) 3
sleep 1
restored=$E2E_TMP/restored.ppm
screenshot "$restored"
expect_uniform "$restored" $((IX + 10)) $((IY + 10)) 134 134 255 255 255 0
expect_uniform "$restored" $((OX + 10)) $((OY + 10)) 134 134 255 255 255 0

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "input view: a stroke paints at once and relights the output at its release; right click restores"
