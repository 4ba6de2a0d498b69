#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) of its own and stops the server
# afterwards, whatever the command's outcome. Window tests run this way: windows
# are activated and focus moves as on a desk, and two tests running at the same
# time never share a display (they would steal each other's focus).
#
#   tests/support/xdisplay.sh PROGRAM [ARGUMENT...]
#
# The server picks a free display number itself (-displayfd), listens on its
# local socket only, and admits only clients that hold the random cookie kept in
# a private folder for this run.
set -euo pipefail

dir=$(mktemp -d "${TMPDIR:-/tmp}/mostrel-x.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# One cookie for any display number of this host (the number is known only once
# the server has chosen it).
cookie=$(mcookie)
: >"$dir/auth"
printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$cookie" \
  | xauth -q -f "$dir/auth" nmerge -

mkfifo "$dir/ready"
Xvfb -displayfd 3 -auth "$dir/auth" -nolisten tcp -screen 0 1280x1024x24 \
  3>"$dir/ready" >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
if ! read -r -t 30 display <"$dir/ready" || [ -z "$display" ]; then
  echo "xdisplay.sh: the X server did not start" >&2
  cat "$dir/xvfb.log" >&2 || true
  exit 1
fi

export DISPLAY=":$display" XAUTHORITY="$dir/auth" QT_QPA_PLATFORM=xcb
rc=0
"$@" || rc=$?
exit "$rc"
