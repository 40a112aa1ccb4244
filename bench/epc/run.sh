#!/usr/bin/env bash
# EPC decode, libpelta-epc and epc-tds side by side in one run on the same EPCs: an SGTIN-96
# population and a mixed one of the 17 schemes both decode. Also compares their URIs. Then, in the
# same run, libpelta-epc alone on SGTIN+ and DSGTIN+ (epc-tds has no '+' schemes).
#   bench/epc/run.sh [BUILD_DIR] [SECONDS]     (BUILD_DIR: build/bench, configured when missing)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/bench}
seconds=${2:-3}

# The peer, into bench/epc/node_modules through npm (once).
if [ ! -d "$here/node_modules/epc-tds" ]; then
  command -v npm >/dev/null || { echo "run.sh: npm is needed for the peer (apt-get install npm)" >&2; exit 1; }
  echo "installing epc-tds into $here/node_modules" >&2
  (cd "$here" && npm install --no-audit --no-fund --silent)
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target pelta_epc_bench >/dev/null
bench=$build/bench/epc/pelta_epc_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/pelta-epc-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "one core each: $(nproc) cores, $(uname -m), node $(node --version)"
for kind in sgtin96 sgtin96-any mixed; do
  "$bench" gen "$kind" 100000 "$work/$kind.hex"
  echo "== $kind: 100000 EPCs, ${seconds} s each"
  pelta=$(taskset -c 2 "$bench" run "$work/$kind.hex" "$seconds")
  peer=$(cd "$here" && taskset -c 2 node epc_tds_bench.js "$work/$kind.hex" "$seconds")
  echo "$pelta"
  echo "$peer"
  ours=$(echo "$pelta" | awk '/from-hex/ {print $3}')
  bytes=$(echo "$pelta" | awk '/from-bytes/ {print $3}')
  theirs=$(echo "$peer" | awk '{print $3}')
  awk -v a="$bytes" -v h="$ours" -v b="$theirs" 'BEGIN { printf "ratio: %.1fx from bytes, %.1fx from hex\n", a / b, h / b }'
  same=$(paste -d'\t' "$work/$kind.hex.pelta" "$work/$kind.hex.epc-tds" | awk -F'\t' '$1 == $2' | wc -l)
  echo "same pure-identity URI: $same of 100000"
  # awk stops printing itself: a head that closed the pipe would end the script (pipefail).
  paste -d'\t' "$work/$kind.hex" "$work/$kind.hex.pelta" "$work/$kind.hex.epc-tds" |
    awk -F'\t' '$2 != $3 && n++ < 5 { print "  differs: " $0 }'
done
"$bench" gen plus 100000 "$work/plus.hex"
echo "== plus (SGTIN+ and DSGTIN+, half with two AIs of +AIDC data): 100000 EPCs, ${seconds} s each, no peer"
taskset -c 2 "$bench" run "$work/plus.hex" "$seconds" link
errors=$(grep -c '^error$' "$work/plus.hex.pelta" || true)
echo "decoded to a Digital Link: $((100000 - errors)) of 100000"
echo "== beside it, the sgtin96 population decoded to a Digital Link too"
taskset -c 2 "$bench" run "$work/sgtin96.hex" "$seconds" link
