#!/usr/bin/env bash
# The Windows DLL's TCP collector under Wine against the bare Winsock receive loop built for
# Windows in the same way, in one run: each against its own native flood peer on loopback, taking
# turns for three rounds, and each keeps its best round.
#   bench/wine_compare.sh [SECONDS_PER_ROUND]
# Needs the native build (build/dev, for the peer) and the Windows build (build/win-x86_64, e.g.
# from .ci/windows.sh); the collector program is compiled here against its import library.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${PELTA_NATIVE_BUILD:-build/dev}
win=${PELTA_WIN_BUILD:-build/win-x86_64}
seconds=${1:-2}
out=$(mktemp -d "${TMPDIR:-/tmp}/pelta-wine-bench.XXXXXX")
export WINEPREFIX="$out/prefix" WINEDEBUG=-all
cleanup() {
  [ -n "${PEER_PID:-}" ] && kill "$PEER_PID" 2>/dev/null || true
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$out"
}
trap cleanup EXIT
x86_64-w64-mingw32-gcc-posix -O2 -Iinclude -I"$win/include" -o "$out/wine_collector.exe" bench/wine_collector.c \
  "$win/libpelta.dll.a" -lws2_32
cp "$win"/bin/pelta.dll "$out/"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

best_dll=0
best_bare=0
for round in 1 2 3; do
  for mode in bare dll; do
    coproc PEER { "$native/bench/pelta_flood_peer" --tcp; }
    read -r kind port <&"${PEER[0]}"
    [ "$kind" = tcp ]
    read -r _ rate < <(wine "$out/wine_collector.exe" "$mode" "$port" "$seconds" </dev/null)
    rate=${rate%$'\r'}  # the Windows program ends its line with CR LF
    kill "$PEER_PID" 2>/dev/null || true
    wait "$PEER_PID" 2>/dev/null || true
    echo "round $round: $mode $rate reports/s"
    if [ "$mode" = dll ]; then
      best_dll=$((rate > best_dll ? rate : best_dll))
    else
      best_bare=$((rate > best_bare ? rate : best_bare))
    fi
  done
done
awk -v dll="$best_dll" -v bare="$best_bare" 'BEGIN {
  printf "DLL collector under Wine: %d reports/s; bare Winsock loop: %d reports/s; ratio %.2f (goal >= 0.9)\n",
         dll, bare, dll / bare }'
