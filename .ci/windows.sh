#!/usr/bin/env bash
# Cross-builds pelta.dll and pelta-session.dll with mingw-w64 for x86_64 and i686, runs the x86_64
# unit, channel and session tests under Wine, and checks the export tables of all four DLLs. Then the package of each: the
# install (DLL stripped, debug info apart, version resource, .def, both import libraries), the
# ZIPs, and programs outside the tree linked against the installed import libraries; the x86_64
# ones run under Wine against the native pelta-sim on loopback TCP. The i686 programs are linked
# and their import tables read, not run: that needs 32-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh windows
jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(pelta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
IFS=. read -r v_major v_minor v_patch <<<"$version"

# A throwaway Wine prefix. The server and the first boot run up front with every standard stream
# redirected: otherwise Wine's background processes hold ctest's output pipe and the run stalls.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pelta-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if declare -F consumer_stop_sim >/dev/null; then consumer_stop_sim; fi
  rm -rf "$WINEPREFIX" "${work:-}"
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
for b in win64:x86_64 win32:i686; do
  python3 tests/check_session_exports.py "build/${b%%:*}/bin/pelta-session.dll" include/pelta/session.h \
          --objdump="${b##*:}-w64-mingw32-objdump" >/dev/null ||
    { echo "windows: the ${b%%:*} pelta-session.dll exports other names than session.h declares" >&2; exit 1; }
done
echo "  pelta-session.dll (x86_64 and i686): the session names only, system imports only"

# ---- the Windows package ---------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/pelta-winpkg.XXXXXX")
# shellcheck source=.ci/consumer_run.sh
. .ci/consumer_run.sh
fail() {
  echo "windows: $*" >&2
  exit 1
}

# The native emulator that the Windows programs talk to.
cmake -S . -B build/win-sim -G Ninja -DPELTA_WERROR=ON -DPELTA_BUILD_TESTS=OFF -DPELTA_BUILD_BENCH=OFF >/dev/null
cmake --build build/win-sim -j "$jobs" --target pelta-sim >/dev/null
sim=$PWD/build/win-sim/tools/sim/pelta-sim

# check_package ARCH BUILD TRIPLET: the install, the version resource, the ZIPs and programs
# linked against the installed import libraries.
check_package() {
  local arch=$1 build=$2 triplet=$3 prefix="$work/$1/prefix" cc="$3-gcc-posix" f
  echo "== Windows $arch: install, version resource, ZIPs, programs on the installed package"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  for f in bin/pelta.dll bin/pelta.dll.debug lib/libpelta.dll.a lib/pelta.lib lib/pelta.def include/pelta.h \
           include/pelta_version.h lib/pkgconfig/pelta.pc lib/cmake/pelta/peltaConfig.cmake share/doc/pelta/LICENSE \
           bin/pelta-session.dll bin/pelta-session.dll.debug lib/libpelta-session.dll.a lib/pelta-session.lib \
           lib/pelta-session.def include/pelta/session.h lib/pkgconfig/pelta-session.pc; do
    [ -e "$prefix/$f" ] || fail "the $arch install has no $f"
  done

  # Stripped, with the debug info in pelta.dll.debug and the DLL naming it.
  "$triplet-objdump" -h "$prefix/bin/pelta.dll" >"$work/sections"
  ! grep -q "\.debug_info" "$work/sections" || fail "the installed $arch pelta.dll carries its debug info"
  grep -q "\.gnu_debuglink" "$work/sections" || fail "the $arch pelta.dll does not name its debug file"
  "$triplet-objdump" -h "$prefix/bin/pelta.dll.debug" >"$work/debug-sections"
  grep -q "\.debug_info" "$work/debug-sections" || fail "pelta.dll.debug has no debug info"

  # The version resources, read back from the DLLs.
  local dll
  for dll in pelta pelta-session; do
    "$triplet-windres" -i "$prefix/bin/$dll.dll" -O rc >"$work/version.rc"
    for f in "FILEVERSION $v_major, $v_minor, $v_patch, 0" "PRODUCTVERSION $v_major, $v_minor, $v_patch, 0" \
             "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
             "VALUE \"OriginalFilename\", \"$dll.dll\""; do
      grep -qF "$f" "$work/version.rc" || { cat "$work/version.rc" >&2; fail "the $arch $dll.dll version resource has no '$f'"; }
    done
  done
  "$triplet-objdump" -h "$prefix/bin/pelta-session.dll" >"$work/sections"
  ! grep -q "\.debug_info" "$work/sections" || fail "the installed $arch pelta-session.dll carries its debug info"
  echo "  pelta.dll $(stat -c %s "$prefix/bin/pelta.dll") bytes stripped, pelta.dll.debug $(stat -c %s \
    "$prefix/bin/pelta.dll.debug") bytes; VERSIONINFO $version"

  # The ZIPs: the package without the debug info, and the debug info alone.
  (cd "$build" && cpack -G ZIP -B "$work/$arch/zip" >/dev/null)
  local zip debug_zip
  zip="$work/$arch/zip/pelta-$version-$arch.zip"
  debug_zip="$work/$arch/zip/pelta-$version-$arch-debug.zip"
  [[ -f "$zip" && -f "$debug_zip" ]] || fail "cpack made no $(basename "$zip") and $(basename "$debug_zip")"
  unzip -Z1 "$zip" >"$work/zip.list"
  for f in bin/pelta.dll lib/libpelta.dll.a lib/pelta.lib lib/pelta.def include/pelta.h include/pelta_version.h \
           lib/cmake/pelta/peltaConfig.cmake lib/pkgconfig/pelta.pc share/doc/pelta/README.md share/doc/pelta/LICENSE \
           bin/pelta-session.dll lib/libpelta-session.dll.a lib/pelta-session.lib lib/pelta-session.def \
           include/pelta/session.h lib/pkgconfig/pelta-session.pc; do
    grep -qxF "pelta-$version-$arch/$f" "$work/zip.list" || fail "$(basename "$zip") has no $f"
  done
  grep -q "^pelta-$version-$arch/share/doc/pelta/examples/." "$work/zip.list" || fail "$(basename "$zip") has no examples"
  ! grep -q "\.debug$" "$work/zip.list" || fail "$(basename "$zip") carries the debug info"
  unzip -Z1 "$debug_zip" >"$work/debug-zip.list"
  for f in pelta.dll.debug pelta-session.dll.debug; do
    grep -qxF "pelta-$version-$arch/bin/$f" "$work/debug-zip.list" || fail "$(basename "$debug_zip") has no $f"
  done
  echo "  $(basename "$zip"): $(wc -l <"$work/zip.list") entries; $(basename "$debug_zip")"

  # A separate project on the installed package (find_package and pelta::pelta, through
  # libpelta.dll.a), and the C program linked once more against the MSVC-style pelta.lib.
  local out="$work/$arch/consumer"
  cmake -S tests/consumer -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-${triplet%%-*}.cmake" \
        -Dpelta_DIR="$prefix/lib/cmake/pelta" -DCMAKE_EXE_LINKER_FLAGS=-static >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "the $arch consumer project does not configure"; }
  cmake --build "$out" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "the $arch consumer does not build"; }
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" tests/consumer/consumer.c "$prefix/lib/pelta.lib" \
        -static -o "$out/consumer_msvc_lib.exe"
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" tests/consumer/consumer_session.c \
        "$prefix/lib/pelta-session.lib" -static -o "$out/consumer_session_msvc_lib.exe"
  # The programs import the undecorated names from pelta.dll, whichever import library they used.
  for f in consumer_c99.exe consumer_cxx11.exe consumer_msvc_lib.exe; do
    "$triplet-objdump" -p "$out/$f" >"$work/imports"
    awk '/DLL Name:/ {dll = $3} dll == "pelta.dll" && $NF == "Pelta_GRL_GetInfo" {found = 1} END {exit !found}' \
      "$work/imports" || fail "$arch $f does not import Pelta_GRL_GetInfo from pelta.dll"
  done
  for f in consumer_session.exe consumer_session_msvc_lib.exe; do
    "$triplet-objdump" -p "$out/$f" >"$work/imports"
    awk '/DLL Name:/ {dll = $3} dll == "pelta-session.dll" && $NF == "pelta_session_open" {found = 1} END {exit !found}' \
      "$work/imports" || fail "$arch $f does not import pelta_session_open from pelta-session.dll"
  done
  if [ "$arch" = win64 ]; then
    cp "$prefix/bin/pelta.dll" "$prefix/bin/pelta-session.dll" "$out/"
    for f in consumer_c99.exe consumer_cxx11.exe consumer_msvc_lib.exe consumer_session.exe consumer_session_msvc_lib.exe; do
      consumer_run "$sim" "$work" "$version" wine "$out/$f"
    done
  else
    echo "  consumer_c99.exe, consumer_cxx11.exe, consumer_msvc_lib.exe, consumer_session.exe and" \
         "consumer_session_msvc_lib.exe linked; they import the undecorated names"
  fi
}

check_package win64 build/win64 x86_64-w64-mingw32
check_package win32 build/win32 i686-w64-mingw32

# ---- the .NET package with both DLLs ---------------------------------------------------------
# No .NET runtime runs under Wine here: the package is checked for its layout with both DLLs, the
# assembly's record layouts against both mingw compilers, and every DllImport name against each
# DLL's export table. The native build of the emulator above builds the assembly with them.
echo "== .NET: the NuGet package with the DLLs for win-x64 and win-x86, record layouts, DllImport names"
natives=$PWD/build/win-sim/dotnet-natives
mkdir -p "$natives/win-x64" "$natives/win-x86"
for f in pelta.dll pelta-session.dll pelta-epc.dll; do
  cp "$work/win64/prefix/bin/$f" "$natives/win-x64/"
  cp "$work/win32/prefix/bin/$f" "$natives/win-x86/"
done
cmake -S . -B build/win-sim -DPELTA_BUILD_DOTNET=ON -DPELTA_DOTNET_WIN64_DLL="$natives/win-x64/pelta.dll" \
      -DPELTA_DOTNET_WIN32_DLL="$natives/win-x86/pelta.dll" >/dev/null
cmake --build build/win-sim -j "$jobs" --target pelta_dotnet >/dev/null
dn=build/win-sim/bindings/dotnet
python3 bindings/dotnet/tests/check_package.py "$dn/nupkg/Pelta.Net.$version.nupkg" --version "$version" --require-windows \
  --xbuild xbuild || fail "the .NET package"
python3 bindings/dotnet/tests/check_windows.py --runner "$dn/PeltaTests.exe" --layout-c "$dn/record_layout.c" \
  --include include --include build/win-sim/include --dll "x86_64=$natives/win-x64/pelta.dll" \
  --dll "i686=$natives/win-x86/pelta.dll" || fail "the .NET binding's Windows checks"
