#!/usr/bin/env bash
# Out of memory ends the viewer like any other start-up fault: one line on standard error, status 2, no
# window. A memory limit (ulimit -v) stands in for a small machine: one too small for the matrix, and one
# that fits the buffers but not the threads of the parallel loops.
source "$(dirname "$0")/lib.sh"

# case | KiB of address space | threads | expected start of the message
cases=(
  "buffers do not fit|200000|2|ltview: out of memory allocating "
  "threads do not fit|700000|64|ltview: out of memory starting 64 threads"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name limit threads message <<<"$entry"
  run=$(make_run_dir "$TESTDATA/zeros")
  status=0
  err=$( (cd "$run" && ulimit -s 8192 && ulimit -v "$limit" &&
          env -u DISPLAY OMP_NUM_THREADS="$threads" timeout 60 "$LTVIEW" 2>&1 >"$run/stdout") ) || status=$?
  expect_refused "$name" "$status" "$err" "$message" "$run/stdout"
done

# The same data set without a limit gets past every allocation: only the missing display stops it.
run=$(make_run_dir "$TESTDATA/zeros")
status=0
err=$( (cd "$run" && env -u DISPLAY timeout 120 "$LTVIEW" 2>&1 >/dev/null) ) || status=$?
[[ "$err" != *"out of memory"* ]] || fail "no limit: $err"
echo "no limit: status $status: $err"
