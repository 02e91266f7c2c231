#!/usr/bin/env bash
# Whole-process measurement: varno-control on the offscreen platform polls a separate simulated laser
# (varno-lasersim on a pseudo-terminal, so the laser's own thread is not counted). Reports the
# wake-ups a second (context switches of all its threads: each time one of them slept and ran again),
# the poll calls and all system calls a second (strace -c -f), the CPU share and the peak memory.
#   bench/measure_wakeups.sh [seconds] [path to varno-control] [path to varno-lasersim]
# Needs strace and permission to attach to one's own processes (kernel.yama.ptrace_scope 0 or 1 with
# the program started from here, as it is). Takes twice the seconds: wake-ups and CPU first, then the
# system calls under strace.
set -euo pipefail
here=$(dirname "$0")
seconds=${1:-20}
program=${2:-"$here/../build/bin/varno-control"}
lasersim=${3:-"$here/../build/bin/varno-lasersim"}
[ -x "$program" ] && [ -x "$lasersim" ] || { echo "build varno-control and varno-lasersim first"; exit 1; }
command -v strace >/dev/null || { echo "strace is needed (apt-get install strace)"; exit 1; }

work=$(mktemp -d)
laser_pid=
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill -TERM "$program_pid" 2>/dev/null || true
    [ -n "$laser_pid" ] && kill -TERM "$laser_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -n "${KEEP_CALLS:-}" ] && cp "$work/calls" "$KEEP_CALLS" || true
    rm -rf "$work"
}
trap cleanup EXIT

"$lasersim" --link "$work/laser" --no-stdin >/dev/null 2>&1 </dev/null &
laser_pid=$!
for _ in $(seq 50); do [ -e "$work/laser" ] && break; sleep 0.1; done

XDG_CONFIG_HOME="$work" QT_QPA_PLATFORM=offscreen "$program" --port "$work/laser" >/dev/null 2>&1 &
program_pid=$!
# shellcheck source=bench/thread_counts.sh
source "$here/thread_counts.sh"

# Let it connect before counting: the handshake is not steady polling.
sleep 5
thread_counts "$program_pid" >"$work/threads.start"
sleep "$seconds"
thread_counts "$program_pid" >"$work/threads.end"
read -r run_ns woken < <(counts_since "$work/threads.start" "$work/threads.end")
# Then the system calls, separately: a tracer's stops are context switches of their own.
strace -c -f -q -p "$program_pid" -o "$work/calls" &
strace_pid=$!
sleep "$seconds"
kill -INT "$strace_pid"
wait "$strace_pid" 2>/dev/null || true
peak_kib=$(awk '/VmHWM/ {print $2}' "/proc/$program_pid/status")

awk -v s="$seconds" -v ns="$run_ns" -v kib="$peak_kib" \
    -v w="$woken" '
    $NF ~ /^(poll|ppoll|select|pselect6|epoll_wait|epoll_pwait)$/ { waits += $4 }
    $NF == "total" { calls = $4 }
    END {
        printf "%d s polling: %.1f wake-ups/s, %.1f poll calls/s, %.1f system calls/s, CPU %.2f%% of one core, peak memory %.1f MiB\n",
               s, w / s, waits / s, calls / s, 100 * ns / 1e9 / s, kib / 1024
    }' "$work/calls"
