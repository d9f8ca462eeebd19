# The common start of the end-to-end games, sourced after processes.sh with bin (the client),
# relay (the practice relay) and out (the scratch folder) set: the failure report (the logs, and
# the screenshots copied to VT_E2E_KEEP when it is set), the client's environment, waiting for a
# log line, the relay, and a client logged in with a new account.

fail() {
  trap - ERR
  echo "FAIL: $*"
  [[ -n ${VT_E2E_KEEP:-} ]] && cp "$out"/*.png "$VT_E2E_KEEP"/ 2>/dev/null
  for f in "$out"/*.log; do echo "== $f"; cat "$f"; done
  exit 1
}
trap 'fail "command failed at line $LINENO"' ERR

export SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$out/config"
unset VANTREL_ADDR VANTREL_NAME
ctl=http://127.0.0.1:9090
probe="$(dirname "${BASH_SOURCE[0]}")/png_probe.py"

# Waits up to 20 s for `count` (default 1) lines of $out/<log> matching the pattern.
wait_log() {
  local log=$1 pattern=$2 count=${3:-1}
  for _ in $(seq 1 200); do
    (($(grep -Ec "$pattern" "$out/$log" || true) >= count)) && return 0
    sleep 0.1
  done
  fail "no \"$pattern\" (×$count) in $log"
}

# Starts the relay with the given extra options on a free loopback port; sets addr and makes
# its certificate authority the one the client trusts.
start_relay() {
  spawn "$relay" --listen 127.0.0.1:0 --ca-out "$out/ca.pem" "$@" >"$out/relay.out" 2>"$out/relay.log"
  for _ in $(seq 1 200); do grep -q "listening on" "$out/relay.out" 2>/dev/null && break; sleep 0.05; done
  addr=$(sed -n 's/^listening on //p' "$out/relay.out")
  [[ -n "$addr" ]] || fail "relay did not start"
  export SSL_CERT_FILE="$out/ca.pem"
}

# Starts the client (player name "e2e", then any further arguments) against the relay and
# registers the account $1 through the control server; returns once the relay has welcomed it.
# Sets client_pid.
start_logged_in_client() {
  local user=$1
  wait_control_port_free
  spawn "$bin" -addr "$addr" -name e2e "${@:2}" 2>"$out/client.log"
  client_pid=$spawned_pid
  wait_log client.log "debug server listening on 127.0.0.1:9090"
  [[ "$(curl -s "$ctl/start")" == ok ]] || fail "/start"
  [[ "$(curl -s "$ctl/auth?u=$user&p=secret1&register=1")" == ok ]] || fail "/auth"
  wait_log client.log "welcome: id="
}

# Key presses go to the game window as a player's would: focus_game_window once, then press a
# key, held for a few frames and released.
focus_game_window() {
  local window
  window=$(xdotool search --sync --name "Vantrel - e2e" | head -1)
  [[ -n "$window" ]] || fail "no game window"
  xdotool windowfocus --sync "$window"
}
press() {
  xdotool keydown "$1"
  sleep 0.1
  xdotool keyup "$1"
  sleep 0.25
}
