#!/usr/bin/env bash
# The frame log ($LTVIEW_FRAME_LOG=FILE) that the benchmarks of the real viewer time it by: one line
# "END WINDOW DRAWING" a drawn frame, END on the CLOCK_MONOTONIC clock between the exec and the quit, in
# the order drawn, the first a frame of every window; a later frame appends a line. It changes nothing
# the viewer says or how it ends, and a log that cannot be opened leaves the viewer as without one.
source "$(dirname "$0")/lib.sh"

monotonic_ns() { /usr/bin/python3 -c 'import time; print(time.monotonic_ns())'; }
log_lines() { wc -l <"$LOG" 2>/dev/null || echo 0; }
lines_above() { (($(log_lines) > $1)) || { echo "the log has $(log_lines) lines, not more than $1" >&2; return 1; }; }

# The run without a log: what the viewer says and its exit status, for the runs with one to match.
unset LTVIEW_FRAME_LOG
start_viewer "$TESTDATA/identity"
quit_viewer
plain_status=$QUIT_STATUS
cp "$E2E_TMP/run/stdout" "$E2E_TMP/plain.stdout"
cp "$E2E_TMP/run/stderr" "$E2E_TMP/plain.stderr"
[[ $plain_status == 1 ]] || fail "without a log: exit status $plain_status, expected 1"

LOG=$E2E_TMP/frames.log
before=$(monotonic_ns)
LTVIEW_FRAME_LOG=$LOG start_viewer "$TESTDATA/identity"
[[ -s "$LOG" ]] || fail "no frame logged once the first frame shows"
bad=$(grep -Evn '^[0-9]+ (all|main|overview|input|output|panel) [0-9]+$' "$LOG" | head -n 3 || true)
[[ -z "$bad" ]] || fail "lines of the log not 'END WINDOW DRAWING': $bad"
first=$(head -n 1 "$LOG")
[[ $(awk '{ print $2 }' <<<"$first") == all ]] || fail "the first frame logged is not one of every window: $first"
awk -v t0="$before" 'NR == 1 && $1 <= t0 { print "line 1 ends before the viewer started"; exit 1 }
  NR > 1 && $1 < last { print "line " NR " ends before line " NR - 1; exit 1 }
  $3 <= 0 || $3 > $1 - t0 { print "line " NR " took " $3 " ns to draw, outside the run"; exit 1 }
  { last = $1 }' "$LOG" || fail "the log's times are not those of the frames in order"

# A key that changes the picture (the colour bar on, then off) draws a frame: it is logged.
count=$(log_lines)
xdotool mousemove 200 200 key b
SHOT_WITHIN=30 until_shot bar "a frame logged after 'b'" lines_above "$count"
count=$(log_lines)
xdotool mousemove 200 200 key b
SHOT_WITHIN=30 until_shot nobar "a frame logged after the second 'b'" lines_above "$count"
quit_viewer
after=$(monotonic_ns)
awk -v t1="$after" '$1 >= t1 { print "line " NR " ends after the viewer ended"; exit 1 }' "$LOG" ||
  fail "a frame logged after the run"
[[ $QUIT_STATUS == "$plain_status" ]] || fail "with a log: exit status $QUIT_STATUS, expected $plain_status"
cmp -s "$E2E_TMP/run/stderr" "$E2E_TMP/plain.stderr" || fail "with a log the viewer says other things on stderr: $(cat "$E2E_TMP/run/stderr")"
cmp -s "$E2E_TMP/run/stdout" "$E2E_TMP/plain.stdout" || fail "with a log the viewer says other things on stdout"
echo "logged $(log_lines) frames, first: $first"

# A log in a folder that does not exist: the viewer runs and ends as without one, silently.
LTVIEW_FRAME_LOG=$E2E_TMP/no/such/folder/frames.log start_viewer "$TESTDATA/identity"
quit_viewer
[[ $QUIT_STATUS == "$plain_status" ]] || fail "with a log it cannot open: exit status $QUIT_STATUS"
cmp -s "$E2E_TMP/run/stderr" "$E2E_TMP/plain.stderr" || fail "with a log it cannot open the viewer says: $(cat "$E2E_TMP/run/stderr")"
[[ ! -e "$E2E_TMP/no" ]] || fail "the viewer made the log's folder"
echo "a log that cannot be opened: exit status $QUIT_STATUS, nothing said"
