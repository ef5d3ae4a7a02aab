#!/usr/bin/env bash
# Solve mode on a 16 x 16 scene: 'c' makes the output view the canvas of the target, starting as the relit
# output; a painted stroke and Enter run the solver, which ends with its line on standard output; the
# input view shows the pattern found and the main view's "Output" its relit image; 's' saves the target,
# the pattern and its output; --relight of the saved pattern gives the saved output bit for bit, and the
# residual of the saved files is the one the viewer gave; 'c' again applies the pattern as the input, 'z'
# takes that back. Then the same target solved headless with --solve, and its refusals.
source "$(dirname "$0")/lib.sh"

DATA=$E2E_TMP/scene SAVES=$E2E_TMP/saves
mkdir -p "$SAVES" "$E2E_TMP/no-text-files"
"$LTSCENE" scene "$DATA" --input 16x16 --output 16x16 --format npy >/dev/null

# The relative residual |output - target| / |target| of two saved (16, 16, 3) files, as "%.3e", the sum
# taken in the viewer's order in double precision.
residual_of() {
  python3 - "$LTVIEW_SOURCE/tests/e2e" "$1" "$2" <<'EOF'
import math, sys
sys.path.insert(0, sys.argv[1])
from npy_ref import read_floats
_, target = read_floats(sys.argv[2])
_, output = read_floats(sys.argv[3])
misfit = norm = 0.0
for t, o in zip(target, output):
    misfit += (o - t) * (o - t)
    norm += t * t
print("%.3e" % (math.sqrt(misfit) / math.sqrt(norm)))
EOF
}
# The number of solve lines on the viewer's standard output.
solve_lines() { viewer_stdout | grep -c '^solve: ' || true; }
# Waits for the Nth solve line; sets SOLVED to it.
wait_solved() {
  local i
  for ((i = 0; i < 600; i++)); do
    if (($(solve_lines) >= $1)); then
      SOLVED=$(viewer_stdout | grep '^solve: ' | sed -n "$1p")
      return 0
    fi
    sleep 0.1
  done
  fail "no solve line $1 on standard output"
}

start_viewer "$E2E_TMP/no-text-files" --save-dir "$SAVES" --iterations 40 --tolerance 0 "$DATA"
settled_shot before 0 0 810 472
before=$E2E_TMP/before.ppm

# Entering changes no picture: the target is the relit output, the pattern the input.
xdotool mousemove 200 200 key c
sleep 1
settled_shot entered 0 0 810 472
changed_from "$before" == 0 ${WIN[input]} || fail "entering solve mode changed the input view"
changed_from "$before" == 0 ${WIN[output]} || fail "entering solve mode changed the output view"

# A stroke across the output view paints the target white there; the input view waits for Enter.
drag $((OX + 40)) $((OY + 60)) $((OX + 110)) $((OY + 60))
until_shot painted "the stroke on the target" changed_from "$before" ">" 0 ${WIN[output]}
changed_from "$before" == 0 ${WIN[input]} || fail "a stroke on the target changed the input view"
xdotool mousemove 200 200 key Return
wait_solved 1
[[ "$SOLVED" == "solve: iteration 40, residual "*", after the most iterations" ]] || fail "solve line: $SOLVED"
until_shot solved "the pattern found in the input view" changed_from "$before" ">" 0 ${WIN[input]}

save_number 1
first=$SAVES/ltview-0001
expected="saved $first-target.npy $first-target.png $first-pattern.npy $first-pattern.png"
expected+=" $first-output.npy $first-output.png $first-window.png"
[[ "$SAVED" == "$expected" ]] || fail "save line: $SAVED"
# The key stopped nothing (the run had ended), so the files are the run's last iteration.
"$LTVIEW" --relight "$first-pattern.npy" --out "$E2E_TMP/relit.npy" "$DATA" || fail "--relight of the pattern failed"
cmp -s "$E2E_TMP/relit.npy" "$first-output.npy" || fail "--relight of the saved pattern differs from the saved output"
shown=${SOLVED#*residual }
shown=${shown%%,*}
computed=$(residual_of "$first-target.npy" "$first-output.npy")
[[ "$computed" == "$shown" ]] || fail "the saved files' residual is $computed, the viewer gave $shown"

# Leaving applies the pattern: the output is its relit image, bit for bit; 'z' brings back the mask.
xdotool mousemove 200 200 key c
save_number 2
cmp -s "$SAVES/ltview-0002-output.npy" "$first-output.npy" || fail "leaving did not apply the pattern found"
xdotool mousemove 200 200 key z
# Each view is a window of its own, redrawn in its own turn: wait for both.
both_restored() { changed_from "$before" == 0 ${WIN[input]} && changed_from "$before" == 0 ${WIN[output]}; }
until_shot undone "the input view and the relit output as at the start" both_restored

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"

# Headless, from the saved target: the pattern file, one line on standard output, status 0.
line=$("$LTVIEW" --solve "$first-target.npy" --out "$E2E_TMP/solved.npy" --iterations 40 --tolerance 0 "$DATA") ||
  fail "--solve failed"
# The line ends with why the solver stopped: here the iteration cap, the tolerance of 0 never being reached.
[[ "$line" == "iteration 40, residual "*", after the most iterations" ]] || fail "--solve printed: $line"
"$LTVIEW" --relight "$E2E_TMP/solved.npy" --out "$E2E_TMP/solved-relit.npy" "$DATA" || fail "--relight of --solve's pattern"
shown=${line#*residual } shown=${shown%%,*}
[[ "$(residual_of "$first-target.npy" "$E2E_TMP/solved-relit.npy")" == "$shown" ]] ||
  fail "--solve's residual $shown is not that of its pattern"

# Refusals: one line naming what is wrong, status 2, nothing on standard output.
python3 - "$LTVIEW_SOURCE/tests/e2e" "$E2E_TMP" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from npy_ref import write_floats
write_floats(sys.argv[2] + "/small.npy", (8, 8, 3), [0.5] * 192)
write_floats(sys.argv[2] + "/nan.npy", (16, 16), [0.5] * 100 + [float("nan")] + [0.5] * 155)
EOF
refuse() {
  local name=$1 message=$2 status=0
  shift 2
  "$LTVIEW" "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || status=$?
  expect_refused "$name" "$status" "$(cat "$E2E_TMP/err")" "$message" "$E2E_TMP/out"
}
refuse "missing target" "ltview: $E2E_TMP/none.npy: " --solve "$E2E_TMP/none.npy" --out "$E2E_TMP/p.npy" "$DATA"
refuse "target of another size" "ltview: $E2E_TMP/small.npy: shape (8, 8, 3) does not fit the target" \
  --solve "$E2E_TMP/small.npy" --out "$E2E_TMP/p.npy" "$DATA"
refuse "target not finite" "ltview: $E2E_TMP/nan.npy: value nan at camera pixel 100 is not a finite number" \
  --solve "$E2E_TMP/nan.npy" --out "$E2E_TMP/p.npy" "$DATA"
refuse "no --out" "ltview: --solve needs --out FILE.npy" --solve "$first-target.npy" "$DATA"
refuse "bad --lambda" "ltview: option '--lambda': '-2' is not a number" --lambda -2 "$DATA"
refuse "bad --target" "ltview: $E2E_TMP/small.npy: shape (8, 8, 3) does not fit the target" \
  --target "$E2E_TMP/small.npy" "$DATA"
[[ ! -e "$E2E_TMP/p.npy" ]] || fail "a refused --solve wrote its --out file"
echo "solve mode: painted target solved, saved, relit bit for bit at the residual shown; headless --solve and refusals"
