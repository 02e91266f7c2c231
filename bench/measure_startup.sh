#!/usr/bin/env bash
# Start-up time of varno-control on a port that does not exist and of a bare Qt label window
# started the same way, two measures:
# - offscreen, until the event loop first waits (the window is shown and everything the start did is
#   done): the program's own work alone, without a display server;
# - on an X server (Xvfb), until the window's first frame reaches the server: the moment an operator
#   sees the window, display connection included. Needs Xvfb; left out without it.
# Runs the two programs in turn RUNS times and reports the medians and their ratio. A preloaded
# probe (first_wait_probe) notes the main thread's first poll that may block and the first image
# sent to the X server; tracing would stop the program at each thread it starts and at each traced
# call, which weighs on a program with worker threads more than on the bare window.
#   bench/measure_startup.sh [runs] [path to varno-control] [path to bare_label_window]
set -euo pipefail
here=$(dirname "$0")
runs=${1:-25}
program=${2:-"$here/../build/bin/varno-control"}
bare=${3:-"$here/../build/bin/bare_label_window"}
bin=$(dirname "$bare")
launch="$bin/first_wait_launch"
probe=$(realpath "$bin/libfirst_wait_probe.so")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Milliseconds from exec to the moment MEASURE (FIRST_WAIT_OUT or FIRST_FRAME_OUT) of one start,
# with PLATFORM (offscreen or xcb); the program is ended once the probe noted it. The probe writes into
# a named pipe that this shell waits on, blocked: polling for a file would take CPU time from the
# program measured, more so from one that starts threads of its own than from the bare window.
startup_ms() {
    local measure=$1 platform=$2 out="$work/first-moment" ms=""
    shift 2
    rm -f "$out"
    mkfifo "$out"
    # Opened for reading and writing, so neither this shell nor the probe blocks on opening it.
    exec 3<>"$out"
    setsid env XDG_CONFIG_HOME="$work" QT_QPA_PLATFORM="$platform" "$measure=$out" LD_PRELOAD="$probe" \
        "$launch" "$@" >/dev/null 2>&1 &
    local started=$!
    # A start that never got there (it failed) gives no figure.
    read -r -t 10 -u 3 ms || true
    exec 3<&-
    kill -KILL -- "-$started" 2>/dev/null || true
    wait "$started" 2>/dev/null || true
    [ -z "$ms" ] || echo "$ms"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# In turn, so that a slow spell of the machine weighs on both alike.
series() {
    local measure=$1 platform=$2 what=$3
    rm -f "$work/program" "$work/bare"
    for _ in $(seq "$runs"); do
        startup_ms "$measure" "$platform" "$program" --port varno-no-such-port >>"$work/program"
        startup_ms "$measure" "$platform" "$bare" >>"$work/bare"
    done
    awk -v p="$(median <"$work/program")" -v b="$(median <"$work/bare")" -v what="$what" \
        'BEGIN {printf "%s: varno-control %.1f ms, bare label window %.1f ms, ratio %.2f\n", what, p, b, p / b}'
}

series FIRST_WAIT_OUT offscreen "offscreen, until the first wait"
if command -v Xvfb >/dev/null; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    server=$!
    # shellcheck source=bench/session_bus.sh
    source "$here/session_bus.sh"
    start_session_bus
    trap 'stop_session_bus; kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    DISPLAY=$display series FIRST_FRAME_OUT xcb "on an X server, until the first frame"
fi
