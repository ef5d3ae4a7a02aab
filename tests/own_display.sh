#!/usr/bin/env bash
# Runs a command under an X server of its own (Xvfb, one 1024 x 768 screen of 24 bits) and ends with the
# command's status. The server picks a free display number itself (-displayfd), so servers started at the
# same moment never take the same one, as `xvfb-run -a` can (it picks a number, then starts a server on it).
set -uo pipefail
dir=$(mktemp -d)
server=
cleanup() {
  [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkfifo "$dir/number"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/number" 2>"$dir/log" &
server=$!
number=
read -r number <"$dir/number"
if [[ -z "$number" ]]; then
  echo "own_display.sh: Xvfb did not start: $(tail -3 "$dir/log")" >&2
  exit 1
fi
DISPLAY=:$number "$@"
