#!/usr/bin/env bash
# The saved pattern reloads exactly, whatever the mask: paint over a pattern file, save, then start again
# with --pattern of the saved -pattern.npy and save, and --relight it: the input, the pattern and the
# output come back bit for bit, for a mask of 0 and 1, of 0.5 and an irregular one. --pattern of a saved
# -input.npy multiplies by the mask once more, so that input changes wherever the mask is not 0 or 1.
source "$(dirname "$0")/lib.sh"

NPY_TOOL="$LTVIEW_SOURCE/tests/e2e/npy_ref.py"
# A small data set of grids that are not square, so the pixel order of every file counts.
"$LTSCENE" random "$E2E_TMP/base" --input 16x12 --output 20x20 --format npy >/dev/null || fail "no data set"
python3 "$NPY_TOOL" grid "$E2E_TMP/start.npy" 16 12 3 irregular

for kind in binary half irregular; do
  data=$E2E_TMP/data-$kind
  mkdir -p "$data"
  cp "$E2E_TMP/base/"T?.npy "$data/"
  python3 "$NPY_TOOL" grid "$data/mask.npy" 16 12 1 "$kind"
  first=$E2E_TMP/first-$kind again=$E2E_TMP/again-$kind
  mkdir -p "$first" "$again"

  # Paint a stroke in the brush's grey across the middle of the input view, over the start pattern, and save.
  start_viewer "$TESTDATA/random" --pattern "$E2E_TMP/start.npy" --save-dir "$first" "$data"
  drag $((IX + 30)) $((IY + 77)) $((IX + 120)) $((IY + 90))
  save_number 1
  quit_viewer
  saved=$first/ltview-0001
  for f in input pattern output; do [[ -s $saved-$f.npy && -s $saved-$f.png ]] || fail "$kind: no $f files"; done
  # The start pattern differs in its three channels, the brush's grey does not.
  read -r r g b <<<"$(python3 "$NPY_TOOL" pixel "$saved-pattern.npy" 8 7)"
  [[ $r == "$g" && $g == "$b" ]] || fail "$kind: the stroke is not in the saved pattern ($r $g $b)"

  # --pattern of the saved pattern: the same input and the same output as the painting gave.
  start_viewer "$TESTDATA/random" --pattern "$saved-pattern.npy" --save-dir "$again" "$data"
  save_number 1
  quit_viewer
  for f in pattern input output; do
    cmp -s "$again/ltview-0001-$f.npy" "$saved-$f.npy" || fail "$kind mask: --pattern gives another $f"
  done

  # --relight of it: the saved output's bits.
  "$LTVIEW" --relight "$saved-pattern.npy" --out "$E2E_TMP/relit-$kind.npy" "$data" || fail "$kind: --relight failed"
  cmp -s "$E2E_TMP/relit-$kind.npy" "$saved-output.npy" || fail "$kind mask: --relight gives another output"

  # The saved input is the pattern times the mask: read as a pattern it is masked again, which changes
  # it wherever the mask is neither 0 nor 1.
  "$LTVIEW" --relight "$saved-input.npy" --out "$E2E_TMP/twice-$kind.npy" "$data" || fail "$kind: --relight failed"
  if [[ $kind == binary ]]; then
    cmp -s "$E2E_TMP/twice-$kind.npy" "$saved-output.npy" || fail "a mask of 0 and 1 changed under a second mask"
  else
    ! cmp -s "$E2E_TMP/twice-$kind.npy" "$saved-output.npy" || fail "$kind mask: the input masked twice is unchanged"
  fi
  echo "$kind mask: --pattern and --relight of the saved pattern give the same bits"
done
