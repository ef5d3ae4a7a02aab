#!/usr/bin/env bash
# The window layout as a user sees it: one 810 x 472 window at the screen's corner, the square main view on
# the left, three small views in a column, the tall panel on the right, dark grey in every gap; 'q' ends
# the viewer with status 1.
source "$(dirname "$0")/lib.sh"

start_viewer "$TESTDATA/zeros"

expected=$(printf '%s\n' 810x472+0+0 466x466+6+3 154x154+475+3 154x154+475+159 154x154+475+315 176x466+632+3 | sort)
geometries=$(window_geometries | sort)
[[ "$geometries" == "$expected" ]] || fail "window geometries are
$geometries
expected
$expected"
# The window map that every end-to-end test points with is this layout.
map=$(for name in "${!WIN[@]}"; do read -r x y w h <<<"${WIN[$name]}" && echo "${w}x$h+$x+$y"; done; echo 810x472+0+0)
[[ "$(sort <<<"$map")" == "$expected" ]] || fail "the window map of lib.sh is not the layout: $map"

shot=$E2E_TMP/layout.ppm
screenshot "$shot"
grey=26  # the top-level clear colour 0.1, as 8 bits
# Margins: 6 pixels left, 2 right, 3 top and bottom.
expect_uniform "$shot" 0 0 6 472 $grey $grey $grey 1
expect_uniform "$shot" 808 0 2 472 $grey $grey $grey 1
expect_uniform "$shot" 0 0 810 3 $grey $grey $grey 1
expect_uniform "$shot" 0 469 810 3 $grey $grey $grey 1
# Gaps: 3 pixels beside the main view and beside the panel, 2 between the small views.
expect_uniform "$shot" 472 0 3 472 $grey $grey $grey 1
expect_uniform "$shot" 629 0 3 472 $grey $grey $grey 1
expect_uniform "$shot" 475 157 154 2 $grey $grey $grey 1
expect_uniform "$shot" 475 313 154 2 $grey $grey $grey 1
expect_uniform "$shot" 475 469 154 3 $grey $grey $grey 1
# Each view's corners show its white background, just inside the outlines that its edges may carry (the
# click rectangle and the view markers start as the whole window).
for corner in "8 5" "469 5" "8 466" "469 466" "477 5" "626 154" "477 161" "626 310" "477 317" "626 466"; do
  read -r x y <<<"$corner"
  expect_pixel "$shot" "$x" "$y" 255 255 255 0
done

# The panel-button map: every button's light where the map says, in its start state.
lamps_are "Light Transport" "$ON" Columns "$OFF" Rows "$OFF" Input "$OFF" Output "$OFF" Gamma "$OFF" \
  Update "$LIVE" "col back" "$IDLE" "col fwd" "$IDLE" "row back" "$IDLE" "row fwd" "$IDLE" \
  "Paint Input" "$ON" "Select Region" "$OFF" "Square Brush" "$OFF" "Round Brush" "$ON" "Bind Selection" "$OFF" \
  Exclusion "$OFF" "Fixed Ratio" "$ON" Red "$ON" Green "$ON" Blue "$ON" || fail "a panel light is not where the map says"

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended ltview with status $QUIT_STATUS, expected 1"
echo "layout: all windows in place, 'q' exits with 1"
