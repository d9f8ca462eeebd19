# Walking the real client through its control server, sourced by the end-to-end tests that
# play after game_session.sh: needs $ctl (the control server's address), $out (where
# screenshots go), fail and read_pos.

hold_ms() { # walking time for a distance, at most 1.5 s
  local d=${1#-} ms
  ms=$((d * 1000 / 150))
  ((ms > 1500)) && ms=1500
  ((ms < 60)) && ms=60
  echo "$ms"
}
# Waits, for at most 5 s, until two readings of the position 0.1 s apart agree: the player
# has come to rest.
settle() {
  local last=
  for _ in $(seq 1 50); do
    read_pos
    [[ "$pos_x $pos_y" == "$last" ]] && return 0
    last="$pos_x $pos_y"
    sleep 0.1
  done
}
# One scripted move of ms milliseconds along (dx, dy); returns once it is over and the player
# stands.
step() {
  curl -s "$ctl/move?dx=$1&dy=$2&ms=$3" >/dev/null
  sleep "$(($3 / 1000)).$(printf '%03d' $(($3 % 1000)))"  # the move itself lasts this long
  settle
}
# Walks towards (x, y) until within 30 units, one axis at a time, with `mover SX SY MS`: a move
# of MS milliseconds along (SX, SY), each -1, 0 or 1, that returns once the player stands.
walk_with() {
  local mover=$1 tx=$2 ty=$3 dx dy
  for _ in $(seq 1 40); do
    read_pos
    dx=$((tx - pos_x))
    dy=$((ty - pos_y))
    ((${dx#-} <= 30 && ${dy#-} <= 30)) && return 0
    if ((${dx#-} > 30)); then
      "$mover" $((dx > 0 ? 1 : -1)) 0 "$(hold_ms "$dx")"
    else
      "$mover" 0 $((dy > 0 ? 1 : -1)) "$(hold_ms "$dy")"
    fi
  done
  read_pos
  fail "could not walk to $tx $ty with $mover (at $pos_x $pos_y)"
}
# Walks towards (x, y) with scripted moves.
walk_to() { walk_with step "$@"; }
shot() { curl -sf -o "$out/$1" "$ctl/screenshot" || fail "/screenshot"; }
