#!/usr/bin/env bash
# The main job: builds pelta and its tools, starts the reader emulator on a loopback port, and
# through the library reads the reader's identity and runs an inventory that lists the tags it sees.
# Arguments go to the emulator, e.g. ./scripts/demo.sh --iso-tags 8 --seed 7
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh demo

# The build stays quiet when it works; when it fails, its log says why.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTA_BUILD_TESTS=OFF \
         -DPELTA_BUILD_BENCH=OFF && cmake --build build/demo -j "$(nproc 2>/dev/null || echo 2)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed (the log is above)" >&2
  exit 1
fi
rm -f "$log"

sim=build/demo/tools/sim/pelta-sim
cli=build/demo/tools/cli/pelta
out=$(mktemp)
"$sim" --tcp 0 "$@" >"$out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -f "$out" "$log"' EXIT
for _ in $(seq 100); do
  [ -s "$out" ] && break
  sleep 0.05
done
read -r kind where <"$out" || true
if [ "${kind:-}" != tcp ]; then
  echo "demo: the emulator did not start" >&2
  exit 1
fi
echo "emulator listening on $where"
echo
echo "\$ pelta --tcp $where info"
"$cli" --tcp "$where" info
echo
echo "\$ pelta --tcp $where inventory --seconds 2"
"$cli" --tcp "$where" inventory --seconds 2
echo
echo "\$ pelta --tcp $where inventory --gb --seconds 1"
"$cli" --tcp "$where" inventory --gb --seconds 1
