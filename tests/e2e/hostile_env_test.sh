#!/usr/bin/env bash
# Hostile surroundings: a display that cannot be used is refused in one line with status 2; closed
# standard streams and a standard output nobody reads leave the viewer drawing and 'q' ending it with 1;
# one inf in a matrix file still shows the matrix; a knob dragged out of the panel stops at its end.
source "$(dirname "$0")/lib.sh"

good=$TESTDATA/zeros

# ---- displays the window system could not use --------------------------------------------------------
# A display number with no server behind it.
free_display() {
  local n
  for ((n = 700; n < 800; n++)); do [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] || { echo ":$n"; return; }; done
  fail "no free display number"
}
absent=$(free_display)
# A server without GLX.
Xvfb -displayfd 5 -extension GLX -screen 0 320x240x24 5>"$E2E_TMP/noglx" 2>/dev/null &
NOGLX_PID=$!
for ((i = 0; i < 100; i++)); do [[ -s "$E2E_TMP/noglx" ]] && break; sleep 0.1; done
[[ -s "$E2E_TMP/noglx" ]] || fail "the Xvfb without GLX did not start"
noglx=":$(head -n 1 "$E2E_TMP/noglx")"
stop_noglx() { kill "$NOGLX_PID" 2>/dev/null || true; }
FAIL_HOOK=stop_noglx

# case | DISPLAY ('-' unsets it) | viewer arguments | expected line on standard error
cases=(
  "no DISPLAY|-||ltview: no display: DISPLAY is not set"
  "absent display|$absent||ltview: cannot open display '$absent'"
  "-display names an absent one|$DISPLAY|-display $absent|ltview: cannot open display '$absent'"
  "no GLX|$noglx||ltview: display '$noglx' has no OpenGL (GLX)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name display args message <<<"$entry"
  run=$(make_run_dir "$good")
  envs=(env DISPLAY="$display")
  [[ "$display" == - ]] && envs=(env -u DISPLAY)
  status=0
  # shellcheck disable=SC2086  # the arguments split as a shell would
  err=$( (cd "$run" && "${envs[@]}" timeout 20 "$LTVIEW" $args 2>&1 >"$run/stdout") ) || status=$?
  expect_refused "$name" "$status" "$err" "$message" "$run/stdout"
  [[ "$err" == "$message" ]] || fail "$name: stderr '$err', expected exactly '$message'"
done
stop_noglx
FAIL_HOOK=""

# ---- closed standard streams and a pipe nobody reads -------------------------------------------------
# Starts ltview on DATA with the redirections of the named case and waits for its first frames.
start_with_streams() {
  local run
  run=$(make_run_dir "$2")
  case $1 in
    closed-stdout) (cd "$run" && exec "$LTVIEW" >&- 2>"$run/stderr") & ;;
    all-closed) (cd "$run" && exec "$LTVIEW" <&- >&- 2>&-) & ;;
    # The reader of the pipe ends at once, as `ltview | head -1` leaves it after one line.
    gone-reader) (cd "$run" && exec "$LTVIEW" > >(exec true) 2>"$run/stderr") & ;;
  esac
  VIEWER_PID=$!
  local i
  for ((i = 0; i < 300; i++)); do
    xdotool search --name "Light Transport Visualization" >/dev/null 2>&1 && { wait_first_frames; return 0; }
    kill -0 "$VIEWER_PID" 2>/dev/null || fail "$1: ltview ended before its window opened"
    sleep 0.1
  done
  fail "$1: no ltview window after 30 s"
}

for streams in closed-stdout all-closed gone-reader; do
  start_with_streams "$streams" "$TESTDATA/identity"
  # The window draws: the identity's diagonal in the main view, a panel drawn whole.
  until_shot "$streams" "the identity's diagonal" mean_is 1 ">" 10 $((MX + 120)) $((MY + 120)) 8 8
  quit_viewer
  [[ "$QUIT_STATUS" == 1 ]] || fail "$streams: 'q' ended the viewer with status $QUIT_STATUS, expected 1"
  echo "$streams: drew, 'q' gave 1"
done

# ---- one inf in a matrix file ------------------------------------------------------------------------
# The identity with T(100, 3000) of the red channel +inf (line 100 × 4096 + 3000 + 1 of TR.txt): the
# texture's scale comes from the finite values, so the diagonal shows in the main view and the overview.
infdata=$E2E_TMP/infdata
mkdir -p "$infdata"
sed '412601s/.*/inf/' "$TESTDATA/identity/TR.txt" >"$infdata/TR.txt"
[[ $(sed -n 412601p "$infdata/TR.txt") == inf ]] || fail "the inf line was not written"
for f in mask.txt TG.txt TB.txt; do ln -s "$TESTDATA/identity/$f" "$infdata/$f"; done
start_viewer "$infdata"
diagonals() {
  mean_is 1 ">" 10 $((MX + 120)) $((MY + 120)) 8 8 && mean_is 1 ">" 10 $((VX + 70)) $((VY + 70)) 8 8
}
until_shot inf "the diagonal in the main view and the overview" diagonals

# ---- a knob dragged out of the panel -----------------------------------------------------------------
# The red knob pressed on its rail at 0.5 (red (0.5 + 0.27) / 1.17 = 0.658, level 168), then one quick
# move far right of the panel and the release there: the knob stops at the rail's right end, 0.9, and
# the swatch is full red (the others stay at the start's level 59).
read -r x y <<<"$(panel_xy 0.5 0.193)"
xdotool mousemove "$x" "$y" mousedown 1
until_shot pressed "the swatch at red 0.658" panel_is -0.65 0.1 168 59 59
xdotool mousemove 1000 "$y" mouseup 1
knob_at_end() { panel_is -0.65 0.1 255 59 59 && panel_is 0.88 0.193 128 0 0; }
until_shot outside "the full red swatch and the knob at the rail's end" knob_at_end
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended the viewer with status $QUIT_STATUS"
echo "inf data set drawn; the red knob stopped at its end"
