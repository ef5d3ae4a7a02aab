# Shared helpers of the end-to-end tests: the real ltview under its own X server, driven with xdotool and
# checked from screenshots. Source it first thing in a *_test.sh; the test then runs under an X server of
# its own (tests/own_display.sh).
set -euo pipefail

# Each test gets its own X server, so CTest can run them in parallel.
if [[ -z "${LTVIEW_E2E_DISPLAY_READY:-}" ]]; then
  export LTVIEW_E2E_DISPLAY_READY=1
  exec "$(dirname "${BASH_SOURCE[0]}")/../own_display.sh" bash "$0" "$@"
fi

: "${LTVIEW:?path of the ltview binary}" "${LTVIEW_BUILD:?build folder}" "${LTVIEW_SOURCE:?source tree}"
E2E_TMP=$(mktemp -d)
# A levels file the viewer cannot write beside its matrix goes to the user's cache: here, the test's own.
# Mesa's shader cache stays where it was, so the tests do not each compile the shaders anew.
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/mesa_shader_cache}"
export XDG_CACHE_HOME="$E2E_TMP/cache"
VIEWER_PID=""
PPM_TOOL="$LTVIEW_SOURCE/tests/e2e/ppm.py"

# The window map: screen origins of the sub-windows (with no window manager the top-level window sits at
# (0, 0)) and their rectangles as x y w h. The layout test holds the viewer to it.
MX=6 MY=3              # main view, 466 pixels square, 233 per unit
VX=475 VY=3            # overview, 154 pixels square, 77 per unit
IX=475 IY=159          # input view, likewise
OX=475 OY=315          # output view, likewise
PANEL_X=632 PANEL_Y=3  # panel, 176 x 466, 88 pixels per unit across and 233 down from its centre
declare -A WIN=(
  [main]="$MX $MY 466 466" [overview]="$VX $VY 154 154" [input]="$IX $IY 154 154"
  [output]="$OX $OY 154 154" [panel]="$PANEL_X $PANEL_Y 176 466"
)
export MX MY VX VY IX IY OX OY  # for the session's model
MAIN_SQUARE="$((MX + 22)) $((MY + 22)) 422 422"  # inside the main view's image square (11.65 pixels in)

# The panel-button map: for each button the panel point pressed (inside it, away from its label's left
# edge), then the point where its light shows: ON lit, OFF not, LIVE for a button that acts in this mode
# but is not lit (the current mode's arrows, "Update" in "Light Transport"), IDLE for the arrows of a
# mode not shown.
declare -A BUTTON=(
  [Light Transport]="-0.5 0.91 -0.1 0.94" [Columns]="-0.5 0.81 -0.1 0.84" [Rows]="-0.5 0.71 -0.1 0.74"
  [Input]="-0.5 0.61 -0.1 0.64" [Output]="-0.5 0.51 -0.1 0.54" [Gamma]="-0.5 0.41 -0.1 0.44"
  [Update]="0.45 0.91 0.85 0.94"
  [col back]="0.125 0.81 0.15 0.81" [col fwd]="0.825 0.81 0.8 0.81"
  [row back]="0.125 0.71 0.15 0.71" [row fwd]="0.825 0.71 0.8 0.71"
  [Paint Input]="-0.5 0.273 -0.1 0.305" [Select Region]="0.45 0.273 0.85 0.305"
  [Square Brush]="-0.5 -0.08 -0.1 -0.05" [Round Brush]="0.45 -0.08 0.85 -0.05"
  [Bind Selection]="-0.5 -0.28 -0.08 -0.25" [Exclusion]="-0.5 -0.46 -0.1 -0.43"
  [Fixed Ratio]="-0.5 -0.56 -0.1 -0.53" [Red]="-0.5 -0.66 -0.1 -0.63" [Green]="-0.5 -0.76 -0.1 -0.73"
  [Blue]="-0.5 -0.86 -0.1 -0.83"
)
# Screen positions "x y" of the point pressed on button NAME and of its light.
button_xy() { local p; read -ra p <<<"${BUTTON[$1]}"; panel_xy "${p[0]}" "${p[1]}"; }
lamp_xy() { local p; read -ra p <<<"${BUTTON[$1]}"; panel_xy "${p[2]}" "${p[3]}"; }
MODE_BUTTONS=("Light Transport" Columns Rows Input Output)
ON="128 128 51" OFF="51 51 51" LIVE="77 77 77" IDLE="230 230 230"

e2e_cleanup() {
  if [[ -n "$VIEWER_PID" ]] && kill -0 "$VIEWER_PID" 2>/dev/null; then kill "$VIEWER_PID" 2>/dev/null || true; fi
  if [[ -n "${E2E_KEEP:-}" ]]; then echo "kept $E2E_TMP" >&2; else rm -rf "$E2E_TMP"; fi
}
trap e2e_cleanup EXIT

# A test may set FAIL_HOOK to a function that reports more before the message.
FAIL_HOOK=""
fail() {
  [[ -z "$FAIL_HOOK" ]] || "$FAIL_HOOK"
  echo "FAIL: $*" >&2
  if [[ -n "$VIEWER_PID" ]]; then
    echo "--- viewer stdout ---" >&2; cat "$E2E_TMP/run/stdout" >&2 2>/dev/null || true
    echo "--- viewer stderr ---" >&2; cat "$E2E_TMP/run/stderr" >&2 2>/dev/null || true
  fi
  exit 1
}

# A run folder with the data set's four files, text or .npy (linked, not copied), and the shader files.
make_run_dir() {
  local data=$1 run=$E2E_TMP/run
  rm -rf "$run" && mkdir -p "$run"
  local f
  for f in mask.{txt,npy} TR.{txt,npy} TG.{txt,npy} TB.{txt,npy}; do [[ -e "$data/$f" ]] && ln -s "$data/$f" "$run/$f"; done
  for f in texture_blend.vp texture_blend.fp; do
    cp "$LTVIEW_BUILD/$f" "$run/" || fail "the shader $f is not in the build folder $LTVIEW_BUILD"
  done
  echo "$run"
}

# Starts ltview in a run folder made from DATA, with any further arguments as its options, and waits until
# its window is up and has drawn a few frames.
start_viewer() {
  local run
  run=$(make_run_dir "$1")
  (cd "$run" && exec "$LTVIEW" "${@:2}" >"$run/stdout" 2>"$run/stderr") &
  VIEWER_PID=$!
  local i
  for ((i = 0; i < 300; i++)); do
    if xdotool search --name "Light Transport Visualization" >/dev/null 2>&1; then
      wait_first_frames
      return 0
    fi
    kill -0 "$VIEWER_PID" 2>/dev/null || fail "ltview ended before its window opened"
    sleep 0.1
  done
  fail "no ltview window after 30 s"
}

# Waits until the viewer has drawn whole frames: the panel, drawn last in each frame, shows the light of
# its "Light Transport" button (in one of a light's colours) instead of a window not yet drawn (white, or
# black under Xvfb before the first frame of a window just mapped). A window of another size or place
# than the usual 810 x 472 at the corner has its panel elsewhere: there, its first frame is a window that
# is no longer all one colour. A loaded machine can take a while for the first frames.
wait_first_frames() {
  SHOT_WITHIN=30 until_shot first-frames "the panel's first frame" first_frame_or_gone
  kill -0 "$VIEWER_PID" 2>/dev/null || fail "ltview ended before its first frame"
  sleep 0.5
}
first_frame_or_gone() {
  kill -0 "$VIEWER_PID" 2>/dev/null || return 0
  local xy top w h x y
  top=$(window_geometries | sed -n 1p)
  if [[ "$top" != 810x472+0+0 ]]; then
    IFS='x+' read -r w h x y <<<"$top"
    ! uniform "$x" "$y" "$w" "$h" 0 0 0 && ! uniform "$x" "$y" "$w" "$h" 255 255 255
    return
  fi
  xy=$(lamp_xy "Light Transport")
  pixel_is $xy $ON || pixel_is $xy $OFF || pixel_is $xy $LIVE
}

# Presses 'q' over the main view and waits for the viewer to end; sets QUIT_STATUS to its exit status.
quit_viewer() {
  xdotool mousemove 200 200 key q
  QUIT_STATUS=0
  wait "$VIEWER_PID" || QUIT_STATUS=$?
  VIEWER_PID=""
}

# Runs ltview in a run folder made from DATA to completion (it must exit by itself within 20 s); sets
# RUN_STATUS, RUN_STDOUT, RUN_STDERR.
run_viewer_to_end() {
  local run
  run=$(make_run_dir "$1")
  RUN_STATUS=0
  (cd "$run" && timeout 20 "$LTVIEW" >"$run/stdout" 2>"$run/stderr") || RUN_STATUS=$?
  RUN_STDOUT=$(cat "$run/stdout")
  RUN_STDERR=$(cat "$run/stderr")
}

# expect_refused NAME STATUS ERR MESSAGE STDOUT_FILE: a start that must end before any window: exit status
# 2, one line on standard error starting with MESSAGE, nothing on standard output.
expect_refused() {
  local name=$1 status=$2 err=$3 message=$4 out=$5
  [[ "$status" == 2 ]] || fail "$name: status $status, expected 2 (stderr: $err)"
  [[ $(printf '%s\n' "$err" | wc -l) == 1 ]] || fail "$name: expected one line on stderr, got: $err"
  [[ "$err" == "$message"* ]] || fail "$name: stderr '$err' does not start with '$message'"
  [[ ! -s "$out" ]] || fail "$name: wrote to standard output: $(cat "$out")"
  echo "$name: $err"
}

viewer_stdout() { cat "$E2E_TMP/run/stdout"; }

# Presses 's' and waits for the Nth "saved" line on standard output; sets SAVED to the files it names.
save_number() {
  local n=$1 i
  xdotool mousemove 200 200 key s
  for ((i = 0; i < 300; i++)); do
    if (($(viewer_stdout | grep -c '^saved ') >= n)); then
      SAVED=$(viewer_stdout | grep '^saved ' | sed -n "${n}p")
      return 0
    fi
    kill -0 "$VIEWER_PID" 2>/dev/null || fail "ltview ended while saving"
    sleep 0.1
  done
  fail "no line for save $n on standard output"
}

# Screen dump as PPM; the top-level window sits at (0, 0) with no window manager.
screenshot() { xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 2>/dev/null >"$1"; }

# Echoes "r g b" of one screen pixel of a screenshot.
pixel() { python3 "$PPM_TOOL" pixel "$@"; }

# Fails unless the pixel is within TOL (default 2) of r g b in every channel.
expect_pixel() {
  local file=$1 x=$2 y=$3 r=$4 g=$5 b=$6 tol=${7:-2}
  python3 "$PPM_TOOL" expect "$file" "$x" "$y" "$r" "$g" "$b" "$tol" || fail "pixel ($x, $y) of $(basename "$file")"
}

# Echoes "mean_r mean_g mean_b" of the rectangle x y w h.
region_mean() { python3 "$PPM_TOOL" mean "$@"; }

# Echoes the fraction (0..1) of pixels of rectangle x y w h that differ between two screenshots (see
# ppm.py for the word "still" after the rectangle).
region_diff() { python3 "$PPM_TOOL" diff "$@"; }

# A drag with button B (default 1) from (x1, y1) to (x2, y2) in a few steps, like a hand would.
drag() {
  local x1=$1 y1=$2 x2=$3 y2=$4 button=${5:-1} i
  xdotool mousemove "$x1" "$y1" mousedown "$button"
  for i in 1 2 3 4; do
    xdotool mousemove $((x1 + (x2 - x1) * i / 4)) $((y1 + (y2 - y1) * i / 4))
    sleep 0.05
  done
  xdotool mouseup "$button"
}

click() { xdotool mousemove "$1" "$2" click "${3:-1}"; }


# Fails unless every pixel of rectangle x y w h is within TOL of r g b.
expect_uniform() {
  local file=$1 x=$2 y=$3 w=$4 h=$5 r=$6 g=$7 b=$8 tol=${9:-2}
  python3 "$PPM_TOOL" uniform "$file" "$x" "$y" "$w" "$h" "$r" "$g" "$b" "$tol" ||
    fail "rectangle $x $y ${w}x$h of $(basename "$file") is not ($r, $g, $b)"
}

# Echoes "WIDTHxHEIGHT+X+Y" for the top-level window and then for each of its sub-windows, in stacking order.
window_geometries() {
  local top
  top=$(xdotool search --name "Light Transport Visualization" | head -n 1)
  xwininfo -id "$top" | awk '/Width:/ {w=$2} /Height:/ {h=$2} /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    END {print w "x" h "+" x "+" y}'
  xwininfo -id "$top" -children | grep -Eo '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+$' | awk '{print $1}'
}

# Echoes "first last" of the longest run of dark pixels of the main view's middle row (axis x) or middle
# column (axis y), in main-view pixels.
dark_span() { python3 "$PPM_TOOL" darkspan "$1" "$2" $MX $MY; }

# expect_texts NAME TEXT...: draws the texts with the viewer's own text code in the read-out box's font
# (GLUT's Helvetica 10) and keeps their pixels as NAME, for readout_reads to hold a box against.
expect_texts() {
  "${TEXT_PIXELS:?path of the text_pixels tool}" helvetica10 "${@:2}" >"$E2E_TMP/$1.texts" ||
    fail "text_pixels could not draw the texts $*"
}
# readout_reads NAME [SKIP]: the read-out box beside the pointer at (sx, sy) in $shot holds the texts of
# expect_texts NAME, top line first, pixel for pixel; with SKIP, after SKIP lines not read.
readout_reads() { python3 "$PPM_TOOL" readouttext "$shot" "$sx" "$sy" "$MX" "$MY" "$E2E_TMP/$1.texts" ${2:-}; }

# Screen position of panel point (px, py), "x y".
panel_xy() {
  awk -v px="$1" -v py="$2" -v x0=$PANEL_X -v y0=$PANEL_Y 'BEGIN { printf "%d %d", x0 + 88 + px * 88, y0 + 233 - py * 233 }'
}
panel_click() { local xy; xy=$(panel_xy "$1" "$2"); click ${xy% *} ${xy#* }; }
# Presses the panel button NAME of the map with mouse button B (default 1).
press() { local xy; xy=$(button_xy "$1"); click ${xy% *} ${xy#* } "${2:-1}"; }
# Fails unless the panel pixel at (px, py) of screenshot FILE is within TOL (default 2) of r g b.
expect_panel() { local xy; xy=$(panel_xy "$2" "$3"); expect_pixel "$1" ${xy% *} ${xy#* } "$4" "$5" "$6" "${7:-2}"; }

# ---- waiting for a picture ----------------------------------------------------------------------------
# A test never sleeps for a frame: it names the picture it waits for. The checks below look at the
# screenshot $shot and complain on standard error; until_shot retakes $shot until one passes.

# until_shot NAME WHAT CHECK ARGS...: takes the screenshot $E2E_TMP/NAME.ppm (its path in $shot) until
# CHECK ARGS passes on it, as a frame may come late on a loaded machine; after SHOT_WITHIN seconds
# (default 60) fails with WHAT, the screen's expected content, and the check's last complaint.
until_shot() {
  local name=$1 what=$2 start=$SECONDS within=${SHOT_WITHIN:-60}
  shift 2
  shot=$E2E_TMP/$name.ppm
  while :; do
    screenshot "$shot"
    "$@" >"$E2E_TMP/said" 2>"$E2E_TMP/why" && return 0
    if ((SECONDS - start >= within)); then
      cat "$E2E_TMP/why" >&2
      fail "after $within s, $name.ppm does not show $what"
    fi
    sleep 0.3
  done
}

# Every pixel of the rectangle x y w h of $shot is within TOL (default 0) of (r, g, b).
uniform() { python3 "$PPM_TOOL" uniform "$shot" "$1" "$2" "$3" "$4" "$5" "$6" "$7" "${8:-0}"; }
# The pixel (x, y) of $shot is within TOL (default 2) of (r, g, b).
pixel_is() { python3 "$PPM_TOOL" expect "$shot" "$1" "$2" "$3" "$4" "$5" "${6:-2}"; }
# The panel point (px, py) of $shot is within 2 of (r, g, b).
panel_is() { local xy; xy=$(panel_xy "$1" "$2"); pixel_is ${xy% *} ${xy#* } "$3" "$4" "$5"; }
# The light of panel button NAME in $shot is r g b (ON, OFF or LIVE).
lamp_is() { pixel_is $(lamp_xy "$1") "$2" "$3" "$4"; }
# lamps_are NAME COLOUR [NAME COLOUR ...]: each named button's light has its colour ("r g b").
lamps_are() {
  while (($#)); do
    lamp_is "$1" $2 || { echo "\"$1\" is not $2" >&2; return 1; }
    shift 2
  done
}
# The dark spans of the main view (see dark_span) are within 2 pixels of x0 x1 y0 y1.
spans_are() { python3 "$PPM_TOOL" spans "$shot" $MX $MY "$1" "$2" "$3" "$4" 2; }
# mean_is C OP V x y w h: channel C (1 red, 2 green, 3 blue) of the mean of rectangle x y w h of $shot
# compares with V by OP (< > <= >= ==).
mean_is() {
  local m
  m=$(region_mean "$shot" "$4" "$5" "$6" "$7" | awk -v c="$1" '{ print $c }')
  awk -v m="$m" -v v="$3" "BEGIN { exit !(m $2 v) }" ||
    { echo "channel $1 of rectangle $4 $5 $6 $7 has the mean $m, expected $2 $3" >&2; return 1; }
}
# changed_from REF OP F x y w h [still]: the fraction of rectangle x y w h that differs between screenshot
# REF and $shot (with "still", but for the click rectangle's fade) compares with F by OP (same: == 0,
# differs: > 0).
changed_from() {
  local d
  d=$(region_diff "$1" "$shot" "$4" "$5" "$6" "$7" ${8:-})
  awk -v d="$d" -v f="$3" "BEGIN { exit !(d $2 f) }" ||
    { echo "$d of rectangle $4 $5 $6 $7 differs from $(basename "$1"), expected $2 $3" >&2; return 1; }
}
# The rectangle x y w h of $shot is as in the screenshot before it (kept beside it), so whatever eases or
# steps there has come to rest (but for the click rectangle's slow fade, see ppm.py's diff).
unchanged() {
  local last=$shot.last
  if [[ -e $last ]] && [[ $(region_diff "$last" "$shot" "$@" still) == 0.0000 ]]; then return 0; fi
  cp "$shot" "$last"
  echo "rectangle $* still changes" >&2
  return 1
}
# settled_shot NAME x y w h: takes the screenshot NAME until two in a row agree in the rectangle.
settled_shot() {
  rm -f "$E2E_TMP/$1.ppm.last"
  until_shot "$1" "a picture at rest in rectangle ${*:2}" unchanged "${@:2}"
}
# still_for SECONDS x y w h: fails if the rectangle of the screenshots taken over SECONDS more ever differs
# from that of $shot (but for the click rectangle's fade).
still_for() {
  local until=$((${EPOCHREALTIME/./} + $1 * 1000000)) later=$E2E_TMP/later.ppm d
  shift
  while ((${EPOCHREALTIME/./} < until)); do
    sleep 0.3
    screenshot "$later"
    d=$(region_diff "$shot" "$later" "$@" still)
    [[ $d == 0.0000 ]] || { cp "$later" "${shot%.ppm}-changed.ppm"; fail "rectangle $* of $(basename "$shot") changed ($d of it) after it had come to rest"; }
  done
}

# run_arrow ARROW REF x y w h: runs the automatic stepping with the panel arrow ARROW for a moment (two
# presses, a little further apart each time until the counter digits at x y w h differ from those of
# screenshot REF) and leaves the stopped picture in $shot. The stepping goes a column or row a frame,
# thousands a second on a fast machine: a short run keeps its direction readable round the 4096 pixels.
run_arrow() {
  local arrow=$1 ref=$2 gap
  shift 2
  for gap in 0.02 0.05 0.1 0.2 0.4; do
    press "$arrow"
    sleep "$gap"
    press "$arrow"
    until_shot arrow_stopped "\"$arrow\" out after a run" lamp_is "$arrow" $LIVE
    settled_shot arrow_stopped 0 0 810 472
    changed_from "$ref" ">" 0 "$@" 2>/dev/null && return 0
  done
  fail "the counter did not move while \"$arrow\" ran for 0.4 s"
}
