#!/usr/bin/env bash
# The package test: pelta used from outside its tree, as a user would.
#  1. install into a temporary prefix and check what lands there (SONAME, headers, package files);
#  2. a separate project (tests/consumer, copied out) finds it with find_package(pelta 0.2) and
#     links pelta::pelta and pelta::session; versions of another major or newer than this one are refused;
#  3. the same programs built with pkg-config --cflags --libs pelta;
#  4. the project adds pelta's sources with add_subdirectory and links the same target, with
#     neither tests nor benchmarks in the build;
#  5. the split .debs: their contents against the install, lintian, then (as root) installed one
#     by one: libpelta0 alone runs a program built elsewhere, libpelta-dev builds the consumers and
#     serves the API man pages, the tools and the gateway run; then purged, leaving nothing.
# Every program is a C99 or a C++11 one and runs against pelta-sim on loopback TCP: it opens
# the link, reads the identity, runs an ISO inventory and reads the tag it saw.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
./scripts/setup.sh consumer
jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(pelta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
# shellcheck source=.ci/consumer_run.sh
. .ci/consumer_run.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/pelta-consumer.XXXXXX")
deb_installed=""
cleanup() {
  consumer_stop_sim
  # shellcheck disable=SC2086
  [ -z "$deb_installed" ] || dpkg_retry --purge $deb_installed >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "consumer: $*" >&2
  exit 1
}

# Runs a command quietly; on failure prints its output and stops.
quiet() {
  local log="$work/last.log"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "failed: $*"
  fi
}

# dpkg, retried while another process holds its lock.
dpkg_retry() {
  for _ in $(seq 60); do
    if dpkg "$@" 2>"$work/dpkg.err"; then
      return 0
    fi
    grep -q "lock" "$work/dpkg.err" || { cat "$work/dpkg.err" >&2; return 1; }
    sleep 2
  done
  cat "$work/dpkg.err" >&2
  return 1
}

# build_with_pkg_config OUTDIR [ENV...]: builds both programs with the compiler flags pkg-config gives.
build_with_pkg_config() {
  local out=$1 cflags libs
  shift
  mkdir -p "$out"
  [ "$(env "$@" pkg-config --modversion pelta)" = "$version" ] || fail "pkg-config does not report version $version"
  cflags=$(env "$@" pkg-config --cflags pelta)
  libs=$(env "$@" pkg-config --libs pelta)
  # shellcheck disable=SC2086
  quiet cc -std=c99 -Wall -Wextra -Wpedantic -Werror $cflags "$work/src/consumer.c" -o "$out/consumer_c99" $libs
  # shellcheck disable=SC2086
  quiet c++ -std=c++11 -Wall -Wextra -Wpedantic -Werror $cflags "$work/src/consumer.cpp" -o "$out/consumer_cxx11" $libs
  [ "$(env "$@" pkg-config --modversion pelta-session)" = "$version" ] || fail "pkg-config does not report pelta-session $version"
  cflags=$(env "$@" pkg-config --cflags pelta-session)
  libs=$(env "$@" pkg-config --libs pelta-session)
  # shellcheck disable=SC2086
  quiet cc -std=c99 -Wall -Wextra -Wpedantic -Werror $cflags "$work/src/consumer_session.c" -o "$out/consumer_session" $libs
}

cp -r tests/consumer "$work/src"

echo "== consumer: build pelta for /usr and install it into a temporary prefix"
build=build/consumer
quiet cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DPELTA_BUILD_TESTS=OFF -DPELTA_BUILD_BENCH=OFF -DPELTA_WERROR=ON
quiet cmake --build "$build" -j "$jobs"
# The API man pages, which libpelta-dev ships.
quiet cmake --build "$build" --target docs
prefix="$work/prefix"
quiet cmake --install "$build" --prefix "$prefix"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for f in include/pelta.h include/pelta_version.h include/pelta/session.h "$libdir/libpelta.so" \
         "$libdir/libpelta.so.$major" "$libdir/libpelta.so.$version" "$libdir/libpelta-session.so" \
         "$libdir/libpelta-session.so.$major" "$libdir/libpelta-session.so.$version" \
         "$libdir/pkgconfig/pelta.pc" "$libdir/pkgconfig/pelta-session.pc" "$libdir/cmake/pelta/peltaConfig.cmake" \
         "$libdir/cmake/pelta/peltaConfigVersion.cmake" share/doc/pelta/LICENSE share/doc/pelta/CHANGELOG.md \
         share/doc/pelta/README.md; do
  [ -e "$prefix/$f" ] || fail "the install has no $f"
done
ls "$prefix/share/doc/pelta/examples/"* >/dev/null 2>&1 || fail "the install has no examples"
soname=$(objdump -p "$prefix/$libdir/libpelta.so.$version" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libpelta.so.$major" ] || fail "SONAME is '$soname', not libpelta.so.$major"
soname=$(objdump -p "$prefix/$libdir/libpelta-session.so.$version" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libpelta-session.so.$major" ] || fail "SONAME is '$soname', not libpelta-session.so.$major"
grep -q "^prefix=$prefix\$" "$prefix/$libdir/pkgconfig/pelta.pc" || fail "pelta.pc does not point at $prefix"
# The gateway's unit, when the tools install themselves, starts the program of this install.
unit="$prefix/lib/systemd/system/pelta-gateway@.service"
if [ -e "$unit" ]; then
  grep -q "^ExecStart=$prefix/bin/pelta-gateway " "$unit" || fail "$(basename "$unit") does not start $prefix/bin/pelta-gateway"
fi
for f in include/pelta/epc.h "$libdir/libpelta-epc.so" "$libdir/libpelta-epc.so.$major" \
         "$libdir/pkgconfig/pelta-epc.pc"; do
  [ -e "$prefix/$f" ] || fail "the install has no $f"
done
epc_soname=$(objdump -p "$prefix/$libdir/libpelta-epc.so.$version" | awk '$1 == "SONAME" {print $2}')
[ "$epc_soname" = "libpelta-epc.so.$major" ] || fail "SONAME is '$epc_soname', not libpelta-epc.so.$major"
echo "  installed: SONAMEs libpelta.so.$major and $soname, pelta.pc, pelta-session.pc and peltaConfig.cmake for $version; $epc_soname, pelta-epc.pc"

# The emulator: the installed one when the tools install themselves, else the build's.
sim="$prefix/bin/pelta-sim"
[ -x "$sim" ] || sim="$repo/$build/tools/sim/pelta-sim"
[ -x "$sim" ] || fail "no pelta-sim"

echo "== consumer: find_package(pelta $version) and pelta::pelta"
quiet cmake -S "$work/src" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/cmake"
for p in consumer_c99 consumer_cxx11 consumer_session; do
  consumer_run "$sim" "$work" "$version" "$work/cmake/$p"
done
# The version file: compatible within the major version, from this version on.
minor=$(echo "$version" | cut -d. -f2)
want_lower="$major.$(( minor > 0 ? minor - 1 : 0 ))"
want_newer="$major.$((minor + 1))"
for case in "$version:found" "$want_lower:found" "$want_newer:refused" "$((major + 1)).0:refused"; do
  want=${case%%:*}
  expect=${case##*:}
  if cmake -S "$work/src" -B "$work/want-$want" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DPELTA_WANT="$want" \
     >"$work/want.log" 2>&1; then
    got=found
  else
    got=refused
  fi
  [ "$got" = "$expect" ] || { cat "$work/want.log" >&2; fail "find_package(pelta $want) was $got, not $expect"; }
  rm -rf "$work/want-$want"
done
echo "  find_package: $version and $want_lower found, $want_newer and $((major + 1)).0 refused"
"$work/cmake/consumer_epc" >"$work/epc.out" || fail "consumer_epc (pelta::epc) failed: $(cat "$work/epc.out")"
echo "  pelta::epc: $(cat "$work/epc.out")"

echo "== consumer: pkg-config --cflags --libs pelta"
build_with_pkg_config "$work/pc" PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
for p in consumer_c99 consumer_cxx11 consumer_session; do
  consumer_run "$sim" "$work" "$version" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/pc/$p"
done
# shellcheck disable=SC2046
quiet cc -std=c99 -Wall -Wextra -Wpedantic -Werror $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags pelta-epc) \
      "$work/src/consumer_epc.c" -o "$work/pc/consumer_epc" $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --libs pelta-epc)
LD_LIBRARY_PATH="$prefix/$libdir" "$work/pc/consumer_epc" >/dev/null || fail "consumer_epc built with pkg-config pelta-epc failed"

echo "== consumer: add_subdirectory(pelta) and pelta::pelta"
quiet cmake -S "$work/src" -B "$work/sub" -G Ninja -DPELTA_SOURCE_DIR="$repo"
ninja -C "$work/sub" -t targets all >"$work/sub-targets"
grep -q "consumer_c99" "$work/sub-targets" || fail "ninja lists no targets of the subdirectory build"
for t in pelta_unit_tests pelta_integration_tests pelta_bench pelta_sim_tests; do
  if grep -q "$t" "$work/sub-targets"; then
    fail "a project that adds pelta as a subdirectory builds $t"
  fi
done
quiet cmake --build "$work/sub" -j "$jobs"
for p in consumer_c99 consumer_cxx11 consumer_session; do
  consumer_run "$sim" "$work" "$version" "$work/sub/$p"
done

echo "== consumer: the Debian packages"
quiet cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb"
# The packages, in the order they install: each after what it depends on.
packages=(libpelta0 libpelta-session0 libpelta-epc0 libpelta-dev pelta-tools pelta-gateway python3-pelta)
declare -A deb_of
for p in "${packages[@]}"; do
  deb_of[$p]=$(ls "$work/deb/${p}_${version}_"*.deb 2>/dev/null || true)  # _amd64.deb, or _all.deb
  [ -f "${deb_of[$p]}" ] || fail "cpack made no $p package"
done
[ "$(ls "$work/deb/"*.deb | wc -l)" -eq "${#packages[@]}" ] || fail "cpack made other packages than ${packages[*]}"
# Together the packages hold what the install does, file for file, each file in one package.
(cd "$prefix" && find . ! -type d | sed 's|^\./|./usr/|' | sort) >"$work/install.files"
mkdir -p "$work/lists"
for p in "${packages[@]}"; do
  dpkg-deb -c "${deb_of[$p]}" | awk '$1 !~ /^d/ {print $6}' >"$work/lists/$p.files"
  grep -qxF "./usr/share/doc/$p/copyright" "$work/lists/$p.files" || fail "$p has no copyright file"
  dpkg-deb --fsys-tarfile "${deb_of[$p]}" | tar -xO "./usr/share/doc/$p/copyright" | head -1 |
    grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "the copyright file of $p is not in the machine-readable format"
done
cat "$work/lists/"*.files | grep -v '^$' | sort >"$work/deb.files"
diff "$work/install.files" "$work/deb.files" >"$work/deb.diff" ||
  { cat "$work/deb.diff" >&2; fail "the packages and the install differ (< install only, > packages only)"; }
# What goes where: the library alone in libpelta0, the development files and the API pages in
# libpelta-dev, the programs with their section-1 pages and completion in pelta-tools.
grep -qxF "./usr/$libdir/libpelta.so.$version" "$work/lists/libpelta0.files" || fail "libpelta0 has no libpelta.so.$version"
[ "$(grep -c "^./usr/$libdir/" "$work/lists/libpelta0.files")" -eq 2 ] || fail "libpelta0 holds more than the library"
for f in ./usr/include/pelta.h "./usr/$libdir/pkgconfig/pelta.pc" "./usr/$libdir/cmake/pelta/peltaConfig.cmake" \
         ./usr/share/man/man3/Pelta_ISO_GetTagUii.3.gz; do
  grep -qxF "$f" "$work/lists/libpelta-dev.files" || fail "libpelta-dev has no $f"
done
for f in ./usr/bin/pelta ./usr/bin/pelta-sim ./usr/share/man/man1/pelta.1.gz ./usr/share/man/man1/pelta-sim.1.gz \
         ./usr/share/bash-completion/completions/pelta; do
  grep -qxF "$f" "$work/lists/pelta-tools.files" || fail "pelta-tools has no $f"
done
grep -qxF ./usr/bin/pelta-gateway "$work/lists/pelta-gateway.files" || fail "pelta-gateway has no pelta-gateway"
grep -qxF ./usr/lib/python3/dist-packages/pelta/__init__.py "$work/lists/python3-pelta.files" ||
  fail "python3-pelta has no pelta package"
! dpkg-deb -f "${deb_of[libpelta0]}" Depends | grep -qE "mosquitto|spdlog|toml" ||
  fail "libpelta0 depends on the gateway's libraries: $(dpkg-deb -f "${deb_of[libpelta0]}" Depends)"
dpkg-deb --fsys-tarfile "${deb_of[pelta-gateway]}" | tar -xO ./usr/lib/systemd/system/pelta-gateway@.service |
  grep -q "^ExecStart=/usr/bin/pelta-gateway " || fail "the package's gateway unit does not start /usr/bin/pelta-gateway"
for p in "${packages[@]}"; do
  echo "  $p: $(wc -l <"$work/lists/$p.files") files; Depends: $(dpkg-deb -f "${deb_of[$p]}" Depends)"
done
# lintian: no errors; the warnings are listed.
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "${deb_of[@]}" >"$work/lintian.log" 2>&1 || true
  ! grep -q "^E:" "$work/lintian.log" || { grep "^E:" "$work/lintian.log" >&2; fail "lintian reports errors"; }
  echo "  lintian: no errors; warnings:" \
       "$(grep "^W:" "$work/lintian.log" | awk '{print $3}' | sort | uniq -c | awk '{printf "%s x%s; ", $2, $1}')"
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "  not root: the packages are not installed here (CI runs this as root)"
elif dpkg-query -W -f='${Status}\n' "${packages[@]}" pelta 2>/dev/null | grep -qv "not-installed"; then
  echo "  a pelta package is installed already: the packages are not installed over it"
else
  # deb_install PACKAGE: installed, and named for the exit trap's purge first, so that a failed or
  # half-done install is purged too.
  deb_install() {
    deb_installed="$1 $deb_installed"
    dpkg_retry -i "${deb_of[$1]}" >/dev/null || fail "dpkg -i $1 failed (are its Depends installed?)"
  }
  # libpelta0 alone runs a C program built elsewhere (against the temporary prefix, above).
  deb_install libpelta0
  found=$(ldd "$work/pc/consumer_c99" | awk '$1 == "libpelta.so.'"$major"'" {print $3}')
  [ -n "$found" ] && [ "$(readlink -f "$found")" = "$(readlink -f "/usr/$libdir/libpelta.so.$major")" ] ||
    fail "consumer_c99 does not find libpelta.so.$major of the package (ldd: ${found:-not found})"
  consumer_run "$sim" "$work" "$version" "$work/pc/consumer_c99"
  echo "  libpelta0 alone: a C program built elsewhere runs on it"
  # libpelta-dev (and the libraries it names) builds the consumers and serves the API man pages.
  for p in libpelta-session0 libpelta-epc0 libpelta-dev; do
    deb_install "$p"
  done
  quiet cmake -S "$work/src" -B "$work/deb-cmake" -G Ninja
  grep -q "pelta $version from /usr/" "$work/last.log" || { cat "$work/last.log" >&2; fail "find_package did not find the /usr package"; }
  quiet cmake --build "$work/deb-cmake"
  build_with_pkg_config "$work/deb-pc"
  for p in "$work/deb-cmake/consumer_c99" "$work/deb-cmake/consumer_cxx11" "$work/deb-cmake/consumer_session" \
           "$work/deb-pc/consumer_c99" "$work/deb-pc/consumer_cxx11" "$work/deb-pc/consumer_session"; do
    consumer_run "$sim" "$work" "$version" "$p"
  done
  page=$(man -w 3 Pelta_ISO_GetTagUii 2>/dev/null) || fail "man 3 Pelta_ISO_GetTagUii finds no page"
  MANWIDTH=80 man 3 Pelta_ISO_GetTagUii 2>/dev/null | grep -q "Pelta_ISO_GetTagUii" ||
    fail "man 3 Pelta_ISO_GetTagUii does not show the function"
  echo "  libpelta-dev: find_package and pkg-config consumers run; man 3 Pelta_ISO_GetTagUii: $page"
  # The programs, on the installed libraries.
  for p in pelta-tools pelta-gateway; do
    deb_install "$p"
  done
  for prog in pelta pelta-sim pelta-gateway; do
    "/usr/bin/$prog" --help >/dev/null 2>&1 || fail "/usr/bin/$prog --help fails"
  done
  consumer_run /usr/bin/pelta-sim "$work" "$version" "$work/deb-cmake/consumer_c99"
  man -w 1 pelta >/dev/null 2>&1 || fail "man 1 pelta finds no page"
  echo "  pelta-tools, pelta-gateway: the programs run; man 1 pelta"
  # python3-pelta: the system's Python imports the package, which finds the installed libraries.
  deb_install python3-pelta
  cat >"$work/consumer.py" <<'PY'
import sys
import pelta
host, port, uii = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with pelta.Reader.open_tcp(host, port) as reader:
    seen = {t.uii.hex().upper() for t in reader.inventory(max_tags=1)}
print(f"pelta {pelta.__version__} {pelta.load_library().path} {pelta.epc.load_epc_library()._name} saw {sorted(seen)}")
# The system's library: found by name through the system's search (ctypes), or under /usr.
path = pelta.load_library().path
sys.exit(0 if uii in seen and ("/" not in path or path.startswith("/usr/")) else 1)
PY
  consumer_run "$sim" "$work" "$version" env -u PYTHONPATH /usr/bin/python3 -I "$work/consumer.py"
  echo "  python3-pelta: /usr/bin/python3 imports pelta on the installed libraries"
  # Purged, in the reverse order, they leave nothing behind.
  # shellcheck disable=SC2086
  dpkg_retry --purge $deb_installed >/dev/null || fail "dpkg --purge $deb_installed failed"
  deb_installed=""
  while read -r f; do
    [ ! -e "${f#.}" ] && [ ! -L "${f#.}" ] || fail "the purge left ${f#.} behind"
  done <"$work/deb.files"
  ! dpkg-query -W "${packages[@]}" >/dev/null 2>&1 || fail "dpkg still lists a pelta package after the purge"
  echo "  installed one by one, used, purged: nothing left"
fi
echo "consumer: all checks passed"
