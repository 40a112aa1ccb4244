#!/usr/bin/env bash
# Builds the thread tests and the emulator they drive with ThreadSanitizer and runs them: calls from
# several threads on one link, 32 sessions from 32 threads, and the cancel and close of a session
# under a waiting call must show no data race in the libraries.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
flags=-fsanitize=thread
cmake -S . -B build/tsan -G Ninja -DPELTA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build build/tsan -j "$jobs" --target pelta_thread_tests pelta_session_threads_tests pelta_session_tests
# A report fails the run with this exit code once the tests have ended and cleaned up.
export TSAN_OPTIONS="exitcode=66 ${TSAN_OPTIONS:-}"
./build/tsan/tests/pelta_thread_tests --gtest_brief=1
./build/tsan/tests/pelta_session_threads_tests --gtest_brief=1
./build/tsan/tests/pelta_session_tests --gtest_brief=1 \
    --gtest_filter='Session.Cancel*:Session.CloseWhileAnotherThreadWaits:Session.CompatibleInterfaceAlongside'
