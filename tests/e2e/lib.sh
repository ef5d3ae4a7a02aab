# Shared helpers of the end-to-end tests: the real ltview under its own X server, driven with xdotool and
# checked from screenshots. Source it first thing in a *_test.sh; the test then runs under xvfb-run.
set -euo pipefail

# Each test gets its own X server, so CTest can run them in parallel.
if [[ -z "${LTVIEW_E2E_DISPLAY_READY:-}" ]]; then
  export LTVIEW_E2E_DISPLAY_READY=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

: "${LTVIEW:?path of the ltview binary}" "${LTVIEW_BUILD:?build folder}" "${LTVIEW_SOURCE:?source tree}"
E2E_TMP=$(mktemp -d)
VIEWER_PID=""
PPM_TOOL="$LTVIEW_SOURCE/tests/e2e/ppm.py"

e2e_cleanup() {
  if [[ -n "$VIEWER_PID" ]] && kill -0 "$VIEWER_PID" 2>/dev/null; then kill "$VIEWER_PID" 2>/dev/null || true; fi
  if [[ -n "${E2E_KEEP:-}" ]]; then echo "kept $E2E_TMP" >&2; else rm -rf "$E2E_TMP"; fi
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [[ -n "$VIEWER_PID" ]]; then
    echo "--- viewer stdout ---" >&2; cat "$E2E_TMP/run/stdout" >&2 2>/dev/null || true
    echo "--- viewer stderr ---" >&2; cat "$E2E_TMP/run/stderr" >&2 2>/dev/null || true
  fi
  exit 1
}

# A run folder with the data set's four files (linked, not copied) and the shader files.
make_run_dir() {
  local data=$1 run=$E2E_TMP/run
  rm -rf "$run" && mkdir -p "$run"
  local f
  for f in mask.txt TR.txt TG.txt TB.txt; do [[ -e "$data/$f" ]] && ln -s "$data/$f" "$run/$f"; done
  cp "$LTVIEW_BUILD"/texture_blend.* "$run/" 2>/dev/null || true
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

# Waits until the viewer has drawn whole frames: the panel, drawn last in each frame, shows its
# "Light Transport" button instead of the white of a window not yet drawn. A loaded machine can take a
# while for the first frames.
wait_first_frames() {
  local i probe=$E2E_TMP/first-frames.ppm
  for ((i = 0; i < 200; i++)); do
    screenshot "$probe"
    [[ $(pixel "$probe" 676 24) != "255 255 255" ]] && { sleep 0.5; return 0; }
    kill -0 "$VIEWER_PID" 2>/dev/null || fail "ltview ended before its first frame"
    sleep 0.1
  done
  fail "no frame drawn 30 s after the window opened"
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

viewer_stdout() { cat "$E2E_TMP/run/stdout"; }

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

# Echoes the fraction (0..1) of pixels of rectangle x y w h that differ between two screenshots.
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

# Lets the frame loop run for a while (the camera eases by frames, not by time).
settle() { sleep "${1:-1}"; }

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
# column (axis y), in main-view pixels; the main view sits at screen (6, 3).
dark_span() { python3 "$PPM_TOOL" darkspan "$1" "$2" 6 3; }

# Re-takes the screenshot $shot (a file the test names) and re-runs the check until it passes: under load
# a frame may come late. Gives up after about 30 s and runs the check once more with its message.
settled() {
  local i
  for ((i = 0; i < 100; i++)); do
    screenshot "$shot"
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.3
  done
  "$@"
}

# Succeeds when every pixel of the rectangle x y w h of screenshot $shot is exactly (r, g, b).
uniform() { python3 "$PPM_TOOL" uniform "$shot" "$@" 0; }

# Screen position of panel point (px, py): the panel sits at (632, 3), 88 pixels per unit across, 233 down.
panel_xy() { awk -v px="$1" -v py="$2" 'BEGIN { printf "%d %d", 632 + 88 + px * 88, 3 + 233 - py * 233 }'; }
panel_click() { local xy; xy=$(panel_xy "$1" "$2"); click ${xy% *} ${xy#* }; }
# Fails unless the panel pixel at (px, py) of screenshot FILE is within TOL (default 2) of r g b.
expect_panel() { local xy; xy=$(panel_xy "$2" "$3"); expect_pixel "$1" ${xy% *} ${xy#* } "$4" "$5" "$6" "${7:-2}"; }
