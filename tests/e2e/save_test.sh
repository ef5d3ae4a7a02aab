#!/usr/bin/env bash
# Saving and scripting on the random data set: a stroke drawn over a pattern file shows in the output
# before its release; 's' saves the exact output, which equals an independent relighting of the saved
# input; undo and redo give back the exact earlier outputs; --relight and --pattern of the saved pattern
# reproduce the viewer's output bit for bit; a right press that restores the input relights it; the window picture is what the screen shows; a save folder that cannot be
# written costs one line and the viewer goes on.
source "$(dirname "$0")/lib.sh"

NPY_TOOL="$LTVIEW_SOURCE/tests/e2e/npy_ref.py"
SAVES=$E2E_TMP/saves
mkdir -p "$SAVES"

# The reference relighting reads the matrix rows it needs from the .npy form of the data set.
"$LTSCENE" convert "$TESTDATA/random" "$E2E_TMP/npy" --format npy >/dev/null || fail "no .npy data set"
python3 "$NPY_TOOL" pattern "$E2E_TMP/pattern.npy" 10 20 0.5 0.25 1.0

# A bad pattern file: one line, exit 2, no window.
echo "not a pattern" >"$E2E_TMP/bad.npy"
run=$(make_run_dir "$TESTDATA/random")
status=0
(cd "$run" && timeout 20 "$LTVIEW" --pattern "$E2E_TMP/bad.npy" >"$run/stdout" 2>"$run/stderr") || status=$?
[[ $status == 2 ]] || fail "a bad pattern file ended ltview with status $status, expected 2"
[[ $(wc -l <"$run/stderr") == 1 && $(cat "$run/stderr") == *bad.npy* ]] || fail "bad pattern: $(cat "$run/stderr")"

start_viewer "$TESTDATA/random" --pattern "$E2E_TMP/pattern.npy" --save-dir "$SAVES"
shot=$E2E_TMP/start.ppm
screenshot "$shot"

# A stroke across the middle of the input view; the output follows while the button is still held.
xdotool mousemove $((IX + 40)) $((IY + 77)) mousedown 1
for ((x = 44; x <= 100; x += 8)); do xdotool mousemove $((IX + x)) $((IY + 77)); sleep 0.02; done
until_shot held "the output view changed during the drag" changed_from "$E2E_TMP/start.ppm" ">" 0.05 $OX $OY 154 154
xdotool mouseup 1

save_number 1
first=$SAVES/ltview-0001
expected="saved $first-output.npy $first-output.png $first-input.npy $first-input.png $first-pattern.npy"
expected+=" $first-pattern.png $first-window.png"
[[ "$SAVED" == "$expected" ]] || fail "save line: $SAVED"
for f in output.npy output.png input.npy input.png pattern.npy pattern.png window.png; do
  [[ -s "$first-$f" ]] || fail "no $f"
done
python3 "$NPY_TOOL" relight "$E2E_TMP/npy" "$first-input.npy" "$first-output.npy" ||
  fail "the saved output is not the relighting of the saved input"
[[ $(python3 "$NPY_TOOL" pixel "$first-input.npy" 10 20) == "0.5 0.25 1.0" ]] || fail "the pattern file's pixel is lost"
read -r r g b <<<"$(python3 "$NPY_TOOL" pixel "$first-input.npy" 32 31)"
[[ $r != 0.0 && $r == "$g" && $g == "$b" ]] || fail "the stroke is not in the saved input ($r $g $b)"

# Undo gives the output of the pattern file alone, redo the painted one again, exactly.
"$LTVIEW" --relight "$E2E_TMP/pattern.npy" --out "$E2E_TMP/pattern-output.npy" "$TESTDATA/random" ||
  fail "--relight failed"
xdotool mousemove 200 200 key z
save_number 2
cmp -s "$SAVES/ltview-0002-output.npy" "$E2E_TMP/pattern-output.npy" || fail "undo did not restore the output"
xdotool mousemove 200 200 key Z
save_number 3
cmp -s "$SAVES/ltview-0003-output.npy" "$first-output.npy" || fail "redo did not restore the painted output"

# The window picture is the screen's picture of the window (it sits at (0, 0)), once the start-up
# rectangle along the main view's border has faded to black and the screen no longer changes.
until_shot still "the main view's border faded to black" uniform $MX $MY 466 1 0 0 0
save_number 4
pngtopnm "$SAVES/ltview-0004-window.png" >"$E2E_TMP/window.ppm" || fail "the window picture is not a PNG"
until_shot saved "the saved window picture" changed_from "$E2E_TMP/window.ppm" == 0 0 0 810 472

# --relight of the saved input equals the viewer's output bit for bit.
(cd "$E2E_TMP" && "$LTVIEW" --relight "$first-pattern.npy" --out relit.npy "$TESTDATA/random") || fail "--relight failed"
cmp -s "$E2E_TMP/relit.npy" "$first-output.npy" || fail "--relight differs from the viewer's saved output"

# A right press in the input view under "Select Region" restores the input from the mask and relights it
# at once: the saved input and output still match, relit by the viewer and independently.
press "Select Region"
xdotool mousemove $((IX + 77)) $((IY + 77)) click 3
save_number 5
restored=$SAVES/ltview-0005
! cmp -s "$restored-output.npy" "$first-output.npy" || fail "the right press left the painted output"
"$LTVIEW" --relight "$restored-pattern.npy" --out "$E2E_TMP/restored.npy" "$TESTDATA/random" || fail "--relight failed"
cmp -s "$E2E_TMP/restored.npy" "$restored-output.npy" || fail "after the right press, input and output differ"
python3 "$NPY_TOOL" relight "$E2E_TMP/npy" "$restored-input.npy" "$restored-output.npy" ||
  fail "after the right press the saved output is not the relighting of the saved input"
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"

# The saved pattern as a pattern file gives the painted input and its output back, bit for bit.
AGAIN=$E2E_TMP/again
mkdir -p "$AGAIN"
start_viewer "$TESTDATA/random" --pattern "$first-pattern.npy" --save-dir "$AGAIN"
save_number 1
cmp -s "$AGAIN/ltview-0001-input.npy" "$first-input.npy" || fail "the pattern file differs from the painted input"
cmp -s "$AGAIN/ltview-0001-output.npy" "$first-output.npy" || fail "the pattern file's output differs"

# The save folder becomes a file: one line on standard error, and the viewer goes on.
rm -rf "$AGAIN" && touch "$AGAIN"
xdotool mousemove 200 200 key s
for ((i = 0; i < 300; i++)); do
  grep -q "cannot save" "$E2E_TMP/run/stderr" && break
  sleep 0.1
done
[[ $(grep -c "cannot save" "$E2E_TMP/run/stderr") == 1 ]] || fail "no one-line error for the unwritable folder"
kill -0 "$VIEWER_PID" 2>/dev/null || fail "ltview ended after a failed save"
[[ $(viewer_stdout | grep -c '^saved ') == 1 ]] || fail "a failed save printed a saved line"
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' after a failed save ended ltview with status $QUIT_STATUS"
echo "save: exact outputs, undo and redo, --relight and --pattern bit for bit, the window picture, a bad folder"
