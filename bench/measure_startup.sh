#!/usr/bin/env bash
# Start-up time: from the program's start until its event loop first waits (the window is shown and
# everything the start did is done), for varno-control on a port that does not exist and for a bare
# Qt label window started the same way (offscreen). Reports the median of RUNS starts of each and
# their ratio. Uses strace to see the first wait; both programs bear the same tracing cost.
#   bench/measure_startup.sh [runs] [path to varno-control] [path to bare_label_window]
set -euo pipefail
here=$(dirname "$0")
runs=${1:-15}
program=${2:-"$here/../build/bin/varno-control"}
bare=${3:-"$here/../build/bin/bare_label_window"}
command -v strace >/dev/null || { echo "strace is needed (apt-get install strace)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Milliseconds from execve to the first poll that may block, in the main thread. Only the calls traced
# stop the program (seccomp filter), so a start with many other system calls is not slowed by tracing.
startup_ms() {
    local trace="$work/trace"
    XDG_CONFIG_HOME="$work" QT_QPA_PLATFORM=offscreen timeout 10 \
        strace -f --seccomp-bpf -q -ttt -e trace=execve,poll,ppoll -o "$trace" "$@" >/dev/null 2>&1 &
    local tracer=$!
    for _ in $(seq 100); do
        if awk "$first_wait {found=1} END {exit !found}" "$trace" 2>/dev/null; then
            break
        fi
        sleep 0.05
    done
    pkill -TERM -P "$tracer" 2>/dev/null || true
    wait "$tracer" 2>/dev/null || true
    awk "$first_wait"' {printf "%.1f\n", ($2 - start) * 1000; exit}' "$trace"
}

# The main thread's first poll with a timeout (lines are "pid time call").
first_wait='NR == 1 && /execve/ {pid = $1; start = $2} $1 == pid && /poll\(/ && !/, 0\)/ && !/\{tv_sec=0, tv_nsec=0\}/'

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

for _ in $(seq "$runs"); do startup_ms "$program" --port varno-no-such-port; done | median >"$work/program"
for _ in $(seq "$runs"); do startup_ms "$bare"; done | median >"$work/bare"
awk -v p="$(cat "$work/program")" -v b="$(cat "$work/bare")" \
    'BEGIN {printf "start-up until the first wait: varno-control %.1f ms, bare label window %.1f ms, ratio %.2f\n", p, b, p / b}'
