#!/usr/bin/env bash
# A good desktop citizen: left alone after start-up the viewer draws nothing and uses almost no processor
# time (under 2 % of one core over 10 s, from the kernel's own count of its time), while a zoom, a reset and
# the automatic column stepping still run to their end with nobody touching it.
source "$(dirname "$0")/lib.sh"

# Processor time the viewer has used so far, in clock ticks (user and system, fields 14 and 15).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$VIEWER_PID/stat"; }
HZ=$(getconf CLK_TCK)

# Echoes the percentage of one core the viewer used over the next SECONDS.
cpu_percent_over() {
  local before after
  before=$(cpu_ticks)
  sleep "$1"
  after=$(cpu_ticks)
  awk -v t=$((after - before)) -v hz="$HZ" -v s="$1" 'BEGIN { printf "%.2f", 100 * t / hz / s }'
}

# Waits (up to about 30 s) until a whole second passes with at most one tick of processor time: whatever
# ran by itself has ended.
wait_until_at_rest() {
  local i before
  for ((i = 0; i < 30; i++)); do
    before=$(cpu_ticks)
    sleep 1
    (($(cpu_ticks) - before <= 1)) && return 0
  done
  fail "the viewer keeps working with nobody touching it ($(cpu_percent_over 2) % of a core)"
}

expect_quiet() {
  local used
  used=$(cpu_percent_over "$1")
  awk -v u="$used" 'BEGIN { exit !(u < 2.0) }' || fail "$2: $used % of one core over $1 s, expected under 2 %"
  echo "$2: $used % of one core over $1 s"
}

# Echoes the overview columns of overview row Y of screenshot FILE that are yellow (the main view's window
# marker), or red (the column marker of "Columns" mode).
yellow_columns() { python3 "$PPM_TOOL" line "$1" $VX $((VY + $2)) x 154 255 255 0; }
red_columns() { python3 "$PPM_TOOL" line "$1" $VX $((VY + $2)) x 154 255 0 0; }
# Succeeds when the first and last yellow columns of overview row Y of $shot are FIRST and LAST (±1).
marker_at() {
  local cols first last
  cols=$(yellow_columns "$shot" "$1")
  first=${cols%% *} last=${cols##* }
  [[ -n "$cols" ]] && ((first >= $2 - 1 && first <= $2 + 1 && last >= $3 - 1 && last <= $3 + 1)) ||
    { echo "the yellow columns of overview row $1 are ($cols)" >&2; return 1; }
}

start_viewer "$TESTDATA/identity"
wait_until_at_rest
expect_quiet 10 "at rest after start-up"

# A zoom with nobody touching the viewer afterwards: drag from main-view pixel (240, 10) to (456, 226), the
# square (7/233, 223/233) on both axes (the top right quarter, off the diagonal). The overview's marker
# must glide there by itself and stop: its columns (1 + 7/233) × 77 = 79.3 to (1 + 223/233) × 77 = 150.7.
drag $((MX + 240)) $((MY + 10)) $((MX + 456)) $((MY + 226))
until_shot zoomed "the overview marker at the zoomed window, columns 79 to 150" marker_at 40 79 150
wait_until_at_rest
expect_quiet 3 "at rest after the zoom"

# A reset (right click) eases back to the whole view, slowly at first: the marker returns to the
# overview's edges.
click $((MX + 300)) $((MY + 300)) 3
until_shot reset "the overview marker back at the overview's edges" marker_at 77 0 153
wait_until_at_rest
expect_quiet 3 "at rest after the reset"

# Automatic stepping: "Columns", then the forward arrow. The overview's red column marker moves right by
# itself (100 columns a second, 4096 columns over 146 pixels), frame after frame, with nobody touching it.
press Columns
press "col fwd"
has_marker() { [[ -n "$(red_columns "$shot" 100)" ]] || { echo "no red column marker" >&2; return 1; }; }
until_shot stepping1 "the red column marker of \"Columns\" mode" has_marker
first=$(red_columns "$shot" 100)
moved_on() {
  local now
  now=$(red_columns "$shot" 100)
  [[ -n "$now" && "${now%% *}" -gt $((${first%% *} + 3)) ]] ||
    { echo "the marker is at ($now), it started at ($first)" >&2; return 1; }
}
until_shot stepping2 "the column marker moved on by itself" moved_on
# The lit arrow stops it: then the viewer comes to rest, and the marker stays where it stopped.
press "col fwd"
wait_until_at_rest
screenshot "$E2E_TMP/stopped1.ppm"
expect_quiet 3 "at rest after the stepping stopped"
screenshot "$E2E_TMP/stopped2.ppm"
[[ "$(red_columns "$E2E_TMP/stopped1.ppm" 100)" == "$(red_columns "$E2E_TMP/stopped2.ppm" 100)" ]] ||
  fail "the column marker moved after the stepping stopped"

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "frame loop: quiet at rest; zoom, reset and stepping run to their end by themselves"
