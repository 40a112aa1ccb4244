#!/usr/bin/env bash
# Cross-builds pelta.dll, pelta-session.dll and pelta-epc.dll with clang and lld on the mingw-w64
# runtime for x86_64 and i686, runs both test suites under Wine (64-bit and 32-bit), and checks the
# export tables of pelta.dll and pelta-session.dll. Then the package of each: the install (DLL and
# PDB, version resources, .def, both import libraries), the ZIPs against their manifest, and
# programs outside the tree linked against the installed import libraries, run under Wine against
# the native pelta-sim on loopback TCP. It ends with the table of the Windows checks: the x86 link
# of pelta.lib under /SAFESEH and the x64 link with lld-link, the PDB, the PE hardening flags, the
# reproducibility of two builds from two folders, the ZIPs' contents, and the console (pelta.exe)
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh windows32
jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(pelta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
IFS=. read -r v_major v_minor v_patch <<<"$version"
# The DLL's time stamp: the last commit's time, as a release build takes it.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1767225600)}
export SOURCE_DATE_EPOCH

# A throwaway Wine prefix. The server and the first boot run up front with every standard stream
# redirected: otherwise Wine's background processes hold ctest's output pipe and the run stalls.
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/pelta-wine.XXXXXX")
export WINEPREFIX WINEDEBUG=-all
work=$(mktemp -d "${TMPDIR:-/tmp}/pelta-winpkg.XXXXXX")
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  if declare -F consumer_stop_sim >/dev/null; then consumer_stop_sim; fi
  rm -rf "$WINEPREFIX" "$work"
}
trap cleanup EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

# shellcheck source=.ci/consumer_run.sh
. .ci/consumer_run.sh
fail() {
  echo "windows: $*" >&2
  exit 1
}
# The table of checks: each row is recorded as it passes; a failure stops the run with its reason.
checks=()
passed() { checks+=("$(printf '%-28s %-7s %s' "$1" ok "$2")"); }

# A 32-bit Wine that cannot run anything would fail every i686 test; say so once, plainly.
printf 'int main(void){return 0;}\n' >"$work/probe32.c"
i686-w64-mingw32-gcc-posix "$work/probe32.c" -o "$work/probe32.exe"
wine "$work/probe32.exe" </dev/null >/dev/null 2>&1 || fail "32-bit Wine does not run i686 programs (scripts/setup.sh windows32)"

# The native emulator that the Windows programs talk to: on TCP, and on the ptys behind COM ports.
cmake -S . -B build/win-sim -G Ninja -DPELTA_WERROR=ON -DPELTA_BUILD_TESTS=OFF -DPELTA_BUILD_BENCH=OFF >/dev/null
cmake --build build/win-sim -j "$jobs" --target pelta-sim >/dev/null
sim=$PWD/build/win-sim/tools/sim/pelta-sim

for arch in x86_64 i686; do
  build=build/win-$arch
  echo "== Windows $arch (clang, lld): build, tests under Wine, export table, PE headers"
  cmake -S . -B "$build" -G Ninja -DPELTA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-w64-clang-$arch.cmake" -DPELTA_HOST_SIM="$sim" >/dev/null
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" </dev/null | tee "$work/ctest-$arch.log"
  console_tests=$(grep -c 'console_wine_.* Passed' "$work/ctest-$arch.log" || true)
  ((console_tests > 0)) || fail "no test of pelta.exe under Wine ran for $arch"
  passed "console under Wine $arch" "$console_tests test classes of the console through pelta.exe: Linux emulator on TCP and a COM port, pelta-sim.exe"
  python3 tests/check_session_exports.py "$build/bin/pelta-session.dll" include/pelta/session.h \
          --objdump="$arch-w64-mingw32-objdump" >/dev/null ||
    fail "the $arch pelta-session.dll exports other names than session.h declares"
  echo "  pelta-session.dll ($arch): the session names only, system imports only"
done

# version_resource FILE NAME: FILE's VERSIONINFO carries the project version and its own name.
version_resource() {
  local file=$1 name=$2 line
  "$triplet-windres" -i "$file" -O rc >"$work/version.rc"
  for line in "FILEVERSION $v_major, $v_minor, $v_patch, 0" "PRODUCTVERSION $v_major, $v_minor, $v_patch, 0" \
              "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
              "VALUE \"OriginalFilename\", \"$name\""; do
    grep -qF "$line" "$work/version.rc" || { cat "$work/version.rc" >&2; fail "$name has no '$line' in its version resource"; }
  done
}

# zip_matches ZIP MANIFEST TOP: every entry of ZIP matches a pattern of MANIFEST (file names under
# TOP/, shell patterns) and none of its "!" patterns, and every pattern matches an entry.
zip_matches() {
  local zip=$1 manifest=$2 top=$3 entry pattern hit
  local -a patterns
  local -a forbidden
  mapfile -t patterns < <(grep -v '^[#!]' "$manifest" | sed '/^$/d')
  mapfile -t forbidden < <(sed -n 's/^!//p' "$manifest")
  unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$top/||" >"$work/zip.list"
  while read -r entry; do
    for pattern in "${forbidden[@]}"; do
      # shellcheck disable=SC2053
      [[ $entry != $pattern ]] || fail "$(basename "$zip") holds $entry, which $(basename "$manifest") rules out"
    done
    hit=""
    for pattern in "${patterns[@]}"; do
      # shellcheck disable=SC2053
      [[ $entry == $pattern ]] && { hit=1; break; }
    done
    [ -n "$hit" ] || fail "$(basename "$zip") holds $entry, which $(basename "$manifest") does not list"
  done <"$work/zip.list"
  for pattern in "${patterns[@]}"; do
    hit=""
    while read -r entry; do
      # shellcheck disable=SC2053
      [[ $entry == $pattern ]] && { hit=1; break; }
    done <"$work/zip.list"
    [ -n "$hit" ] || fail "$(basename "$zip") has nothing for '$pattern' of $(basename "$manifest")"
  done
}

# check_package ARCH BUILD TRIPLET: the install, the version resources, the ZIPs and programs
# linked against the installed import libraries, run under Wine.
check_package() {
  local arch=$1 build=$2 prefix="$work/$1/prefix" cc="$3-gcc-posix" f
  triplet=$3
  echo "== Windows $arch: install, version resources, ZIPs, programs on the installed package"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  for f in bin/pelta.dll bin/pelta.pdb bin/pelta.exe bin/pelta-sim.exe lib/libpelta.dll.a lib/pelta.lib lib/pelta.def include/pelta.h \
           include/pelta_version.h lib/pkgconfig/pelta.pc lib/cmake/pelta/peltaConfig.cmake share/doc/pelta/LICENSE \
           bin/pelta-session.dll bin/pelta-session.pdb lib/libpelta-session.dll.a lib/pelta-session.lib \
           lib/pelta-session.def include/pelta/session.h lib/pkgconfig/pelta-session.pc; do
    [ -e "$prefix/$f" ] || fail "the $arch install has no $f"
  done
  version_resource "$prefix/bin/pelta.dll" pelta.dll
  version_resource "$prefix/bin/pelta-session.dll" pelta-session.dll
  version_resource "$prefix/bin/pelta-sim.exe" pelta-sim.exe
  version_resource "$prefix/bin/pelta.exe" pelta.exe
  # The console as the package holds it: it starts the emulator beside it and talks to it.
  wine "$prefix/bin/pelta.exe" --sim --json info </dev/null >"$work/console.out" 2>&1 &&
    grep -q '"block_a":"PELTA-SIM UHF"' "$work/console.out" ||
    { cat "$work/console.out" >&2; fail "the installed $arch pelta.exe does not talk to the pelta-sim.exe beside it"; }
  # Each DLL: its PE headers, and its PDB paired with it (the debugger pairs them by GUID and age).
  local dll name checked=0
  for dll in "$prefix"/bin/*.dll; do
    name=$(basename "$dll" .dll)
    python3 tests/check_pe.py "$dll" --pdb="$name.pdb" --timestamp="$SOURCE_DATE_EPOCH" --objdump="$triplet-objdump" \
      --cfguard >"$work/pe.log" || { cat "$work/pe.log" >&2; fail "the PE headers of the $arch $name.dll"; }
    sed 's/^/  /' "$work/pe.log"
    checked=$((checked + $(grep -c '^  ok' "$work/pe.log")))
    llvm-readobj --coff-debug-directory "$dll" | sed -n 's/.*PDBGUID: (\(.*\))/\1/p' | tr -d ' ' >"$work/guid.dll"
    llvm-pdbutil dump -summary "$prefix/bin/$name.pdb" | sed -n 's/.*GUID: {\(.*\)}/\1/p' | tr -d '-' >"$work/guid.pdb"
    python3 -c 'import sys, uuid; a, b = (open(f).read().strip() for f in sys.argv[1:]); sys.exit(uuid.UUID(bytes_le=bytes.fromhex(a)) != uuid.UUID(b))' \
            "$work/guid.dll" "$work/guid.pdb" || fail "the $arch $name.dll and $name.pdb do not pair (GUID)"
  done
  # The programs in the package: the same hardening, Control Flow Guard included.
  for f in "$prefix"/bin/*.exe; do
    python3 tests/check_pe.py "$f" --objdump="$triplet-objdump" --cfguard >"$work/pe.log" ||
      { cat "$work/pe.log" >&2; fail "the PE headers of the $arch $(basename "$f")"; }
    checked=$((checked + $(grep -c '^  ok' "$work/pe.log")))
  done
  passed "PE flags $arch" "$checked header checks (tests/check_pe.py, CFG included) on $(ls "$prefix"/bin/*.dll | wc -l) DLLs and $(ls "$prefix"/bin/*.exe | wc -l) programs"
  # The README's figure for the DLL's size, within 15 %.
  local size readme_kb
  size=$(stat -c %s "$prefix/bin/pelta.dll")
  readme_kb=$(tr '\n' ' ' <README.md | grep -o "about [0-9]* KB ($([ "$arch" = win64 ] && echo x86_64 || echo i686))" | head -1 | sed 's/about \([0-9]*\).*/\1/')
  [ -n "$readme_kb" ] && ((size >= readme_kb * 1024 * 85 / 100 && size <= readme_kb * 1024 * 115 / 100)) ||
    fail "the $arch pelta.dll has $size bytes; README.md says about ${readme_kb:-?} KB"
  echo "  pelta.dll $(stat -c %s "$prefix/bin/pelta.dll") bytes, pelta.pdb $(stat -c %s "$prefix/bin/pelta.pdb") bytes;" \
       "VERSIONINFO $version on the DLLs, pelta.exe and pelta-sim.exe; the installed pelta.exe runs --sim"

  # The ZIPs: the package without the debug info, and the PDB alone.
  (cd "$build" && cpack -G ZIP -B "$work/$arch/zip" >/dev/null)
  local zip debug_zip
  zip="$work/$arch/zip/pelta-$version-$arch.zip"
  debug_zip="$work/$arch/zip/pelta-$version-$arch-debug.zip"
  [[ -f "$zip" && -f "$debug_zip" ]] || fail "cpack made no $(basename "$zip") and $(basename "$debug_zip")"
  zip_matches "$zip" .ci/windows-zip.manifest "pelta-$version-$arch"
  zip_matches "$debug_zip" .ci/windows-debug-zip.manifest "pelta-$version-$arch"
  passed "ZIP contents $arch" "$(unzip -Z1 "$zip" | grep -vc '/$') entries match .ci/windows-zip.manifest; PDB in -debug.zip"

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
  cp "$prefix/bin/pelta.dll" "$prefix/bin/pelta-session.dll" "$out/"
  # The programs import the undecorated names from pelta.dll, whichever import library they used.
  for f in consumer_c99.exe consumer_cxx11.exe consumer_msvc_lib.exe; do
    "$triplet-objdump" -p "$out/$f" >"$work/imports"
    awk '/DLL Name:/ {dll = $3} dll == "pelta.dll" && $NF == "Pelta_GRL_GetInfo" {found = 1} END {exit !found}' \
      "$work/imports" || fail "$arch $f does not import Pelta_GRL_GetInfo from pelta.dll"
    consumer_run "$sim" "$work" "$version" wine "$out/$f"
  done
  for f in consumer_session.exe consumer_session_msvc_lib.exe; do
    "$triplet-objdump" -p "$out/$f" >"$work/imports"
    awk '/DLL Name:/ {dll = $3} dll == "pelta-session.dll" && $NF == "pelta_session_open" {found = 1} END {exit !found}' \
      "$work/imports" || fail "$arch $f does not import pelta_session_open from pelta-session.dll"
    consumer_run "$sim" "$work" "$version" wine "$out/$f"
  done
}

check_package win64 build/win-x86_64 x86_64-w64-mingw32
check_package win32 build/win-i686 i686-w64-mingw32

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
passed ".NET package" "Pelta.Net nupkg with both DLLs; layouts and DllImport names (tools of bindings/dotnet/tests)"

# lld_link ARCH MACHINE: a program with no C runtime, compiled by clang for the MSVC target and linked
# by lld-link against the installed pelta.lib (under /SAFESEH on x86, as MSVC's linker does by
# default there), runs under Wine and calls into pelta.dll.
lld_link() {
  local arch=$1 machine=$2 target out="$work/$1/lld-link" prefix="$work/$1/prefix" flags=()
  target=$([ "$machine" = x86 ] && echo i686-pc-windows-msvc || echo x86_64-pc-windows-msvc)
  [ "$machine" = x86 ] && flags=(/safeseh)
  mkdir -p "$out"
  clang --target="$target" -O2 -Wall -Werror -I"$prefix/include" -c tests/consumer/probe_nocrt.c -o "$out/probe.obj"
  lld-link /nologo /machine:"$machine" "${flags[@]}" /entry:probe /subsystem:console /nodefaultlib \
           "$out/probe.obj" "$prefix/lib/pelta.lib" /out:"$out/probe.exe" ||
    fail "lld-link /machine:$machine ${flags[*]} does not link against the $arch pelta.lib"
  cp "$prefix/bin/pelta.dll" "$out/"
  wine "$out/probe.exe" </dev/null || fail "the $arch program linked by lld-link does not call pelta.dll as it must"
}
echo "== lld-link against pelta.lib: x86 under /SAFESEH, x64"
lld_link win32 x86
passed "SafeSEH link x86" "clang i686-pc-windows-msvc + lld-link /safeseh pelta.lib; runs under Wine"
lld_link win64 x64
passed "lld-link x64" "clang x86_64-pc-windows-msvc + lld-link pelta.lib; runs under Wine"

for arch in win64 win32; do
  for f in "$work/$arch/prefix"/bin/*.dll; do
    unzip -Z1 "$work/$arch/zip/pelta-$version-$arch-debug.zip" | grep -qx "pelta-$version-$arch/bin/$(basename "$f" .dll).pdb" ||
      fail "the $arch debug ZIP has no PDB for $(basename "$f")"
  done
done
passed "PDB" "a PDB for each DLL in both -debug.zip, paired by GUID; each DLL's debug directory names its PDB, no DWARF"

# Two builds of the DLL and its import libraries from copies of the tree in two folders, built in
# two build folders of different names: the same bytes.
echo "== reproducibility: two builds from two folders"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
  [ -e "$f" ] && printf '%s\0' "$f"
done >"$work/files"
for copy in one second-copy; do
  mkdir -p "$work/repro/$copy/src"
  xargs -0 cp --parents -t "$work/repro/$copy/src" <"$work/files"
done
for arch in x86_64 i686; do
  for copy in one second-copy; do
    cmake -S "$work/repro/$copy/src" -B "$work/repro/$copy/build-$copy-$arch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DPELTA_BUILD_TESTS=OFF -DPELTA_BUILD_TOOLS=OFF -DPELTA_BUILD_BENCH=OFF -DPELTA_WERROR=ON \
          -DCMAKE_TOOLCHAIN_FILE="$work/repro/$copy/src/cmake/toolchains/mingw-w64-clang-$arch.cmake" >/dev/null
    cmake --build "$work/repro/$copy/build-$copy-$arch" -j "$jobs" --target pelta pelta_session pelta-epc \
          pelta_msvc_import_lib pelta_session_msvc_import_lib >/dev/null
  done
  for f in bin/pelta.dll bin/pelta-session.dll bin/pelta-epc.dll libpelta.dll.a libpelta-session.dll.a src/epc/libpelta-epc.dll.a \
           pelta.lib pelta-session.lib; do
    cmp "$work/repro/one/build-one-$arch/$f" "$work/repro/second-copy/build-second-copy-$arch/$f" ||
      fail "$arch $f differs between two builds from two folders"
  done
  for f in libpelta.dll.a libpelta-session.dll.a src/epc/libpelta-epc.dll.a pelta.lib pelta-session.lib; do
    ! llvm-ar t "$work/repro/one/build-one-$arch/$f" | grep -q / || fail "$arch $f has a path in a member's name"
  done
  python3 tests/check_pe.py "$work/repro/one/build-one-$arch/bin/pelta.dll" --timestamp="$SOURCE_DATE_EPOCH" >/dev/null ||
    fail "the $arch DLL's time stamp is not SOURCE_DATE_EPOCH"
done
passed "reproducible" "the three DLLs and their import libraries identical from two folders (x86_64, i686); TimeDateStamp $SOURCE_DATE_EPOCH"

echo "== the Windows checks"
for row in "${checks[@]}"; do
  echo "  $row"
done
