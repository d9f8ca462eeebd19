#!/usr/bin/env bash
# The real client under a virtual display against the practice relay, played with a virtual
# game controller that the control server plugs into SDL's game-controller interface
# (VANTREL_VIRTUAL_PAD=1, /pad): the left stick walks the new player to the Water station of the
# vault, X loads Water and the right trigger casts it as SHOOT, which the relay receives; the
# controller unplugged in the middle of a walk leaves the player standing, not walking on.
set -euo pipefail
bin=$1
relay=$2
e2e_out=$(mktemp -d)
out=$e2e_out
source "$(dirname "$0")/processes.sh"
source "$(dirname "$0")/game_session.sh"
source "$(dirname "$0")/walk.sh"

pad() { # /pad with a query; it must answer ok
  [[ "$(curl -s "$ctl/pad?$1")" == ok ]] || fail "/pad?$1"
}
# The left stick pushed to (x, y) for ms milliseconds, then back at rest; returns once the
# player stands.
stick() {
  pad "axis=leftx&value=$1"
  pad "axis=lefty&value=$2"
  sleep "$(($3 / 1000)).$(printf '%03d' $(($3 % 1000)))"
  pad "axis=leftx&value=0"
  pad "axis=lefty&value=0"
  settle
}
# The stick pushed all the way along (sx, sy), each -1, 0 or 1, for ms milliseconds.
stick_step() {
  stick $(($1 > 0 ? 32767 : $1 * 32768)) $(($2 > 0 ? 32767 : $2 * 32768)) "$3"
}
# Walks towards (x, y) with the stick, one axis at a time, until within 30 units.
stick_to() { walk_with stick_step "$@"; }
# A button pressed through at least one update, and let go.
tap() {
  pad "button=$1&down=1"
  frames
  pad "button=$1&down=0"
  frames
}

export VANTREL_VIRTUAL_PAD=1
start_relay
start_xvfb
start_logged_in_client padder
wait_until 10 "no local player" has_local_player
[[ "$(curl -s "$ctl/pad")" == "rumbles=0" ]] || fail "/pad does not answer"
pad "plug=1"
frames

# 1. The stick walks: pushed right, the player goes right; back at rest, it stands.
read_pos
start_x=$pos_x
stick 32767 0 600
read_pos
((pos_x > start_x + 40)) || fail "the stick did not walk the player right ($start_x to $pos_x)"
# Inside the dead zone nothing moves. (A few units of the server's last correction may still
# arrive on a busy machine; 400 ms of walking would be some 60.)
settle
rest_x=$pos_x rest_y=$pos_y
stick 6000 -6000 400
read_pos
drift=$((pos_x - rest_x))
drift_y=$((pos_y - rest_y))
((${drift#-} <= 6 && ${drift_y#-} <= 6)) ||
  fail "a stick inside its dead zone moved the player ($rest_x $rest_y to $pos_x $pos_y)"

# 2. To the Water station, where the vault attunes Water; X loads it, the right trigger casts it.
#    Until the attunement reaches the client the X loads nothing, so the two go again until the
#    relay has the cast.
cast_water() {
  tap x
  pad "axis=righttrigger&value=32767"
  frames
  pad "axis=righttrigger&value=0"
  frames
  grep -q "cast from padder: elements \[1\] form 0" "$out/relay.log"
}
stick_to 448 320
wait_until 15 "the controller's Water shot did not reach the relay" cast_water

# 3. Unplugged in the middle of a walk (right, over the open floor towards the device), the
#    controller lets go: the player stops.
read_pos
walk_from=$pos_x
pad "axis=leftx&value=32767"
sleep 0.3
read_pos
((pos_x > walk_from + 10)) || fail "the stick did not walk the player ($walk_from to $pos_x)"
pad "plug=0"
frames
settle
read_pos
stopped_x=$pos_x
sleep 0.5
read_pos
# (The drawn position may still be nudged by a unit or two as the server's catches up.)
((pos_x - stopped_x <= 8)) || fail "the player walked on after the controller was unplugged ($stopped_x to $pos_x)"

shot end.png
[[ -n ${VT_E2E_KEEP:-} ]] && cp "$out"/*.png "$VT_E2E_KEEP"/
stop_client
echo PASS
