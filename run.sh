#!/usr/bin/env bash
# Installs what the program needs (Debian packages), builds varno-control and starts it on the
# built-in simulated laser. Extra arguments go to varno-control (for example --port /dev/ttyUSB0).
set -euo pipefail
cd "$(dirname "$0")"

tools/install-packages.sh

# build/ is shared with ./test.sh: configure it with the same options, build only the program.
build_dir=build
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNO_WERROR=ON -DVARNO_BUILD_GUI=ON >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build_dir" -j "$jobs" --target varno-control

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display available: varno-control is a desktop program and needs a graphical session"
    echo "(DISPLAY or WAYLAND_DISPLAY). It has been built as $build_dir/bin/varno-control."
    exit 1
fi
exec "$build_dir/bin/varno-control" --port Simulator "$@"
