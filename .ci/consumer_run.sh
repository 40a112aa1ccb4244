# shellcheck shell=bash
# Sourced by .ci/consumer.sh and .ci/windows.sh: runs one consumer program against the emulator.
#   consumer_run SIM WORKDIR VERSION COMMAND...
# starts SIM on a free loopback port with one ISO tag of UII $consumer_uii, runs
# COMMAND ADDRESS PORT UII (COMMAND may begin with env or wine), and stops with the program's
# output when it fails or does not report VERSION. consumer_stop_sim belongs in the caller's
# exit trap.
consumer_uii=3034AABBCCDDEEFF00112233
consumer_sim_pid=""

consumer_stop_sim() {
  if [ -n "$consumer_sim_pid" ]; then
    kill "$consumer_sim_pid" 2>/dev/null || true
    wait "$consumer_sim_pid" 2>/dev/null || true
    consumer_sim_pid=""
  fi
}

consumer_run() {
  local sim=$1 work=$2 version=$3 kind where name
  shift 3
  name=$(basename "${*: -1}")
  : >"$work/sim.out"
  "$sim" --tcp 0 --iso-tags 1 --iso-uii "$consumer_uii" >"$work/sim.out" &
  consumer_sim_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/sim.out" ] && break
    sleep 0.05
  done
  read -r kind where <"$work/sim.out" || true
  if [ "${kind:-}" != tcp ]; then
    echo "the emulator did not start" >&2
    exit 1
  fi
  if ! timeout 120 "$@" "${where%:*}" "${where##*:}" "$consumer_uii" </dev/null >"$work/run.log" 2>&1; then
    cat "$work/run.log" >&2
    echo "$name failed against the emulator" >&2
    exit 1
  fi
  consumer_stop_sim
  if ! grep -q "^pelta $version" "$work/run.log"; then
    cat "$work/run.log" >&2
    echo "$name does not report version $version" >&2
    exit 1
  fi
  echo "  $name: $(tr -d '\r' <"$work/run.log" | tr '\n' ' ')"
}
