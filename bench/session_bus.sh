# Sourced by the benchmarks that start Qt programs on an Xvfb of their own. Without a session bus,
# the first Qt program on a display starts one for that display (D-Bus autolaunch), which outlives
# the display; a desktop has one already. start_session_bus starts one for the benchmark and
# exports its address; stop_session_bus ends it.
session_bus_pid=

start_session_bus() {
    command -v dbus-daemon >/dev/null || return 0
    local reply
    reply=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) || return 0
    export DBUS_SESSION_BUS_ADDRESS=${reply%%$'\n'*}
    session_bus_pid=${reply##*$'\n'}
}

stop_session_bus() {
    [ -n "$session_bus_pid" ] && kill "$session_bus_pid" 2>/dev/null
    session_bus_pid=
}
