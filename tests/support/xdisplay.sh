#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) of its own, with a window manager
# (openbox, windows without frames: openbox-rc.xml), and stops both afterwards, whatever the command's
# outcome. Window tests run this way: windows are activated and focus moves as on
# a desk (closing a dialog or a message box gives the focus back to the window
# below it, which X alone does not do), and two tests running at the same time
# never share a display (they would steal each other's focus).
#
#   tests/support/xdisplay.sh [--no-window-manager] PROGRAM [ARGUMENT...]
#
# --no-window-manager: the bare server, for tests of where windows place
# themselves (a window manager may move them).
#
# The server picks a free display number itself (-displayfd), listens on its
# local socket only, and admits only clients that hold the random cookie kept in
# a private folder for this run.
set -euo pipefail

window_manager=yes
if [ "${1:-}" = --no-window-manager ]; then
  window_manager=no
  shift
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/mostrel-x.XXXXXX")
xvfb_pid=
wm_pid=
cleanup_desk() {
  for pid in $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  wm_pid= xvfb_pid=
}
cleanup() {
  cleanup_desk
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

# Starts the server and, when asked, the window manager; fails (leaving nothing
# running) when either does not come up.
start_desk() {
  rm -f "$dir/ready"
  mkfifo "$dir/ready"
  Xvfb -displayfd 3 -auth "$dir/auth" -nolisten tcp -screen 0 1280x1024x24 \
    3>"$dir/ready" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=
  if ! read -r -t 30 display <"$dir/ready" || [ -z "$display" ]; then
    echo "xdisplay.sh: the X server did not start" >&2
    cat "$dir/xvfb.log" >&2 || true
    return 1
  fi
  export DISPLAY=":$display" XAUTHORITY="$dir/auth" QT_QPA_PLATFORM=xcb
  [ "$window_manager" = yes ] || return 0

  # The window manager with the test desk's settings (not a user's own), ready once
  # it has published the work area.
  XDG_CONFIG_HOME="$dir" XDG_CACHE_HOME="$dir" \
    openbox --sm-disable --config-file "$(dirname "$0")/openbox-rc.xml" >"$dir/wm.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 1000); do
    xprop -root _NET_WORKAREA 2>/dev/null | grep -q '=' && return 0
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.01
  done
  xprop -root _NET_WORKAREA 2>/dev/null | grep -q '=' && return 0
  echo "xdisplay.sh: the window manager did not start" >&2
  cat "$dir/wm.log" >&2 || true
  return 1
}

# A loaded machine now and then fails a start; a fresh server is tried twice more.
for attempt in 1 2 3; do
  start_desk && break
  cleanup_desk
  if [ "$attempt" = 3 ]; then exit 1; fi
done

rc=0
"$@" || rc=$?
exit "$rc"
