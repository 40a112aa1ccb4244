#!/usr/bin/env bash
# Builds pelta with warnings as errors and runs every test: the unit and integration suites, the
# export table, a sanitizer build, the thread test under ThreadSanitizer, the fuzz targets for 60 s
# each (unless PELTA_SKIP_FUZZ is set), the package test (.ci/consumer.sh, unless
# PELTA_SKIP_CONSUMER is set), (when PELTA_SKIP_WINDOWS is unset) the Windows DLL under Wine, and
# (when PELTA_SKIP_ARM is unset) the arm64 and armhf cross builds, their tests under qemu-user and
# their .debs.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh test
jobs=$(nproc 2>/dev/null || echo 2)

# Release (-O3) finds warnings that only the optimiser's view of the code raises; the sanitizer build
# below is the Debug one, so both configurations build with warnings as errors.
echo "== build and test (Release, -Werror)"
cmake -S . -B build/ci -G Ninja -DPELTA_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci --output-on-failure -j "$jobs"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DPELTA_WERROR=ON -DPELTA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j "$jobs" -E export_table

echo "== calls from several threads under ThreadSanitizer"
.ci/tsan.sh

if [ -z "${PELTA_SKIP_FUZZ:-}" ] && [ -x .ci/fuzz.sh ]; then
  echo "== fuzz targets, 60 s each in parallel (set PELTA_SKIP_FUZZ=1 to leave them out)"
  .ci/fuzz.sh
fi

if [ -z "${PELTA_SKIP_CONSUMER:-}" ]; then
  echo "== the installed package, used from outside the tree"
  .ci/consumer.sh
fi

if [ -z "${PELTA_SKIP_WINDOWS:-}" ] && [ -x .ci/windows.sh ]; then
  echo "== Windows DLL under Wine"
  .ci/windows.sh
fi
if [ -z "${PELTA_SKIP_ARM:-}" ] && [ -x .ci/arm.sh ]; then
  echo "== arm64 and armhf: cross builds, tests under qemu-user, packages"
  .ci/arm.sh
fi
echo "all tests passed"
