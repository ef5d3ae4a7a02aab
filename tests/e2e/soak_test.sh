#!/usr/bin/env bash
# A long random session with the real viewer: presses, drags, releases and keys over all six windows, with and
# without Shift, any mouse button, every panel button and slider. Every ten seconds the viewer must still be
# alive, still own its window and still answer a press in the panel within a few seconds; its resident memory
# must not grow between the end of the warm-up and the end of the session. Ends with 'q' and status 1.
#
#   SOAK_SECONDS  length of the whole session (default 150)
#   SOAK_SEED     seed of the event sequence (default 4242; printed, so a failing run can be replayed)
#   SOAK_RSS_MARGIN_MIB  allowed growth of the resident memory (default 32, see below)
source "$(dirname "$0")/lib.sh"

SOAK_SECONDS=${SOAK_SECONDS:-150}
SOAK_SEED=${SOAK_SEED:-4242}
# Growth allowed between the warm-up sample and the last one. The warm-up has already run every operation
# that allocates (each mode, the texture rebuilds of "Update" and of the gain, relighting, the read-out), so
# what may still come is allocator and driver slack of a few MiB. 32 MiB is below the smallest buffer a
# repeated rebuild could lose (one 4096 x 4096 RGB texture level is 48 MiB, the matrix 192 MiB), and over the
# session's thousands of frames and events it still catches a steady leak of a few KiB per frame or event.
SOAK_RSS_MARGIN_MIB=${SOAK_RSS_MARGIN_MIB:-32}
CHECK_EVERY=10   # seconds between liveness checks
WARMUP=20        # seconds of session before the first memory sample
EVENT_PAUSE=0.03 # after every xdotool call, so Xvfb and the viewer keep up (at most ~30 events a second)
ANSWER_WITHIN=10 # seconds a panel press may take to show, generous for a loaded machine

echo "soak: seed $SOAK_SEED, $SOAK_SECONDS s; replay with SOAK_SEED=$SOAK_SEED SOAK_SECONDS=$SOAK_SECONDS"

LOG=$E2E_TMP/actions.log
: >"$LOG"
events=0

# Before any failure's message: the last actions, and every key and button let go.
soak_report() {
  echo "--- last actions (seed $SOAK_SEED, whole list in the kept folder with E2E_KEEP=1) ---" >&2
  tail -n 25 "$LOG" >&2
  xdotool keyup shift mouseup 1 mouseup 2 mouseup 3 2>/dev/null || true
}
FAIL_HOOK=soak_report

# One xdotool call, then the pause that bounds the event rate.
x() {
  xdotool "$@" || fail "xdotool $* failed"
  events=$((events + 1))
  sleep "$EVENT_PAUSE"
}

# The event sequence comes from a generator of its own, always called in this shell: bash reseeds RANDOM
# in every subshell, so a sequence drawn through $(...) would not replay from the seed. The helpers below
# therefore return their results in variables, not on standard output.
rng_state=$((SOAK_SEED % 2147483648))
# Sets R to a pseudo-random integer in [LO, HI].
rnd() {
  rng_state=$(((rng_state * 1103515245 + 12345) % 2147483648))
  R=$(($1 + (rng_state >> 8) % ($2 - $1 + 1)))
}
# Sets PICK to one of the arguments.
pick() {
  rnd 1 $#
  PICK=${!R}
}

# The sub-windows of the window map (WIN) that take presses and drags; the top-level window shows only in
# the gaps.
VIEWS=(main overview input output)

# Sets PX, PY to a random point in a window, now and then a few pixels beyond its edge.
point_in() {
  local wx wy ww wh spill=0
  read -r wx wy ww wh <<<"${WIN[$1]}"
  rnd 0 9
  ((R == 0)) && spill=4
  rnd $((wx - spill)) $((wx + ww - 1 + spill)) && PX=$R
  rnd $((wy - spill)) $((wy + wh - 1 + spill)) && PY=$R
}

# Sets PX, PY to a random point of the top-level window's margins and gaps.
gap_point() {
  local xs
  rnd 0 5
  case $R in
    0) xs="0 5 0 471" ;;
    1) xs="472 474 0 471" ;;
    2) xs="629 631 0 471" ;;
    3) xs="475 628 157 158" ;;
    4) xs="0 809 0 2" ;;
    *) xs="0 809 469 471" ;;
  esac
  set -- $xs
  rnd "$1" "$2" && PX=$R
  rnd "$3" "$4" && PY=$R
}

# Every button of the panel-button map, mode buttons first.
BUTTON_NAMES=("${MODE_BUTTONS[@]}" Gamma Update "col back" "col fwd" "row back" "row fwd" "Paint Input"
  "Select Region" "Square Brush" "Round Brush" "Bind Selection" Exclusion "Fixed Ratio" Red Green Blue)
mode=1

press_button() {
  local name=$1 button=${2:-1} xy m
  xy=$(button_xy "$name")
  echo "panel \"$name\" with button $button" >>"$LOG"
  x mousemove ${xy% *} ${xy#* } click "$button"
  for m in 0 1 2 3 4; do [[ "$name" == "${MODE_BUTTONS[m]}" ]] && mode=$((m + 1)); done
  return 0
}

# A press at (x1, y1), a few motion events to (x2, y2), a release; Shift held over it when asked, and
# sometimes let go before the release, so the release sees other modifiers than the press.
drag() {
  local x1=$1 y1=$2 x2=$3 y2=$4 button=${5:-1} shift=${6:-0} steps i early=0
  rnd 2 6 && steps=$R
  rnd 0 3
  ((shift && R == 0)) && early=1
  echo "drag ($x1, $y1) -> ($x2, $y2) button $button shift $shift early $early" >>"$LOG"
  ((shift)) && x keydown shift
  x mousemove "$x1" "$y1" mousedown "$button"
  for ((i = 1; i <= steps; i++)); do
    x mousemove $((x1 + (x2 - x1) * i / steps)) $((y1 + (y2 - y1) * i / steps))
  done
  ((shift && early)) && x keyup shift
  x mouseup "$button"
  ((shift && !early)) && x keyup shift
  return 0
}

# Sets BTN to any mouse button, the left one most often; 2 is the middle, 4 and 5 the wheel.
random_button() {
  rnd 0 9
  case $R in
    0 | 1) BTN=3 ;;
    2) BTN=2 ;;
    3) rnd 4 5 && BTN=$R ;;
    *) BTN=1 ;;
  esac
}

gain_row=331  # panel pixel row of the gain knob, followed so that aimed gain drags grab it

# The gain knob: grabbed where it was left and left inside its travel (panel rows 331 to 442), so the
# release rebuilds the matrix texture.
gain_drag() {
  rnd -3 3
  drag 789 $((3 + gain_row)) $((789 + R)) $((3 + $1))
  gain_row=$1
}

# Sliders of the panel: a colour rail, the brush-size rail, a range rail, or the gain knob. On the screen
# (column 720 + 88 x, row 236 - 233 y): the colour rails run from column 696 (x -0.27) to 799 (x 0.9) at
# rows 191, 211 and 231 (y 0.193, 0.1065, 0.02), each grabbing about 4 rows either side; the brush-size
# rail from column 641 (x -0.9) to 799 at row 275 (y -0.17); the range rails stand at columns 730, 749
# and 769 (x 0.1125, 0.3375, 0.5625) from row 333 (y -0.42) down to 445 (y -0.9).
panel_slider_drag() {
  local x1 y1
  rnd 0 3
  case $R in
    0)
      pick 191 211 231 && y1=$PICK
      rnd 698 797 && x1=$R
      rnd -120 120 && local dx=$R
      rnd -6 6
      drag "$x1" "$y1" $((x1 + dx)) $((y1 + R))
      ;;
    1)
      rnd 643 797 && x1=$R
      rnd -150 150 && local dx=$R
      rnd -6 6
      drag "$x1" 275 $((x1 + dx)) $((275 + R))
      ;;
    2)
      pick 730 749 769 && x1=$PICK
      # Half the presses aim at the handles' start places (upper grab zone panel rows 322 to 330, lower
      # 443 to 452), the others anywhere along the rail, where moved handles may be.
      rnd 0 3
      case $R in
        0) rnd 323 330 ;;
        1) rnd 444 451 ;;
        *) rnd 320 455 ;;
      esac
      y1=$((3 + R))
      rnd 310 465
      drag "$x1" "$y1" "$x1" $((3 + R))
      ;;
    *) rnd 333 440 && gain_drag "$R" ;;
  esac
}

random_key() {
  local key
  pick v v d Left Right Up Down Left Right Up Down Home Page_Down F5 V Q a space Escape && key=$PICK
  rnd 0 4
  if ((R == 0)); then point_in panel; else pick "${VIEWS[@]}" && point_in "$PICK"; fi
  echo "key $key over ($PX, $PY)" >>"$LOG"
  x mousemove "$PX" "$PY" key "$key"
}

# One random action.
random_action() {
  local r view x1 y1 shift
  rnd 0 99 && r=$R
  if ((r < 22)); then
    pick "${BUTTON_NAMES[@]}" && random_button && press_button "$PICK" "$BTN"
  elif ((r < 34)); then
    panel_slider_drag
  elif ((r < 62)); then
    pick "${VIEWS[@]}" && view=$PICK
    point_in "$view" && x1=$PX y1=$PY
    point_in "$view"
    random_button
    rnd 0 2 && shift=$((R == 0))
    drag "$x1" "$y1" "$PX" "$PY" "$BTN" "$shift"
  elif ((r < 74)); then
    pick "${VIEWS[@]}" && point_in "$PICK"
    random_button
    echo "click $PICK ($PX, $PY) button $BTN" >>"$LOG"
    x mousemove "$PX" "$PY" click "$BTN"
  elif ((r < 88)); then
    random_key
  elif ((r < 94)); then
    # Pressed in one view, released in another window or in a gap.
    pick "${VIEWS[@]}" && point_in "$PICK" && x1=$PX y1=$PY
    rnd 0 2
    if ((R == 0)); then gap_point; else point_in panel; fi
    random_button
    rnd 0 3 && shift=$((R == 0))
    drag "$x1" "$y1" "$PX" "$PY" "$BTN" "$shift"
  else
    gap_point
    random_button
    echo "click gap ($PX, $PY) button $BTN" >>"$LOG"
    x mousemove "$PX" "$PY" click "$BTN"
  fi
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$VIEWER_PID/status" 2>/dev/null; }

# Waits until the light of button NAME shows COLOUR and sets TOOK to the seconds it took; fails after
# ANSWER_WITHIN seconds.
wait_lamp() {
  local start=$EPOCHREALTIME
  SHOT_WITHIN=$ANSWER_WITHIN until_shot check "the light of \"$1\" $2" lamp_is "$1" $2
  TOOK=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
}

check_round=0

# Alive, still owns its window, and a press on "Gamma" flips its light; then the next mode button in turn
# lights up, so every mode is visited.
checkpoint() {
  kill -0 "$VIEWER_PID" 2>/dev/null || fail "ltview is gone after $events events"
  xdotool search --name "Light Transport Visualization" >/dev/null 2>&1 ||
    fail "the viewer's window is gone after $events events"
  local state want took name
  screenshot "$E2E_TMP/before.ppm"
  state=$(pixel "$E2E_TMP/before.ppm" $(lamp_xy Gamma))
  case $state in
    "128 128 51" | "127 127 51") want=$OFF ;;
    "51 51 51") want=$ON ;;
    *) fail "the \"Gamma\" button shows $state, neither on nor off" ;;
  esac
  press_button Gamma
  wait_lamp Gamma "$want"
  took=$TOOK
  name=${MODE_BUTTONS[check_round % 5]}
  press_button "$name"
  wait_lamp "$name" "$ON"
  check_round=$((check_round + 1))
  echo "soak: ${SECONDS}s, $events events, mode $mode, answered in ${took}s, VmRSS $(($(rss_kib) / 1024)) MiB"
}

start_viewer "$TESTDATA/random"
start_rss=$(rss_kib)
SECONDS=0

# Warm-up: every operation that allocates once before the first memory sample.
for name in "${MODE_BUTTONS[@]}"; do press_button "$name"; sleep 0.3; done
press_button "Light Transport"
press_button Update
sleep 0.5
gain_drag 400
press_button "Paint Input"
drag 500 200 560 260
press_button "Select Region"
drag 490 180 600 280
drag 500 340 590 430
# An "Update" over both whole grids shares the matrix; over the selected regions it takes a copy of its own.
press_button Update
sleep 0.5
drag 60 60 300 300
x mousemove 200 200 click 3
x key v
x mousemove 150 250
x key v
while ((SECONDS < WARMUP)); do random_action; done
checkpoint
warm_rss=$(rss_kib)
echo "soak: VmRSS $((start_rss / 1024)) MiB at start, $((warm_rss / 1024)) MiB after the warm-up"

next_check=$((SECONDS + CHECK_EVERY))
while ((SECONDS < SOAK_SECONDS)); do
  random_action
  if ((SECONDS >= next_check)); then
    checkpoint
    next_check=$((SECONDS + CHECK_EVERY))
  fi
done
# The last rounds of the mode buttons, so all five have been lit by the end however short the session.
while ((check_round < 6)); do checkpoint; done
# The driver may hold a replaced texture's store until a later frame: the end's memory is the least of three
# samples, each after two more frames (a "Gamma" press and its undoing). A leak stays in all three.
end_rss=$(rss_kib)
for round in 1 2; do
  press_button Gamma
  press_button Gamma
  sleep 0.5
  sample=$(rss_kib)
  ((sample < end_rss)) && end_rss=$sample
done

growth=$(((end_rss - warm_rss) / 1024))
echo "soak: $events events in ${SECONDS}s; VmRSS $((warm_rss / 1024)) MiB after the warm-up, $((end_rss / 1024)) MiB at the end (${growth} MiB growth, margin $SOAK_RSS_MARGIN_MIB)"
((end_rss - warm_rss <= SOAK_RSS_MARGIN_MIB * 1024)) ||
  fail "resident memory grew by $growth MiB during the session (margin $SOAK_RSS_MARGIN_MIB MiB)"

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS, expected 1"
echo "soak: alive and answering throughout, memory steady, 'q' exits with 1"
