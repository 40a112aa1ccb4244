#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (60) in parallel, from
# the seed corpora in fuzz/corpus (copied, so the repository stays as it is). Fails when any
# target reports a finding; the finding is left in build/fuzz-ci/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

# clang with its libFuzzer and sanitizer runtimes, installed when missing.
./scripts/setup.sh test
build=build/fuzz-ci

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DPELTA_FUZZ=ON -DPELTA_WERROR=ON \
    -DPELTA_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for src in fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  # A target whose sources are not in this tree is not configured.
  if grep -q "add_executable($name " fuzz/CMakeLists.txt && cmake --build "$build" --target help | grep -q "^$name:"; then
    targets+=("$name")
  fi
done
cmake --build "$build" --target "${targets[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/pelta-fuzz-ci-XXXXXX")
trap 'rm -rf "$work"' EXIT
declare -A pids
for name in "${targets[@]}"; do
  short=${name#fuzz_}
  mkdir -p "$work/$short" "$build/findings/$short"
  if [ -d "fuzz/corpus/$short" ]; then
    cp -r "fuzz/corpus/$short/." "$work/$short/"
  fi
  dict=()
  if [ -f "fuzz/$short.dict" ]; then
    dict=(-dict="fuzz/$short.dict")
  fi
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$short/" "${dict[@]}" "$work/$short" \
      >"$build/findings/$short.log" 2>&1 &
  pids[$name]=$!
done
failed=0
for name in "${targets[@]}"; do
  if wait "${pids[$name]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/findings/${name#fuzz_}.log" | grep -o '[0-9]*$' || true)
    echo "$name: ${runs:-?} executions, no finding"
  else
    echo "$name: FINDING, see $build/findings/${name#fuzz_}.log" >&2
    tail -n 30 "$build/findings/${name#fuzz_}.log" >&2
    failed=1
  fi
done
exit "$failed"
