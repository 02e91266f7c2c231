# Sourced by the measuring scripts: per-thread counters of a process between two snapshots.
# Qt ends its pooled threads after 30 s idle; summing over whatever threads exist at each snapshot
# would take such a thread's whole life off the total. So a thread that ended meanwhile is left out,
# and one made since counts whole.

# Each thread of process $1: "tid run-time-in-ns context-switches".
thread_counts() {
    for task in /proc/"$1"/task/*; do
        awk -v tid="${task##*/}" 'FILENAME ~ /schedstat$/ {ns = $1} /ctxt_switches/ {sw += $2}
            END {print tid, ns + 0, sw + 0}' "$task/schedstat" "$task/status" 2>/dev/null || true
    done
}

# Run time (ns) and context switches between snapshot files $1 and $2: "ns switches".
counts_since() {
    awk 'NR == FNR {ns[$1] = $2; sw[$1] = $3; next} {r += $2 - ns[$1]; w += $3 - sw[$1]}
        END {print r + 0, w + 0}' "$1" "$2"
}
