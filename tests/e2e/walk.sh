# Walking the real client through its control server, sourced by the end-to-end tests that
# play: needs $ctl (the control server's address), $out (where screenshots go) and fail.

# Walks towards (x, y) with scripted moves, one axis at a time, until within 30 units.
pos_x=0
pos_y=0
read_pos() {
  local p
  p=$(curl -s "$ctl/pos")
  pos_x=${p%% *}
  pos_y=${p##* }
}
hold_ms() { # walking time for a distance, at most 1.5 s
  local d=${1#-} ms
  ms=$((d * 1000 / 150))
  ((ms > 1500)) && ms=1500
  ((ms < 60)) && ms=60
  echo "$ms"
}
walk_to() {
  local tx=$1 ty=$2 dx dy ms
  for _ in $(seq 1 40); do
    read_pos
    dx=$((tx - pos_x))
    dy=$((ty - pos_y))
    ((${dx#-} <= 30 && ${dy#-} <= 30)) && return 0
    if ((${dx#-} > 30)); then
      ms=$(hold_ms "$dx")
      curl -s "$ctl/move?dx=$((dx > 0 ? 1 : -1))&dy=0&ms=$ms" >/dev/null
      sleep "$(((ms + 999) / 1000)).2"
    elif ((${dy#-} > 30)); then
      ms=$(hold_ms "$dy")
      curl -s "$ctl/move?dx=0&dy=$((dy > 0 ? 1 : -1))&ms=$ms" >/dev/null
      sleep "$(((ms + 999) / 1000)).2"
    fi
  done
  read_pos
  fail "could not walk to $tx $ty (at $pos_x $pos_y)"
}
shot() { curl -sf -o "$out/$1" "$ctl/screenshot" || fail "/screenshot"; }
