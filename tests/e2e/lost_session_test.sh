#!/usr/bin/env bash
# A lost session under a virtual display against the practice relay: in play, /session says
# live; the relay is stopped and the client shows CONNECTION LOST over the last world, with
# /session "lost: the server closed the session"; Enter in the game window goes back to the
# title (/session none), and Enter there (Play) resumes with the saved token against the relay
# started again with its accounts.
set -euo pipefail
bin=$1
relay=$2
e2e_out=$(mktemp -d)
out=$e2e_out
source "$(dirname "$0")/processes.sh"
source "$(dirname "$0")/game_session.sh"
client_pid=

session_is() { [[ "$(curl -s "$ctl/session")" == "$1" ]]; }
session_lost() { [[ "$(curl -s "$ctl/session")" == lost:* ]]; }
# Whether the last screenshot shows the notice: its panel's rim and the title's letters in the
# notice's red.
notice_shown() {
  curl -sf -o "$out/$1.png" "$ctl/screenshot" || fail "/screenshot"
  [[ "$(python3 "$probe" "$out/$1.png" near 600 249 680 251 255 120 120 40)" == yes ]] &&
    [[ "$(python3 "$probe" "$out/$1.png" find 500 282 780 312 255 106 106)" == yes ]]
}

start_relay --db "$out/relay.db"
port=${addr##*:}
start_xvfb
start_logged_in_client lostop
wait_until 10 "/session never said live" session_is live
wait_until 10 "no local player" has_local_player
! notice_shown live || fail "the notice shows in play"

# The relay stops: the client is told.
stop_pid "$relay_pid"
wait_until 10 "/session never said lost" session_lost
[[ "$(curl -s "$ctl/session")" == "lost: the server closed the session" ]] ||
  fail "/session: $(curl -s "$ctl/session")"
wait_until 10 "no CONNECTION LOST notice" notice_shown lost
read_pos
[[ "$pos_x $pos_y" != "0 0" ]] || fail "the last world was not kept"

# Enter: the title, no session. The relay comes back on its port with its accounts.
start_relay --db "$out/relay.db" --listen "127.0.0.1:$port"
focus_game_window
press Return
wait_until 10 "/session did not say none after Enter" session_is none
! notice_shown title || fail "the notice outlived the session"

# Play (Enter on the title) resumes with the saved token: no form.
press Return
wait_log client.log "welcome: id=" 2
wait_until 10 "/session never said live again" session_is live
grep -q "resumed as lostop" "$out/relay.log" || fail "the relay saw no resume"
stop_client
echo PASS
