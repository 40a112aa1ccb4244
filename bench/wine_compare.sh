#!/usr/bin/env bash
# Runs the Windows DLL's TCP collector under Wine against the native flood peer on loopback.
# Needs the native build (build/dev, for the peer) and the Windows build (build/win64), e.g. from
# .ci/windows.sh; the collector program is compiled here against build/win64's import library.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${PELTA_NATIVE_BUILD:-build/dev}
win=${PELTA_WIN_BUILD:-build/win64}
out=$(mktemp -d "${TMPDIR:-/tmp}/pelta-wine-bench.XXXXXX")
export WINEPREFIX="$out/prefix" WINEDEBUG=-all
cleanup() {
  [ -n "${peer:-}" ] && kill "$peer" 2>/dev/null || true
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$out"
}
trap cleanup EXIT
x86_64-w64-mingw32-gcc-posix -O2 -Iinclude -o "$out/wine_collector.exe" bench/wine_collector.c "$win/libpelta.dll.a"
cp "$win"/bin/*.dll "$out/" 2>/dev/null || cp "$win"/*.dll "$out/"
wineboot -i </dev/null >/dev/null 2>&1
coproc PEER { "$native/bench/pelta_flood_peer" --tcp; }
peer=$PEER_PID
read -r kind port <&"${PEER[0]}"
[ "$kind" = tcp ]
wine "$out/wine_collector.exe" "$port" "${1:-2}" </dev/null
