#!/usr/bin/env bash
# Whole-fleet measurement: LASERS simulated lasers (varno-lasersim), one varno-cli bridge each and one
# mosquitto broker of its own on a free loopback port, for SECONDS of steady polling. Reports the CPU
# share of each bridge and of the broker, the messages per second through the broker (as one
# subscriber to everything sees them) and the memory of bridges and broker.
#   bench/measure_fleet.sh [lasers (20)] [seconds (120)] [build folder (build)]
set -euo pipefail
lasers=${1:-20}
seconds=${2:-120}
bin=${3:-"$(dirname "$0")/../build"}/bin
for program in varno-cli varno-lasersim; do
    [ -x "$bin/$program" ] || { echo "build $program first (./test.sh)"; exit 1; }
done
command -v mosquitto >/dev/null || PATH=$PATH:/usr/sbin
command -v mosquitto >/dev/null && command -v mosquitto_sub >/dev/null ||
    { echo "needs mosquitto and mosquitto-clients (tools/install-packages.sh)"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# A free loopback port: the first one nobody listens on.
port=18830
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
printf 'user %s\nlistener %d 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\n' \
    "$(id -un)" "$port" > "$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" 2>/dev/null & broker=$!; pids+=("$broker")
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

sims=(); bridges=()
for i in $(seq "$lasers"); do
    "$bin/varno-lasersim" --link "$work/laser$i" --no-stdin >/dev/null 2>&1 & sims+=($!); pids+=($!)
done
for i in $(seq "$lasers"); do
    for _ in $(seq 50); do [ -e "$work/laser$i" ] && break; sleep 0.1; done
    "$bin/varno-cli" --port "$work/laser$i" serve --mqtt "127.0.0.1:$port" --id "laser-$i" \
        >/dev/null 2>"$work/bridge$i.log" & bridges+=($!); pids+=($!)
done
mosquitto_sub -p "$port" -t 'varno/#' -F '%t' > "$work/messages" & pids+=($!)

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
# Wake-ups: every poll that waits and returns is a voluntary context switch.
wakes() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

# Let every bridge connect before counting: the handshakes are not steady polling.
sleep 8
declare -A start start_wakes
for pid in "$broker" "${bridges[@]}" "${sims[@]}"; do start[$pid]=$(cpu "$pid"); start_wakes[$pid]=$(wakes "$pid"); done
start_messages=$(wc -l < "$work/messages")
start_ns=$(date +%s%N)
sleep "$seconds"
end_ns=$(date +%s%N)
end_messages=$(wc -l < "$work/messages")
wall=$(awk -v ns="$((end_ns - start_ns))" 'BEGIN {print ns / 1e9}')
share() { awk -v c="$(( $(cpu "$1") - start[$1] ))" -v t="$ticks" -v w="$wall" 'BEGIN {printf "%.3f", 100 * c / t / w}'; }

bridge_shares=(); bridge_rss=(); bridge_hwm=(); bridge_wakes=(); sim_total=0
for pid in "${bridges[@]}"; do
    kill -0 "$pid" 2>/dev/null || { echo "a bridge ended early:"; cat "$work"/bridge*.log; exit 1; }
    bridge_shares+=("$(share "$pid")"); bridge_rss+=("$(rss "$pid")"); bridge_hwm+=("$(hwm "$pid")")
    bridge_wakes+=("$(( $(wakes "$pid") - start_wakes[$pid] ))")
done
for pid in "${sims[@]}"; do sim_total=$(awk -v a="$sim_total" -v b="$(share "$pid")" 'BEGIN {print a + b}'); done
broker_share=$(share "$broker"); broker_rss=$(rss "$broker"); broker_hwm=$(hwm "$broker")
online=$(grep -c '/state$' "$work/messages" || true)

printf '%s\n' "${bridge_shares[@]}" | sort -n | awk -v n="$lasers" -v w="$wall" '
    { v[NR] = $1; sum += $1 } END {
        printf "%d lasers, %d bridges, one broker, %.1f s of polling\n", n, n, w
        printf "CPU per bridge: mean %.3f%%, median %.3f%%, max %.3f%% of one core\n", sum / NR, v[int((NR + 1) / 2)], v[NR]
    }'
printf '%s\n' "${bridge_wakes[@]}" | awk -v w="$wall" '{ s += $1 } END { printf "wake-ups per bridge: %.1f/s\n", s / NR / w }'
echo "CPU of the broker: ${broker_share}% of one core; of all simulated lasers together: ${sim_total}%"
awk -v m="$((end_messages - start_messages))" -v w="$wall" -v n="$lasers" 'BEGIN {
    printf "messages through the broker: %.1f/s (%.2f/s per laser)\n", m / w, m / w / n }'
printf '%s\n' "${bridge_rss[@]}" | sort -n | awk '{ v[NR] = $1; s += $1 } END {
    printf "memory per bridge: resident mean %.1f MiB, max %.1f MiB", s / NR / 1024, v[NR] / 1024 }'
printf '%s\n' "${bridge_hwm[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf " (peak %.1f MiB)\n", v[NR] / 1024 }'
awk -v r="$broker_rss" -v h="$broker_hwm" 'BEGIN { printf "memory of the broker: resident %.1f MiB (peak %.1f MiB)\n", r / 1024, h / 1024 }'
[ "$online" -gt 0 ] || echo "warning: no state message seen"
