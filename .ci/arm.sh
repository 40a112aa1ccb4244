#!/usr/bin/env bash
# Cross-builds pelta for arm64 and armhf with Debian's cross compilers (warnings as errors, Release)
# and runs the test suites under qemu-user: the unit tests, and the integration tests (the
# emulator, the console and the gateway over ptys and loopback TCP, every program a test starts
# run under qemu too). Then the Debian packages of each architecture: their architecture, the
# target's ELF in every binary, the Depends that dpkg-shlibdeps found among the target's
# libraries, a copyright file in each, and lintian with no errors.
#   PELTA_ARM_FULL=ARCH,...   the architectures whose integration tests run too (default: arm64;
#                             armhf runs its unit tests). "arm64,armhf" runs both whole.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh arm
jobs=$(nproc 2>/dev/null || echo 2)
version=$(sed -n 's/^project(pelta VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
full=",${PELTA_ARM_FULL:-arm64},"
work=$(mktemp -d "${TMPDIR:-/tmp}/pelta-arm.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "arm: $*" >&2
  exit 1
}

# ARCH (Debian's name), TOOLCHAIN (cmake/toolchains/linux-*.cmake), TRIPLET, QEMU, ELF (what file(1)
# says of the target's binaries)
for row in "arm64 aarch64 aarch64-linux-gnu qemu-aarch64-static ARM aarch64" \
           "armhf armhf arm-linux-gnueabihf qemu-arm-static ARM, EABI5"; do
  read -r arch toolchain triplet qemu elf <<<"$row"
  build=build/arm-$arch
  echo "== $arch: cross build (Release, -Werror)"
  cmake -S . -B "$build" -G Ninja -DPELTA_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DPELTA_BUILD_BENCH=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/linux-$toolchain.cmake" >/dev/null
  cmake --build "$build" -j "$jobs"
  if [[ $full == *",$arch,"* ]]; then
    echo "== $arch: unit and integration tests under qemu-user"
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
  else
    echo "== $arch: unit tests under qemu-user (PELTA_ARM_FULL=$arch runs the integration tests too)"
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -L "unit|sim|tools"
  fi

  echo "== $arch: Debian packages"
  cmake --build "$build" --target docs >/dev/null
  rm -rf "$build/packages"
  (cd "$build" && cpack >"$work/cpack-$arch.log" 2>&1) || { cat "$work/cpack-$arch.log" >&2; fail "cpack failed for $arch"; }
  mapfile -t debs < <(ls "$build"/packages/*.deb)
  ((${#debs[@]} == 7)) || fail "cpack made ${#debs[@]} packages for $arch, not 7"
  for deb in "${debs[@]}"; do
    name=$(dpkg-deb -f "$deb" Package)
    want=$([ "$name" = python3-pelta ] && echo all || echo "$arch")
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$want" ] || fail "$name is for $(dpkg-deb -f "$deb" Architecture), not $want"
    [ "$(basename "$deb")" = "${name}_${version}_${want}.deb" ] || fail "$(basename "$deb") is not named ${name}_${version}_${want}.deb"
    dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
    grep -qxF "./usr/share/doc/$name/copyright" "$work/files" || fail "$name has no copyright file"
    # Every ELF file is the target's; the libraries are in its multiarch directory.
    rm -rf "$work/x" && mkdir "$work/x" && dpkg-deb -x "$deb" "$work/x"
    while IFS= read -r -d '' f; do
      kind=$(file -b "$f")
      [[ $kind != ELF* || $kind == *"$elf"* ]] || fail "$name holds ${f#"$work/x"}, which is not $arch: $kind"
    done < <(find "$work/x" -type f -print0)
    ! grep -q '^\./usr/lib/[^/]*\.so' "$work/files" || fail "$name has a library outside /usr/lib/$triplet"
    echo "  $name: $(grep -vc '/$' "$work/files") files; Depends: $(dpkg-deb -f "$deb" Depends)"
  done
  lib=$(ls "$build"/packages/libpelta0_*.deb)
  dpkg-deb -c "$lib" >"$work/files"
  grep -q "\./usr/lib/$triplet/libpelta\.so\.$version$" "$work/files" || fail "libpelta0 has no /usr/lib/$triplet/libpelta.so.$version"
  # dpkg-shlibdeps found the target's packages: the gateway's libraries, not only libc.
  gw=$(dpkg-deb -f "$(ls "$build"/packages/pelta-gateway_*.deb)" Depends)
  for dep in libmosquitto1 libspdlog libtomlplusplus3 libssl3 libc6; do
    [[ $gw == *"$dep"* ]] || fail "pelta-gateway ($arch) does not depend on $dep: $gw"
  done
  [[ ! $(dpkg-deb -f "$lib" Depends) =~ mosquitto|spdlog|toml ]] || fail "libpelta0 ($arch) depends on the gateway's libraries"
  if command -v lintian >/dev/null; then
    lintian --no-tag-display-limit "${debs[@]}" >"$work/lintian.log" 2>&1 || true
    ! grep -q "^E:" "$work/lintian.log" || { grep "^E:" "$work/lintian.log" >&2; fail "lintian reports errors for $arch"; }
    echo "  lintian: no errors; warnings:" \
         "$(grep "^W:" "$work/lintian.log" | awk '{print $3}' | sort | uniq -c | awk '{printf "%s x%s; ", $2, $1}')"
  fi
  # The console of the package runs under qemu from the unpacked tree, on the package's libraries.
  rm -rf "$work/root" && mkdir "$work/root"
  for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$work/root"
  done
  env LD_LIBRARY_PATH="$work/root/usr/lib/$triplet" "$qemu" -L / "$work/root/usr/bin/pelta" --version >"$work/version" 2>&1 ||
    { cat "$work/version" >&2; fail "the $arch package's pelta does not run under qemu"; }
  grep -qF "$version" "$work/version" || fail "the $arch package's pelta --version says: $(cat "$work/version")"
  echo "  /usr/bin/pelta of the $arch packages runs under qemu: $(head -1 "$work/version")"
done
echo "arm: all checks passed"
