#!/usr/bin/env bash
# varno-control and CuteCom side by side on one X server, in one run, each showing a status line a
# second from a pseudo-terminal: varno-control polls a varno-lasersim once a second, CuteCom is fed
# the same line once a second by a small writer. Reports each program's CPU share (run time of all
# its threads from /proc/PID/task/*/schedstat) and wake-ups a second (context switches of all its
# threads) over the same seconds, and their ratio.
#   bench/measure_beside_cutecom.sh [seconds] [path to varno-control] [path to varno-lasersim]
# Needs cutecom, Xvfb, xdotool and python3 (apt-get install cutecom xvfb xdotool python3).
set -euo pipefail
here=$(dirname "$0")
seconds=${1:-60}
program=${2:-"$here/../build/bin/varno-control"}
lasersim=${3:-"$here/../build/bin/varno-lasersim"}
[ -x "$program" ] && [ -x "$lasersim" ] || { echo "build varno-control and varno-lasersim first"; exit 1; }
for tool in cutecom Xvfb xdotool python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install cutecom xvfb xdotool python3)"; exit 1; }
done

work=$(mktemp -d)
pids=()
# shellcheck source=bench/session_bus.sh
source "$here/session_bus.sh"
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    stop_session_bus
    rm -rf "$work"
}
trap cleanup EXIT
start_session_bus

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY=$display

# The writer: a pseudo-terminal whose other end gets the laser's status line once a second.
line='?STAT MDOF KYON ILON PW0.0 NT22.0 DT22.0 DC0.00 HT22.0 ACK'
python3 -u - "$line" >"$work/feeder" <<'EOF' &
import os, sys, time
master, slave = os.openpty()
print(os.ttyname(slave), flush=True)
while True:
    os.write(master, (sys.argv[1] + "\r\n").encode())
    time.sleep(1)
EOF
pids+=($!)
for _ in $(seq 100); do [ -s "$work/feeder" ] && break; sleep 0.05; done
device=$(head -n 1 "$work/feeder")

mkdir -p "$work/cutecom/CuteCom"
cat >"$work/cutecom/CuteCom/CuteCom5.conf" <<EOF
[sessions]
1\\BaudRate=9600
1\\DataBits=8
1\\Device=$device
1\\FlowControl=0
1\\OpenMode=3
1\\Parity=0
1\\StopBits=1
1\\autoReconnect=false
1\\name=Default
1\\showCtrlCharacters=false
1\\showTimestamp=false
size=1
EOF
XDG_CONFIG_HOME="$work/cutecom" HOME="$work/cutecom" cutecom >/dev/null 2>&1 &
cutecom_pid=$!
pids+=("$cutecom_pid")
cutecom_window=
for _ in $(seq 100); do
    cutecom_window=$(xdotool search --pid "$cutecom_pid" --onlyvisible --name CuteCom 2>/dev/null | head -n 1) || true
    [ -n "$cutecom_window" ] && break
    sleep 0.1
done
[ -n "$cutecom_window" ] || { echo "CuteCom did not show its window"; exit 1; }
# Its "Open" button has Alt+O.
xdotool windowfocus --sync "$cutecom_window" key alt+o
opened=
for _ in $(seq 50); do
    if ls -l "/proc/$cutecom_pid/fd" 2>/dev/null | grep -q " -> $device\$"; then opened=1; break; fi
    sleep 0.1
done
[ -n "$opened" ] || { echo "CuteCom did not open $device"; exit 1; }

"$lasersim" --link "$work/laser" --no-stdin >/dev/null 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/laser" ] && break; sleep 0.1; done
XDG_CONFIG_HOME="$work/varno" "$program" --port "$work/laser" >/dev/null 2>&1 &
program_pid=$!
pids+=("$program_pid")

# shellcheck source=bench/thread_counts.sh
source "$here/thread_counts.sh"

# Let both settle (varno-control connects, CuteCom has drawn its first lines).
sleep 5
for pid in "$program_pid" "$cutecom_pid"; do thread_counts "$pid" >"$work/$pid.start"; done
start_ns=$(date +%s%N)
sleep "$seconds"
end_ns=$(date +%s%N)
for pid in "$program_pid" "$cutecom_pid"; do thread_counts "$pid" >"$work/$pid.end"; done
report() {
    local name=$1 pid=$2 r w
    read -r r w < <(counts_since "$work/$pid.start" "$work/$pid.end")
    awk -v name="$name" -v r="$r" -v w="$w" -v ns="$((end_ns - start_ns))" \
        -v kib="$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")" 'BEGIN {
        printf "%-13s CPU %.3f%% of one core, %.1f wake-ups/s, peak memory %.1f MiB\n", name, 100 * r / ns, w / (ns / 1e9), kib / 1024
    }'
    echo "$r" >"$work/$name.ns"
}
report varno-control "$program_pid"
report CuteCom "$cutecom_pid"
awk -v p="$(cat "$work/varno-control.ns")" -v c="$(cat "$work/CuteCom.ns")" -v s="$seconds" \
    'BEGIN {printf "%d s side by side: varno-control uses %.2f times the CPU of CuteCom\n", s, (c > 0 ? p / c : 0)}'
