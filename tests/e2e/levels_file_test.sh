#!/usr/bin/env bash
# The levels file of a matrix file, as a user meets it. The first open of a T.npy writes T.npy.levels
# beside it without a word; the next open draws the very same views from it and leaves it as it is; a
# damaged one is named in one note, the views drawn as ever, and made anew; --no-levels-file neither reads
# nor writes it; a folder that takes no new entry (a read-only mount) gets its levels file in
# $XDG_CACHE_HOME/ltview (or ~/.cache/ltview); `ltscene levels FILE` writes it ahead of the first open.
source "$(dirname "$0")/lib.sh"

: "${LTSCENE:?path of the ltscene binary}"
data=$E2E_TMP/capture
"$LTSCENE" random "$data" --input 16x12 --output 40x30 --form one-file >/dev/null || fail "ltscene failed"
cp "$data/T.npy" "$E2E_TMP/T-original.npy"
empty=$E2E_TMP/empty
mkdir -p "$empty"
levels=$data/T.npy.levels

# The four views (the panel aside: its read-out follows the pointer).
views="$MX $MY 623 466"
# Starts the viewer on MATRIX with OPTIONS, takes the settled views as NAME.ppm, and quits with 'q'.
open_views() {
  local name=$1 matrix=$2
  xdotool mousemove 805 468  # away from every view: no read-out, no hover
  start_viewer "$empty" "${@:3}" "$matrix"
  settled_shot "$name" $views
  ERR=$(cat "$E2E_TMP/run/stderr")
  quit_viewer
  [[ "$QUIT_STATUS" == 1 ]] || fail "$name: 'q' gave $QUIT_STATUS"
}
stamp() { stat -c %y "$1/levels.txt" 2>/dev/null; }
listing() { (cd "$1" && ls -A | tr '\n' ' '); }

# ---- the first open writes it, silently ----------------------------------------------------------------
open_views first "$data/T.npy"
[[ -z "$ERR" ]] || fail "the first open said: $ERR"
[[ -f "$levels/levels.txt" && -f "$levels/start.npy" ]] || fail "no levels file after the first open: $(listing "$data")"
[[ "$(listing "$data")" == "T.npy T.npy.levels mask.npy " ]] || fail "the first open left $(listing "$data")"
[[ ! -e "$XDG_CACHE_HOME/ltview" ]] || fail "a writable folder's levels file went to the cache: $(ls -R "$XDG_CACHE_HOME/ltview")"
first=$(stamp "$levels")
echo "first open: $(listing "$levels" | wc -w) files in T.npy.levels"

# ---- the next open draws from it, the same pixels, and leaves it --------------------------------------
open_views again "$data/T.npy"
[[ -z "$ERR" ]] || fail "the second open said: $ERR"
changed_from "$E2E_TMP/first.ppm" == 0 $views still || fail "the views drawn from the levels file differ from the first open's"
[[ "$(stamp "$levels")" == "$first" ]] || fail "the second open wrote the levels file again"
cmp -s "$data/T.npy" "$E2E_TMP/T-original.npy" || fail "an open changed T.npy"
echo "second open: the same views, the levels file kept"

# ---- damaged or stale: one note, the same views, made anew ---------------------------------------------
cases=(
  "a level cut short|truncate -s 100 \"\$levels\"/level_0_2.npy|level_0_2.npy: "
  "another version|sed -i '1s/.*/ltview levels 9/' \"\$levels\"/levels.txt|levels.txt: made as 'ltview levels 9'"
  "the matrix touched|touch -d '2001-01-01' \"\$data\"/T.npy|levels.txt: made for another matrix, or the matrix has changed since"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what damage note <<<"$c"
  eval "$damage"
  open_views damaged "$data/T.npy"
  [[ $(printf '%s\n' "$ERR" | wc -l) == 1 && "$ERR" == "ltview: $levels/"*"$note"*"(its levels file is ignored and made anew)" ]] ||
    fail "$what: stderr '$ERR'"
  changed_from "$E2E_TMP/first.ppm" == 0 $views still || fail "$what: the views differ from the first open's"
  [[ "$(stamp "$levels")" != "$first" ]] || fail "$what: the levels file was not made anew"
  first=$(stamp "$levels")
  echo "$what: $ERR"
done
# The last one made anew is used.
open_views after "$data/T.npy"
[[ -z "$ERR" ]] || fail "the open after the rebuild said: $ERR"
[[ "$(stamp "$levels")" == "$first" ]] || fail "the rebuilt levels file was not used"

# ---- --no-levels-file --------------------------------------------------------------------------------
rm -rf "$levels"
open_views off "$data/T.npy" --no-levels-file
[[ -z "$ERR" ]] || fail "--no-levels-file said: $ERR"
[[ ! -e "$levels" ]] || fail "--no-levels-file wrote $levels"
changed_from "$E2E_TMP/first.ppm" == 0 $views still || fail "--no-levels-file: the views differ"
# A damaged one is not read either: no note.
mkdir -p "$levels" && echo "ltview levels 9" >"$levels/levels.txt"
open_views off "$data/T.npy" --no-levels-file
[[ -z "$ERR" ]] || fail "--no-levels-file read the levels file: $ERR"
[[ "$(cat "$levels/levels.txt")" == "ltview levels 9" ]] || fail "--no-levels-file rewrote the levels file"
rm -rf "$levels"
echo "--no-levels-file: nothing read, nothing written"

# ---- ltscene levels FILE -----------------------------------------------------------------------------
out=$("$LTSCENE" levels "$data/T.npy") || fail "ltscene levels failed: $out"
[[ "$out" == "ltscene: wrote the levels of $data/T.npy into $levels in "*" s" ]] || fail "ltscene levels said: $out"
ahead=$(stamp "$levels")
open_views ahead "$data/T.npy"
[[ -z "$ERR" ]] || fail "the open after ltscene levels said: $ERR"
[[ "$(stamp "$levels")" == "$ahead" ]] || fail "the levels file ltscene wrote was not used"
changed_from "$E2E_TMP/first.ppm" == 0 $views still || fail "the views from ltscene's levels file differ"
out=$("$LTSCENE" levels "$data/T.npy") || fail "ltscene levels again failed: $out"
[[ "$out" == "ltscene: the levels file of $data/T.npy is up to date" ]] || fail "ltscene levels again said: $out"
echo "ltscene levels: $out"

# ---- a read-only folder: the cache ---------------------------------------------------------------------
ro=$E2E_TMP/ro
mkdir -p "$ro"
if mount -t tmpfs -o size=8m tmpfs "$ro" 2>/dev/null; then
  trap 'umount "$ro" 2>/dev/null || true; e2e_cleanup' EXIT
  cp "$data/T.npy" "$data/mask.npy" "$ro/"
  mount -o remount,ro "$ro" || fail "the tmpfs cannot be made read-only"
  for where in xdg home; do
    if [[ $where == xdg ]]; then
      cache=$XDG_CACHE_HOME/ltview
    else
      export HOME=$E2E_TMP/home
      unset XDG_CACHE_HOME
      cache=$HOME/.cache/ltview
    fi
    open_views cached-$where "$ro/T.npy"
    [[ -z "$ERR" ]] || fail "$where: the read-only folder's open said: $ERR"
    entry=$(ls -d "$cache"/*-T.npy.levels 2>/dev/null)
    [[ -n "$entry" && -f "$entry/levels.txt" ]] || fail "$where: no levels file in $cache: $(ls -A "$cache" 2>&1)"
    [[ "$(listing "$ro")" == "T.npy mask.npy " ]] || fail "$where: the read-only folder holds $(listing "$ro")"
    changed_from "$E2E_TMP/first.ppm" == 0 $views still || fail "$where: the views differ"
    echo "a read-only folder ($where): $entry"
    [[ $where == xdg ]] || continue
    cached=$(stamp "$entry")
    open_views cached-again "$ro/T.npy"
    [[ -z "$ERR" ]] || fail "$where: the second open said: $ERR"
    [[ "$(stamp "$entry")" == "$cached" ]] || fail "$where: the cache's levels file was not used"
    changed_from "$E2E_TMP/first.ppm" == 0 $views still || fail "$where: the views from the cache differ"
  done
  umount "$ro"
else
  echo "a read-only folder: skipped, a tmpfs cannot be mounted here"
fi
