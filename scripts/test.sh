#!/usr/bin/env bash
# Installs what is needed, builds every target and runs every test:
#   native   the platform-free launch logic, under AddressSanitizer and UndefinedBehaviorSanitizer
#   win32    the shipped 32-bit quorvanta.exe and the Windows tests, built once and run under
#            32-bit Wine; then a second build of quorvanta.exe in another folder, which must give
#            the same bytes
#   win64    only where this host cannot run 32-bit Wine: the same Windows tests built for
#            64-bit Windows and run under 64-bit Wine
#   format   every C++ file checked against .clang-format first
#   fuzz     each libFuzzer target for a short fixed time (QUORVANTA_FUZZ_SECONDS, default 60)
# The Windows tests, which mostly wait, run while the native tree, the second build and the
# fuzz targets are built; the fuzzers run alone at the end, so that they keep both cores for
# their whole time. At its end it prints each phase's times and the ten slowest tests.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVANTA_BUILD_DIR:-$root/build}
jobs=$(nproc)
# The Windows tests run in this many Wine lanes side by side (cmake/WineTests.cmake).
lanes=${QUORVANTA_WINE_LANES:-4}

section() { printf '\n==== %s (at %ds) ====\n' "$*" "$SECONDS"; }

# Each phase as "name|start|end", in seconds since the start, for the table at the end.
phases=()
# phase NAME COMMAND...: runs the command as the phase NAME.
phase() {
    local name=$1 start=$SECONDS
    shift
    section "$name"
    "$@"
    phases+=("$name|$start|$SECONDS")
}

install_packages() { "$root/scripts/install-deps.sh" --tests; }
phase "packages" install_packages

# Every C++ file of the project as .clang-format has it; a deviation fails the run and names the
# file.
check_format() {
    local deviating
    deviating=$(cd "$root" && git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 |
        sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' |
        sort -u)
    if [ -n "$deviating" ]; then
        echo "FAILED: these files deviate from .clang-format (clang-format -i fixes them):" >&2
        echo "$deviating" >&2
        exit 1
    fi
    echo "every C++ file is formatted as .clang-format says"
}
phase "format" check_format

build_tree() {
    local name=$1
    shift
    cmake -S "$root" -B "$build/$name" "$@" >/dev/null
    cmake --build "$build/$name" -j "$jobs"
}

# ctest's report of a tree is also kept in $build/NAME-tests.log, for the slowest tests at the end.
test_tree() {
    ctest --test-dir "$build/$1" --output-on-failure -j "$2" 2>&1 | tee "$build/$1-tests.log"
}

# The offset of the first byte in which two files differ, and what of quorvanta.exe holds it.
name_difference() {
    local shipped=$1 other=$2 offset header
    offset=$(cmp "$shipped" "$other" | sed -n 's/.* byte \([0-9]*\).*/\1/p')
    [ -n "$offset" ] || { echo "the files differ in length"; return; }
    offset=$((offset - 1))
    header=$(od -An -tu4 -j 60 -N 4 "$shipped" | tr -d ' ')
    if [ "$offset" -ge $((header + 8)) ] && [ "$offset" -lt $((header + 12)) ]; then
        echo "byte $offset: the time stamp of the PE header"
        return
    fi
    local index name size vma lma start _
    while read -r index name size vma lma start _; do
        [[ $index =~ ^[0-9]+$ ]] || continue
        if ((offset >= 16#$start && offset < 16#$start + 16#$size)); then
            echo "byte $offset: section $name"
            return
        fi
    done < <(i686-w64-mingw32-objdump -h "$shipped")
    echo "byte $offset: the headers"
}

check_reproducible() {
    local shipped=$build/win32/ui/quorvanta.exe other
    other=$(mktemp -d "${TMPDIR:-/tmp}/quorvanta-second-build.XXXXXX")
    cmake -S "$root" -B "$other" -DQUORVANTA_TESTS=OFF \
          -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" >/dev/null
    cmake --build "$other" -j "$jobs" --target quorvanta >/dev/null
    if ! cmp -s "$shipped" "$other/ui/quorvanta.exe"; then
        echo "FAILED: two builds of this commit give different quorvanta.exe files, first at" \
             "$(name_difference "$shipped" "$other/ui/quorvanta.exe")" >&2
        echo "(the second build is kept in $other)" >&2
        exit 1
    fi
    rm -rf "$other"
    echo "quorvanta.exe: the same $(stat -c %s "$shipped") bytes from a build in another folder"
}

windows_tree() {
    build_tree "$1" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$2" -DQUORVANTA_WINE_LANES="$lanes"
}

# The Windows tests mostly wait (for Wine to start a process, for a file event), so they run in
# the background while the other trees build; their report follows once they end.
windows_tests_pid=
start_windows_tests() {
    section "test: win32, in the background while the other builds run"
    (
        start=$SECONDS
        ctest --test-dir "$build/win32" --output-on-failure -j "$lanes" \
              >"$build/win32-tests.log" 2>&1 &
        echo $! >"$build/win32-tests.pid"
        status=0
        wait $! || status=$?
        echo "$status $start $SECONDS" >"$build/win32-tests.status"
    ) &
    windows_tests_pid=$!
}
# On a failure elsewhere: ends the Windows tests and every lane's Wine and display.
stop_windows_tests() {
    [ -n "$windows_tests_pid" ] && kill -0 "$windows_tests_pid" 2>/dev/null || return 0
    kill -INT "$(cat "$build/win32-tests.pid")" 2>/dev/null || true
    wait "$windows_tests_pid" 2>/dev/null || true
    local state
    for state in "$build"/win32/wine-state-*; do
        [ -d "$state" ] && bash "$root/cmake/wine-env.sh" cleanup "$state"
    done
}
# A failed run also shows how far it got, and when.
on_exit() {
    local status=$?
    stop_windows_tests
    [ "$status" -eq 0 ] || print_times
}
trap on_exit EXIT
finish_windows_tests() {
    section "test: win32 (its report)"
    local status start end
    wait "$windows_tests_pid" || true
    windows_tests_pid=
    cat "$build/win32-tests.log"
    read -r status start end <"$build/win32-tests.status"
    phases+=("test: win32 (background)|$start|$end")
    [ "$status" -eq 0 ] || { echo "FAILED: the win32 tests (status $status)" >&2; exit 1; }
}

build_fuzzers() { "$root/scripts/fuzz.sh" --build-only; }
run_fuzzers() { "$root/scripts/fuzz.sh" "${QUORVANTA_FUZZ_SECONDS:-60}"; }

rm -f "$build"/*-tests.log
phase "build: win32" windows_tree win32 toolchain-mingw-i686.cmake
start_windows_tests
phase "reproducible: quorvanta.exe built again in another folder" check_reproducible
phase "build: native" build_tree native
phase "test: native" test_tree native "$jobs"
phase "build: fuzz targets" build_fuzzers
finish_windows_tests
if bash "$root/cmake/wine-env.sh" probe; then
    windows_tests="on the shipped 32-bit build under 32-bit Wine (no win64 tree needed)"
else
    echo "this host cannot run 32-bit Wine: the win32 tests were skipped; the win64 tree runs them"
    phase "build: win64" windows_tree win64 toolchain-mingw-x86_64.cmake
    phase "test: win64" test_tree win64 "$lanes"
    windows_tests="on a 64-bit build under 64-bit Wine (this host cannot run 32-bit Wine)"
fi

phase "fuzz" run_fuzzers

# The phases in the order they started (the background one among those it overlapped), and the
# ten slowest tests.
print_times() {
    local name start end
    section "times"
    printf '%-58s %6s %6s %6s\n' phase start end seconds
    while IFS='|' read -r name start end; do
        printf '%-58s %6d %6d %6d\n' "$name" "$start" "$end" "$((end - start))"
    done < <(printf '%s\n' "${phases[@]}" | sort -t '|' -k 2,2n -s)
    printf '\nthe ten slowest tests (seconds):\n'
    cat "$build"/*-tests.log 2>/dev/null |
        sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' |
        sort -rn | head -10 | awk '{ printf "%8.1f  %s\n", $1, $2 }'
}
print_times

section "done"
echo "the Windows tests ran $windows_tests"
echo "all builds and tests passed in ${SECONDS}s"
