#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for the given number of seconds
# (default 60) from the seed corpus kept in tests/fuzz/corpus. The targets run at once: on a
# machine with a core for each, each gets the whole time on a core of its own. New inputs go to
# a scratch copy, so the kept corpus stays small.
#
#   fuzz.sh [SECONDS]     builds the targets and runs each for SECONDS
#   fuzz.sh --build-only  only builds them (scripts/test.sh does that while the Windows tests run)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_only=false
[ "${1:-}" = --build-only ] && build_only=true
seconds=${1:-60}
build=${QUORVANTA_BUILD_DIR:-$root/build}/fuzz
# The settings target works through real files: keep them in memory where the host allows.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUORVANTA_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
$build_only && exit 0

# Their reports follow in turn.
mkdir -p "$build/artifacts"
names=() pids=() corpora=()
for target in "$build"/tests/fuzz/*_fuzz; do
    name=$(basename "$target" _fuzz)
    corpus=$(mktemp -d)
    cp -r "$root/tests/fuzz/corpus/$name/." "$corpus/"
    options=()
    if [ "$name" = launcher_image ]; then
        # Whole real images too: the launcher of this build joins the kept one among the seeds,
        # and inputs may grow to the largest of them, at least the 64 KiB a launcher may have.
        shipped=${QUORVANTA_BUILD_DIR:-$root/build}/win32/ui/quorvanta.exe
        [ -f "$shipped" ] && cp "$shipped" "$corpus/this_build_launcher"
        largest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -1)
        options+=(-max_len=$((largest > 65536 ? largest : 65536)))
    fi
    echo "fuzz: $name for ${seconds}s ${options[*]}"
    (cd "$corpus" && "$target" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" \
        -artifact_prefix="$build/artifacts/$name-" "$corpus") >"$corpus.log" 2>&1 &
    names+=("$name") pids+=("$!") corpora+=("$corpus")
done

failed=()
for i in "${!names[@]}"; do
    name=${names[$i]} corpus=${corpora[$i]}
    status=0
    wait "${pids[$i]}" || status=$?
    echo "fuzz: $name:"
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|invariant' \
        "$corpus.log" || true
    [ "$status" -eq 0 ] || { tail -40 "$corpus.log"; failed+=("$name"); }
    rm -rf "$corpus" "$corpus.log"
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: ${failed[*]} FAILED; the failing input is kept in $build/artifacts"
    exit 1
fi
echo "fuzz: every target ran clean"
