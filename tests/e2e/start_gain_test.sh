#!/usr/bin/env bash
# The matrix gain a user first meets. A real-valued capture (8 x 6 -> 320 x 240, peaks of 5 above a noise
# floor of 0.01) that the written gain of 1000 draws all white opens at the gain that shows the 99.5th
# percentile of its non-zero values white, says so in one line, and shows its structure in the main view
# and the overview; --gain 1000 opens it white, without the note, and 'e' over the main view or the
# overview then sets the very gain start-up chose. The written text files open at 1000 whatever their
# values, without a note.
source "$(dirname "$0")/lib.sh"

: "${LTSCENE:?path of the ltscene binary}"
capture=$E2E_TMP/capture
"$LTSCENE" scene "$capture" --input 8x6 --output 320x240 --form grey >/dev/null || fail "ltscene failed"
# Scaled to peaks of 5 over a floor of 0.01; prints the gain the rule gives: the sample is the matrix's
# 1024 runs of 1024 floats spread evenly (as the viewer takes it), the nearest-rank 99.5th percentile of
# its non-zero values, max / that to three significant digits.
expected_gain=$(python3 - "$capture/T.npy" <<'PY'
import array, math, struct, sys
path = sys.argv[1]
data = open(path, 'rb').read()
start = 10 + struct.unpack('<H', data[8:10])[0]
v = array.array('f', data[start:])
top = max(v)
v = array.array('f', (5.0 * x / top + 0.01 for x in v))
open(path, 'wb').write(data[:start] + v.tobytes())
runs, run, span = 1024, 1024, len(v) - 1024
sample = []
for r in range(runs):
    first = int(float(span) * float(r) / float(runs - 1))
    sample.extend(v[first:first + run])
values = sorted(x for x in sample if x != 0 and math.isfinite(x))
p = values[min(len(values), max(1, math.ceil(0.995 * len(values)))) - 1]
print('%g' % float('%.3g' % (float(max(v)) / p)))
PY
) || fail "making the capture failed"
main_view=$MAIN_SQUARE overview="$((VX + 4)) $((VY + 4)) 146 146"
# Not one colour: the picture shows the matrix's structure, not a white (or black) square.
varied() {
  local r g b
  read -r r g b < <(region_mean "$shot" $1 $2 $3 $4 | awk '{ printf "%d %d %d", $1, $2, $3 }')
  ! uniform $1 $2 $3 $4 255 255 255 8 && ! uniform $1 $2 $3 $4 "$r" "$g" "$b" 40
}

start_viewer "$E2E_TMP" "$capture/T.npy"
settled_shot automatic $main_view
cp "$shot" "$E2E_TMP/automatic-start.ppm"
varied $main_view || fail "the capture's main view is not varied at the automatic gain"
varied $overview || fail "the capture's overview is not varied at the automatic gain"
quit_viewer
note="ltview: $capture/T.npy: the default gain 1000 would show most entries white; starting at gain $expected_gain (press e over the matrix to set it again, --gain G to choose)"
err=$(cat "$E2E_TMP/run/stderr")
[[ "$err" == "$note" ]] || fail "stderr is '$err', expected '$note'"
echo "the capture opens at gain $expected_gain with the note, its structure shown"

# --gain sets the start gain and leaves out the choice: at 1000 the matrix is white.
start_viewer "$E2E_TMP" --gain 1000 "$capture/T.npy"
settled_shot written $main_view
uniform $main_view 255 255 255 8 || fail "--gain 1000 does not draw the capture white"
[[ ! -s "$E2E_TMP/run/stderr" ]] || fail "--gain 1000 wrote: $(cat "$E2E_TMP/run/stderr")"
# 'e' over the input view is the images' exposure: the matrix stays white.
xdotool mousemove $((IX + 70)) $((IY + 70)) key e
sleep 1
settled_shot images-exposed $main_view
uniform $main_view 255 255 255 8 || fail "'e' over the input view changed the matrix"
# 'e' over the main view sets the gain from the values: the picture start-up chose.
xdotool mousemove $((MX + 200)) $((MY + 200)) key e
same_as_start() { [[ $(region_diff "$E2E_TMP/automatic-start.ppm" "$shot" $main_view) == 0.0000 ]]; }
until_shot matrix-exposed "the main view at the automatic gain" same_as_start
quit_viewer
# And so does 'e' over the overview.
start_viewer "$E2E_TMP" --gain 1000 "$capture/T.npy"
settled_shot written-again $main_view
uniform $main_view 255 255 255 8 || fail "--gain 1000 does not draw the capture white"
xdotool mousemove $((VX + 77)) $((VY + 77)) key e
until_shot overview-exposed "the main view at the automatic gain after 'e' over the overview" same_as_start
quit_viewer
echo "--gain 1000 draws it white; 'e' over the main view or the overview sets the automatic gain"

# The written text files keep 1000 whatever their values: a small capture of the same kind as text opens
# white without a note, while the same values as .npy files get the automatic gain.
text=$E2E_TMP/text npy=$E2E_TMP/npy
"$LTSCENE" scene "$text" --input 8x6 --output 16x12 >/dev/null || fail "ltscene failed (text)"
python3 - "$text" <<'PY' || fail "scaling the text files failed"
import sys
for name in ('TR', 'TG', 'TB'):
    path = '%s/%s.txt' % (sys.argv[1], name)
    values = [float(line) for line in open(path)]
    top = max(values) or 1.0
    open(path, 'w').write(''.join('%.6g\n' % (5.0 * x / top + 0.01) for x in values))
PY
"$LTSCENE" convert "$text" "$npy" --input 8x6 --output 16x12 --format npy >/dev/null 2>&1 ||
  fail "ltscene convert to .npy failed"
start_viewer "$text" --input 8x6 --output 16x12
settled_shot text $main_view
uniform $main_view 255 255 255 8 || fail "the text files do not open at gain 1000"
[[ ! -s "$E2E_TMP/run/stderr" ]] || fail "the text files wrote: $(cat "$E2E_TMP/run/stderr")"
quit_viewer
start_viewer "$npy" --input 8x6 --output 16x12
settled_shot npy $main_view
grep -q "the default gain 1000 would show most entries white" "$E2E_TMP/run/stderr" ||
  fail "the same values as .npy files got no note: $(cat "$E2E_TMP/run/stderr")"
quit_viewer
echo "the text files open at gain 1000, the same values as .npy at the automatic gain"
