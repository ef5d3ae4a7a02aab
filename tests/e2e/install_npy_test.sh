#!/usr/bin/env bash
# The installed viewer, started from an empty folder on a .npy data set given on the command line: it
# needs no file beside it (the built-in shaders), draws the data set, reports the shaders and quits; the
# README that --help points to is installed with it.
source "$(dirname "$0")/lib.sh"

prefix=$E2E_TMP/prefix
cmake --install "$LTVIEW_BUILD" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
for f in bin/ltview bin/ltscene share/ltview/texture_blend.vp share/ltview/texture_blend.fp \
  share/doc/ltview/README.md; do
  [[ -e "$prefix/$f" ]] || fail "the install lacks $f"
done
# --help sends the reader to the README for the keys: the installed one is the source's.
cmp -s "$prefix/share/doc/ltview/README.md" "$LTVIEW_SOURCE/README.md" || fail "the installed README is not the source's"
"$prefix/bin/ltview" --help | grep -q "share/doc/ltview/README.md" || fail "--help does not say where the README is"
cmp -s "$prefix/share/ltview/texture_blend.fp" "$LTVIEW_SOURCE/shaders/texture_blend.fp" ||
  fail "the installed fragment shader is not the source's"

data=$E2E_TMP/identity\ npy  # a blank in the path: the folder is one argument
"$prefix/bin/ltscene" identity "$data" --format npy >/dev/null || fail "ltscene --format npy failed"
empty=$E2E_TMP/empty
mkdir -p "$empty" "$E2E_TMP/run"
(cd "$empty" && exec "$prefix/bin/ltview" "$data" >"$E2E_TMP/run/stdout" 2>"$E2E_TMP/run/stderr") &
VIEWER_PID=$!

# The identity's diagonal in the main view and in the overview, black beside it.
diagonal="$((MX + 120)) $((MY + 120)) 8 8"
small_diagonal="$((VX + 70)) $((VY + 70)) 8 8"
beside="$((MX + 300)) $((MY + 60)) 40 40"
first_frame() {
  kill -0 "$VIEWER_PID" 2>/dev/null || { echo "ltview ended" >&2; return 1; }
  mean_is 1 ">" 10 $diagonal && mean_is 2 ">" 10 $diagonal && mean_is 1 ">" 10 $small_diagonal &&
    mean_is 1 "<" 1 $beside
}
until_shot first "the identity's diagonal in the main view and the overview" first_frame

want="shader '<built-in texture_blend.vp>' compiled OK
shader '<built-in texture_blend.fp>' compiled OK
complete program linked OK"
[[ "$(viewer_stdout)" == "$want" ]] || fail "standard output: $(viewer_stdout)"
[[ ! -s "$E2E_TMP/run/stderr" ]] || fail "standard error: $(cat "$E2E_TMP/run/stderr")"
[[ -z "$(ls -A "$empty")" ]] || fail "the viewer wrote into its working directory: $(ls -A "$empty")"

quit_viewer
[[ "$QUIT_STATUS" == 1 ]] || fail "'q' ended the installed viewer with status $QUIT_STATUS, expected 1"
echo "installed viewer: first frame, the built-in shader reports and 'q'"
