#!/usr/bin/env bash
# The real client under a virtual display against the practice relay, played through its
# keyboard (real key events into the window) and its loopback control server: a new account
# attunes the four stations of the vault and reaches the camp, changes colour at the wardrobe,
# buys an upgrade from the smith, equips a carried item in the equipment panel, and readies the
# expedition gate with /interact, which takes it down to the first floor. With VT_E2E_KEEP set to
# a folder, the screenshots are copied there.
set -euo pipefail
bin=$1
relay=$2
e2e_out=$(mktemp -d)
out=$e2e_out
source "$(dirname "$0")/processes.sh"
source "$(dirname "$0")/game_session.sh"

start_relay
start_xvfb
start_logged_in_client townie

focus_game_window

source "$(dirname "$0")/walk.sh"
has() { # file x0 y0 x1 y1 r g b: whether a pixel of the box has that colour
  local file=$1
  shift
  [[ "$(python3 "$probe" "$file" find "$@")" == yes ]]
}
has_near() { # the same within 12 levels per channel, for small text
  local file=$1
  shift
  [[ "$(python3 "$probe" "$file" near "$@" 12)" == yes ]]
}
# A screenshot to $out/<file> and whether its box has the colour (shot_has) or has it within
# 12 levels (shot_near): conditions for wait_until.
shot_has() { shot "$1" && has "$out/$1" "${@:2}"; }
shot_near() { shot "$1" && has_near "$out/$1" "${@:2}"; }
# Whether the player stands more than 100 units from (x, y).
away_from() {
  read_pos
  local dx=$((pos_x - $1)) dy=$((pos_y - $2))
  ((${dx#-} > 100 || ${dy#-} > 100))
}

# 1. The vault: the four stations attune the four frequencies, then the relay moves us to camp.
for st in "448 576" "448 320" "832 320" "832 576"; do walk_to $st; done
read_pos
vault_x=$pos_x vault_y=$pos_y
wait_log client.log "welcome: id=" 2
wait_log relay.log "townie moved to the camp"
wait_until 10 "the player did not leave the vault" away_from "$vault_x" "$vault_y"

# 2. The wardrobe: Enter within reach turns the default grey shirt green (colour 1).
walk_to 896 1130
shot before-colour.png
has "$out/before-colour.png" 605 300 675 350 90 200 90 && fail "green before the wardrobe"
press Return
wait_until 10 "the wardrobe did not change the colour" shot_has after-colour.png 605 300 675 350 90 200 90

# 3. The smith: Enter opens the shop, digit 1 buys its first upgrade, Escape closes it. The
#    wardrobe stands in a gap of a low wall: out of it downwards first.
walk_to 896 1200
walk_to 560 1200
press Return
wait_until 10 "no shop panel in the smith's tint" shot_has shop.png 880 0 884 719 255 176 96
press 1
wait_log relay.log "shop_buy plating from townie: Bought Reinforced Plating \(Lv 1\)"
press Escape
shot closed.png
has "$out/closed.png" 880 0 884 719 255 176 96 && fail "the shop did not close"

# 4. The equipment panel: Tab opens it, Down three times selects the first carried item (a
#    common weapon), Enter equips it and the weapon slot shows its name.
press Tab
wait_until 10 "the weapon slot is not empty at first" shot_near panel.png 405 244 630 262 90 84 104
has_near "$out/panel.png" 405 244 630 262 168 168 176 && fail "an item in the weapon slot at first"
press Down
press Down
press Down
press Return
wait_until 10 "the weapon slot does not show the equipped item" shot_near equipped.png 405 244 630 262 168 168 176
press Tab

# 5. The expedition gate: /interact within reach readies it; alone in the camp, the party of
#    one goes down to the first floor.
walk_to 896 1200
walk_to 896 300
[[ "$(curl -s "$ctl/interact")" == ok ]] || fail "/interact"
wait_log client.log "welcome: id=" 3
wait_log relay.log "townie moved to floor:1"
shot floor.png
[[ "$(python3 "$probe" "$out/floor.png" size)" == "1280 720" ]] || fail "floor screenshot"

[[ -n ${VT_E2E_KEEP:-} ]] && cp "$out"/*.png "$VT_E2E_KEEP"/
stop_client
echo PASS
