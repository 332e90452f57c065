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
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVANTA_BUILD_DIR:-$root/build}
jobs=$(nproc)

section() { printf '\n==== %s (at %ds) ====\n' "$*" "$SECONDS"; }

section "packages"
"$root/scripts/install-deps.sh"

# Every C++ file of the project as .clang-format has it; a deviation fails the run and names the
# file.
check_format() {
    section "format"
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
check_format

build_tree() {
    local name=$1
    shift
    section "build: $name"
    cmake -S "$root" -B "$build/$name" "$@" >/dev/null
    cmake --build "$build/$name" -j "$jobs"
}

# The Windows tests run in two Wine lanes side by side (cmake/WineTests.cmake), so at least two
# tests at a time.
test_tree() {
    section "test: $1"
    ctest --test-dir "$build/$1" --output-on-failure -j "$((jobs > 2 ? jobs : 2))"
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
    section "reproducible: quorvanta.exe built again in another folder"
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

build_tree native
test_tree native
build_tree win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake"
check_reproducible
test_tree win32
if bash "$root/cmake/wine-env.sh" probe; then
    windows_tests="on the shipped 32-bit build under 32-bit Wine (no win64 tree needed)"
else
    echo "this host cannot run 32-bit Wine: the win32 tests were skipped; the win64 tree runs them"
    build_tree win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-x86_64.cmake"
    test_tree win64
    windows_tests="on a 64-bit build under 64-bit Wine (this host cannot run 32-bit Wine)"
fi

section "fuzz"
"$root/scripts/fuzz.sh" "${QUORVANTA_FUZZ_SECONDS:-60}"

section "done"
echo "the Windows tests ran $windows_tests"
echo "all builds and tests passed in ${SECONDS}s"
