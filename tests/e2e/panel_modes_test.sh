#!/usr/bin/env bash
# The panel's view-mode section as a user meets it: each mode button lights up and changes the main view,
# "Gamma" brightens the cells, in "Columns" mode a click in the overview picks the column the main view
# shows, and the column and row arrows run the counters forward, reverse them and stop them.
source "$(dirname "$0")/lib.sh"

counter_box="$(panel_xy 0.3 0.84) 30 14"  # the column counter's digits
row_counter_box="$(panel_xy 0.3 0.74) 30 14"  # and the row counter's

start_viewer "$TESTDATA/random"
until_shot mode1 "\"Light Transport\" lit and \"Update\" live" lamps_are "Light Transport" "$ON" Update "$LIVE"

# Each mode lights its button, puts out "Light Transport" and changes the main view.
mode_shown() {
  lamps_are "$1" "$ON" "Light Transport" "$OFF" || return 1
  # Input and Output of this data set are both saturated white, so that one step may look alike.
  [[ $1 == Output ]] || changed_from "$2" ">" 0.2 $MAIN_SQUARE
}
previous=mode1
for name in Columns Rows Input Output; do
  press "$name"
  until_shot "$name" "\"$name\" lit and a new main view" mode_shown "$name" "$E2E_TMP/$previous.ppm"
  previous=$name
done
# Input and Output show the input light (all 1 here) and the relit image, saturated: white everywhere.
until_shot Output "a white main view in \"Output\"" mean_is 1 ">" 250 $MAIN_SQUARE

# Gamma: the column image's cells brighten (x^0.4 > x for 0 < x < 1), the button lights.
press Columns
until_shot linear "\"Columns\" lit" lamp_is Columns $ON
settled_shot linear $MAIN_SQUARE
read -r linear_red _ <<<"$(region_mean "$shot" $MAIN_SQUARE)"
press Gamma
gamma_shown() { lamp_is Gamma $ON && mean_is 1 ">" "$(awk -v r="$linear_red" 'BEGIN { print r + 5 }')" $MAIN_SQUARE; }
until_shot gamma "\"Gamma\" lit and brighter cells than the linear $linear_red" gamma_shown
press Gamma
quit_viewer

# On the identity, column k lights output pixel k alone and row k input pixel k alone: the main view's
# one bright cell names the column or row it shows.
shown_index() { python3 "$PPM_TOOL" cell "$1" $MX $MY; }
index_is() {
  local k
  k=$(shown_index "$shot") && [[ $k == "$1" ]] || { echo "the main view shows ${k:-no single cell}, expected $1" >&2; return 1; }
}
# stepped DIRECTION REF x y w h: $shot shows a later (forward) or earlier (backward) index than screenshot
# REF, counted round the wrap from 4095 to 0 (a step of half the grid or more is one backwards), and the
# counter digits at x y w h changed with it.
stepped() {
  local from to d
  from=$(shown_index "$2") && to=$(shown_index "$shot") || return 1
  d=$(((to - from + 4096) % 4096))
  if [[ $1 == forward ]]; then ((d > 0 && d < 2048)); else ((d >= 2048)); fi ||
    { echo "the main view went from $from to $to, not $1" >&2; return 1; }
  changed_from "$2" ">" 0 "${@:3}"
}

start_viewer "$TESTDATA/identity"
press Columns
# The start column 1000 is pixel (15, 40): main-view pixels 116 to 122 across, 289 to 295 down.
until_shot col1000 "column 1000" index_is 1000
expect_pixel "$shot" $((MX + 119)) $((MY + 292)) 254 254 254 2
# A click at the overview's centre picks column (0 + 0.95) / 1.9 × 4096 = 2048, input pixel (32, 0),
# which lights the cell of column 32, row 0 of the main view: main-view pixels 233 to 239 across and 12
# to 18 down.
click $((VX + 77)) $((VY + 77))
until_shot col2048 "column 2048 after the overview click" index_is 2048
expect_pixel "$shot" $((MX + 236)) $((MY + 15)) 254 254 254 2

# A short run of the forward arrow stops on a later column, one of the backward arrow on an earlier one.
run_arrow "col fwd" "$E2E_TMP/col2048.ppm" $counter_box
stepped forward "$E2E_TMP/col2048.ppm" $counter_box || fail "the forward arrow did not step forward"
cp "$shot" "$E2E_TMP/fwd_stop.ppm"
run_arrow "col back" "$E2E_TMP/fwd_stop.ppm" $counter_box
stepped backward "$E2E_TMP/fwd_stop.ppm" $counter_box || fail "the backward arrow did not step backward"
# Round the wrap: a click near the overview's left edge picks column floor((−73/77 + 0.95) / 1.9 × 4096)
# = 4; short backward runs from there, each one backwards, pass 0 and go on from 4095.
click $((VX + 4)) $((VY + 77))
until_shot near0 "column 4 after the click near the overview's edge" index_is 4
for ((run = 1; ; run++)); do
  cp "$shot" "$E2E_TMP/before_back.ppm"
  run_arrow "col back" "$E2E_TMP/before_back.ppm" $counter_box
  stepped backward "$E2E_TMP/before_back.ppm" $counter_box || fail "the backward arrow did not step back round the wrap"
  (($(shown_index "$shot") > 2048)) && break
  ((run < 8)) || fail "eight backward runs from column 4 did not pass column 0"
done

# The forward arrow runs the counter; the backward arrow reverses it in one press; the lit backward arrow
# stops it: the counter and the main view stand still.
cp "$shot" "$E2E_TMP/before_run.ppm"
press "col fwd"
running_lit() { lamps_are "col fwd" "$ON" "col back" "$LIVE" && changed_from "$E2E_TMP/before_run.ppm" ">" 0 $counter_box; }
until_shot fwd "the forward arrow lit and the columns running" running_lit
press "col back"
until_shot back "the backward arrow lit" lamps_are "col back" "$ON" "col fwd" "$LIVE"
press "col back"
until_shot stop "both arrows out" lamps_are "col back" "$LIVE" "col fwd" "$LIVE"
settled_shot stop 0 0 810 472
still_for 2 0 0 810 472

# Rows mode: the row arrows act, lit while they run; the column arrows stay idle, as they are not current.
press Rows
until_shot rows "\"Rows\" lit, the column arrows idle" lamps_are Rows "$ON" "col fwd" "$IDLE" "col back" "$IDLE"
panel_is 0.6 0.84 230 230 230 || fail "the column counter's arrows are not idle"
press "row fwd"
until_shot rows_run "the row arrow lit" lamp_is "row fwd" $ON
press "row fwd"
until_shot rows_stop "the row arrow out" lamp_is "row fwd" $LIVE
settled_shot rows_stop 0 0 810 472
still_for 2 0 0 810 472
cp "$shot" "$E2E_TMP/rows_from.ppm"
run_arrow "row fwd" "$E2E_TMP/rows_from.ppm" $row_counter_box
stepped forward "$E2E_TMP/rows_from.ppm" $row_counter_box || fail "the forward row arrow did not step forward"
quit_viewer
echo "panel modes: buttons, gamma, the overview's column pick and the arrows' direction act on the main view"
