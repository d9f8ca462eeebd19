#!/usr/bin/env bash
# The real client under a virtual display: it starts, logs its start-up lines in order with the
# name and address from its flags and environment, opens its window, and ends with status 0 on
# a regular close (SIGTERM closes the window like the close button).
set -euo pipefail
bin=$1
e2e_out=$(mktemp -d)
out=$e2e_out
source "$(dirname "$0")/processes.sh"

fail() { echo "FAIL: $*"; cat "$out/log" 2>/dev/null || true; exit 1; }

export SDL_AUDIODRIVER=dummy
export VANTREL_NAME=envname
export VANTREL_ADDR=envaddr:7777
export XDG_CONFIG_HOME="$out/config"

start_xvfb
wait_control_port_free
spawn "$bin" -addr flagaddr:7777 -name flagname 2>"$out/log"
client_pid=$spawned_pid
# Wait for the loop to start, then close the window.
started=
for _ in $(seq 1 300); do
  grep -q "starting game loop" "$out/log" 2>/dev/null && { started=1; break; }
  e2e_alive "$client_pid" || break
  sleep 0.1
done
[[ -n $started ]] || fail "the game loop did not start"
# The loop runs: a frame is drawn (the control server's screenshot is taken by the draw pass).
curl -sf -o "$out/frame.png" http://127.0.0.1:9090/screenshot || fail "no frame drawn"
stop_pid "$client_pid"
status=$stopped_status
cat "$out/log"

[ "$status" -eq 0 ] || fail "exit status $status"
stamp='^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '
grep -Eq "${stamp}vantrel client starting, pid=${client_pid}$" "$out/log" || fail "start line"
grep -Eq "${stamp}dialing flagaddr:7777 as envname$" "$out/log" || fail "flag address, environment name"
grep -Eq "${stamp}game created ok$" "$out/log" || fail "game created"
grep -Eq "${stamp}game loop ended: none$" "$out/log" || fail "regular end"
order=$(grep -Eo "vantrel client starting|dialing|game created ok|starting game loop|game loop ended" "$out/log" | tr '\n' '|')
[ "$order" = "vantrel client starting|dialing|game created ok|starting game loop|game loop ended|" ] || fail "order: $order"

# A bad flag exits with status 2 and the usage; -h exits 0.
status=0; "$bin" -bogus 2>"$out/bad" || status=$?
[ "$status" -eq 2 ] || fail "bad flag status $status"
grep -q "flag provided but not defined: -bogus" "$out/bad" || fail "bad flag message"
"$bin" -h 2>"$out/help" || fail "help status"
grep -q -- "-addr string" "$out/help" || fail "usage text"
# Missing sprite sheets end the start-up with status 1 before any window opens.
status=0; VANTREL_ASSETS="$out/no-such-assets" "$bin" 2>"$out/noassets" || status=$?
[ "$status" -eq 1 ] || fail "missing assets status $status"
grep -q "no-such-assets" "$out/noassets" || fail "missing assets message: $(cat "$out/noassets")"
! grep -q "starting game loop" "$out/noassets" || fail "the loop started without assets"
echo "PASS"
