#!/usr/bin/env bash
# A short session of the real viewer under valgrind's memcheck: start-up on a full data set, a mode change,
# a paint stroke with its relight, a save and an undo, a zoom, a panel drag, then 'q'. No invalid read or
# write and no leak of ltview's own; what the GL driver keeps to the end is suppressed by
# tests/valgrind/gl-driver.supp.
source "$(dirname "$0")/lib.sh"

run=$(make_run_dir "$TESTDATA/zeros")
log=$E2E_TMP/memcheck.log
(cd "$run" && OMP_NUM_THREADS=2 exec valgrind --tool=memcheck --leak-check=full --keep-debuginfo=yes \
  --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 --num-callers=40 \
  --suppressions="$LTVIEW_SOURCE/tests/valgrind/gl-driver.supp" "$LTVIEW" >"$run/stdout" 2>"$log") &
VIEWER_PID=$!
for ((i = 0; i < 600; i++)); do
  xdotool search --name "Light Transport Visualization" >/dev/null 2>&1 && break
  kill -0 "$VIEWER_PID" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$VIEWER_PID" 2>/dev/null || fail "ltview ended under valgrind before its window opened: $(tail -20 "$log")"
# Each action waits for its picture, as the viewer under memcheck runs some fifty times slower.
export SHOT_WITHIN=300
until_shot first "the first frame" lamp_is "Light Transport" $ON
press Columns
until_shot columns "\"Columns\" lit" lamp_is Columns $ON
drag 530 210 590 250  # a paint stroke in the input view, relit at the release
until_shot stroke "the stroke in the input view" changed_from "$E2E_TMP/columns.ppm" ">" 0.01 ${WIN[input]}
# A save (arrays, pictures, the window read back) and an undo of the stroke, taken in that order.
xdotool mousemove 200 200 key s key z
until_shot undone "the stroke undone" changed_from "$E2E_TMP/columns.ppm" == 0 ${WIN[input]}
# The save's files are written off the event loop, so its line may come after the undo's frame.
for ((i = 0; i < 600; i++)); do grep -q '^saved ' "$run/stdout" && break; sleep 0.5; done
grep -q '^saved ' "$run/stdout" || fail "no save under valgrind: $(tail -5 "$log")"
press "Light Transport"
until_shot matrix "\"Light Transport\" lit" lamp_is "Light Transport" $ON
drag 100 100 250 260  # zoom to a rectangle in the main view
until_shot zoom "the main view zoomed" changed_from "$E2E_TMP/matrix.ppm" ">" 0.1 ${WIN[main]}
settled_shot zoom ${WIN[main]}
drag 790 330 790 300  # the gain knob, a texture rebuild at the release
# The value read-out box: once it shows, the viewer has taken the gain drag before it.
xdotool mousemove 200 200 key v
until_shot readout "the read-out box" changed_from "$E2E_TMP/zoom.ppm" ">" 0.001 ${WIN[main]}
quit_viewer

grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost' "$log" >&2 || true
[[ "$QUIT_STATUS" != 99 ]] || fail "memcheck found errors: $(grep -A12 -E 'Invalid|uninitialised|lost in' "$log" | head -60)"
[[ "$QUIT_STATUS" == 1 ]] || fail "ltview under valgrind ended with status $QUIT_STATUS, expected 1: $(tail -20 "$log")"
grep -q 'ERROR SUMMARY: 0 errors' "$log" || fail "memcheck summary: $(grep 'ERROR SUMMARY' "$log")"
echo "memcheck: no errors, no leaks of ltview's own"
