#!/usr/bin/env bash
# Recording and replaying a real session. The client plays against the practice relay with
# -record: it walks down to the first floor, where foes wait, and fights there; on the way F12
# saves a screenshot to the pictures folder and F9 the last minute next to the recording.
# The recording is then replayed: the replay's frame at a time, reached by seeking forward and
# again by seeking back, is the same pixel for pixel, and the same as render-frame draws from
# the file at that time. A cut copy of the file replays up to the cut and says so.
set -euo pipefail
bin=$1
relay=$2
render=$3
e2e_out=$(mktemp -d)
out=$e2e_out
source "$(dirname "$0")/processes.sh"
source "$(dirname "$0")/game_session.sh"
export HOME="$out/home" XDG_DATA_HOME="$out/data"
mkdir -p "$HOME"
rec="$out/session.jsonl.zst"
same() { # a b: whether two PNG files hold the same pixels
  local verdict
  verdict=$(python3 "$probe" "$out/$1" same "$out/$2")
  [[ $verdict == yes ]] || fail "$1 and $2 differ: $verdict"
}

start_relay --tutorial off --arrival-foes 3
start_xvfb
start_logged_in_client recorder -record "$rec"
wait_log client.log "recording the session to"
recording_since=$SECONDS

# 1. Down to the first floor and a few seconds of the fight there.
source "$(dirname "$0")/walk.sh"
walk_to 896 300
[[ "$(curl -s "$ctl/interact")" == ok ]] || fail "/interact"
wait_log client.log "welcome: id=" 2
sleep 3  # a span of the fight to record, not a wait
focus_game_window
press F12
wait_log client.log "screenshot saved: $HOME/Pictures/vantrel/vantrel-.*\.png"
shot_file=$(sed -n 's/.*screenshot saved: //p' "$out/client.log" | head -1)
[[ "$(python3 "$probe" "$shot_file" size)" == "1280 720" ]] || fail "F12 screenshot"
press F9
# With -record, a saved minute goes next to the recording.
wait_log client.log "last minute saved: $out/vantrel-.*\.jsonl\.zst"
minute=$(sed -n 's/.*last minute saved: //p' "$out/client.log" | head -1)
zstd -tq "$minute" || fail "the saved minute is not whole zstd"
[[ "$(zstdcat "$minute" | sed -n 1p)" == *'"vantrel":"recording"'* ]] || fail "the saved minute has no header"
sleep 2  # more of the session after the saved minute, not a wait
# The replay below goes to 11 s in: the recording runs past that however quickly the steps above
# went (they can take under 11 s, and the seek then stopped short at the recording's end).
while ((SECONDS - recording_since < 13)); do sleep 0.1; done
stop_client

# 2. The recording: whole zstd frames of JSON lines, the header first, no session token.
zstd -tq "$rec" || fail "the recording is not whole zstd"
zstdcat "$rec" >"$out/session.jsonl"
[[ "$(sed -n 1p "$out/session.jsonl")" == *'"vantrel":"recording"'* ]] || fail "no header line"
(($(grep -cE '"sp?":\{' "$out/session.jsonl") > 60)) || fail "too few snapshots recorded"
(($(grep -c '"auth_ok"' "$out/session.jsonl") == 1)) || fail "the log-in answer was not recorded"
grep '"auth_ok"' "$out/session.jsonl" | grep -q '"token":""' || fail "a session token was recorded"

# 3. The replay: the frame 11 s in (on the floor, in the fight: sparks fly at random), reached
#    forward, then again after seeking back before it and forward again.
wait_control_port_free
spawn "$bin" -replay "$rec" 2>"$out/replay.log"
replay_pid=$spawned_pid
wait_log replay.log "debug server listening on 127.0.0.1:9090"
[[ "$(curl -s "$ctl/replay?ms=11000")" == step=660 ]] || fail "/replay to 11 s"
curl -sf -o "$out/replay-a.png" "$ctl/screenshot" || fail "/screenshot"
[[ "$(curl -s "$ctl/replay?ms=5000")" == step=300 ]] || fail "/replay back to 5 s"
[[ "$(curl -s "$ctl/replay?ms=11000")" == step=660 ]] || fail "/replay to 11 s again"
curl -sf -o "$out/replay-b.png" "$ctl/screenshot" || fail "/screenshot"
stop_pid "$replay_pid"
"$render" --replay "$rec" --at 11 --out "$out/render.png" 2>"$out/render.log" || fail "render-frame --replay"
same replay-a.png replay-b.png
same replay-a.png render.png

# 4. A cut recording plays up to the cut and says where it was damaged.
size=$(stat -c %s "$rec")
head -c $((size * 2 / 3)) "$rec" >"$out/cut.jsonl.zst"
"$render" --replay "$out/cut.jsonl.zst" --at 1 --out "$out/cut.png" 2>"$out/cut.log" || fail "render-frame of a cut file"
grep -q "replay: .*" "$out/cut.log" || fail "a cut file was not reported as damaged"
[[ -n ${VT_E2E_KEEP:-} ]] && cp "$out"/*.png "$VT_E2E_KEEP"/
echo PASS
