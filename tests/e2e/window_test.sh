#!/usr/bin/env bash
# The window at several sizes, as the X server shows it: the engine's real window with a test
# canvas of one-pixel lines (window-pattern), resized from 1280x720 up to 3840x2160 and down
# below the canvas, each picture read back with xwd and checked by window_check.py (the
# letterbox bars, exact copies at whole factors, every line kept elsewhere), once with the
# renderer SDL picks and once with its software renderer. Then the real client: F11 and
# Alt+Enter each flip fullscreen and save the setting.
#
#   window_test.sh WINDOW_PATTERN CLIENT
set -euo pipefail
pattern=$1
bin=$2
e2e_out=$(mktemp -d)
out=$e2e_out
here=$(dirname "$0")
source "$here/processes.sh"

fail() {
  echo "FAIL: $*"
  for f in "$out"/*.log; do echo "== $f"; cat "$f"; done
  exit 1
}
# Runs "$@" every 0.1 s until it succeeds, for at most `secs` seconds; then fails with `what`.
wait_until() {
  local secs=$1 what=$2 end
  shift 2
  end=$((SECONDS + secs))
  until "$@"; do
    ((SECONDS <= end)) || fail "$what"
    sleep 0.1
  done
}
export SDL_AUDIODRIVER=dummy

start_xvfb 3840x2160x24

window_of() { xdotool search --name "$1" 2>/dev/null | head -1; }
has_window() { [[ -n $(window_of "$1") ]] || { e2e_alive "$spawned_pid" || fail "the program ended"; false; }; }

# One process per renderer (the one SDL picks, then SDL's software renderer), resized through
# the sizes; the first size is the one it opens with. No window manager runs, so the window is
# moved to the screen's corner to lie wholly on it.
for driver in "" software; do
  spawn env ${driver:+SDL_RENDER_DRIVER=$driver} "$pattern" >"$out/pattern.out" 2>"$out/pattern.log"
  pattern_pid=$spawned_pid
  wait_until 20 "no window-pattern window" has_window '^window-pattern$'
  win=$(window_of '^window-pattern$')
  shown() { grep -qx "shown $1" "$out/pattern.out"; }
  for size in 1280x720 1000x562 1920x1080 2560x1600 2880x1620 3840x2160 640x480; do
    w=${size%x*}
    h=${size#*x}
    xdotool windowmove "$win" 0 0 windowsize "$win" "$w" "$h"
    wait_until 20 "the window never showed $size" shown "$size"
    xwd -silent -id "$win" -out "$out/$size.xwd"
    result=$(python3 "$here/window_check.py" "$out/$size.xwd" "$w" "$h") ||
      fail "at $size (renderer: ${driver:-default}): $result"
    echo "${driver:-default} $size: $result"
    rm -f "$out/$size.xwd"
  done
  stop_pid "$pattern_pid"
  [[ $stopped_status -eq 0 ]] || fail "window-pattern ended with status $stopped_status"
done

# The real client's fullscreen keys, on the title screen: each flips the setting the options
# screen changes and saves it. (Without a window manager the X server leaves the window's size
# alone, so only the setting is seen here.)
export XDG_CONFIG_HOME="$out/config"
unset VANTREL_ADDR VANTREL_NAME
wait_control_port_free
spawn "$bin" -addr 127.0.0.1:9 -name e2e 2>"$out/client.log"
client_pid=$spawned_pid
started() { grep -q "starting game loop" "$out/client.log" || { e2e_alive "$client_pid" || fail "the client ended"; false; }; }
wait_until 30 "the client's loop did not start" started
wait_until 20 "no client window" has_window '^Vantrel - e2e$'
cwin=$(window_of '^Vantrel - e2e$')
xdotool windowfocus --sync "$cwin"
settings="$out/config/vantrel/settings.json"
fullscreen_is() { grep -q "\"fullscreen\":$1" "$settings" 2>/dev/null; }

xdotool key F11
wait_until 10 "F11 did not save fullscreen on" fullscreen_is true
xdotool key alt+Return
wait_until 10 "Alt+Enter did not save fullscreen off" fullscreen_is false
stop_pid "$client_pid"
[[ $stopped_status -eq 0 ]] || fail "the client ended with status $stopped_status"
echo "PASS"
