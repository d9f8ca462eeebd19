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
source "$(dirname "$0")/game_session.sh"
client_pid=

start_relay
start_xvfb

# Whether the player stands more than 40 units right of x.
moved_right_of() {
  read_pos
  ((pos_x > $1 + 40))
}
# A screenshot of the form to $out/error.png and whether the error line shows in the error
# colour.
error_shown() {
  curl -sf -o "$out/error.png" "$ctl/screenshot" || fail "/screenshot of the form"
  [[ "$(python3 "$probe" "$out/error.png" find 560 430 720 446 255 107 91)" == yes ]]
}

# 1. Register through the form.
start_client run1.log
[[ "$(curl -s "$ctl/start")" == ok ]] || fail "/start"
[[ "$(curl -s "$ctl/auth?u=operator1&p=secret1&register=1")" == ok ]] || fail "/auth"
wait_log run1.log "welcome: id="
curl -sf -o "$out/game.png" "$ctl/screenshot" || fail "/screenshot"
size=$(python3 "$probe" "$out/game.png" size)
[[ "$size" == "1280 720" ]] || fail "screenshot size $size"
# Walking: /move holds the right arrow for 600 ms; /pos reports the new position.
wait_until 10 "no local player after the welcome" has_local_player
x0=$pos_x
[[ "$(curl -s "$ctl/move?dx=1&dy=0&ms=600")" == ok ]] || fail "/move"
wait_until 10 "/move did not move the player right from x $x0" moved_right_of "$x0"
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
wait_until 10 "no error text in (255, 107, 91) on the form" error_shown
stop_client
echo PASS
