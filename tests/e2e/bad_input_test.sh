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

# case | file replaced | replacement ('-' removes it) | expected message on standard error
cases=(
  "missing mask|mask.txt|-|ltview: mask.txt: "
  "directory|TR.txt|$bad/a_directory|ltview: TR.txt: is a directory"
  "short file|mask.txt|$bad/short_mask.txt|ltview: mask.txt: line 2: "
  "empty line|TB.txt|$bad/empty_line.txt|ltview: TB.txt: line 7: no number"
  "no number|TG.txt|$bad/no_number.txt|ltview: TG.txt: line 2: no number"
  "long line|TR.txt|$bad/long_line.txt|ltview: TR.txt: line 3: longer than 998 characters"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name file replacement message <<<"$entry"
  run=$(make_run_dir "$good")
  rm -f "$run/$file"
  [[ "$replacement" != - ]] && ln -s "$replacement" "$run/$file"
  status=0
  err=$( (cd "$run" && env -u DISPLAY timeout 60 "$LTVIEW" 2>&1 >"$run/stdout") ) || status=$?
  [[ "$status" == 2 ]] || fail "$name: status $status, expected 2 (stderr: $err)"
  [[ $(printf '%s\n' "$err" | wc -l) == 1 ]] || fail "$name: expected one line on stderr, got: $err"
  [[ "$err" == "$message"* ]] || fail "$name: stderr '$err' does not start with '$message'"
  [[ ! -s "$run/stdout" ]] || fail "$name: wrote to standard output: $(cat "$run/stdout")"
  echo "$name: $err"
done
