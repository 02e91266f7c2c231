#!/usr/bin/env bash
# Runs the fuzz campaigns and merges what they found into the stored corpora, minimised, so the plain
# test run replays the coverage the campaigns reached and not only the seeds.
#   tools/fuzz-merge-corpus.sh [SECONDS] [NAME...]
# SECONDS (default 60) goes to ./test.sh --fuzz, which builds build-fuzz/ and runs every target; 0 runs
# no campaign and merges what earlier ones left in build-fuzz/corpus/. NAMEs limit the merge to those
# targets. Afterwards tests/fuzz/corpus/<name> holds its hand-written seeds that still add coverage,
# under their own names, and the inputs that add coverage beyond them, named by their content's hash
# as libFuzzer names them. Review with `git status tests/fuzz/corpus` and commit.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: tools/fuzz-merge-corpus.sh [SECONDS] [NAME...]"
seconds=${1:-60}
case "$seconds" in
    '' | *[!0-9]*) echo "$usage" >&2; exit 2 ;;
esac
shift || true
build_dir=build-fuzz

if [ "$seconds" -gt 0 ] && ! ./test.sh --fuzz "$seconds"; then
    echo "A campaign found a fault: store its input in tests/fuzz/regressions/<name>/ and mend it first;" >&2
    echo "then merge what the campaigns found with: tools/fuzz-merge-corpus.sh 0" >&2
    exit 1
fi
if [ ! -f "$build_dir/fuzz-targets.txt" ]; then
    echo "No fuzz build in $build_dir/: give SECONDS, or run ./test.sh --fuzz first." >&2
    exit 1
fi
if [ $# -gt 0 ]; then
    names=("$@")
else
    mapfile -t names <"$build_dir/fuzz-targets.txt"
fi

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Larger inputs make the replay slow and do not belong in git.
size_limit=65536

# Adds to folder $2 (which may hold inputs already) the fewest inputs of the other folders that reach
# every feature (edge and hit count) they reach beyond it: greedy set cover.
merge() {
    local program=$1
    shift
    "$program" -set_cover_merge=1 -timeout=10 -rss_limit_mb=1024 "$@" >>"$log" 2>&1
}

count_files() { find "$1" -type f | wc -l; }

for name in "${names[@]}"; do
    [ -n "$name" ] || continue
    program="$build_dir/bin/${name}_fuzz"
    if [ ! -x "$program" ]; then
        echo "== $name: no program $program" >&2
        exit 1
    fi
    stored="tests/fuzz/corpus/$name"
    found="$build_dir/corpus/$name"
    work="$build_dir/merge/$name"
    log="$build_dir/merge-$name.log"
    rm -rf "$work" "$log"
    mkdir -p "$work/seeds" "$work/seeds-kept" "$work/merged" "$stored" "$found"

    # The hand-written seeds first, so a seed keeps its telling name unless the other seeds cover it:
    # libFuzzer writes each input it keeps under its content's hash, which leads back to the seed.
    find "$stored" -maxdepth 1 -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' \
        -exec cp {} "$work/seeds/" \;
    if [ "$(count_files "$work/seeds")" -gt 0 ]; then
        merge "$program" "$work/seeds-kept" "$work/seeds"
    fi
    declare -A kept=()
    for file in "$work/seeds-kept"/*; do
        [ -f "$file" ] && kept[$(basename "$file")]=1
    done
    for file in "$work/seeds"/*; do
        [ -f "$file" ] || continue
        hash=$(sha1sum <"$file" | cut -d' ' -f1)
        if [ -n "${kept[$hash]:-}" ]; then
            cp "$file" "$work/merged/"
            unset "kept[$hash]"
        fi
    done
    unset kept

    # Then what earlier merges kept and the campaign found, as far as it adds to the seeds.
    merge "$program" "$work/merged" "$stored" "$found"

    before=$(count_files "$stored")
    rm -rf "$stored"
    cp -r "$work/merged" "$stored"
    bytes=$(find "$stored" -type f -printf '%s\n' | awk '{ total += $1 } END { print total + 0 }')
    echo "== $name: $before -> $(count_files "$stored") inputs, $bytes bytes (log $log)"
    find "$stored" -type f -size +"${size_limit}c" -printf "   over $size_limit bytes: %p (%s)\n"
done
