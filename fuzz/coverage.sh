#!/usr/bin/env bash
# Line and branch coverage of src/ reached by the fuzz targets over a corpus: builds the targets
# with clang's source coverage, runs each once over its corpus directory and prints llvm-cov's
# report for src/. Usage: fuzz/coverage.sh [CORPUS_ROOT] (default fuzz/corpus, one directory per
# target without the fuzz_ prefix).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath "${1:-fuzz/corpus}")
build=build/fuzz-cov
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DPELTA_FUZZ=ON -DPELTA_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate" >/dev/null
targets=()
for src in fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  if cmake --build "$build" --target help | grep -q "^$name:" && [ -d "$root/${name#fuzz_}" ]; then
    targets+=("$name")
  fi
done
cmake --build "$build" --target "${targets[@]}" >/dev/null
profiles=$(mktemp -d "${TMPDIR:-/tmp}/pelta-fuzz-cov-XXXXXX")
trap 'rm -rf "$profiles"' EXIT
objects=()
for name in "${targets[@]}"; do
  LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$build/fuzz/$name" -runs=0 "$root/${name#fuzz_}" >/dev/null 2>&1 &
  objects+=(-object "$build/fuzz/$name")
done
wait
llvm-profdata merge -o "$profiles/all.profdata" "$profiles"/*.profraw
llvm-cov report "${objects[@]:1}" -instr-profile="$profiles/all.profdata" "$PWD/src" 2>/dev/null
