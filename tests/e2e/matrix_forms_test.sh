#!/usr/bin/env bash
# One matrix in every form a capture leaves it, end to end: the same 16 x 12 -> 40 x 30 matrix as today's
# three files, as one native T.npy (named by its folder and by itself), as one camera-first T.npy with
# camera pixel and channel merged in image order, as Fortran-ordered T.npy files (one mapped, one
# rearranged), grey (against the three files of its one channel), as
# a chunked and deflated .h5, as MATLAB v5 and v7.3 .mat files, and as a float EXR scan folder relights a
# fixed pattern without a window to the same bits as its reference, and opens in the viewer to the same
# Columns image. A 16-bit PNG scan holds values to 1/65535 only: it is the identity matrix (entries 0 and
# 1, exact in 16 bits), against that matrix's own three files. A form is one row of the table. Each form
# also solves a fixed target to the same pattern bits as its reference. A form read in image order takes
# its pattern and target as (H, W, 3) images and writes its images so: swapped back, the same bits.
source "$(dirname "$0")/lib.sh"

: "${LTSCENE:?path of the ltscene binary}"
forms=$E2E_TMP/forms
sizes=(--input 16x12 --output 40x30)
# The random preset: every entry its own value, each channel its own, so a swapped axis or channel shows.
"$LTSCENE" random "$forms/channels" "${sizes[@]}" --format npy >/dev/null || fail "ltscene failed (channels)"
for form in one-file camera-first grey h5 mat mat73 exr-scan; do
  "$LTSCENE" random "$forms/$form" "${sizes[@]}" --form "$form" >/dev/null || fail "ltscene failed ($form)"
done
"$LTSCENE" identity "$forms/identity" "${sizes[@]}" --format npy >/dev/null || fail "ltscene failed (identity)"
"$LTSCENE" identity "$forms/png-scan" "${sizes[@]}" --form png-scan >/dev/null || fail "ltscene failed (png-scan)"
# The grey reference: the grey matrix in all three channels, as today's files.
"$LTSCENE" convert "$forms/grey" "$forms/grey-reference" --form channels >/dev/null 2>&1 ||
  fail "ltscene convert failed (grey)"
# A fixed pattern of its own value in every pixel and channel.
python3 - "$forms/pattern.npy" <<'PY'
import struct, sys
values = [((k * 37) % 101) / 100.0 for k in range(16 * 12 * 3)]
header = "{'descr': '<f4', 'fortran_order': False, 'shape': (16, 12, 3), }"
header += ' ' * (128 - 10 - len(header) - 1) + '\n'
open(sys.argv[1], 'wb').write(b'\x93NUMPY\x01\x00' + struct.pack('<H', len(header)) + header.encode() +
                              struct.pack('<%df' % len(values), *values))
PY
# A fixed target of the camera grid, and both as (H, W, 3) images for the forms read in image order.
python3 - "$forms/target.npy" <<'PY'
import struct, sys
values = [((k * 53) % 97) / 100.0 for k in range(40 * 30 * 3)]
header = "{'descr': '<f4', 'fortran_order': False, 'shape': (40, 30, 3), }"
header += ' ' * (128 - 10 - len(header) - 1) + '\n'
open(sys.argv[1], 'wb').write(b'\x93NUMPY\x01\x00' + struct.pack('<H', len(header)) + header.encode() +
                              struct.pack('<%df' % len(values), *values))
PY
NPY_REF=$(dirname "$0")/npy_ref.py
python3 "$NPY_REF" swap "$forms/pattern.npy" "$forms/pattern-yx.npy" || fail "cannot swap the pattern"
python3 "$NPY_REF" swap "$forms/target.npy" "$forms/target-yx.npy" || fail "cannot swap the target"

# The native T.npy as NumPy saves it in Fortran order: its transpose (3, N_out, N_in), the same bytes, and
# np.asfortranarray of it, shape (N_in, N_out, 3) with the values moved.
python3 - "$forms/one-file" "$forms/fortran-mapped" "$forms/fortran-moved" <<'PY'
import array, os, struct, sys
data = open(sys.argv[1] + '/T.npy', 'rb').read()
start = 10 + struct.unpack('<H', data[8:10])[0]
values = array.array('f', data[start:])
n_in, n_out = 16 * 12, 40 * 30
def save(folder, shape, stored):
    os.makedirs(folder, exist_ok=True)
    header = "{'descr': '<f4', 'fortran_order': True, 'shape': %s, }" % (shape,)
    header += ' ' * ((64 - (10 + len(header) + 1) % 64) % 64) + '\n'
    open(folder + '/T.npy', 'wb').write(b'\x93NUMPY\x01\x00' + struct.pack('<H', len(header)) +
                                        header.encode() + stored.tobytes())
    open(folder + '/mask.npy', 'wb').write(open(sys.argv[1] + '/mask.npy', 'rb').read())
save(sys.argv[2], (3, n_out, n_in), values)
moved = array.array('f', bytes(4 * len(values)))  # stored (c, o, i): the first axis i fastest
for i in range(n_in):
    for o in range(n_out):
        for c in range(3):
            moved[(c * n_out + o) * n_in + i] = values[(i * n_out + o) * 3 + c]
save(sys.argv[3], (n_in, n_out, 3), moved)
PY

# name | data argument | options | reference form
table=(
  "today's files|$forms/channels||channels"
  "one file, native|$forms/one-file||channels"
  "one file named itself|$forms/one-file/T.npy||channels"
  "camera first, merged, image order|$forms/camera-first/T.npy|--axes oc,i --pixel-order yx --input 16x12 --output 40x30|channels"
  "Fortran order, mapped|$forms/fortran-mapped/T.npy|--axes c,o,i --input 16x12 --output 40x30|channels"
  "Fortran order, rearranged|$forms/fortran-moved/T.npy|--input 16x12 --output 40x30|channels"
  "grey|$forms/grey||grey-reference"
  "grey reference|$forms/grey-reference||grey-reference"
  "h5 chunked and deflated|$forms/h5/T.h5|--input 16x12 --output 40x30|channels"
  "MATLAB v5|$forms/mat/T.mat|--input 16x12 --output 40x30|channels"
  "MATLAB v7.3|$forms/mat73/T.mat|--input 16x12 --output 40x30|channels"
  "float EXR scan||--scan $forms/exr-scan --input 16x12|channels"
  "identity files|$forms/identity||identity"
  "16-bit PNG scan||--scan $forms/png-scan --input 16x12|identity"
)
empty=$E2E_TMP/empty && mkdir -p "$empty"
for entry in "${table[@]}"; do
  IFS='|' read -r name data options reference <<<"$entry"
  read -ra argv <<<"$options"
  [[ -z "$data" ]] || argv+=("$data")  # a scan names its folder among the options
  tag=${name//[^a-z0-9]/_}
  # Read in image order (--pixel-order yx): the pattern, the target and the files written are (H, W, 3).
  order=xy
  [[ "$options" == *"--pixel-order yx"* ]] && order=yx
  suffix=${order/xy/}
  suffix=${suffix:+-$suffix}
  status=0
  err=$("$LTVIEW" --relight "$forms/pattern$suffix.npy" --out "$forms/$tag.npy" "${argv[@]}" 2>&1) || status=$?
  [[ "$status" == 0 ]] || fail "$name: --relight ended with status $status: $err"
  [[ -z "$err" ]] || fail "$name: --relight wrote: $err"
  status=0
  err=$("$LTVIEW" --solve "$forms/target$suffix.npy" --out "$forms/$tag-solved.npy" --iterations 12 \
    "${argv[@]}" 2>&1 >/dev/null) || status=$?
  [[ "$status" == 0 ]] || fail "$name: --solve ended with status $status: $err"
  if [[ "$order" == yx ]]; then
    for file in "$tag" "$tag-solved"; do
      mv "$forms/$file.npy" "$forms/$file-yx.npy"
      python3 "$NPY_REF" swap "$forms/$file-yx.npy" "$forms/$file.npy" || fail "$name: $file.npy is no image"
    done
  fi
  for kind in out solved; do
    file=$forms/$tag.npy
    [[ "$kind" == out ]] || file=$forms/$tag-solved.npy
    reference_file=$forms/$kind-$reference.npy
    [[ -e "$reference_file" ]] || cp "$file" "$reference_file"  # the reference's own row comes first
    cmp -s "$file" "$reference_file" || fail "$name: the $kind image differs from $reference's"
  done

  # The viewer: column 100 in "Columns" mode, the camera image of projector pixel 100.
  start_viewer "$empty" "${argv[@]}"
  press Columns
  until_shot "lamp-$tag" "\"Columns\" lit" lamp_is Columns $ON
  # The reference's row keeps its picture at rest; every other row waits for that very picture (a loaded
  # machine may show the mode's first frame late), and fails if it never comes.
  reference_shot=$E2E_TMP/columns-$reference.reference.ppm
  if [[ -e "$reference_shot" ]]; then
    as_reference() { [[ $(region_diff "$reference_shot" "$shot" $MAIN_SQUARE) == 0.0000 ]]; }
    until_shot "columns-$tag" "$name: the Columns image of $reference" as_reference
  else
    settled_shot "columns-$tag" $MAIN_SQUARE
    cp "$shot" "$reference_shot"
  fi
  quit_viewer
  [[ "$QUIT_STATUS" == 1 ]] || fail "$name: 'q' ended the viewer with status $QUIT_STATUS"
  echo "$name: the same bits and the same Columns image as $reference"
done

# The pattern saved in Fortran order (np.asfortranarray of the (16, 12, 3) pattern) lights the same.
python3 - "$forms/pattern.npy" "$forms/pattern-fortran.npy" <<'PY'
import array, struct, sys
data = open(sys.argv[1], 'rb').read()
start = 10 + struct.unpack('<H', data[8:10])[0]
values = array.array('f', data[start:])
stored = array.array('f', bytes(len(data) - start))
for x in range(16):
    for y in range(12):
        for c in range(3):
            stored[(c * 12 + y) * 16 + x] = values[(x * 12 + y) * 3 + c]
header = "{'descr': '<f4', 'fortran_order': True, 'shape': (16, 12, 3), }"
header += ' ' * (128 - 10 - len(header) - 1) + '\n'
open(sys.argv[2], 'wb').write(b'\x93NUMPY\x01\x00' + struct.pack('<H', len(header)) + header.encode() +
                              stored.tobytes())
PY
err=$("$LTVIEW" --relight "$forms/pattern-fortran.npy" --out "$forms/fortran-pattern.npy" "$forms/channels" 2>&1) ||
  fail "a Fortran-order pattern: --relight failed: $err"
cmp -s "$forms/fortran-pattern.npy" "$forms/out-channels.npy" || fail "a Fortran-order pattern relights differently"
echo "a Fortran-order pattern: the same bits as its C-order copy"
