#!/usr/bin/env bash
# Region selection with the panel's tools: "Select Region", a drag in the input view and one in the output
# view, then "Update" packs the block that couples them into the main view and the overview; with "Bind
# Selection" one drag in the input view selects both regions.
source "$(dirname "$0")/lib.sh"

# Mean red of a rectangle, as an integer.
mean_red() { region_mean "$@" | awk '{ printf "%d", $1 }'; }
# Red outline pixels (255, 0, 0) in the screen column x between rows y0 and y1.
red_in_column() {
  local file=$1 x=$2 y0=$3 y1=$4 n=0 y
  for ((y = y0; y < y1; y += 4)); do [[ $(pixel "$file" "$x" "$y") == "255 0 0" ]] && n=$((n + 1)); done
  echo "$n"
}
INPUT_X=475 INPUT_Y=159 OUTPUT_X=475 OUTPUT_Y=315
main_view="28 25 422 422"
diagonal="$((6 + 120)) $((3 + 120)) 8 8"        # a stretch of the identity's diagonal in the main view
small_diagonal="$((475 + 70)) $((3 + 70)) 8 8"  # and in the overview

start_viewer "$TESTDATA/identity"
panel_click 0.45 0.273  # "Select Region"
settle 0.3
screenshot "$E2E_TMP/start.ppm"
expect_panel "$E2E_TMP/start.ppm" 0.85 0.305 128 128 51
expect_panel "$E2E_TMP/start.ppm" -0.1 0.305 51 51 51
(($(mean_red "$E2E_TMP/start.ppm" $diagonal) > 10)) || fail "no diagonal at the start"
(($(mean_red "$E2E_TMP/start.ppm" $small_diagonal) > 10)) || fail "no diagonal in the overview at the start"

# Input columns 0 to 31 (view pixels 6 to 76 across), every row; output columns 32 to 63 (78 to 148).
# Input pixels 0..2047 light only output pixels 0..2047, so the coupling block is all zero.
drag $((INPUT_X + 6)) $((INPUT_Y + 6)) $((INPUT_X + 76)) $((INPUT_Y + 148))
drag $((OUTPUT_X + 78)) $((OUTPUT_Y + 6)) $((OUTPUT_X + 148)) $((OUTPUT_Y + 148))
settle 0.3
screenshot "$E2E_TMP/selected.ppm"
# The input region's outline: columns 0..31 end at 32 × 1.9 / 64 − 0.95 = 0, view pixel 77.
(($(red_in_column "$E2E_TMP/selected.ppm" $((INPUT_X + 77)) $((INPUT_Y + 20)) $((INPUT_Y + 130))) > 20)) ||
  (($(red_in_column "$E2E_TMP/selected.ppm" $((INPUT_X + 76)) $((INPUT_Y + 20)) $((INPUT_Y + 130))) > 20)) ||
  fail "no input selection outline at the centre line"
(($(mean_red "$E2E_TMP/selected.ppm" $diagonal) > 10)) || fail "the main view changed before \"Update\""

panel_click 0.45 0.91  # "Update"
settle 2
screenshot "$E2E_TMP/zero_block.ppm"
(($(mean_red "$E2E_TMP/zero_block.ppm" $diagonal) < 2)) || fail "the main view still shows the diagonal"
(($(mean_red "$E2E_TMP/zero_block.ppm" $main_view) < 1)) || fail "the extracted zero block is not black"
(($(mean_red "$E2E_TMP/zero_block.ppm" $small_diagonal) < 2)) || fail "the overview still shows the diagonal"

# The output region over the same columns 0..31: the block is the identity again, a diagonal.
drag $((OUTPUT_X + 6)) $((OUTPUT_Y + 6)) $((OUTPUT_X + 76)) $((OUTPUT_Y + 148))
panel_click 0.45 0.91
settle 2
screenshot "$E2E_TMP/identity_block.ppm"
(($(mean_red "$E2E_TMP/identity_block.ppm" $diagonal) > 10)) || fail "the identity block shows no diagonal"
(($(mean_red "$E2E_TMP/identity_block.ppm" $small_diagonal) > 10)) || fail "the overview shows no diagonal"
(($(mean_red "$E2E_TMP/identity_block.ppm" $main_view) < 20)) || fail "the identity block is not mostly black"

# "Bind Selection": one drag in the input view (columns 0..15, view pixels 6 to 40) selects the same
# output region, whose outline shows in the output view; the block is then the identity of 1024 pixels.
panel_click -0.5 -0.28
settle 0.3
drag $((INPUT_X + 6)) $((INPUT_Y + 6)) $((INPUT_X + 40)) $((INPUT_Y + 148))
settle 0.3
screenshot "$E2E_TMP/bound.ppm"
expect_panel "$E2E_TMP/bound.ppm" -0.08 -0.25 128 128 51
# Columns 0..15 end at 16 × 1.9 / 64 − 0.95 = −0.475, view pixel 77 − 0.475 × 77 = 40.4.
found=0
for dx in 39 40 41 42; do
  in=$(red_in_column "$E2E_TMP/bound.ppm" $((INPUT_X + dx)) $((INPUT_Y + 20)) $((INPUT_Y + 130)))
  out=$(red_in_column "$E2E_TMP/bound.ppm" $((OUTPUT_X + dx)) $((OUTPUT_Y + 20)) $((OUTPUT_Y + 130)))
  ((in > 20 && out > 20)) && found=1
done
((found)) || fail "the output view's outline does not follow the bound input selection"
panel_click 0.45 0.91
settle 2
screenshot "$E2E_TMP/bound_block.ppm"
(($(mean_red "$E2E_TMP/bound_block.ppm" $diagonal) > 10)) || fail "the bound block shows no diagonal"

# A drag in the output view while bound selects nothing of its own: after "Update" the block stays the same.
drag $((OUTPUT_X + 78)) $((OUTPUT_Y + 6)) $((OUTPUT_X + 148)) $((OUTPUT_Y + 148))
panel_click 0.45 0.91
settle 2
screenshot "$E2E_TMP/bound_again.ppm"
(($(mean_red "$E2E_TMP/bound_again.ppm" $diagonal) > 10)) || fail "an output drag changed the bound region"
quit_viewer
echo "panel regions: select, update, bind"
