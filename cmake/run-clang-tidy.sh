#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the given sources, several at a time, and fails
# on any warning. Usage: run-clang-tidy.sh CLANG_TIDY BUILD_DIR SOURCE...
set -euo pipefail
tidy=$1
build=$2
shift 2
jobs=$(nproc 2>/dev/null || echo 2)
printf '%s\n' "$@" | xargs -P "$jobs" -n 4 "$tidy" -p "$build" --quiet --warnings-as-errors='*' 2>/dev/null
