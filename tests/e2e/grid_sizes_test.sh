#!/usr/bin/env bash
# Grids of their own sizes, end to end: a 64 x 64 -> 128 x 128 data set opens, relights a stroke and
# extracts a region; a 1 x 1 -> 1 x 1 data set and a matrix wider than the driver's texture limit open and
# quit as usual; an impossible pair of sizes is refused in one line with status 2, before any window.
source "$(dirname "$0")/lib.sh"

: "${LTSCENE:?path of the ltscene binary}"
# The output view's image square, 11 pixels in from its edges.
OUT_SQUARE="$((OX + 11)) $((OY + 11)) 132 132"

# --- 64 x 64 -> 128 x 128: every input pixel (x, y) lights camera pixel (2x, 2y) ---------------------------
big=$E2E_TMP/big
"$LTSCENE" identity "$big" --input 64x64 --output 128x128 --format npy >/dev/null || fail "ltscene failed"
empty=$E2E_TMP/empty && mkdir -p "$empty"
start_viewer "$empty" "$big"
# Lit by the mask: one camera pixel in four is white, so the output view's mean is about a quarter of 255.
until_shot start "a quarter of the output view lit at the start" mean_is 2 ">" 45 $OUT_SQUARE
mean_is 2 "<" 85 $OUT_SQUARE || fail "more than a quarter of the output view is lit: $(cat "$E2E_TMP/why")"

# A stroke across the middle of the input view: the brush's grey replaces white there, and the camera
# pixels it lights (the same band of the output view, as both grids fill their squares) darken with it.
xdotool mousemove $((IX + 20)) $((IY + 77)) mousedown 1
for ((x = 24; x <= 134; x += 4)); do xdotool mousemove $((IX + x)) $((IY + 77)); sleep 0.02; done
xdotool mouseup 1
until_shot painted "the stroke's band dark in the output view" mean_is 2 "<" 30 $((OX + 30)) $((OY + 74)) 94 6
mean_is 2 ">" 45 $((OX + 11)) $((OY + 20)) 132 30 || fail "the output view above the stroke changed"

# Select an input region and the camera pixels it lights (the same place in the output view) and press
# "Update": the main view shows the extracted block, its lit entries, and names its size in its corner.
press "Select Region"
settled_shot before $MAIN_SQUARE
drag $((IX + 40)) $((IY + 40)) $((IX + 60)) $((IY + 60))
drag $((OX + 40)) $((OY + 40)) $((OX + 60)) $((OY + 60))
press "Update"
size_label="$((MX + 12)) $((MY + 444)) 200 20"
until_shot extracted "the size label of the extracted block" changed_from "$E2E_TMP/before.ppm" ">" 0.01 $size_label
until_shot extracted "the extracted block in the main view" \
  changed_from "$E2E_TMP/before.ppm" ">" 0.0002 $MAIN_SQUARE
kill -0 "$VIEWER_PID" || fail "ltview ended after the extraction"
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended the 64 x 64 -> 128 x 128 viewer with status $QUIT_STATUS"
[[ ! -s "$E2E_TMP/run/stderr" ]] || fail "the viewer wrote: $(cat "$E2E_TMP/run/stderr")"
rm -rf "$big"

# --- 1 x 1 -> 1 x 1: one entry, one cell -------------------------------------------------------------------
one=$E2E_TMP/one
"$LTSCENE" identity "$one" --input 1x1 --output 1x1 >/dev/null || fail "ltscene failed for 1 x 1"
start_viewer "$empty" --input 1x1 --output 1x1 "$one"
# The one input pixel lights the one camera pixel: the whole output square is white.
until_shot one "the whole output view white" uniform $OUT_SQUARE 255 255 255
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended the 1 x 1 viewer with status $QUIT_STATUS"

# A matrix wider than the driver's texture limit (128 x 129 = 16512 projector pixels) is drawn from tiles:
# it opens like any other and quits as usual.
wide=$E2E_TMP/wide
"$LTSCENE" zeros "$wide" --input 128x129 --output 1x1 --format npy >/dev/null || fail "ltscene failed (wide)"
start_viewer "$empty" "$wide"
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended the viewer on the wide matrix with status $QUIT_STATUS"

# --- Refusals: one line, status 2 --------------------------------------------------------------------------
status=0
err=$(cd "$empty" && timeout 60 "$LTVIEW" --input 65536x65536 --output 2x1 "$wide" 2>&1 >"$E2E_TMP/out") ||
  status=$?
expect_refused "too large to index" "$status" "$err" \
  "ltview: $wide: the grids 65536 x 65536 -> 2 x 1 have more pixels than ltview can index" "$E2E_TMP/out"
