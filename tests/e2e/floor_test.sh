#!/usr/bin/env bash
# The real client under a virtual display against the practice relay, down on the first floor:
# an account that starts in the camp (the relay runs without the tutorial) walks to the
# expedition gate and readies it with /interact; on the floor, three of the foes wait at the
# ends of the arrival room (a start-up option of the relay), so they are in view at once and
# come for the player. The screenshots must show the HUD and the foes with their health bars
# left and right of the player, and the player standing still must fall to them, which ends its
# run. With VT_E2E_KEEP
# set to a folder, the screenshots are copied there.
set -euo pipefail
bin=$1
relay=$2
e2e_out=$(mktemp -d)
out=$e2e_out
source "$(dirname "$0")/processes.sh"
source "$(dirname "$0")/game_session.sh"

start_relay --tutorial off --arrival-foes 3
start_xvfb
start_logged_in_client delver

source "$(dirname "$0")/walk.sh"
near() { # file x0 y0 x1 y1 r g b: whether a pixel of the box is within 12 levels of that colour
  local file=$1
  shift
  [[ "$(python3 "$probe" "$out/$file" near "$@" 12)" == yes ]]
}
foe_bar() { # file x0 y0 x1 y1: whether the box holds a foe's health bar, a row of 24 red pixels
  # (the floor's lighting darkens the bar's red, so its hue is probed, not its exact colour)
  python3 - "$probe" "$out/$1" "$2" "$3" "$4" "$5" <<'PY'
import sys
probe, path = sys.argv[1], sys.argv[2]
x0, y0, x1, y1 = map(int, sys.argv[3:7])
ns = {'__name__': 'probe'}
exec(open(probe).read().rsplit('main()', 1)[0], ns)
_, _, rows = ns['decode'](path, y1)
for y in range(y0, y1 + 1):
    run = 0
    for x in range(x0, x1 + 1):
        r, g, b = rows[y][x * 4:x * 4 + 3]
        run = run + 1 if r >= 45 and r > 1.8 * g and r > 1.4 * b else 0
        if run >= 24:
            sys.exit(0)
sys.exit(1)
PY
}

# 1. From the camp's spawn to the expedition gate, readied with /interact: down to floor 1.
walk_to 896 300
[[ "$(curl -s "$ctl/interact")" == ok ]] || fail "/interact"
wait_log client.log "welcome: id=" 2
wait_log relay.log "delver moved to floor:1"

# 2. The arrival: the foes stand at the room's ends, left and right of the player in the middle
#    of the screen; each has its health bar (red over dark) above it. The HUD's top band holds
#    the level, the health bar and the experience bar along its bottom edge.
#    The foes move at once, and one may pass under the minimap in the top-right corner:
#    screenshots are taken until one shows a bar on each side.
left=no right=no
bars_both_sides() {
  shot arrival.png
  [[ "$(python3 "$probe" "$out/arrival.png" size)" == "1280 720" ]] || fail "arrival screenshot"
  foe_bar arrival.png 0 41 600 719 && left=yes || left=no
  foe_bar arrival.png 680 41 1279 719 && right=yes || right=no
  [[ $left == yes && $right == yes ]]
}
wait_until 10 "no foe's health bar on each side of the player (left $left, right $right)" bars_both_sides
near arrival.png 1058 12 1157 21 110 229 123 || fail "no full health bar in the HUD"
near arrival.png 0 37 1279 39 26 20 34 || fail "no experience bar in the HUD"

# 3. The foes come for the player, wind up and strike: a few screenshots while it stands.
#    A player alone on a floor is knocked down when its health runs out, and G held while
#    down gives up: with no kill to clear the floor, the end of the run tells that the foes'
#    blows landed and that the surrender reached the relay. (The pauses space the pictures;
#    nothing waits on them.)
for i in 1 2 3 4; do
  sleep 0.3
  shot "fight-$i.png"
done
xdotool keydown g
# The foes need a while to wear the health down on a slow machine.
wait_log relay.log "run of delver ended" 1 40
xdotool keyup g
[[ -n ${VT_E2E_KEEP:-} ]] && cp "$out"/*.png "$VT_E2E_KEEP"/
stop_client
echo PASS
