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
  STATUS=0
  ERR=$( (cd "$RUN" && ulimit -s 256 && env -u DISPLAY OMP_NUM_THREADS=64 timeout 120 \
          prlimit --as=$((limit * 1000000)) "$LTVIEW" 2>&1 >"$RUN/stdout") ) || STATUS=$?
  expect_refused ".npy start under $limit MB" "$STATUS" "$ERR" "ltview: " "$RUN/stdout"
  [[ "$ERR" == *"out of memory"* || "$ERR" == "ltview: no display: DISPLAY is not set" ]] ||
    fail ".npy start under $limit MB: $ERR"
  if [[ "$ERR" == "ltview: out of memory allocating the buffers to read TR.npy" ]]; then seen_reader=1; fi
done
((seen_reader)) || fail "no limit between 250 and 450 MB met the reader's buffers"

# ---- the window system's options -------------------------------------------------------------------
free_display() {
  local n
  for ((n = 700; n < 800; n++)); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { echo ":$n"; return; }; done
  fail "no free display number"
}
absent=$(free_display)
# A run folder of the .npy data set (it loads at once), with a data folder named like an option in it.
npy_run_dir() {
  local run f
  run=$(make_run_dir "$npydata")
  mkdir -p "$run/-display"
  for f in mask.npy TR.npy TG.npy TB.npy; do ln -s "$npydata/$f" "$run/-display/$f"; done
  echo "$run"
}

# Window cases: the viewer opens; its top-level window is WxH+X+Y, its standard error the note given (''
# for none), and 'q' ends it with 1.
# case | arguments (shell words) | window | standard error
open_cases=(
  "a place alone|-geometry +30+40|810x472+30+40|"
  "a place from the far edges|-geometry -0-0|810x472+214+296|"
  "a size past the screen|-geometry 32767x32767|1024x768+0+0|ltview: -geometry 32767x32767: 32767 x 32767 is larger than the screen of 1024 x 768; the window opens at 1024 x 768"
  "two -display, the last usable|-display $absent -display \$DISPLAY|810x472+0+0|"
  "a folder named -display after --|-- -display|810x472+0+0|"
  "a save folder named -display|--save-dir -display|810x472+0+0|"
)
for entry in "${open_cases[@]}"; do
  IFS='|' read -r name words window message <<<"$entry"
  eval "argv=($words)"
  RUN=$(npy_run_dir)
  (cd "$RUN" && exec timeout 120 "$LTVIEW" "${argv[@]}" >"$RUN/stdout" 2>"$RUN/stderr") &
  VIEWER_PID=$!
  for ((i = 0; i < 300; i++)); do
    xdotool search --name "Light Transport Visualization" >/dev/null 2>&1 && break
    kill -0 "$VIEWER_PID" 2>/dev/null || fail "$name: ltview ended before its window opened: $(cat "$RUN/stderr")"
    sleep 0.1
  done
  wait_first_frames
  got=$(window_geometries | sed -n 1p)
  [[ "$got" == "$window" ]] || fail "$name: the window is $got, expected $window"
  # 'q' over the main view, wherever the window is.
  IFS='x+' read -r _ _ left top <<<"$got"
  xdotool mousemove $((left + 200)) $((top + 200)) key q
  QUIT_STATUS=0
  wait "$VIEWER_PID" || QUIT_STATUS=$?
  VIEWER_PID=""
  [[ "$QUIT_STATUS" == 1 ]] || fail "$name: 'q' ended the viewer with status $QUIT_STATUS"
  [[ "$(cat "$RUN/stderr")" == "$message" ]] || fail "$name: stderr '$(cat "$RUN/stderr")', expected '$message'"
  echo "$name: $got"
done

# Refusals: one line and status 2, no window. The -geometry values are refused as the command line is read;
# the displays are checked once the data set is in.
# case | arguments (shell words) | the one line on standard error
refuse_cases=(
  "a size of 0|-geometry 0x0|ltview: option '-geometry': '0x0' has a side of 0"
  "a height of 0|-geometry 1x0|ltview: option '-geometry': '1x0' has a side of 0"
  "garbage|-geometry garbage|ltview: option '-geometry': 'garbage' is not a geometry WxH+X+Y"
  "a lone x|-geometry x|ltview: option '-geometry': 'x' is not a geometry WxH+X+Y"
  "an empty geometry|-geometry ''|ltview: option '-geometry': '' is not a geometry WxH+X+Y"
  "a negative width|-geometry -3x4|ltview: option '-geometry': '-3x4' is not a geometry WxH+X+Y"
  "two -display, the last absent|-display \$DISPLAY -display $absent|ltview: cannot open display '$absent'"
  "-direct with -indirect|-direct -indirect|ltview: options '-direct' and '-indirect' exclude each other"
  "-indirect without indirect GLX|-indirect|ltview: display '$DISPLAY' gives no indirect OpenGL (GLX) context, which -indirect asks for"
)
for entry in "${refuse_cases[@]}"; do
  IFS='|' read -r name words message <<<"$entry"
  eval "argv=($words)"
  RUN=$(npy_run_dir)
  STATUS=0
  ERR=$( (cd "$RUN" && timeout 120 "$LTVIEW" "${argv[@]}" 2>&1 >"$RUN/stdout") ) || STATUS=$?
  expect_refused "$name" "$STATUS" "$ERR" "$message" "$RUN/stdout"
  ! xdotool search --name "Light Transport Visualization" >/dev/null 2>&1 || fail "$name: a window opened"
done

# ---- --out on what a path may name -------------------------------------------------------------------
# A (64, 64) pattern of halves; the reference output written to a plain new file.
python3 - "$E2E_TMP/pattern.npy" <<'PY'
import struct, sys
header = "{'descr': '<f4', 'fortran_order': False, 'shape': (64, 64), }"
text = header + ' ' * ((64 - (10 + len(header) + 1) % 64) % 64) + '\n'
open(sys.argv[1], 'wb').write(b'\x93NUMPY\x01\x00' + struct.pack('<H', len(text)) + text.encode() +
                              struct.pack('<4096f', *([0.5] * 4096)))
PY
relight_to() {  # OUT: relights the .npy data set with the pattern into OUT; sets STATUS and ERR
  RUN=$(npy_run_dir)
  STATUS=0
  ERR=$( (cd "$RUN" && env -u DISPLAY timeout 120 "$LTVIEW" --relight "$E2E_TMP/pattern.npy" --out "$1" 2>&1 \
          >"$RUN/stdout") ) || STATUS=$?
}
relight_to "$E2E_TMP/reference.npy"
[[ "$STATUS" == 0 && -z "$ERR" && -s "$E2E_TMP/reference.npy" ]] || fail "the reference relight: $STATUS $ERR"
outs=$E2E_TMP/outs elsewhere=$E2E_TMP/elsewhere
mkdir -p "$outs" "$elsewhere"
# A link to a file in another folder: the link stays, its target gets the output, no file is left beside
# either.
echo old >"$elsewhere/target.npy"
ln -s "$elsewhere/target.npy" "$outs/link.npy"
relight_to "$outs/link.npy"
[[ "$STATUS" == 0 && -z "$ERR" ]] || fail "--out on a link: $STATUS $ERR"
[[ -L "$outs/link.npy" ]] || fail "--out on a link replaced the link"
cmp -s "$elsewhere/target.npy" "$E2E_TMP/reference.npy" || fail "--out on a link: the target is not the output"
[[ "$(ls "$outs")" == link.npy && "$(ls "$elsewhere")" == target.npy ]] || fail "--out on a link left $(ls "$outs" "$elsewhere")"
echo "--out on a link: written through to its target"
# A FIFO: its reader gets the output, and it stays a FIFO.
mkfifo "$outs/pipe.npy"
cat "$outs/pipe.npy" >"$E2E_TMP/from_pipe.npy" &
reader=$!
relight_to "$outs/pipe.npy"
wait "$reader"
[[ "$STATUS" == 0 && -z "$ERR" ]] || fail "--out on a FIFO: $STATUS $ERR"
[[ -p "$outs/pipe.npy" ]] || fail "--out on a FIFO replaced it"
cmp -s "$E2E_TMP/from_pipe.npy" "$E2E_TMP/reference.npy" || fail "--out on a FIFO: its reader did not get the output"
echo "--out on a FIFO: its reader got the output"
# A device node made here, of the device that takes any bytes (never a system device's own path).
if mknod "$outs/device.npy" c 1 3 2>/dev/null; then
  relight_to "$outs/device.npy"
  [[ "$STATUS" == 0 && -z "$ERR" ]] || fail "--out on a device node: $STATUS $ERR"
  [[ -c "$outs/device.npy" ]] || fail "--out on a device node replaced it"
  echo "--out on a device node: written, still a device"
else
  echo "--out on a device node: skipped, mknod is not allowed here"
fi
# The data set's own files and the pattern being read are refused, and left as they were.
relight_to TR.npy
expect_refused "--out TR.npy" "$STATUS" "$ERR" "ltview: TR.npy: --out names the data set's file TR.npy; give another name" "$RUN/stdout"
[[ -L "$RUN/TR.npy" ]] && cmp -s "$RUN/TR.npy" "$npydata/TR.npy" || fail "--out TR.npy touched TR.npy"
# The whole matrix as one file, in the folder or named instead of it.
onefile=$E2E_TMP/onefile
"$LTSCENE" identity "$onefile" --input 4x4 --output 4x4 --form one-file >/dev/null
cp "$onefile/T.npy" "$E2E_TMP/T-before.npy"
for matrix in "" T.npy; do
  STATUS=0
  ERR=$(cd "$onefile" && "$LTVIEW" --relight "$E2E_TMP/pattern.npy" --out T.npy $matrix 2>&1 >"$E2E_TMP/onefile.out") ||
    STATUS=$?
  expect_refused "--out T.npy (${matrix:-the folder})" "$STATUS" "$ERR" "ltview: T.npy: --out names the data set's file" \
    "$E2E_TMP/onefile.out"
  cmp -s "$onefile/T.npy" "$E2E_TMP/T-before.npy" || fail "--out T.npy touched T.npy"
done
relight_to "$E2E_TMP/pattern.npy"
expect_refused "--out the pattern" "$STATUS" "$ERR" "ltview: $E2E_TMP/pattern.npy: --out names the pattern being read" "$RUN/stdout"

# ---- a full disk ---------------------------------------------------------------------------------------
# A tmpfs of 16 KiB: too small for one output image (48 KiB). The system's reason is named, and no part
# of a file is left.
full=$E2E_TMP/full
mkdir -p "$full"
if mount -t tmpfs -o size=16k tmpfs "$full" 2>/dev/null; then
  stop_full() { umount "$full" 2>/dev/null || true; }
  trap 'stop_full; e2e_cleanup' EXIT
  relight_to "$full/out.npy"
  expect_refused "--out on a full disk" "$STATUS" "$ERR" "ltview: $full/out.npy: " "$RUN/stdout"
  [[ "$ERR" == *"No space left on device" ]] || fail "--out on a full disk: $ERR"
  [[ -z "$(ls -A "$full")" ]] || fail "--out on a full disk left $(ls -A "$full")"
  # The same for a save: one line naming the reason, no file, and the viewer goes on.
  start_viewer "$npydata" --save-dir "$full"
  RUN=$E2E_TMP/run
  xdotool mousemove 200 200 key s
  for ((i = 0; i < 300; i++)); do [[ -s "$RUN/stderr" ]] && break; sleep 0.1; done
  err=$(cat "$RUN/stderr")
  [[ $(wc -l <"$RUN/stderr") == 1 && "$err" == "ltview: $full/ltview-0001-"*"No space left on device" ]] ||
    fail "a save on a full disk: '$err'"
  quit_viewer
  [[ "$QUIT_STATUS" == 1 ]] || fail "a save on a full disk: 'q' gave $QUIT_STATUS"
  [[ -z "$(ls -A "$full")" ]] || fail "a save on a full disk left $(ls -A "$full")"
  echo "a full disk: $err"
  stop_full
else
  echo "a full disk: skipped, a tmpfs cannot be mounted here"
fi

# ---- 200 saves in a row ----------------------------------------------------------------------------------
# The files are written off the event loop, in order; 'q' waits for those pending and none is lost.
saves=$E2E_TMP/saves
mkdir -p "$saves"
start_viewer "$npydata" --save-dir "$saves"
RUN=$E2E_TMP/run
xdotool mousemove 200 200 key --delay 1 --repeat 200 s
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "200 saves: 'q' gave $QUIT_STATUS"
[[ ! -s "$RUN/stderr" ]] || fail "200 saves: $(head -3 "$RUN/stderr")"
lines=$(grep -c '^saved ' "$RUN/stdout" || true)
[[ "$lines" == 200 ]] || fail "200 saves: $lines saved lines"
for n in 1 57 200; do
  printf -v number '%04d' "$n"
  want="saved"
  for part in output.npy output.png input.npy input.png pattern.npy pattern.png window.png; do want+=" $saves/ltview-$number-$part"; done
  [[ "$(grep '^saved ' "$RUN/stdout" | sed -n "${n}p")" == "$want" ]] || fail "200 saves: line $n is not save $number"
done
[[ $(ls "$saves" | wc -l) == 1400 ]] || fail "200 saves: $(ls "$saves" | wc -l) files, expected 1400"
echo "200 saves: all written in order"
