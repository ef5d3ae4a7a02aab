#!/usr/bin/env bash
# Region selection with the panel's tools: "Select Region", a drag in the input view and one in the output
# view, then "Update" packs the block that couples them into the main view and the overview; with "Bind
# Selection" one drag in the input view selects both regions.
source "$(dirname "$0")/lib.sh"

# Red outline pixels (255, 0, 0) of $shot in the screen column x between rows y0 and y1, every fourth row.
red_in_column() {
  local n=0 y
  for y in $(python3 "$PPM_TOOL" line "$shot" "$1" "$2" y $(($3 - $2)) 255 0 0); do ((y % 4 == 0)) && n=$((n + 1)); done
  echo "$n"
}
# An outline down one of the screen columns x x+1 x+2 x+3 of the input view and, when asked, the output view.
outline_near() {
  local x dx in out
  for dx in 0 1 2 3; do
    x=$(($1 + dx))
    in=$(red_in_column $((IX + x)) $((IY + 20)) $((IY + 130)))
    out=$(red_in_column $((OX + x)) $((OY + 20)) $((OY + 130)))
    ((in > 20)) && { [[ ${2:-} != both ]] || ((out > 20)); } && return 0
  done
  echo "no outline near column $1 of the input view${2:+ and of the output view}" >&2
  return 1
}
diagonal="$((MX + 120)) $((MY + 120)) 8 8"        # a stretch of the identity's diagonal in the main view
small_diagonal="$((VX + 70)) $((VY + 70)) 8 8"    # and in the overview
# The main view and the overview show a diagonal (as the identity does), or black there.
diagonals() { mean_is 1 ">" 10 $diagonal && mean_is 1 ">" 10 $small_diagonal; }
no_diagonals() { mean_is 1 "<" 2 $diagonal && mean_is 1 "<" 2 $small_diagonal; }

start_viewer "$TESTDATA/identity"
press "Select Region"
until_shot start "\"Select Region\" lit" lamps_are "Select Region" "$ON" "Paint Input" "$OFF"
diagonals || fail "no diagonal at the start"

# Input columns 0 to 31 (view pixels 6 to 76 across), every row; output columns 32 to 63 (78 to 148).
# Input pixels 0..2047 light only output pixels 0..2047, so the coupling block is all zero.
drag $((IX + 6)) $((IY + 6)) $((IX + 76)) $((IY + 148))
drag $((OX + 78)) $((OY + 6)) $((OX + 148)) $((OY + 148))
# The input region's outline: columns 0..31 end at 32 × 1.9 / 64 − 0.95 = 0, view pixel 77 (or 76).
until_shot selected "the input selection's outline at the centre line" outline_near 76
diagonals || fail "the main view changed before \"Update\""

press Update
until_shot zero_block "the extracted zero block, black" no_diagonals
mean_is 1 "<" 1 $MAIN_SQUARE || fail "the extracted zero block is not black"

# The output region over the same columns 0..31: the block is the identity again, a diagonal.
drag $((OX + 6)) $((OY + 6)) $((OX + 76)) $((OY + 148))
press Update
until_shot identity_block "the identity block's diagonals" diagonals
mean_is 1 "<" 20 $MAIN_SQUARE || fail "the identity block is not mostly black"

# "Bind Selection": one drag in the input view (columns 0..15, view pixels 6 to 40) selects the same
# output region, whose outline shows in the output view; the block is then the identity of 1024 pixels.
press "Bind Selection"
until_shot bind "\"Bind Selection\" lit" lamp_is "Bind Selection" $ON
drag $((IX + 6)) $((IY + 6)) $((IX + 40)) $((IY + 148))
# Columns 0..15 end at 16 × 1.9 / 64 − 0.95 = −0.475, view pixel 77 − 0.475 × 77 = 40.4.
until_shot bound "the output view's outline following the bound input selection" outline_near 39 both
press Update
# The smaller block names its new size in the main view's bottom left corner; its diagonal looks the same,
# as each pixel shows the largest level of the texels it covers, whatever their number.
size_label="$((MX + 12)) $((MY + 444)) 200 20"
bound_block() { changed_from "$E2E_TMP/identity_block.ppm" ">" 0.001 $size_label && diagonals; }
until_shot bound_block "the bound block's diagonal" bound_block
settled_shot bound_block $MAIN_SQUARE

# A drag in the output view while bound selects nothing of its own: after "Update" the block stays the
# same. "Gamma" lights only once the viewer has taken the events before it; it leaves the matrix alone.
drag $((OX + 78)) $((OY + 6)) $((OX + 148)) $((OY + 148))
press Update
press Gamma
until_shot bound_again "\"Gamma\" lit" lamp_is Gamma $ON
settled_shot bound_again $MAIN_SQUARE
changed_from "$E2E_TMP/bound_block.ppm" == 0 $MAIN_SQUARE still || fail "an output drag changed the bound region"
quit_viewer
echo "panel regions: select, update, bind"
