#!/usr/bin/env bash
# `make play` on two days: its script starts the practice relay on its data folder and the
# client against it. On the first day a new account buys an upgrade from the smith, and the
# client is closed, which stops the relay. On the second day a new relay on the same folder
# takes the saved token: the client resumes without the form into the camp, with the gold the
# first day left, and the relay's authority is the first day's.
set -euo pipefail
bin=$1
relay=$2  # the script finds it next to the client, as make play does
e2e_out=$(mktemp -d)
out=$e2e_out
source "$(dirname "$0")/processes.sh"
source "$(dirname "$0")/game_session.sh"
source "$(dirname "$0")/walk.sh"
[[ -x "$relay" ]] || fail "no relay at $relay"
play="$(cd "$(dirname "$0")/../.." && pwd)/scripts/play"
export XDG_DATA_HOME="$out/data"
export VANTREL_RELAY_LISTEN=127.0.0.1:0 VANTREL_RELAY_ARGS="--tutorial off --password-cost fast"

# Runs make play's script with the client's log (and the relay's, marked [relay]) in $out/$1;
# returns once the client's control server listens.
start_play() {
  wait_control_port_free
  spawn "$play" "$(dirname "$bin")" -name e2e 2>"$out/$1"
  client_pid=$spawned_pid
  wait_until 30 "control server did not answer" client_listening "$1"
}

start_xvfb

# Day one: register, walk to the smith and buy from its shop, close the client.
start_play day1.log
[[ "$(curl -s "$ctl/start")" == ok ]] || fail "/start"
[[ "$(curl -s "$ctl/auth?u=keeper&p=secret1&register=1")" == ok ]] || fail "/auth"
wait_log day1.log "welcome: id="
wait_log day1.log "\[relay\] .*registered as keeper \(level 1, 250 gold\) in the camp"
focus_game_window
walk_to 896 1200
walk_to 560 1200
press Return
press 1
wait_log day1.log "shop_buy plating from keeper: Bought Reinforced Plating \(Lv 1\)"
press Escape
stop_client
wait_log day1.log "\[relay\] .*keeper left with level 1, [0-9]+ gold"
gold=$(sed -n 's/.*keeper left with level 1, \([0-9]*\) gold.*/\1/p' "$out/day1.log" | tail -1)
((gold < 250)) || fail "the purchase cost nothing ($gold gold)"
grep -q "\[relay\] .*stopping on SIGTERM" "$out/day1.log" || fail "the relay was not stopped with the client"
[[ -s "$XDG_CONFIG_HOME/vantrel/auth.json" ]] || fail "no saved token"
[[ -s "$XDG_DATA_HOME/vantrel/relay.db" ]] || fail "no database in the data folder"
cp "$XDG_DATA_HOME/vantrel/ca.pem" "$out/day1-ca.pem"

# Day two: the saved token resumes the same character in the camp, with the first day's gold.
start_play day2.log
[[ "$(curl -s "$ctl/start")" == ok ]] || fail "/start"
wait_log day2.log "welcome: id="
grep -q "authenticated as keeper" "$out/day2.log" || fail "the saved token did not authenticate"
wait_log day2.log "\[relay\] .*resumed as keeper \(level 1, $gold gold\) in the camp"
cmp -s "$out/day1-ca.pem" "$XDG_DATA_HOME/vantrel/ca.pem" || fail "the authority changed between the days"
stop_client
echo PASS
