#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when any is missing.
# ./run.sh and ./test.sh share build/, so they need the same set.
set -euo pipefail

# qt6-charts-dev: the trend view; python3-impacket: an independent DCE/RPC peer for the remote
# station's interoperation tests; clang with its runtime: the libFuzzer targets.
packages=(cmake g++ make qt6-base-dev qt6-serialport-dev qt6-charts-dev libgl-dev libgtest-dev
          libgmock-dev libbenchmark-dev fonts-dejavu-core python3 python3-impacket clang clang-format
          clang-tidy libclang-rt-14-dev)
# The accessibility tests: Qt's private headers switch accessibility on in the process, and the
# program is read on a real accessibility bus under a virtual X server (Xvfb, D-Bus, AT-SPI, pyatspi).
packages+=(qt6-base-private-dev xvfb dbus-daemon at-spi2-core python3-pyatspi)
# varno-cli: JSON output, the MQTT fleet bridge, a real broker with its clients for its tests, and
# openssl for the certificates of the bridge's TLS test.
packages+=(nlohmann-json3-dev libmosquitto-dev mosquitto mosquitto-clients openssl)
# The audit trail's chain: SHA-256 from OpenSSL's libcrypto.
packages+=(libssl-dev)
# The line gateway's tests: laboratory clients that open the laser as a raw TCP instrument.
packages+=(python3-pyvisa-py python3-pymeasure)
# serve --metrics: the Prometheus exposer, and a real Prometheus server with promtool for its tests.
packages+=(prometheus-cpp-dev prometheus)
# The service unit's test: systemd-analyze rates and verifies it offline (no running systemd needed).
packages+=(systemd)
missing=()
# Only for ./test.sh --package: help2man writes the man pages; dpkg-dev (dpkg-shlibdeps) and file
# let CPack find the dependencies; lintian, appstream, desktop-file-utils check the packages.
if [ "${1:-}" = "--package" ]; then
    packages+=(help2man dpkg-dev file lintian appstream desktop-file-utils)
fi
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
