#!/usr/bin/env bash
# The loading line of every format, end to end: the real binary relights a small matrix with standard
# error on a terminal (under script), and shows "loading NAME NN%" for each file it reads, ending at 100 %
# and blanked before anything else is printed; the same run with standard error on a pipe prints nothing,
# and writes the same bits. These files load in milliseconds, so LTVIEW_PROGRESS_DELAY=0 stands in for a
# load that lasts; without it, as a user runs it, so short a load shows no line at all.
source "$(dirname "$0")/lib.sh"

: "${LTSCENE:?path of the ltscene binary}"
data=$E2E_TMP/forms
sizes=(--input 16x12 --output 40x30)
"$LTSCENE" random "$data/text" "${sizes[@]}" >/dev/null || fail "ltscene failed (text)"
"$LTSCENE" random "$data/channels" "${sizes[@]}" --format npy >/dev/null || fail "ltscene failed (channels)"
for form in one-file camera-first h5 mat mat73 png-scan exr-scan; do
  "$LTSCENE" random "$data/$form" "${sizes[@]}" --form "$form" >/dev/null || fail "ltscene failed ($form)"
done
# A pattern of the projector grid, and the same as an (H, W, 3) image for the form read in image order.
python3 - "$data" <<'PY'
import struct, sys
for name, shape in (('pattern.npy', (16, 12, 3)), ('pattern-yx.npy', (12, 16, 3))):
    values = [((k * 37) % 101) / 100.0 for k in range(16 * 12 * 3)]
    header = "{'descr': '<f4', 'fortran_order': False, 'shape': %s, }" % (shape,)
    header += ' ' * (128 - 10 - len(header) - 1) + '\n'
    open(sys.argv[1] + '/' + name, 'wb').write(b'\x93NUMPY\x01\x00' + struct.pack('<H', len(header)) +
                                               header.encode() + struct.pack('<%df' % len(values), *values))
PY

# What the run wrote on its terminal, or with standard error a pipe ("pipe"), carriage returns as line ends.
run_viewer() {
  local where=$1 out=$2
  shift 2
  local command
  printf -v command '%q ' "$LTVIEW" --relight "$pattern" --out "$out" "$@"
  if [[ "$where" == terminal ]]; then
    script -qefc "$command" /dev/null | tr '\r' '\n'
  else
    bash -c "$command" 2>&1 </dev/null | cat
  fi
}

# name | arguments | the lines the terminal shows, each at 100 % ("LABEL;LABEL")
table=(
  "text files|$data/text ${sizes[*]}|loading mask.txt;loading TR.txt;loading TG.txt;loading TB.txt"
  ".npy channels|$data/channels|loading mask.npy;loading TR.npy, TG.npy, TB.npy"
  "one T.npy, mapped|$data/one-file|loading mask.npy;loading T.npy"
  "one T.npy, rearranged|$data/camera-first/T.npy --axes oc,i --pixel-order yx ${sizes[*]}|loading mask.npy;loading T.npy"
  "HDF5|$data/h5/T.h5 ${sizes[*]}|loading mask.npy;loading T.h5"
  "MATLAB v5|$data/mat/T.mat ${sizes[*]}|loading mask.npy;loading T.mat"
  "MATLAB v7.3|$data/mat73/T.mat ${sizes[*]}|loading mask.npy;loading T.mat"
  "PNG scan|--scan $data/png-scan --input 16x12|loading mask.npy;checking png-scan;loading png-scan"
  "EXR scan|--scan $data/exr-scan --input 16x12|loading mask.npy;checking exr-scan;loading exr-scan"
)
for entry in "${table[@]}"; do
  IFS='|' read -r name options lines <<<"$entry"
  read -ra argv <<<"$options"
  pattern=$data/pattern.npy
  [[ "$options" == *"--pixel-order yx"* ]] && pattern=$data/pattern-yx.npy
  tag=${name//[^a-z0-9]/_}

  shown=$(LTVIEW_PROGRESS_DELAY=0 run_viewer terminal "$E2E_TMP/$tag-terminal.npy" "${argv[@]}")
  IFS=';' read -ra files <<<"$lines"
  for label in "${files[@]}"; do
    grep -qxF "$label 100%" <<<"$shown" || fail "$name: no \"$label 100%\" on the terminal: $shown"
    # The line's end: blanks as wide as its widest form.
    blanks=$(printf '%*s' $((${#label} + 5)) '')
    grep -qxF "$blanks" <<<"$shown" || fail "$name: the line \"$label\" is not blanked: $shown"
  done
  # Everything on the terminal is a progress line or the blanks that end one.
  others=$(grep -v -E -e '^(loading|checking) .* *[0-9]*%$' -e '^ *$' <<<"$shown" || true)
  [[ -z "$others" ]] || fail "$name: the terminal shows more than the loading lines: $others"

  piped=$(LTVIEW_PROGRESS_DELAY=0 run_viewer pipe "$E2E_TMP/$tag-pipe.npy" "${argv[@]}")
  [[ -z "$piped" ]] || fail "$name: with standard error a pipe the run printed: $piped"
  cmp -s "$E2E_TMP/$tag-terminal.npy" "$E2E_TMP/$tag-pipe.npy" || fail "$name: the relit images differ"

  # As a user runs it: a load this short shows nothing.
  quick=$(run_viewer terminal "$E2E_TMP/$tag-quick.npy" "${argv[@]}")
  [[ -z "$(tr -d '\n' <<<"$quick")" ]] || fail "$name: a load of milliseconds showed: $quick"
  echo "$name: the loading lines on a terminal, nothing on a pipe"
done

# A load that fails half way: the line is blanked before the one line of the error.
cut=$E2E_TMP/cut && mkdir -p "$cut"
cp "$data/text/"*.txt "$cut/"
head -n 100000 "$data/text/TG.txt" >"$cut/TG.txt"
pattern=$data/pattern.npy
shown=$(LTVIEW_PROGRESS_DELAY=0 run_viewer terminal "$E2E_TMP/cut.npy" "$cut" "${sizes[@]}") && fail "a cut file loaded"
lines=$((16 * 12 * 40 * 30))
error="ltview: $cut/TG.txt: line 100001: file ends, $lines lines needed"
label="loading TG.txt"
blanks=$(printf '%*s' $((${#label} + 5)) '')
tail=$(grep -v '^$' <<<"$shown" | tail -n 3)
expected=$(printf 'loading TG.txt %3d%%\n%s\n%s' $((100000 * 100 / lines)) "$blanks" "$error")
[[ "$tail" == "$expected" ]] || fail "a cut file: the terminal ends with: $tail (expected $expected)"
echo "a load that fails: the line at its percentage, blanked, then the error"
