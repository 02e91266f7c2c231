#!/usr/bin/env bash
# Start-up time: from the program's start until its event loop first waits (the window is shown and
# everything the start did is done), for varno-control on a port that does not exist and for a bare
# Qt label window started the same way (offscreen). Runs the two in turn RUNS times and reports the
# medians and their ratio. A preloaded probe (first_wait_probe) notes the main thread's first poll
# that may block; tracing would stop the program at each thread it starts and at each traced call,
# which weighs on a program with worker threads more than on the bare window.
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

# Milliseconds from exec to the first wait of one start; the program is ended once it waits.
startup_ms() {
    local out="$work/first-wait"
    rm -f "$out"
    setsid env XDG_CONFIG_HOME="$work" QT_QPA_PLATFORM=offscreen FIRST_WAIT_OUT="$out" LD_PRELOAD="$probe" \
        "$launch" "$@" >/dev/null 2>&1 &
    local started=$!
    for _ in $(seq 1000); do
        [ -f "$out" ] && break
        sleep 0.01
    done
    kill -KILL -- "-$started" 2>/dev/null || true
    wait "$started" 2>/dev/null || true
    # A start that never waited (it failed) gives no figure.
    cat "$out" 2>/dev/null || true
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# In turn, so that a slow spell of the machine weighs on both alike.
for _ in $(seq "$runs"); do
    startup_ms "$program" --port varno-no-such-port >>"$work/program"
    startup_ms "$bare" >>"$work/bare"
done
awk -v p="$(median <"$work/program")" -v b="$(median <"$work/bare")" \
    'BEGIN {printf "start-up until the first wait: varno-control %.1f ms, bare label window %.1f ms, ratio %.2f\n", p, b, p / b}'
