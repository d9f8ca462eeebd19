# Processes of an end-to-end test, sourced by the test scripts. Every process a test starts is
# a child of the test's shell, tracked by its id and ended on every way out of the script:
# success, failure and signals. Each child also gets a parent-death signal (setpriv
# --pdeathsig), so it ends with the script even when the script is killed outright, as CTest
# does at a time-out. Nothing is ever ended by name.
#
# Before sourcing, set e2e_out to the test's scratch folder (removed at the end).

e2e_pids=()

# Whether the process is running (a zombie waiting to be reaped is not).
e2e_alive() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

# Runs "$@" in the background as a tracked child; its id goes to spawned_pid. Redirections on
# the call apply to the child.
spawn() {
  setpriv --pdeathsig TERM -- "$@" &
  spawned_pid=$!
  e2e_pids+=("$spawned_pid")
}

# Ends a tracked child: SIGTERM, SIGKILL when it is still running 10 s later; then reaps it.
# Its exit status goes to stopped_status (128 + n when a signal n ended it).
stop_pid() {
  local pid=$1 p kept=()
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    e2e_alive "$pid" || break
    sleep 0.1
  done
  if e2e_alive "$pid"; then
    echo "note: process $pid ignored SIGTERM for 10 s; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  stopped_status=0
  wait "$pid" 2>/dev/null || stopped_status=$?
  for p in "${e2e_pids[@]}"; do [[ $p == "$pid" ]] || kept+=("$p"); done
  e2e_pids=("${kept[@]}")
}

# Ends every child still tracked, the last started first, and removes the scratch folder.
e2e_cleanup() {
  local i
  for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do stop_pid "${e2e_pids[i]}"; done
  [[ -n ${e2e_out:-} ]] && rm -rf "$e2e_out"
}
trap e2e_cleanup EXIT
# A signal ends the script through its exit trap.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts a virtual X server on a free display number, which the server picks and reports once
# it accepts connections, and points DISPLAY at it. Its id goes to xvfb_pid. The screen is
# 1280x720x24 unless given (e.g. start_xvfb 3840x2160x24).
start_xvfb() {
  local file=$e2e_out/display n= screen=${1:-1280x720x24}
  : >"$file"
  spawn Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$file" >"$e2e_out/xvfb.log" 2>&1
  xvfb_pid=$spawned_pid
  for _ in $(seq 1 200); do
    if read -r n <"$file" && [[ $n =~ ^[0-9]+$ ]]; then break; fi
    n=
    e2e_alive "$xvfb_pid" || break
    sleep 0.05
  done
  if [[ -z $n ]]; then
    echo "FAIL: the virtual X server did not start"
    cat "$e2e_out/xvfb.log"
    exit 1
  fi
  export DISPLAY=":$n"
}

# Waits up to 30 s until nothing listens on the client's control port, so that the test never
# drives a client it did not start.
wait_control_port_free() {
  for _ in $(seq 1 300); do
    (exec 3<>/dev/tcp/127.0.0.1/9090) 2>/dev/null || return 0
    sleep 0.1
  done
  echo "FAIL: another process holds the control port 127.0.0.1:9090"
  exit 1
}
