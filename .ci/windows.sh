#!/usr/bin/env bash
# Cross-builds pelta.dll with mingw-w64 for x86_64 and i686, runs the x86_64 unit and channel
# tests under Wine, and checks the export table of both DLLs. The i686 build is not run: that
# needs 32-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

need=()
for pkg in g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 googletest python3; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if ((${#need[@]})); then
  echo "installing: ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

# A throwaway Wine prefix. The server and the first boot run up front with every standard stream
# redirected: otherwise Wine's background processes hold ctest's output pipe and the run stalls.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pelta-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

echo "== Windows x86_64: build, unit and channel tests under Wine, export table"
cmake -S . -B build/win64 -G Ninja -DPELTA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake >/dev/null
cmake --build build/win64 -j "$jobs"
ctest --test-dir build/win64 --output-on-failure -j "$jobs" </dev/null

echo "== Windows i686: build and export table"
cmake -S . -B build/win32 -G Ninja -DPELTA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake >/dev/null
cmake --build build/win32 -j "$jobs"
ctest --test-dir build/win32 --output-on-failure -R '^export_table$' </dev/null
