#!/usr/bin/env bash
# Typed values as a user meets them: 'j', a column number and Enter in "Columns" mode show that column,
# the digits showing in the main view's corner while typed and 'q' among them quitting nothing, and "x y"
# naming the column by its pixel's coordinates; 'g', a
# gain and Enter set the matrix gain, which darkens the matrix at once.
source "$(dirname "$0")/lib.sh"

corner="$((MX + 2)) $((MY + 2)) 220 24"  # the main view's top left corner (inside the click rectangle's outline)
start_viewer "$TESTDATA/identity"
press Columns
until_shot columns "\"Columns\" lit" lamp_is Columns $ON
settled_shot before $corner

# Column 32 of the identity lights output pixel (0, 32) alone: main-view pixels 12 to 18 across, 233 to
# 240 down. While typed, the line shows in the corner; 'q' is no digit and is dropped, Backspace takes back
# the 4.
xdotool mousemove $((MX + 300)) $((MY + 300)) key j key 3 key q
until_shot typing "the typed line in the corner" changed_from "$E2E_TMP/before.ppm" ">" 0.05 $corner
kill -0 "$VIEWER_PID" || fail "'q' typed into the go-to field ended the viewer"
xdotool key 4 key BackSpace key 2 key Return
until_shot col32 "the lit cell of column 32" pixel_is $((MX + 15)) $((MY + 236)) 254 254 254
until_shot typed "the corner as before typing" changed_from "$E2E_TMP/before.ppm" "==" 0 $corner

# A refused go-to (past the last column) stays open; Escape drops it and the column stays.
xdotool key j key 9 key 9 key 9 key 9 key Return key Escape
settled_shot after_escape $corner
changed_from "$E2E_TMP/before.ppm" "==" 0 $corner || fail "the typed line stayed after Escape"
pixel_is $((MX + 15)) $((MY + 236)) 254 254 254 || fail "a refused go-to moved the column"

# A column by its pixel's coordinates: column 0 darkens the cell, "0 32" (x 0, y 32) is column 32 again.
xdotool key j key 0 key Return
until_shot col0 "column 0: the cell of column 32 dark" pixel_is $((MX + 15)) $((MY + 236)) 0 0 0
xdotool key j key 0 key space key 3 key 2 key Return
until_shot col_0_32 "column (0, 32) lights the cell of column 32" pixel_is $((MX + 15)) $((MY + 236)) 254 254 254
quit_viewer

# The gain: the random matrix at 1000 is mostly saturated; typed as 0.01 it is dark.
start_viewer "$TESTDATA/random"
settled_shot start $MAIN_SQUARE
start_red=$(region_mean "$shot" $MAIN_SQUARE | awk '{ printf "%d", $1 }')
xdotool mousemove $((MX + 300)) $((MY + 300)) key g key 0 key period key 0 key 1 key Return
until_shot dark "a matrix darker than the mean red $start_red by 40" mean_is 1 "<" $((start_red - 40)) $MAIN_SQUARE
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS"
echo "typed values: go-to column and gain as typed, modal while typed"
