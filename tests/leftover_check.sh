#!/usr/bin/env bash
# The suite's last test: no process that a test started is still running. CTest hands every
# test this run's id in VANTREL_TEST_SUITE (tests/suite_marker.cmake), and every process a test
# starts inherits it; a process whose environment still carries it outlived its test. Lists
# each one, ends it (SIGTERM, then SIGKILL) so the machine is clean again, and fails. Processes
# are found by the id alone, never by name.
set -u
id=${VANTREL_TEST_SUITE:-}
if [[ -z $id ]]; then
  echo "FAIL: VANTREL_TEST_SUITE is not set; run this through ctest"
  exit 1
fi
# This script's own children (the sleep below) must not look like survivors.
unset VANTREL_TEST_SUITE
marker="VANTREL_TEST_SUITE=$id"

# This script and the processes above it (ctest and whatever runs it).
declare -A skip=()
pid=$$
while [[ $pid =~ ^[0-9]+$ && $pid -gt 1 ]]; do
  skip[$pid]=1
  read -r stat 2>/dev/null <"/proc/$pid/stat" || break
  stat=${stat##*) }
  read -r _ pid _ <<<"$stat"
done

# The processes carrying the marker; a zombie or a process that ended meanwhile shows no
# environment and is not counted.
carriers() {
  local d p entry
  # The subshell this runs in is a copy of this script, environment included.
  skip[$BASHPID]=1
  for d in /proc/[0-9]*; do
    p=${d#/proc/}
    [[ -n ${skip[$p]:-} ]] && continue
    while IFS= read -r -d '' entry; do
      if [[ $entry == "$marker" ]]; then
        echo "$p"
        break
      fi
    done 2>/dev/null <"$d/environ"
  done
}

mapfile -t left < <(carriers)
if ((${#left[@]} == 0)); then
  echo "no process of this run is left"
  exit 0
fi
echo "FAIL: ${#left[@]} process(es) started by the tests outlived them:"
for p in "${left[@]}"; do
  cmd=$(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)
  ppid=$(awk '{ sub(/.*\) /, ""); print $2 }' "/proc/$p/stat" 2>/dev/null)
  echo "  pid $p (parent ${ppid:-?}): ${cmd:-?}"
done
kill -TERM "${left[@]}" 2>/dev/null
for _ in $(seq 1 50); do
  mapfile -t still < <(carriers)
  ((${#still[@]} == 0)) && break
  sleep 0.1
done
mapfile -t still < <(carriers)
if ((${#still[@]} > 0)); then
  echo "  still running after SIGTERM, killed: ${still[*]}"
  kill -KILL "${still[@]}" 2>/dev/null
fi
exit 1
