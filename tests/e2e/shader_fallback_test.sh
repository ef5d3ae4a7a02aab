#!/usr/bin/env bash
# A broken shader file in the working directory: its reports are printed, then the built-in program draws
# the matrix in "Light Transport" mode, and standard output stays quiet afterwards instead of repeating
# a line per frame.
source "$(dirname "$0")/lib.sh"

work=$E2E_TMP/run
mkdir -p "$work"
printf '#version 110\nvoid main() {\n  gl_FragColor = vec4(1.0) +;\n}\n' >"$work/texture_blend.fp"
(cd "$work" && exec "$LTVIEW" "$TESTDATA/identity" >"$work/stdout" 2>"$work/stderr") &
VIEWER_PID=$!

diagonal="$((MX + 120)) $((MY + 120)) 8 8"
beside="$((MX + 300)) $((MY + 60)) 40 40"
drawn() {
  kill -0 "$VIEWER_PID" 2>/dev/null || { echo "ltview ended" >&2; return 1; }
  mean_is 1 ">" 10 $diagonal && mean_is 1 "<" 1 $beside
}
until_shot first "the identity's diagonal through the built-in program" drawn

out=$(viewer_stdout)
grep -qx "shader 'texture_blend.fp' compiled FAILED" <<<"$out" || fail "no FAILED compile report: $out"
grep -qx "complete program linked FAILED" <<<"$out" || fail "no FAILED link report: $out"
tail -n 4 <<<"$out" | cmp -s - <(printf '%s\n' "using the built-in shader program instead" \
  "shader '<built-in texture_blend.vp>' compiled OK" "shader '<built-in texture_blend.fp>' compiled OK" \
  "complete program linked OK") || fail "the fallback reports are not the last lines: $out"
lines=$(wc -l <"$work/stdout")
# Several seconds more, with a press that redraws the windows, add nothing.
press "Light Transport"
sleep 3
[[ $(wc -l <"$work/stdout") == "$lines" ]] || fail "standard output grew after start-up: $(tail -5 "$work/stdout")"
((lines < 40)) || fail "$lines lines of shader reports"
quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended the viewer with status $QUIT_STATUS"
echo "broken shader: $lines report lines, then the built-in program draws"
