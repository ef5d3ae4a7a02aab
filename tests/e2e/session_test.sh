#!/usr/bin/env bash
# A researcher's session on the demo scene, from the first look at the matrix to 'q': zoom into a block
# and read values with 'v', reset, step through columns (keys, panel arrows, automatic stepping), look at
# rows, paint light and watch the relit output, select an input and an output region and extract them with
# "Update", tune the gain, the ranges and gamma, switch red off and quit. Each screenshot is compared with
# what the data set and the viewer's state say it must show, computed from the data files by the model in
# session_model.py; checks re-take the screenshot until it passes or time runs out, as frames may come late.
source "$(dirname "$0")/lib.sh"
: "${LTSCENE:?path of the ltscene data set generator}"

# The demo scene, made once per build folder; a run that loses the race to another one keeps the winner's.
SCENE=$LTVIEW_BUILD/testdata/scene
if [[ ! -d "$SCENE" ]]; then
  mkdir -p "$LTVIEW_BUILD/testdata"
  scene_tmp=$(mktemp -d "$LTVIEW_BUILD/testdata/.scene.XXXXXX")
  "$LTSCENE" scene "$scene_tmp" >"$E2E_TMP/ltscene.log" 2>&1 || { cat "$E2E_TMP/ltscene.log" >&2; fail "ltscene scene"; }
  chmod 755 "$scene_tmp"
  mv -T "$scene_tmp" "$SCENE" 2>/dev/null || rm -rf "$scene_tmp"
fi
for f in mask.txt TR.txt TG.txt TB.txt; do [[ -s "$SCENE/$f" ]] || fail "the scene data set lacks $f"; done

# One pass over each channel file, the three at once and while the viewer loads: the maximum, the image
# relit by the mask, the camera images of input pixels 960..2047 (projector columns 15 to 31, where the
# session zooms, steps, paints and selects) and the responses of output pixels 1000 and 1001.
DATA=$E2E_TMP/data
mkdir -p "$DATA"
cat >"$DATA/pass.awk" <<'AWK'
FNR == NR { mask[FNR - 1] = $1 + 0; next }
{
  n = FNR - 1; i = int(n / 4096); o = n - i * 4096; v = $1 + 0
  if (v > m) m = v
  out[o] += v * mask[i]
  if (i >= 960 && i < 2048) { if (o < 4095) printf "%s ", $1 > cols; else print $1 > cols }
  if (o == 1000) row0[i] = $1; else if (o == 1001) row1[i] = $1
}
END {
  printf "%.9g\n", m > maxf
  for (o = 0; o < 4096; o++) printf "%.17g%s", out[o], (o < 4095 ? " " : "\n") > outf
  for (i = 0; i < 4096; i++) printf "%s%s", row0[i], (i < 4095 ? " " : "\n") > rows
  for (i = 0; i < 4096; i++) printf "%s%s", row1[i], (i < 4095 ? " " : "\n") > rows
}
AWK
pass_pids=()
for c in R G B; do
  awk -v cols="$DATA/cols_$c.txt" -v rows="$DATA/rows_$c.txt" -v outf="$DATA/out_$c.txt" -v maxf="$DATA/max_$c.txt" \
    -f "$DATA/pass.awk" "$SCENE/mask.txt" "$SCENE/T$c.txt" &
  pass_pids+=($!)
done

start_viewer "$SCENE"
for pid in "${pass_pids[@]}"; do wait "$pid" || fail "the pass over the data files failed"; done

model() { python3 "$LTVIEW_SOURCE/tests/e2e/session_model.py" "$DATA" "$SCENE" "$@"; }
on_shot() { model "$1" "$shot" "${@:2}"; }
# shows TIMEOUT NAME CHECK ARGS...: until the model's CHECK passes on the screenshot NAME.
shows() { SHOT_WITHIN=$1 until_shot "$2" "what the model's '$3 ${*:4}' says" on_shot "${@:3}"; }
# Echoes the small-view pixel whose press picks cell (x, y).
cell_pointer() { model cellpointer "$1" "$2" || fail "no pixel picks cell ($1, $2)"; }

WHOLE=-1,1,-1,1
counter="$(panel_xy 0.3 0.84) 30 14"  # the column counter's digits
gain_label="782 312 26 14"

# 1. The matrix as loaded: input pixels across, output pixels down, at the start-up gain 1000.
shows 60 start matrix "$WHOLE"
model input "$E2E_TMP/start.ppm" - 1 || fail "the input view does not show the mask"
model output "$E2E_TMP/start.ppm" - 1 || fail "the output view does not show the image relit by the mask"

# 2. Zoom into a block: a drag from main-view pixel (140, 120) to (164, 144), a square of 24 pixels, makes
# the target window x (140 - 233) / 233 .. (164 - 233) / 233, y (233 - 144) / 233 .. (233 - 120) / 233,
# input pixels 1187..1409 against output pixels 1002..1224, each texel about two pixels wide.
ZOOM=$(python3 -c 'print(",".join(repr(v) for v in ((140 - 233) / 233, (164 - 233) / 233, (233 - 144) / 233, (233 - 120) / 233)))')
drag $((MX + 140)) $((MY + 120)) $((MX + 164)) $((MY + 144))
shows 150 zoomed zoom "$ZOOM"
# Most of both pictures is black, so a third of the pixels changing is already plain.
awk -v d="$(region_diff "$E2E_TMP/start.ppm" "$E2E_TMP/zoomed.ppm" 6 3 466 466)" 'BEGIN { exit !(d > 0.3) }' ||
  fail "the zoomed main view looks like the whole matrix"
model matrix "$E2E_TMP/zoomed.ppm" "$WHOLE" 2>/dev/null && fail "the zoomed main view still shows the whole matrix"

# 3. Read values with 'v': the box stands above and left of the pointer, black with white texts, long
# numbers over a texel that holds light in every channel and "0" over one that holds none.
probe=$(model pick "$ZOOM" lit) || fail "no texel lit in every channel to read"
read -r lit_x lit_y <<<"$probe"
probe=$(model pick "$ZOOM" zero) || fail "no dark texel to read"
read -r dark_x dark_y <<<"$probe"
xdotool mousemove $((MX + 300)) $((MY + 300)) key v
xdotool mousemove $((MX + lit_x - 1)) $((MY + lit_y)) mousemove $((MX + lit_x)) $((MY + lit_y))
shows 20 readout_lit readout "$lit_x" "$lit_y" lit
xdotool mousemove $((MX + dark_x - 1)) $((MY + dark_y)) mousemove $((MX + dark_x)) $((MY + dark_y))
shows 20 readout_dark readout "$dark_x" "$dark_y" zero
xdotool key v
shows 20 readout_off nobox "$dark_x" "$dark_y"
shows 20 readout_off zoom "$ZOOM"

# 4. Reset with a right click: the view eases back to the whole matrix.
click $((MX + 300)) $((MY + 300)) 3
shows 150 reset matrix "$WHOLE"

# 5. Columns: the camera image lit by input pixel 1000 (projector pixel (15, 40)), with the spot where it
# lands; the overview marks the column with a red line.
press Columns
shows 30 col1000 column 1000
shows 20 col1000 colline 1000
xdotool mousemove $((MX + 300)) $((MY + 300)) key Right
shows 20 col1001 column 1001
SHOT_WITHIN=20 until_shot col1001 "a new column counter after the right arrow" \
  changed_from "$E2E_TMP/col1000.ppm" ">" 0 $counter
xdotool key Left
shows 20 col1000b column 1000
SHOT_WITHIN=20 until_shot col1000b "the first column counter after right and left arrows" \
  changed_from "$E2E_TMP/col1000.ppm" == 0 $counter
# The panel's forward arrow steps one column per frame until it is pressed again: a short run.
run_arrow "col fwd" "$E2E_TMP/col1000.ppm" $counter
# Forward: the stopped column lies after 1000 (a short run backwards, even through the wrap to 4095,
# stops on a column outside 1001..2040). Several input pixels (the unlit ones) have an
# all-black camera image; the right arrow steps on, one counter change per press, until the picture names
# one column, which must follow one of them.
candidates=$(model findcol "$shot" 1001 2040 2>"$E2E_TMP/why") ||
  { cat "$E2E_TMP/why" >&2; fail "the columns did not step forward: the stopped main view shows no column after 1000"; }
presses=0
while [[ $candidates == *" "* ]]; do
  ((presses < 8)) || fail "the main view stays black on columns $candidates"
  cp "$shot" "$E2E_TMP/before_press.ppm"
  xdotool mousemove $((MX + 300)) $((MY + 300)) key Right
  presses=$((presses + 1))
  SHOT_WITHIN=20 until_shot pressed "a new column counter after the right arrow" \
    changed_from "$E2E_TMP/before_press.ppm" ">" 0 $counter
  next=$(model findcol "$shot" 1001 2047 2>"$E2E_TMP/why") || fail "the main view shows no column after a right arrow"
  candidates=$(python3 -c 'import sys; a = {int(v) + 1 for v in sys.argv[1].split()}
print(*sorted(a & {int(v) for v in sys.argv[2].split()}))' "$candidates" "$next")
  [[ -n $candidates ]] || fail "after $presses right arrows the main view shows column $next"
done
xdotool mousemove $((MX + 300)) $((MY + 300)) key Right
shows 20 stepped column $((candidates + 1))
echo "automatic stepping stopped at column $((candidates - presses)); the right arrow then shows $((candidates + 1))"

# 6. Rows: how output pixel 1000 (camera pixel (15, 40)) responds to every input pixel; down steps on.
press Rows
shows 30 row1000 row 1000
xdotool mousemove $((MX + 300)) $((MY + 300)) key Down
shows 20 row1001 row 1001

# 7. Paint light and watch the relit output. "Output" shows the relit image in the main view too.
press Output
shows 30 output_before output - 1 main
xy=$(cell_pointer 19 40); read -r sx sy <<<"$xy"
xy=$(cell_pointer 27 40); read -r ex ey <<<"$xy"
xdotool mousemove $((IX + sx)) $((IY + sy)) mousedown 1
for ((x = sx + 1; x <= ex; x++)); do xdotool mousemove $((IX + x)) $((IY + sy)); sleep 0.02; done
xdotool mouseup 1
painted=$E2E_TMP/painted.txt
# The output and the main view show the image relit by the cells that the input view shows painted.
relit_as_painted() { model painted "$shot" >"$painted" && model output "$shot" "$painted" 1 main; }
SHOT_WITHIN=30 until_shot output_after "the output relit by the stroke" relit_as_painted
# The stroke: the round brush of radius 3 (29 cells) at every cell the pointer crossed on row 40, from
# column 19 to 27, and nothing else.
model stroke "$painted" 40 19 27 3 || fail "the painted cells are not the stroke"
model input "$E2E_TMP/output_after.ppm" "$painted" 1 || fail "the input view does not show the stroke"
model changed "$E2E_TMP/output_before.ppm" "$E2E_TMP/output_after.ppm" "$painted" ||
  fail "the output view changed away from where the painted light lands"

# 8. Select an input region (cells 24..31 × 24..31) and an output region (27..34 × 23..30, where that
# light lands), then extract them with "Update" in "Light Transport": a 64 × 64 block fills the image.
press "Select Region"
xy=$(cell_pointer 24 24); read -r ax ay <<<"$xy"
xy=$(cell_pointer 31 31); read -r bx by <<<"$xy"
drag $((IX + ax)) $((IY + ay)) $((IX + bx)) $((IY + by))
xy=$(cell_pointer 27 23); read -r ax ay <<<"$xy"
xy=$(cell_pointer 34 30); read -r bx by <<<"$xy"
drag $((OX + ax)) $((OY + ay)) $((OX + bx)) $((OY + by))
shows 20 regions outline input 24,31,24,31
shows 20 regions outline output 27,34,23,30
press "Light Transport"
press Update
INR=24,31,24,31 OUTR=27,34,23,30
shows 30 block block $INR $OUTR 1000 -0.9,-0.9,-0.9 -0.42,-0.42,-0.42 1,1,1

# 9. Gain: the knob dragged from its start at panel pixel row 368 down to row 375, py = −142 / 233, gives
# the gain 10^(−3 + 9 (py + 0.9) / 0.48) with the exponent to a thousandth, about 281; the texture is
# rebuilt at the release.
gain=$(python3 -c '
import struct
f32 = lambda v: struct.unpack("f", struct.pack("f", v))[0]
py = f32((233 - 375) / 233)
print(repr(f32(10 ** (round((-3 + (py + 0.9) / 0.48 * 9) * 1000) / 1000))))')
drag 789 371 789 378
shows 30 gain block $INR $OUTR "$gain" -0.9,-0.9,-0.9 -0.42,-0.42,-0.42 1,1,1
SHOT_WITHIN=20 until_shot gain "a new gain label" changed_from "$E2E_TMP/block.ppm" ">" 0 $gain_label

# 10. Ranges: the red lower handle dragged from panel pixel row 447 up to row 396 (py = −163 / 233);
# "Fixed Ratio" is on, so the green and blue lower handles follow and every ramp stretches.
bot=$(python3 -c 'print(repr((233 - 396) / 233))')
drag 730 450 730 399
shows 30 ranges block $INR $OUTR "$gain" "$bot,$bot,$bot" -0.42,-0.42,-0.42 1,1,1

# 11. Gamma: the matrix of mode 1 stays as it was, the input and output views brighten to value^0.4.
press Gamma
shows 30 gamma output "$painted" 0.4
model input "$E2E_TMP/gamma.ppm" "$painted" 0.4 || fail "the input view does not show gamma"
model block "$E2E_TMP/gamma.ppm" $INR $OUTR "$gain" "$bot,$bot,$bot" -0.42,-0.42,-0.42 1,1,1 ||
  fail "gamma changed the matrix view"

# 12. Red off: no red left in the main, input and output views; "Fixed Ratio" goes off with it.
press Red
shows 30 red_off nored
model block "$E2E_TMP/red_off.ppm" $INR $OUTR "$gain" "$bot,$bot,$bot" -0.42,-0.42,-0.42 0,1,1 ||
  fail "green and blue changed when red went off"
SHOT_WITHIN=20 until_shot red_off "\"Red\" and \"Fixed Ratio\" off" lamps_are Red "$OFF" "Fixed Ratio" "$OFF"
# The overview's texture keeps its red until the next rebuild: a press on the gain knob without motion.
click 789 378
shows 30 overview overview_nored

# 13. 'q' ends the session with status 1.
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "session on the demo scene: matrix, zoom, read-out, reset, columns, rows, painting, regions, gain," \
  "ranges, gamma and red off all showed what the data and the state say, in $SECONDS s"
