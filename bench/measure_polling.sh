#!/usr/bin/env bash
# Whole-process measurement: varno-control on the offscreen platform polls the built-in simulated
# laser for a while; reports the CPU time it used per second of polling and its peak memory.
#   bench/measure_polling.sh [seconds] [path to varno-control] [port] [more options for varno-control]
# The default port "Simulator" runs the simulated laser inside the process, so its thread is counted
# too; give the device of a separate varno-lasersim to measure the window alone. "--trend --record"
# (without a file: one is made in a temporary folder) measures with the trend window and a recording.
set -euo pipefail
seconds=${1:-60}
program=${2:-"$(dirname "$0")/../build/bin/varno-control"}
port=${3:-Simulator}
shift $(( $# < 3 ? $# : 3 ))
[ -x "$program" ] || { echo "build varno-control first (./run.sh or ./test.sh)"; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
extra=()
for option in "$@"; do
    extra+=("$option")
    [ "$option" = "--record" ] && extra+=("$home/readings.csv")
done
XDG_CONFIG_HOME="$home" QT_QPA_PLATFORM=offscreen "$program" --port "$port" "${extra[@]}" >/dev/null 2>&1 &
pid=$!
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

# Let it connect before counting: the handshake is not steady polling.
sleep 5
start_cpu=$(cpu)
start_ns=$(date +%s%N)
sleep "$seconds"
end_cpu=$(cpu)
end_ns=$(date +%s%N)
peak_kib=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
kill -TERM "$pid"
wait "$pid" || true

awk -v c="$((end_cpu - start_cpu))" -v t="$ticks" -v ns="$((end_ns - start_ns))" -v kib="$peak_kib" 'BEGIN {
    wall = ns / 1e9; used = c / t;
    printf "polled %.1f s: CPU %.3f s = %.2f%% of one core; peak memory %.1f MiB\n", wall, used, 100 * used / wall, kib / 1024
}'
