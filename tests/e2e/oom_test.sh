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

# A PNG scan read under limits around where its decoding meets the end of memory (the images decoded on
# 15 threads at once): one line and status 2 at every limit, never an abort from inside the parallel read.
: "${LTSCENE:?path of the ltscene binary}"
"$LTSCENE" identity "$E2E_TMP/scan" --input 16x16 --output 320x240 --form png-scan >/dev/null || fail "ltscene scan"
for ((limit = 960; limit <= 1200; limit += 20)); do
  status=0
  err=$( (cd "$E2E_TMP" && env -u DISPLAY OMP_NUM_THREADS=15 timeout 120 prlimit --as=$((limit * 1000000)) \
          "$LTVIEW" --scan scan --input 16x16 2>&1 >/dev/null) ) || status=$?
  [[ "$status" == 2 && $(printf '%s\n' "$err" | wc -l) == 1 && "$err" == "ltview: "* ]] ||
    fail "a scan under $limit MB: status $status: $err"
  echo "a scan under $limit MB: $err"
done

# With a display, limits the data set fits but the GL driver's context does not (on many cores it takes
# about 140 MiB a core): refused in one line before any window, or on a machine of few cores the window
# opens and 'q' ends it. Never the driver's crash nor its own message.
for limit in 1200 1600 2000 2400 2800 3200; do
  run=$(make_run_dir "$TESTDATA/zeros")
  (cd "$run" && exec prlimit --as=$((limit * 1000000)) "$LTVIEW" >"$run/stdout" 2>"$run/stderr") &
  VIEWER_PID=$!
  opened=0
  for ((i = 0; i < 600; i++)); do
    kill -0 "$VIEWER_PID" 2>/dev/null || break
    if xdotool search --name "Light Transport Visualization" >/dev/null 2>&1; then opened=1; break; fi
    sleep 0.1
  done
  if ((opened)); then
    wait_first_frames
    xdotool mousemove 200 200 key q
  fi
  status=0
  wait "$VIEWER_PID" || status=$?
  VIEWER_PID=""
  err=$(cat "$run/stderr")
  if ((opened)); then
    [[ "$status" == 1 && -z "$err" ]] || fail "a window under $limit MB: status $status: $err"
    echo "a window under $limit MB: opened, 'q' ended it"
  else
    [[ "$status" == 2 && $(printf '%s\n' "$err" | wc -l) == 1 && "$err" == "ltview: "*"(ulimit -v)" ]] ||
      fail "a window under $limit MB: status $status: $err"
    echo "a window under $limit MB: $err"
  fi
done
