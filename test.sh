#!/usr/bin/env bash
# Installs what the build needs (Debian packages), configures, builds and runs every test.
#   ./test.sh              normal build in build/
#   ./test.sh --sanitize   the same tests with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")"

tools/install-packages.sh

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNO_BUILD_BENCH=ON)
if [ "${1:-}" = "--sanitize" ]; then
    build_dir=build-sanitize
    cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DVARNO_SANITIZE=ON -DVARNO_BUILD_BENCH=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

jobs=$(nproc 2>/dev/null || echo 2)
# Every option is given, so a folder configured by hand before cannot drop a layer.
cmake -S . -B "$build_dir" "${cmake_args[@]}" -DVARNO_BUILD_GUI=ON -DVARNO_BUILD_TESTS=ON -DVARNO_WERROR=ON
cmake --build "$build_dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
