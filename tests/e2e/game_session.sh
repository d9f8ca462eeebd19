# The common start of the end-to-end games, sourced after processes.sh with bin (the client),
# relay (the practice relay) and out (the scratch folder) set: the failure report (the logs, and
# the screenshots copied to VT_E2E_KEEP when it is set), the client's environment, waiting for a
# condition or a log line, the relay, and a client started, logged in with a new account and
# stopped. Every wait follows readiness (a log line, an answer, a drawn frame) with a deadline,
# never a fixed time, so a slow or loaded machine only makes the tests slower.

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

# Runs "$@" every 0.2 s until it succeeds, for at most `secs` seconds; then fails with `what`.
wait_until() {
  local secs=$1 what=$2 end
  shift 2
  end=$((SECONDS + secs))
  until "$@"; do
    ((SECONDS <= end)) || fail "$what"
    sleep 0.2
  done
}

# Waits up to `seconds` (default 20) for `count` (default 1) lines of $out/<log> matching the pattern.
wait_log() {
  local log=$1 pattern=$2 count=${3:-1} seconds=${4:-20}
  for _ in $(seq 1 $((seconds * 10))); do
    (($(grep -Ec "$pattern" "$out/$log" || true) >= count)) && return 0
    sleep 0.1
  done
  fail "no \"$pattern\" (×$count) in $log"
}

# Starts the relay with the given extra options on a free loopback port; sets addr and makes
# its certificate authority the one the client trusts. It keeps nothing (an in-memory
# database, a throwaway authority) unless given a --db, and then keeps its authority in
# $out/relay-data; its password hashes are the cheap ones.
start_relay() {
  spawn "$relay" --listen 127.0.0.1:0 --ca-out "$out/ca.pem" --data "$out/relay-data" --db :memory: \
    --password-cost fast "$@" \
    >"$out/relay.out" 2>"$out/relay.log"
  relay_pid=$spawned_pid
  wait_until 20 "relay did not start" relay_listening
  addr=$(sed -n 's/^listening on //p' "$out/relay.out")
  [[ -n "$addr" ]] || fail "relay did not start"
  export SSL_CERT_FILE="$out/ca.pem"
}
relay_listening() {
  grep -q "listening on" "$out/relay.out" 2>/dev/null && return 0
  e2e_alive "$relay_pid" || fail "the relay ended at start-up"
  return 1
}

# Starts the client (player name "e2e", then any further arguments) against the relay, its log
# in $out/<log>; returns once its control server listens. Sets client_pid.
start_client() {
  local log=$1
  wait_control_port_free
  spawn "$bin" -addr "$addr" -name e2e "${@:2}" 2>"$out/$log"
  client_pid=$spawned_pid
  wait_until 30 "control server did not answer" client_listening "$log"
}
client_listening() {
  grep -q "debug server listening on 127.0.0.1:9090" "$out/$1" && return 0
  grep -q "debug server stopped" "$out/$1" && fail "the client could not listen on its control port"
  e2e_alive "$client_pid" || fail "the client ended at start-up"
  return 1
}

# Closes the client as the window's close button does; it must end regularly. Its control
# port is free once it has ended.
stop_client() {
  stop_pid "$client_pid"
  client_pid=
  [[ $stopped_status -eq 0 ]] || fail "the client ended with status $stopped_status"
}

# Starts the client as start_client does (log client.log, then any further arguments) and
# registers the account $1 through the control server; returns once the relay has welcomed it.
start_logged_in_client() {
  local user=$1
  start_client client.log "${@:2}"
  [[ "$(curl -s "$ctl/start")" == ok ]] || fail "/start"
  [[ "$(curl -s "$ctl/auth?u=$user&p=secret1&register=1")" == ok ]] || fail "/auth"
  wait_log client.log "welcome: id="
}

# The local player's position as /pos reports it, in pos_x and pos_y ("0 0" before any).
pos_x=0
pos_y=0
read_pos() {
  local p
  p=$(curl -s "$ctl/pos")
  pos_x=${p%% *}
  pos_y=${p##* }
}
# Whether a local player is in the world (its position is not 0 0).
has_local_player() {
  read_pos
  [[ "$pos_x $pos_y" != "0 0" ]]
}

# Returns once the client has drawn `n` (default 2) further frames. Each screenshot is taken at
# the end of a frame that began after the previous one was answered, so by the second one every
# key event sent before the call has been through an update.
frames() {
  local i
  for ((i = 0; i < ${1:-2}; i++)); do
    curl -sf -o /dev/null "$ctl/screenshot" || fail "/screenshot"
  done
}

# Key presses go to the game window as a player's would: focus_game_window once, then press a
# key, held through an update and released, and the release seen, before press returns.
focus_game_window() {
  local window
  window=$(xdotool search --sync --name "Vantrel - e2e" | head -1)
  [[ -n "$window" ]] || fail "no game window"
  xdotool windowfocus --sync "$window"
}
press() {
  xdotool keydown "$1"
  frames
  xdotool keyup "$1"
  frames
}
