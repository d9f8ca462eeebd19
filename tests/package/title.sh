# Runs an installed or unpacked client to its title screen, sourced by the package tests after
# tests/e2e/processes.sh with $out set to the test's scratch folder.
#
# run_to_title BIN ASSETS: starts BIN under a virtual display from an empty working folder,
# with no asset folder named in its environment and no system data folder to fall back on, so
# it can only find the sheets its own installation carries; checks that it loaded them from
# ASSETS, that the title screen is drawn (the control server's screenshot), and that it ends
# regularly.

fail() {
  echo "FAIL: $*"
  for f in "$out"/*.log; do [[ -f $f ]] && { echo "== $f"; cat "$f"; }; done
  exit 1
}

# The menu's amber: the selection marker beside START GAME is a solid bar of it.
title_probe() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/../e2e/png_probe.py" "$1" find 468 412 470 434 255 204 102
}

run_to_title() {
  local bin=$1 assets client_pid
  assets=$(realpath "$2")
  mkdir -p "$out/cwd" "$out/home"
  [[ -n ${DISPLAY:-} && -n ${xvfb_pid:-} ]] || start_xvfb
  wait_control_port_free
  pushd "$out/cwd" >/dev/null
  spawn env -u VANTREL_ASSETS -u VANTREL_ADDR -u VANTREL_NAME HOME="$out/home" \
    XDG_CONFIG_HOME="$out/home/config" XDG_DATA_HOME="$out/home/data" XDG_DATA_DIRS="$out/no-data" \
    SDL_AUDIODRIVER=dummy "$bin" -name tester 2>"$out/client.log"
  client_pid=$spawned_pid
  popd >/dev/null
  for _ in $(seq 1 300); do
    grep -q "debug server listening on 127.0.0.1:9090" "$out/client.log" 2>/dev/null && break
    e2e_alive "$client_pid" || fail "$bin ended at start-up"
    sleep 0.1
  done
  grep -q "debug server listening on 127.0.0.1:9090" "$out/client.log" || fail "$bin: no control server"
  grep -Eq "assets: ${assets}$" "$out/client.log" || fail "$bin did not load the sheets in $assets"
  curl -sf --max-time 10 -o "$out/title.png" http://127.0.0.1:9090/screenshot || fail "$bin drew no frame"
  [[ $(title_probe "$out/title.png") == yes ]] || fail "$bin: the title screen is not shown"
  stop_pid "$client_pid"
  [[ $stopped_status -eq 0 ]] || fail "$bin ended with status $stopped_status"
}
