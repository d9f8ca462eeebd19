#!/usr/bin/env bash
# The real client under a virtual display against the practice relay, driven only through its
# loopback control server: /start opens the login form, /auth registers an operator and the
# client reaches the game screen; /screenshot returns a 1280 × 720 PNG; /move walks the player
# and /pos reports where it went; /cast reaches the relay; a second run resumes
# with the saved token without showing the form; a wrong password shows the relay's error on
# the form, in the error colour.
set -euo pipefail
bin=$1
relay=$2
e2e_out=$(mktemp -d)
out=$e2e_out
source "$(dirname "$0")/processes.sh"
client_pid=
fail() {
  trap - ERR
  echo "FAIL: $*"
  for f in "$out"/*.log; do echo "== $f"; cat "$f"; done
  exit 1
}

trap 'fail "command failed at line $LINENO"' ERR

export SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$out/config"
unset VANTREL_ADDR VANTREL_NAME
ctl=http://127.0.0.1:9090

spawn "$relay" --listen 127.0.0.1:0 --ca-out "$out/ca.pem" >"$out/relay.out" 2>"$out/relay.log"
for _ in $(seq 1 200); do grep -q "listening on" "$out/relay.out" 2>/dev/null && break; sleep 0.05; done
addr=$(sed -n 's/^listening on //p' "$out/relay.out")
[[ -n "$addr" ]] || fail "relay did not start"
export SSL_CERT_FILE="$out/ca.pem"
start_xvfb

# Starts the client; waits for its control server.
start_client() {
  local log=$1
  wait_control_port_free
  spawn "$bin" -addr "$addr" -name e2e 2>"$out/$log"
  client_pid=$spawned_pid
  for _ in $(seq 1 300); do
    grep -q "debug server listening on 127.0.0.1:9090" "$out/$log" && return 0
    grep -q "debug server stopped" "$out/$log" && fail "the client could not listen on its control port"
    e2e_alive "$client_pid" || fail "the client ended at start-up"
    sleep 0.1
  done
  fail "control server did not answer"
}
# Closes the client as the window's close button does; it must end regularly. Its control
# port is free once it has ended.
stop_client() {
  stop_pid "$client_pid"
  client_pid=
  [[ $stopped_status -eq 0 ]] || fail "the client ended with status $stopped_status"
}
wait_log() {
  local log=$1 pattern=$2
  for _ in $(seq 1 150); do
    grep -Eq "$pattern" "$out/$log" && return 0
    sleep 0.1
  done
  fail "no \"$pattern\" in $log"
}
probe="$(dirname "$0")/png_probe.py"

# 1. Register through the form.
start_client run1.log
[[ "$(curl -s "$ctl/start")" == ok ]] || fail "/start"
[[ "$(curl -s "$ctl/auth?u=operator1&p=secret1&register=1")" == ok ]] || fail "/auth"
wait_log run1.log "welcome: id="
curl -sf -o "$out/game.png" "$ctl/screenshot" || fail "/screenshot"
size=$(python3 "$probe" "$out/game.png" size)
[[ "$size" == "1280 720" ]] || fail "screenshot size $size"
# Walking: /move holds the right arrow for 600 ms; /pos reports the new position.
for _ in $(seq 1 100); do
  before=$(curl -s "$ctl/pos")
  [[ "$before" != "0 0" ]] && break
  sleep 0.05
done
[[ "$before" != "0 0" ]] || fail "no local player after the welcome"
[[ "$(curl -s "$ctl/move?dx=1&dy=0&ms=600")" == ok ]] || fail "/move"
sleep 1.2
after=$(curl -s "$ctl/pos")
x0=${before%% *}
x1=${after%% *}
((x1 > x0 + 40)) || fail "/move did not move the player: $before -> $after"
# A cast reaches the relay with its elements and form.
[[ "$(curl -s "$ctl/cast?elems=1,4&form=1")" == ok ]] || fail "/cast"
wait_log relay.log "cast from operator1: elements \[1, 4\] form 1"
# A browser page may not drive the client.
code=$(curl -s -o /dev/null -w '%{http_code}' -H "Origin: http://example.com" "$ctl/ping")
[[ "$code" == 403 ]] || fail "Origin header answered $code"
stop_client
[[ -s "$XDG_CONFIG_HOME/vantrel/auth.json" ]] || fail "no saved token"

# 2. Resume with the saved token: the form is never shown.
start_client run2.log
curl -s "$ctl/start" >/dev/null
wait_log run2.log "welcome: id="
grep -q "authenticated as operator1" "$out/run2.log" || fail "resume did not authenticate"
stop_client

# 3. A wrong password: the relay's error on the form, in the error colour.
rm -f "$XDG_CONFIG_HOME/vantrel/auth.json"
start_client run3.log
curl -s "$ctl/start" >/dev/null
curl -s "$ctl/auth?u=operator1&p=wrong" >/dev/null
wait_log run3.log "auth error: wrong password"
sleep 0.3
curl -sf -o "$out/error.png" "$ctl/screenshot" || fail "/screenshot of the form"
red=$(python3 "$probe" "$out/error.png" find 560 430 720 446 255 107 91)
[[ "$red" == yes ]] || fail "no error text in (255, 107, 91) on the form"
stop_client
echo PASS
