#!/usr/bin/env bash
# Installs what the build needs (Debian packages), configures, builds and runs every test.
#   ./test.sh              normal build in build/
#   ./test.sh --sanitize   the same tests with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/
#   ./test.sh --fuzz [SECONDS]
#                          the libFuzzer targets (clang) in build-fuzz/, each run for SECONDS (default 60)
#   ./test.sh --package    a release build in build-package/, its Debian packages varno-tools_*.deb and
#                          varno-control_*.deb made by CPack there, and both checked (cmake/check-package.sh)
set -euo pipefail
cd "$(dirname "$0")"

# --package adds the packaging tools; the other options need nothing more.
tools/install-packages.sh "${1:-}"

if [ "${1:-}" = "--package" ]; then
    build_dir=build-package
    # Debian's flags for its own packages: -O2 and hardening (fortify, stack protector, full RELRO,
    # bind now); no debug information, since the package's programs are stripped. Release adds only
    # NDEBUG: its -O3 draws false -Wrestrict warnings from GCC 12's std::string.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g
    # Installed under /usr, as the package is: the trend module then lies in /usr/lib/<triplet>.
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
        -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        -DVARNO_BUILD_GUI=ON -DVARNO_BUILD_TESTS=OFF -DVARNO_BUILD_BENCH=OFF -DVARNO_WERROR=ON -DVARNO_PACKAGE=ON
    cmake --build "$build_dir" -j "${VARNO_JOBS:-$(nproc 2>/dev/null || echo 2)}"
    rm -f "$build_dir"/varno-control_*.deb "$build_dir"/varno-tools_*.deb
    (cd "$build_dir" && cpack -G DEB)
    exec cmake/check-package.sh "$build_dir"
fi

if [ "${1:-}" = "--fuzz" ]; then
    seconds=${2:-60}
    # 0 would make libFuzzer run without end.
    case "$seconds" in
        '' | *[!0-9]* | 0) echo "usage: ./test.sh --fuzz [SECONDS]  (SECONDS at least 1)" >&2; exit 2 ;;
    esac
    build_dir=build-fuzz
    # Core, simulator, station, varno-cli and the fuzz targets: no Qt, no GoogleTest.
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
        -DVARNO_FUZZ=ON -DVARNO_WERROR=ON
    cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    failed=()
    while read -r name; do
        [ -n "$name" ] || continue
        # New inputs go to the build folder's corpus; the stored seeds and regression cases are only read.
        work="$build_dir/corpus/$name"
        artifacts="$build_dir/artifacts/$name"
        log="$build_dir/fuzz-$name.log"
        mkdir -p "$work" "$artifacts"
        inputs=("$work")
        for stored in "tests/fuzz/corpus/$name" "tests/fuzz/regressions/$name"; do
            if [ -d "$stored" ]; then inputs+=("$stored"); fi
        done
        echo "== $name: $seconds s"
        # One process; an input taking 10 s is a hang and a finding; 1 GiB of memory at most.
        status=0
        "$build_dir/bin/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "${inputs[@]}" >"$log" 2>&1 || status=$?
        grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
            "$log" || true
        if [ "$status" -ne 0 ]; then
            failed+=("$name")
            tail -n 40 "$log"
            echo "== $name FAILED (exit $status): log $log, input in $artifacts/"
        fi
    done <"$build_dir/fuzz-targets.txt"
    if [ ${#failed[@]} -gt 0 ]; then
        echo "Fuzz findings in: ${failed[*]}"
        exit 1
    fi
    echo "Fuzzing done: no findings."
    exit 0
fi

build_dir=build
cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNO_BUILD_BENCH=ON)
if [ "${1:-}" = "--sanitize" ]; then
    build_dir=build-sanitize
    cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DVARNO_SANITIZE=ON -DVARNO_BUILD_BENCH=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

# VARNO_JOBS caps the parallel jobs (several builds sharing one machine).
jobs=${VARNO_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Every option is given, so a folder configured by hand before cannot drop a layer.
cmake -S . -B "$build_dir" "${cmake_args[@]}" -DVARNO_BUILD_GUI=ON -DVARNO_BUILD_TESTS=ON -DVARNO_WERROR=ON
cmake --build "$build_dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
# The programs the tests start keep their audit trail in the build folder, not in the user's home.
export XDG_STATE_HOME="$PWD/$build_dir/test-state"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
