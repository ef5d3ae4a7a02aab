#!/usr/bin/env bash
# Hostile edges, where ltview hands over to the window system, the file system and the compiler's
# arithmetic: each case gives the sound result, and where it refuses one line and exit status 2, never an
# abort or a hang.
source "$(dirname "$0")/lib.sh"

good=$TESTDATA/zeros

# Runs ltview in a fresh run folder of DATA with the arguments after it and no display, so nothing reaches
# the window system; sets STATUS and ERR (standard error), standard output in $RUN/stdout.
run_without_display() {
  RUN=$(make_run_dir "$1")
  STATUS=0
  ERR=$( (cd "$RUN" && env -u DISPLAY timeout 120 "$LTVIEW" "${@:2}" 2>&1 >"$RUN/stdout") ) || STATUS=$?
}

# ---- arguments echoed in an error line ---------------------------------------------------------------
# case | arguments (shell words) | the one line on standard error
echo_cases=(
  "newline in an option|\$'--col\\nour'|ltview: unknown option '--col\\nour' (see ltview --help)"
  "escape sequence in a folder|\$'/none/\\e[31mred'|ltview: /none/\\x1b[31mred: cannot open the data folder: No such file or directory"
  "tab in a grid size|--input \$'4\\tx4'|ltview: option '--input': '4\\tx4' is not a grid size WxH with sides 1 to 65536, such as 64x64"
)
for entry in "${echo_cases[@]}"; do
  IFS='|' read -r name words message <<<"$entry"
  eval "argv=($words)"
  run_without_display "$good" "${argv[@]}"
  expect_refused "$name" "$STATUS" "$ERR" "$message" "$RUN/stdout"
  [[ "$ERR" == "$message" ]] || fail "$name: stderr '$ERR', expected exactly '$message'"
done

# ---- sizes past the int range ------------------------------------------------------------------------
# 3 x 900,000,000 input floats: the memory check counts them (one line naming the MiB needed), or on a
# machine that has that much the allocation names its true size; under the limit here it cannot succeed.
# Never a negative byte count, never an abort.
RUN=$(make_run_dir "$good")
STATUS=0
ERR=$( (cd "$RUN" && ulimit -v 8000000 && env -u DISPLAY timeout 120 "$LTVIEW" --input 30000x30000 --output 1x1 \
        2>&1 >"$RUN/stdout") ) || STATUS=$?
expect_refused "30000x30000 -> 1x1" "$STATUS" "$ERR" "ltview: " "$RUN/stdout"
[[ "$ERR" =~ "the grids 30000 x 30000 -> 1 x 1 need "[0-9]+" MiB of memory" ||
   "$ERR" == "ltview: out of memory allocating input (10800000000 bytes) for the grids 30000 x 30000 -> 1 x 1" ]] ||
  fail "30000x30000 -> 1x1: $ERR"

# ---- memory running out while the .npy files are read ------------------------------------------------
# Small thread stacks and many threads: the reader's buffers (1 MiB a thread) are what fails first at some
# of these limits. Each limit gives one line and status 2; the scan meets the reader's own line too.
npydata=$E2E_TMP/npydata
"$LTSCENE" zeros "$npydata" --format npy >/dev/null
seen_reader=0
for ((limit = 250; limit <= 450; limit += 10)); do
  RUN=$(make_run_dir "$npydata")
  for f in mask.npy TR.npy TG.npy TB.npy; do ln -s "$npydata/$f" "$RUN/$f"; done
  STATUS=0
  ERR=$( (cd "$RUN" && ulimit -s 256 && env -u DISPLAY OMP_NUM_THREADS=64 timeout 120 \
          prlimit --as=$((limit * 1000000)) "$LTVIEW" 2>&1 >"$RUN/stdout") ) || STATUS=$?
  expect_refused ".npy start under $limit MB" "$STATUS" "$ERR" "ltview: " "$RUN/stdout"
  [[ "$ERR" == *"out of memory"* || "$ERR" == "ltview: no display: DISPLAY is not set" ]] ||
    fail ".npy start under $limit MB: $ERR"
  [[ "$ERR" == "ltview: out of memory allocating the buffers to read TR.npy" ]] && seen_reader=1
done
((seen_reader)) || fail "no limit between 250 and 450 MB met the reader's buffers"
