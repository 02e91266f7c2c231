#!/usr/bin/env bash
# Checks the MQTT bridge's service unit: systemd reads it without a complaint, it does not restart
# after exit status 2 (wrong options) or 3 (the broker refused the user or password), it takes the
# broker password as a credential, and systemd-analyze security rates its exposure 4.0 or lower.
# Offline: no running systemd is needed. Exit status 77 when systemd-analyze is not installed.
#   cmake/check-service.sh UNIT_FILE
set -euo pipefail

unit=${1:?usage: cmake/check-service.sh UNIT_FILE}
if ! command -v systemd-analyze >/dev/null; then
    echo "no systemd-analyze (the Debian package systemd): the service is not checked" >&2
    exit 77
fi
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

grep -qE '^RestartPreventExitStatus=2 3$' "$unit" || fail "the service restarts after status 2 or 3"
grep -q '^LoadCredential=mqtt-password:' "$unit" || fail "the service takes no password credential"
grep -q '^ReadWritePaths=/run/lock$' "$unit" || fail "the service cannot write the serial lock files"

# A copy named as the template, so that an instance of it can be analysed; varno-cli need not be
# installed where this runs.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$unit" "$folder/varno-agent@.service"
cd "$folder"
complaints=$(systemd-analyze verify --man=no ./varno-agent@.service 2>&1 |
    grep -v '/usr/bin/varno-cli is not executable' || true)
[ -z "$complaints" ] || fail "systemd-analyze verify: $complaints"
report=$(systemd-analyze security --offline=true --no-pager ./varno-agent@laser.service 2>&1 || true)
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$report")
echo "exposure: ${exposure:-unknown}"
if [ -z "$exposure" ] || ! awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }'; then
    echo "$report" >&2
    fail "systemd-analyze security: exposure ${exposure:-unknown}, more than 4.0"
fi

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "Service check passed: $unit"
