#!/usr/bin/env bash
# No output replaces what the run reads: --solve and --relight (and --dual) with --out naming a file of the
# data set (both forms of a part, T.npy, a matrix file named directly and the mask beside it, a scan image
# of either kind, the dark frame), the target, the start pattern, or a link to one of them, are each one
# line and exit status 2 before any work, with every file as it was. A FIFO and a device node are written
# where they are, and a headless solve says why it stopped.
source "$(dirname "$0")/lib.sh"

W=$E2E_TMP/w
mkdir -p "$W"
cd "$W"
"$LTSCENE" identity d --input 4x4 --output 4x4 --format npy >/dev/null || fail "no .npy data set"
"$LTSCENE" identity dt --input 4x4 --output 4x4 >/dev/null || fail "no text data set"
"$LTSCENE" identity one --input 4x4 --output 4x4 --form one-file >/dev/null || fail "no T.npy"
"$LTSCENE" identity h --input 4x4 --output 4x4 --form h5 >/dev/null || fail "no T.h5"
"$LTSCENE" identity s --input 4x4 --output 4x4 --form png-scan >/dev/null || fail "no PNG scan"
"$LTSCENE" identity e --input 4x4 --output 4x4 --form exr-scan >/dev/null || fail "no EXR scan"
# Dark frames beside the images (left out of the scan) and elsewhere, copies of a black image.
"$LTSCENE" zeros z --input 1x1 --output 4x4 --form png-scan >/dev/null || fail "no dark frame"
cp z/img_0.png s/dark.png
cp z/img_0.png dark.png
# A (4, 4) pattern of halves, and the target its relighting gives.
python3 - p.npy <<'PY'
import struct, sys
header = "{'descr': '<f4', 'fortran_order': False, 'shape': (4, 4), }"
text = header + ' ' * ((64 - (10 + len(header) + 1) % 64) % 64) + '\n'
open(sys.argv[1], 'wb').write(b'\x93NUMPY\x01\x00' + struct.pack('<H', len(text)) + text.encode() +
                              struct.pack('<16f', *([0.5] * 16)))
PY
"$LTVIEW" --relight p.npy --out t.npy d || fail "no target"
ln -s d/TR.npy link.npy
ln -s one/T.npy link-T.npy
ln -s t.npy link-t.npy
ln -s s/img_3.png link-img.png
ln -s h/mask.npy link-mask.npy

# Every file's checksum, and every link, under the working folder.
state() { find . -type f -print0 | sort -z | xargs -0 sha256sum; find . -type l -printf '%p -> %l\n' | sort; }
before=$(state)

# case | arguments | the one line on standard error (its start)
cases=(
  "solve over the mask|--solve t.npy --out d/mask.npy d|ltview: d/mask.npy: --out names the data set's file d/mask.npy; give another name"
  "solve over TR.npy|--solve t.npy --out d/TR.npy d|ltview: d/TR.npy: --out names the data set's file d/TR.npy; give another name"
  "solve over TG.npy|--solve t.npy --out d/TG.npy d|ltview: d/TG.npy: --out names the data set's file d/TG.npy"
  "solve over TB.npy|--solve t.npy --out d/TB.npy d|ltview: d/TB.npy: --out names the data set's file d/TB.npy"
  "solve over TR.txt|--solve t.npy --out dt/TR.txt dt|ltview: dt/TR.txt: --out names the data set's file dt/TR.txt"
  "solve over mask.txt|--solve t.npy --out dt/mask.txt dt|ltview: dt/mask.txt: --out names the data set's file dt/mask.txt"
  "solve over T.npy of the folder|--solve t.npy --out one/T.npy one|ltview: one/T.npy: --out names the data set's file one/T.npy"
  "solve over T.npy named|--solve t.npy --out one/T.npy one/T.npy|ltview: one/T.npy: --out names the data set's file one/T.npy"
  "solve over the mask beside T.npy|--solve t.npy --out one/mask.npy one/T.npy|ltview: one/mask.npy: --out names the data set's file one/mask.npy"
  "relight over the mask beside T.npy|--relight p.npy --out one/mask.npy one/T.npy|ltview: one/mask.npy: --out names the data set's file one/mask.npy"
  "solve over T.h5 named|--solve t.npy --out h/T.h5 h/T.h5|ltview: h/T.h5: --out names the data set's file h/T.h5"
  "solve over the mask beside T.h5|--solve t.npy --out h/mask.npy h/T.h5|ltview: h/mask.npy: --out names the data set's file h/mask.npy"
  "relight over the mask beside T.h5|--relight p.npy --out h/mask.npy h/T.h5|ltview: h/mask.npy: --out names the data set's file h/mask.npy"
  "dual over the mask beside T.h5|--relight t.npy --dual --out h/mask.npy h/T.h5|ltview: h/mask.npy: --out names the data set's file h/mask.npy"
  "solve over the target|--solve t.npy --out t.npy d|ltview: t.npy: --out names the target being read; give another name"
  "solve over the start pattern|--solve t.npy --pattern p.npy --out p.npy d|ltview: p.npy: --out names the pattern being read; give another name"
  "solve over a link to TR.npy|--solve t.npy --out link.npy d|ltview: link.npy: --out names the data set's file d/TR.npy"
  "solve over a link to T.npy|--solve t.npy --out link-T.npy one|ltview: link-T.npy: --out names the data set's file one/T.npy"
  "solve over a link to the target|--solve t.npy --out link-t.npy d|ltview: link-t.npy: --out names the target being read"
  "solve over a link to the mask beside T.h5|--solve t.npy --out link-mask.npy h/T.h5|ltview: link-mask.npy: --out names the data set's file h/mask.npy"
  "solve into the data folder itself|--solve t.npy --out d d|ltview: d: cannot save: Is a directory"
  "relight over a PNG scan image|--relight p.npy --out s/img_0.png --scan s|ltview: s/img_0.png: --out names the scan image s/img_0.png; give another name"
  "solve over a PNG scan image|--solve t.npy --out s/img_15.png --scan s|ltview: s/img_15.png: --out names the scan image s/img_15.png"
  "solve over a link to a scan image|--solve t.npy --out link-img.png --scan s|ltview: link-img.png: --out names the scan image s/img_3.png"
  "relight over an EXR scan image|--relight p.npy --out e/img_0.exr --scan e|ltview: e/img_0.exr: --out names the scan image e/img_0.exr"
  "solve over an EXR scan image|--solve t.npy --out e/img_7.exr --scan e|ltview: e/img_7.exr: --out names the scan image e/img_7.exr"
  "relight over the dark frame beside the images|--relight p.npy --black s/dark.png --out s/dark.png --scan s|ltview: s/dark.png: --out names the dark frame s/dark.png; give another name"
  "solve over the dark frame elsewhere|--solve t.npy --black dark.png --out dark.png --scan s|ltview: dark.png: --out names the dark frame dark.png"
  "relight over the scan's mask|--relight p.npy --out s/mask.npy --scan s|ltview: s/mask.npy: --out names the data set's file s/mask.npy"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name words message <<<"$entry"
  read -ra argv <<<"$words"
  STATUS=0
  ERR=$(env -u DISPLAY timeout 60 "$LTVIEW" "${argv[@]}" 2>&1 >"$E2E_TMP/stdout") || STATUS=$?
  expect_refused "$name" "$STATUS" "$ERR" "$message" "$E2E_TMP/stdout"
  [[ "$(state)" == "$before" ]] || fail "$name: a file changed: $(diff <(echo "$before") <(state))"
done

# --solve's lines are escaped as every other: a target named with a newline and an escape stays one line.
STATUS=0
ERR=$(env -u DISPLAY "$LTVIEW" --solve $'t\n\e[31m.npy' --out "$E2E_TMP/x.npy" d 2>&1 >"$E2E_TMP/stdout") || STATUS=$?
expect_refused "solve, a control character in the target's name" "$STATUS" "$ERR" 'ltview: t\n\x1b[31m.npy: ' "$E2E_TMP/stdout"

# The sound ones. A plain new file: the pattern, and the last line says why the solver stopped (the
# identity's target is met exactly).
line=$("$LTVIEW" --solve t.npy --out "$E2E_TMP/plain.npy" d) || fail "--solve to a new file failed"
[[ "$line" == "iteration "*", residual "*", reached the tolerance" ]] || fail "--solve printed: $line"
echo "solve to a new file: $line"
# A FIFO: its reader gets the bytes of the plain file, and it stays a FIFO.
mkfifo "$E2E_TMP/pipe.npy"
cat "$E2E_TMP/pipe.npy" >"$E2E_TMP/from_pipe.npy" &
reader=$!
"$LTVIEW" --solve t.npy --out "$E2E_TMP/pipe.npy" d >/dev/null || fail "--solve to a FIFO failed"
wait "$reader"
[[ -p "$E2E_TMP/pipe.npy" ]] || fail "--solve replaced the FIFO"
cmp -s "$E2E_TMP/from_pipe.npy" "$E2E_TMP/plain.npy" || fail "--solve to a FIFO: its reader did not get the pattern"
echo "solve to a FIFO: its reader got the pattern"
# A device node made here, of the device that takes any bytes (never a system device's own path).
if mknod "$E2E_TMP/device.npy" c 1 3 2>/dev/null; then
  "$LTVIEW" --solve t.npy --out "$E2E_TMP/device.npy" d >/dev/null || fail "--solve to a device node failed"
  [[ -c "$E2E_TMP/device.npy" ]] || fail "--solve replaced the device node"
  echo "solve to a device node: written, still a device"
else
  echo "solve to a device node: skipped, mknod is not allowed here"
fi
[[ "$(state)" == "$before" ]] || fail "the sound runs changed a file: $(diff <(echo "$before") <(state))"

# ltscene's converter: a destination file that is one of the source's is refused, the files as they were.
STATUS=0
ERR=$("$LTSCENE" convert one one --form one-file 2>&1 >/dev/null) || STATUS=$?
[[ "$STATUS" == 1 && "$ERR" == "ltscene: one/mask.npy: ltscene's output names the data set's file one/mask.npy; give another name" ]] ||
  fail "ltscene convert onto its source: $STATUS $ERR"
STATUS=0
ERR=$("$LTSCENE" convert --scan s s --black s/dark.png --form png-scan 2>&1 >/dev/null) || STATUS=$?
[[ "$STATUS" == 1 && "$ERR" == "ltscene: s/mask.npy: ltscene's output names the data set's file s/mask.npy"* ]] ||
  fail "ltscene convert onto its scan: $STATUS $ERR"
[[ "$(state)" == "$before" ]] || fail "ltscene changed a file: $(diff <(echo "$before") <(state))"
echo "ltscene convert onto its source: $ERR"
