#!/usr/bin/env bash
# Every bad data set ends the viewer with one line naming the file, the line and the fault, status 2, and
# no window: the cases run with no display at all, so reaching the window system would fail differently.
source "$(dirname "$0")/lib.sh"

good=$TESTDATA/zeros
bad=$E2E_TMP/bad
mkdir -p "$bad"
printf '1\n' >"$bad/short_mask.txt"
{ for i in 1 2 3 4 5 6; do echo 0.5; done; echo; echo 1; } >"$bad/empty_line.txt"
{ echo 0; echo abc; } >"$bad/no_number.txt"
{ echo 0; echo 1; printf '1%0998d\n' 0; } >"$bad/long_line.txt"
mkdir -p "$bad/a_directory"
mkfifo "$bad/a_fifo"
# A byte-order mark is skipped: the fault is then on line 3, as counted without it.
printf '\xEF\xBB\xBF1\n1\nabc\n' >"$bad/bom_mask.txt"
# .npy files: a header of the given dictionary padded to 64 bytes (format 1.0), then DATA_BYTES zero bytes.
npy() {
  python3 - "$@" <<'PY'
import struct, sys
path, header, data_bytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
magic = sys.argv[4].encode('latin-1') if len(sys.argv) > 4 else b'\x93NUMPY'
text = header + ' ' * ((64 - (10 + len(header) + 1) % 64) % 64) + '\n'
open(path, 'wb').write(magic + b'\x01\x00' + struct.pack('<H', len(text)) + text.encode() + bytes(data_bytes))
PY
}
npy "$bad/bad_magic.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (4096,), }" 16384 'XNUMPY'
npy "$bad/fortran.npy" "{'descr': '<f4', 'fortran_order': True, 'shape': (128, 32), }" 16384
npy "$bad/big_endian.npy" "{'descr': '>f4', 'fortran_order': False, 'shape': (4096,), }" 16384
npy "$bad/int_mask.npy" "{'descr': '<i4', 'fortran_order': False, 'shape': (4096,), }" 16384
npy "$bad/wrong_shape.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (32, 128), }" 16384
npy "$bad/short_data.npy" "{'descr': '<f8', 'fortran_order': False, 'shape': (4096, 4096), }" 1000
npy "$bad/damaged.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (4096,, }" 16384
printf '\x93NUMPY\x01\x00\xff\x7f{}' >"$bad/long_header.npy"
# One-file matrices: a merged axis of 7, camera and projector the wrong way round, four channels, a file
# cut short, and a grey 4-D matrix for axes that do not match it.
npy "$bad/odd.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (7, 4), }" 112
npy "$bad/swapped.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (1200, 192, 3), }" 2764800
npy "$bad/four.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (16, 16, 4), }" 4096
npy "$bad/cut.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (4096, 4096, 3), }" 4096
npy "$bad/grey.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (4, 4, 4, 4), }" 1024
npy "$bad/pattern.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (16, 12, 3), }" 2304
# Three channel files and no mask.
mkdir -p "$bad/no_mask"
for c in R G B; do
  npy "$bad/no_mask/T$c.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (16, 12, 2, 2), }" 3072
done
# Small arrays for layouts that name one grid's pixels twice (a merged axis beside the plain one).
npy "$bad/twice_first.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (12, 4, 4), }" 768
npy "$bad/twice_second.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (4, 12, 4), }" 768
# Today's three files saved camera first, beside a mask that names the projector grid.
mkdir -p "$bad/camera_first"
npy "$bad/camera_first/mask.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (16, 12), }" 768
for c in R G B; do
  npy "$bad/camera_first/T$c.npy" "{'descr': '<f4', 'fortran_order': False, 'shape': (1200, 192), }" 921600
done
# Capture files: an .h5 of two candidate arrays (ltscene's and a copy made with the HDF5 tools), an .h5
# whose only array is an integer one, text named .h5, and scans with an image too many or too few, one of
# another size, one of another kind, a PNG and an EXR cut short, and a dark frame of another size.
: "${LTSCENE:?path of the ltscene binary}"
capture() { "$LTSCENE" identity "$bad/$1" --input "$2" --output "$3" --form "$4" >/dev/null || fail "ltscene $1"; }
capture h5 16x12 40x30 h5
capture mat 16x12 40x30 mat
head -c 2000 "$bad/mat/T.mat" >"$bad/cut.mat"
cp "$bad/h5/T.h5" "$bad/two.h5" && h5copy -i "$bad/h5/T.h5" -o "$bad/two.h5" -s /T -d /T2 || fail "h5copy failed"
python3 - "$bad/labels.txt" <<'PY'
import sys
open(sys.argv[1], 'w').write(''.join('%d\n' % k for k in range(12)))
PY
h5import "$bad/labels.txt" -dims 3,4 -type TEXTIN -size 32 -o "$bad/ints.h5" >/dev/null 2>&1 || fail "h5import failed"
printf 'not a matrix\n' >"$bad/text.h5"
capture png 16x12 40x30 png-scan
capture tall 1x1 40x31 png-scan
capture exr 16x12 40x30 exr-scan
scan() { rm -rf "$bad/$1" && cp -r "$bad/$2" "$bad/$1"; }
scan extra png && cp "$bad/extra/img_0.png" "$bad/extra/img_192.png"
scan fewer png && rm "$bad/fewer/img_191.png"
scan size png && cp "$bad/tall/img_0.png" "$bad/size/img_7.png"
scan kind png && rm "$bad/kind/img_9.png" && cp "$bad/exr/img_0.exr" "$bad/kind/img_9.exr"
# Cut in half: past the header, so the folder opens and the pixels fail.
half() { head -c $(($(stat -c %s "$1") / 2)) "$1" >"$2"; }
scan cut_png png && half "$bad/png/img_3.png" "$bad/cut_png/img_3.png"
scan cut_exr exr && half "$bad/exr/img_3.exr" "$bad/cut_exr/img_3.exr"

# case | file replaced | replacement ('-' removes it) | expected message on standard error
cases=(
  "missing mask|mask.txt|-|ltview: mask.txt: "
  "directory|TR.txt|$bad/a_directory|ltview: TR.txt: is a directory"
  "short file|mask.txt|$bad/short_mask.txt|ltview: mask.txt: line 2: "
  "empty line|TB.txt|$bad/empty_line.txt|ltview: TB.txt: line 7: no number"
  "no number|TG.txt|$bad/no_number.txt|ltview: TG.txt: line 2: no number"
  "long line|TR.txt|$bad/long_line.txt|ltview: TR.txt: line 3: longer than 998 characters"
  "fifo data file|TR.txt|$bad/a_fifo|ltview: TR.txt: not a regular file"
  "byte-order mark|mask.txt|$bad/bom_mask.txt|ltview: mask.txt: line 3: no number"
  # A NAME.npy beside NAME.txt is the file read.
  "fifo npy|TG.npy|$bad/a_fifo|ltview: TG.npy: not a regular file"
  "bad magic|mask.npy|$bad/bad_magic.npy|ltview: mask.npy: not a NumPy file"
  "fortran order, its shape checked|mask.npy|$bad/fortran.npy|ltview: mask.npy: shape (128, 32) does not fit a mask"
  "big-endian|mask.npy|$bad/big_endian.npy|ltview: mask.npy: dtype '>f4' is not supported"
  "int dtype|mask.npy|$bad/int_mask.npy|ltview: mask.npy: dtype '<i4' is not supported"
  "shape|mask.npy|$bad/wrong_shape.npy|ltview: mask.npy: shape (32, 128) does not fit a mask"
  "short data|TB.npy|$bad/short_data.npy|ltview: TB.npy: data holds 1000 bytes"
  "damaged header|mask.npy|$bad/damaged.npy|ltview: mask.npy: damaged header"
  "header past the file|mask.npy|$bad/long_header.npy|ltview: mask.npy: header length 32767 runs past the end of the file"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name file replacement message <<<"$entry"
  run=$(make_run_dir "$good")
  rm -f "$run/$file"
  [[ "$replacement" != - ]] && ln -s "$replacement" "$run/$file"
  status=0
  started=$(date +%s%N)
  err=$( (cd "$run" && env -u DISPLAY timeout 60 "$LTVIEW" 2>&1 >"$run/stdout") ) || status=$?
  # Nothing blocks on a special file: a FIFO without a writer is refused at once.
  (( ($(date +%s%N) - started) / 1000000 < 1000 )) || [[ "$name" != fifo* ]] || fail "$name: took over a second"
  expect_refused "$name" "$status" "$err" "$message" "$run/stdout"
done

# The command line: a bad one is one line and status 2 before anything is read; help and version print on
# standard output and end with status 0. No display again, so nothing may reach the window system.
# case | arguments | status | expected start of standard error ('' for none) | of standard output
run=$(make_run_dir "$good")
option_cases=(
  "unknown option|--colour|2|ltview: unknown option '--colour' (see ltview --help)|"
  "missing value|-display|2|ltview: option '-display' needs a value|"
  "missing value after a folder|. -geometry|2|ltview: option '-geometry' needs a value|"
  "an option for a value|--relight --dual CAM.npy|2|ltview: option '--relight' needs a value PATTERN before '--dual', which is an option (write --relight=--dual for a file of that name)|"
  "second folder|. $good|2|ltview: a second data folder '$good' after '.'|"
  "no such folder|$bad/none|2|ltview: $bad/none: cannot open the data folder: No such file|"
  "file as folder|$bad/short_mask.txt|2|ltview: $bad/short_mask.txt: not a folder|"
  "unknown axis|--axes i,o,z|2|ltview: option '--axes': unknown axis 'z' in --axes i,o,z (names: i o ix iy ox oy c ic oc)|"
  "repeated axis|--axes i,i,c|2|ltview: option '--axes': axis 'i' given twice in --axes i,i,c|"
  "bad pixel order|--pixel-order zx|2|ltview: option '--pixel-order': 'zx' is not a pixel order: xy (k = x*H + y) or yx (k = y*W + x)|"
  "axes against the shape|--axes i,o,c $bad/grey.npy|2|ltview: $bad/grey.npy: --axes i,o,c names 3 axes, the array has 4: shape (4, 4, 4, 4)|"
  "merged axis of 7|--axes oc,i $bad/odd.npy|2|ltview: $bad/odd.npy: axis oc (camera pixels and channels) of shape (7, 4) has length 7, not a multiple of 3|"
  "projector pixels twice|--axes ic,i,o $bad/twice_first.npy|2|ltview: $bad/twice_first.npy: --axes ic,i,o names the projector pixels twice: ic and i|"
  "camera pixels twice, merged first|--axes oc,i,o $bad/twice_first.npy|2|ltview: $bad/twice_first.npy: --axes oc,i,o names the camera pixels twice: oc and o|"
  "camera pixels twice|--axes i,oc,o $bad/twice_second.npy|2|ltview: $bad/twice_second.npy: --axes i,oc,o names the camera pixels twice: oc and o|"
  "four channels|$bad/four.npy|2|ltview: $bad/four.npy: axis c (channels) of shape (16, 16, 4) has length 4: a matrix has 3 channels|"
  "swapped axes|--input 16x12 --output 40x30 $bad/swapped.npy|2|ltview: $bad/swapped.npy: axis i (projector pixels) of shape (1200, 192, 3) holds 1200 pixels, the projector grid 16 x 12 (--input) 192; the camera axis holds that many: are the projector and camera axes swapped?|"
  "one file cut short|$bad/cut.npy|2|ltview: $bad/cut.npy: data holds 4096 bytes, the header's shape needs 201326592|"
  "missing matrix file|$bad/none.npy|2|ltview: $bad/none.npy: cannot open: No such file or directory|"
  "relight, three files and no mask|--relight $bad/pattern.npy --out $bad/out.npy $bad/no_mask|2|ltview: $bad/no_mask/mask.txt: cannot open: No such file or directory (TR, TG and TB need a mask beside them: mask.npy or mask.txt)|"
  "relight, no such folder|--relight $bad/pattern.npy --out $bad/out.npy $bad/none|2|ltview: $bad/none: cannot open the data folder: No such file|"
  "three files camera first|$bad/camera_first|2|ltview: $bad/camera_first/TR.npy: shape (1200, 192) holds the projector grid's 192 pixels (16 x 12) on its camera axis: are the camera and projector axes swapped?|"
  "axes of three files|--axes o,i,c $bad/camera_first|2|ltview: $bad/camera_first: --axes and --pixel-order describe a one-file matrix (T.npy), and this data set is TR, TG and TB|"
  "missing dataset|--dataset /nope --input 16x12 --output 40x30 $bad/h5/T.h5|2|ltview: $bad/h5/T.h5: no array named '/nope' (the file holds /T (192, 1200, 3) float32)|"
  "several datasets|$bad/two.h5|2|ltview: $bad/two.h5: 2 floating-point arrays could be the matrix: /T (192, 1200, 3) float32, /T2 (192, 1200, 3) float32; pick one with --dataset NAME|"
  "integer dataset|$bad/ints.h5|2|ltview: $bad/ints.h5: no floating-point array of two or more dimensions (the file holds /|"
  "integer dataset named|--dataset dataset0 $bad/ints.h5|2|ltview: $bad/ints.h5: array /dataset0 holds int32 values, not floating point (float32 or float64)|"
  "not HDF5|$bad/text.h5|2|ltview: $bad/text.h5: not an HDF5 file|"
  "missing MATLAB variable|--dataset M $bad/mat/T.mat|2|ltview: $bad/mat/T.mat: no array named 'M' (the file holds T (192, 1200, 3) single)|"
  "cut MATLAB file|$bad/cut.mat|2|ltview: $bad/cut.mat: the element at byte 128 declares |"
  "dataset of a .npy|--dataset T $bad/swapped.npy|2|ltview: $bad/swapped.npy: --dataset T picks an array of an .h5 or .mat file; a .npy file holds one|"
  "a scan image too many|--input 16x12 --scan $bad/extra|2|ltview: $bad/extra: 193 camera images, but the projector grid 16 x 12 has 192 pixels (one image each)|"
  "a scan image too few|--input 16x12 --scan $bad/fewer|2|ltview: $bad/fewer: 191 camera images, but the projector grid 16 x 12 has 192 pixels (one image each)|"
  "a scan image of another size|--input 16x12 --scan $bad/size|2|ltview: $bad/size/img_7.png: 40 x 31 16-bit PNG RGB, not 40 x 30 16-bit PNG RGB as $bad/size/img_0.png|"
  "a scan image of another kind|--input 16x12 --scan $bad/kind|2|ltview: $bad/kind/img_9.exr: 40 x 30 float EXR RGB, not 40 x 30 16-bit PNG RGB as $bad/kind/img_0.png|"
  "a truncated PNG|--input 16x12 --scan $bad/cut_png|2|ltview: $bad/cut_png/img_3.png: not a readable PNG file: |"
  "a truncated EXR|--input 16x12 --scan $bad/cut_exr|2|ltview: $bad/cut_exr/img_3.exr: |"
  "relight, a truncated PNG|--relight $bad/pattern.npy --out $bad/out.npy --input 16x12 --scan $bad/cut_png|2|ltview: $bad/cut_png/img_3.png: not a readable PNG file: |"
  "a dark frame of another size|--input 16x12 --scan $bad/png --black $bad/tall/img_0.png|2|ltview: $bad/tall/img_0.png: the dark frame is 40 x 31 16-bit PNG RGB, not 40 x 30 16-bit PNG RGB as the scan's $bad/png/img_0.png|"
  "black without a scan|--black $bad/tall/img_0.png|2|ltview: --black needs --scan DIR|"
  "scan and a folder|--scan $bad/png $bad/png|2|ltview: a scan folder is the data folder: give --scan '$bad/png' or '$bad/png', not both|"
  "no scan folder|--scan $bad/none|2|ltview: $bad/none: cannot open the data folder: No such file|"
  "scan of a file|--scan $bad/short_mask.txt|2|ltview: $bad/short_mask.txt: not a folder: --scan needs a folder of camera images, one per projector pixel|"
  "help|--help|0||usage: ltview [OPTIONS] [DATA_DIR]"
  "short help|-h $bad/none|0||usage: ltview [OPTIONS] [DATA_DIR]"
  "version|--version|0||ltview 1."
)
for entry in "${option_cases[@]}"; do
  IFS='|' read -r name args want_status message out_start <<<"$entry"
  status=0
  read -ra argv <<<"$args"
  err=$( (cd "$run" && env -u DISPLAY timeout 60 "$LTVIEW" "${argv[@]}" 2>&1 >"$run/stdout") ) || status=$?
  [[ "$status" == "$want_status" ]] || fail "$name: status $status, expected $want_status (stderr: $err)"
  if [[ -n "$message" ]]; then
    [[ $(printf '%s\n' "$err" | wc -l) == 1 ]] || fail "$name: expected one line on stderr, got: $err"
    [[ "$err" == "$message"* ]] || fail "$name: stderr '$err' does not start with '$message'"
  else
    [[ -z "$err" ]] || fail "$name: wrote to standard error: $err"
  fi
  [[ "$(cat "$run/stdout")" == "$out_start"* ]] || fail "$name: standard output: $(head -3 "$run/stdout")"
  echo "$name: ${err:-$(head -1 "$run/stdout")}"
done

# ltscene convert reads a matrix as the viewer does: the same layouts are refused in one line, and nothing
# is written.
for axes in ic,i,o oc,i,o; do
  status=0
  err=$("$LTSCENE" convert "$bad/twice_first.npy" "$bad/converted" --form one-file --axes "$axes" 2>&1 >/dev/null) ||
    status=$?
  want="ltscene: $bad/twice_first.npy: --axes $axes names the"
  [[ "$status" == 1 && $(printf '%s\n' "$err" | wc -l) == 1 && "$err" == "$want"*" pixels twice: "* ]] ||
    fail "ltscene convert --axes $axes: status $status: $err"
  [[ ! -e "$bad/converted/T.npy" ]] || fail "ltscene convert --axes $axes wrote $bad/converted/T.npy"
  echo "ltscene convert --axes $axes: $err"
done
