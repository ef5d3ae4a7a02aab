#!/usr/bin/env bash
# A short session of the real viewer under valgrind's memcheck: start-up on a full data set, a mode change,
# a paint stroke with its relight, a zoom, a panel drag, then 'q'. No invalid read or write and no leak of
# ltview's own; what the GL driver keeps to the end is suppressed by tests/valgrind/gl-driver.supp.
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
sleep 5
click 676 48; sleep 2                       # "Columns"
drag 530 210 590 250; sleep 3               # a paint stroke in the input view, relit at the release
click 676 25; sleep 2                       # back to "Light Transport"
drag 100 100 250 260; sleep 2               # zoom to a rectangle in the main view
drag 790 330 790 300; sleep 2               # the gain knob, a texture rebuild at the release
xdotool mousemove 200 200 key v; sleep 1    # the value read-out
quit_viewer

grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost' "$log" >&2 || true
[[ "$QUIT_STATUS" != 99 ]] || fail "memcheck found errors: $(grep -A12 -E 'Invalid|uninitialised|lost in' "$log" | head -60)"
[[ "$QUIT_STATUS" == 1 ]] || fail "ltview under valgrind ended with status $QUIT_STATUS, expected 1: $(tail -20 "$log")"
grep -q 'ERROR SUMMARY: 0 errors' "$log" || fail "memcheck summary: $(grep 'ERROR SUMMARY' "$log")"
echo "memcheck: no errors, no leaks of ltview's own"
