#!/usr/bin/env bash
# Canvases at camera size, end to end: a window much taller than the layout's proportions gives the small
# views its extra height; a stroke of motion events 10 pixels apart leaves one band, no dots; the brush
# made as small as it goes and the output view zoomed in with the wheel, a click in dual mode paints one
# camera pixel of a 320 x 240 camera image, drawn as a block of the zoomed cell's size; the wheel back
# out shows the whole image again.
source "$(dirname "$0")/lib.sh"

: "${LTSCENE:?path of the ltscene binary}"
set_dir=$E2E_TMP/camera
"$LTSCENE" zeros "$set_dir" --input 4x4 --output 320x240 --format npy >/dev/null || fail "ltscene failed"

# 1000 x 760: the proportional layout is 584 high (990 · 472 / 800), 176 pixels are left below it. The
# small views grow from 191 to 231 pixels, as far as the panel's 216 pixels give way to its default 176.
start_viewer "$set_dir" -geometry 1000x760
side=231 ox=587 oy=469 panel_x=821
want=$(printf '%s\n' 1000x760+0+0 578x578+6+3 "${side}x${side}+587+3" "${side}x${side}+587+236" \
  "${side}x${side}+$ox+$oy" "176x578+$panel_x+3" | sort)
for ((i = 0; i < 100; i++)); do [[ "$(window_geometries | sort)" == "$want" ]] && break; sleep 0.2; done
[[ "$(window_geometries | sort)" == "$want" ]] || fail "at 1000 x 760 the windows are
$(window_geometries | sort)
expected
$want"

# Panel point (px, py) of this layout: 88 pixels a unit across, 289 down.
panel_here() { awk -v px="$1" -v py="$2" -v x0=$panel_x 'BEGIN { printf "%d %d", x0 + 88 + px * 88, 3 + 289 - py * 289 }'; }

# Dual mode: the output view is the canvas (white camera light), the brush colour the default grey 0.23.
xdotool mousemove 300 300 key d
ocx=$((ox + side / 2)) ocy=$((oy + side / 2))
until_shot dual "the white camera light in the grown output view" \
  uniform $((ox + 20)) $((oy + 60)) $((side - 40)) $((side - 120)) 255 255 255

# A stroke of seven motion events 10 pixels apart across the output view, brush radius 3 (7 cells of
# 0.686 pixels): today's dots would be 5 pixels wide with 5-pixel gaps; joined, the row is grey throughout.
row=$((oy + 40))
xdotool mousemove $((ox + 40)) $row mousedown 1
for ((k = 1; k <= 7; k++)); do xdotool mousemove $((ox + 40 + 10 * k)) $row; sleep 0.05; done
xdotool mouseup 1
until_shot stroke "one grey band along the stroke, no gap between motion events" \
  uniform $((ox + 42)) $row 66 1 59 59 59 3

# The brush as small as it goes: its knob dragged out of the panel past the rail's left end (radius 0,
# one cell).
read -r kx ky <<<"$(panel_here 0 -0.17)"
xdotool mousemove "$kx" "$ky" mousedown 1 mousemove $((kx - 60)) "$ky" mousemove 500 "$ky"
xdotool mouseup 1

# Four wheel notches up over the middle of the output view: 16 times, a camera pixel 16 · 219 / 320 = 11
# screen pixels wide. A click there paints that one camera pixel.
for ((k = 0; k < 4; k++)); do xdotool mousemove $ocx $ocy click 4; sleep 0.1; done
xdotool mousemove $ocx $ocy click 1
# Grey pixels (level 59 in every channel) of the output view: their count and bounding box.
grey_block() {
  python3 - "$PPM_TOOL" "$shot" $ox $oy $side <<'PY'
import os, sys
sys.path.insert(0, os.path.dirname(sys.argv[1])); import ppm
image = ppm.read_ppm(sys.argv[2]); x0, y0, side = map(int, sys.argv[3:6])
hits = [(x, y) for y in range(y0, y0 + side) for x in range(x0, x0 + side)
        if all(abs(c - 59) <= 3 for c in ppm.rgb(image, x, y))]
if not hits:
    print("0 0 0 0 0"); sys.exit(0)
print(len(hits), min(x for x, _ in hits), min(y for _, y in hits), max(x for x, _ in hits), max(y for _, y in hits))
PY
}
one_zoomed_cell() {
  local n x0 y0 x1 y1
  read -r n x0 y0 x1 y1 <<<"$(grey_block)"
  # One cell of 10.93 pixels: 10 or 11 pixels a side, the pointer on it (its corner lies at the plane's
  # centre, which falls between two pixels).
  ((n >= 100 && n <= 121 && x1 - x0 >= 9 && x1 - x0 <= 10 && y1 - y0 >= 9 && y1 - y0 <= 10 &&
    x0 - 1 <= ocx && ocx <= x1 + 1 && y0 - 1 <= ocy && ocy <= y1 + 1)) ||
    { echo "grey pixels: $n in ($x0, $y0) .. ($x1, $y1), wanted one 11-pixel cell around ($ocx, $ocy)" >&2; return 1; }
}
until_shot zoomed "one camera pixel painted, 11 screen pixels wide, under the pointer" one_zoomed_cell

# Back out with four notches: the whole image again, the one cell below a screen pixel and the stroke
# back in its place.
for ((k = 0; k < 4; k++)); do xdotool mousemove $ocx $ocy click 5; sleep 0.1; done
until_shot whole "the whole camera light again, the stroke in its place" \
  uniform $((ox + 42)) $row 66 1 59 59 59 3

quit_viewer
