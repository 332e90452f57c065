#!/usr/bin/env bash
# Measures the launcher under Wine and prints the figures; nothing is asserted.
#
#   scripts/bench.sh [--quick | --long-line]
#
# 1. Launcher overhead: a full launcher run whose game ends at once, against a minimal splash
#    starter (one full-screen popup, shown and painted, then the same game started and waited
#    for) and a bare starter (start and wait only). Runs are interleaved; medians are printed.
# 2. Merge throughput: the launcher's merge of ".\patch\" into ".\" against two floors in a plain
#    loop (one MoveFileExA per file; CopyFileA + DeleteFileA per file), xcopy /E /Y then
#    rmdir /S /Q under the same Wine, and cp -r then rm -r on Linux. Four patches: 10,000 files
#    of 4 KiB in 100 directories that the installation lacks (the merge moves each directory
#    whole), the same 10,000 files replacing files the installation holds (one rename per file),
#    8 files of 64 MiB and 8 files of 4 KiB. Each figure is the median less the median of the same
#    run on an empty patch.
# 3. Responsiveness: an outside program pings every window of a launcher run every 50 ms with
#    SendMessageTimeout(WM_NULL, SMTO_ABORTIFHUNG, 1000 ms), through a backend request, a merge of
#    $small_files files of 4 KiB replacing installed ones (one rename each) and a game of 3 s;
#    prints how many pings were answered and the median, 99th percentile and slowest answer.
# 4. Size and footprint: the size of the 32-bit quorvanta.exe beside its 64 KiB goal, with its
#    sections, the DLLs it imports and the peak working set that Wine reports for a launcher run.
# 4. A line of 1 GiB in install.txt (its second line): a launcher run with it against the same run
#    with a short line, and the difference against `cat` of the same file, all from the page
#    cache (the file is read once before the first round). --long-line runs only this part.
#
# Everything runs in one Wine prefix with one persistent wineserver, started here and stopped at
# the end (a wineserver started afresh costs about a second per run and would swamp every figure),
# and a small program that keeps the virtual desktop alive, so that every run finds it running.
# Full: 15 launcher runs of each kind, one round over each form of the small patch (new folders,
# replacing), nine over the large one and nine over the 8 x 4 KiB one: a single rename costs from
# under one to a few milliseconds under Wine from one run to the next, so the two 8-file patches
# need many rounds for a steady median. The replacing patch's figures vary by about a fifth from
# one round to the next; QUORVANTA_BENCH_ROUNDS=3 gives a median of three.
# --quick: 10 launcher runs of each kind, a 2,000-file small patch in both forms, one round of
# them and of the large patch, three of the 8 x 4 KiB one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVANTA_BUILD_DIR:-$root/build}
win32=${QUORVANTA_BENCH_WIN32:-$build/win32}
win64=${QUORVANTA_BENCH_WIN64:-$build/win64}
work=${QUORVANTA_BENCH_WORK:-$build/bench-run}
mkdir -p "$work"
win32=$(realpath -m "$win32") win64=$(realpath -m "$win64") work=$(realpath "$work")
state=$work/wine

# Wine's per-file cost makes one round over the 10,000-file patch take minutes; set
# QUORVANTA_BENCH_ROUNDS for more rounds of it.
launch_runs=15 small_rounds=${QUORVANTA_BENCH_ROUNDS:-1} large_rounds=9 tiny_rounds=9
small_files=10000
only_long_line=false
[ "${1:-}" = --long-line ] && only_long_line=true
if [ "${1:-}" = --quick ]; then
    launch_runs=10 small_rounds=1 large_rounds=1 tiny_rounds=3 small_files=2000
fi

# shellcheck source=scripts/windows-tree.sh
. "$root/scripts/windows-tree.sh"

"$root/scripts/install-deps.sh" >/dev/null

echo "bench: building the 32-bit quorvanta.exe and the benchmark programs"
build_windows_tree "$win32" "$win64" quorvanta bench

rm -rf "$work"
mkdir -p "$work"
# The Wine processes started here get no handle on this script's output, so that a reader of it
# sees its end.
start_wine_session "$state"
wine=$WINE_LOADER
wineserver -p >/dev/null 2>&1
"$wine" "$tree/bench/desktop_holder.exe" >/dev/null 2>&1 &
sleep 2

now() { echo "${EPOCHREALTIME/./}"; } # microseconds

# Prints the median of the numbers on stdin (microseconds) in seconds with three decimals.
median() {
    sort -n | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f", m / 1e6 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "== host =="
echo "uptime: $(uptime)"
echo "Wine: $("$wine" --version), running the $arch build ($tree)"

# ---------------------------------------------------------------------------------------------
# 4. A 1 GiB line (run first with --long-line, else last)
bench_long_line() {
    local dir=$work/long-line rounds=5 kind round start
    rm -rf "$dir"
    lay_out_installation "$dir" "$tree/bench/bench_game.exe" bench-world bench-main none
    cd "$dir"
    mv install.txt install-short.txt
    python3 - install-short.txt install-long.txt <<'PY'
import sys
lines = open(sys.argv[1], "rb").read().split(b"\r\n")
with open(sys.argv[2], "wb") as out:
    out.write(lines[0] + b"\r\n")
    chunk = b"w" * (1 << 20)
    for _ in range(1024):
        out.write(chunk)
    out.write(b"\r\n" + b"\r\n".join(lines[2:]))
PY
    for kind in short long cat; do : >"$work/times-line-$kind"; done
    cat install-long.txt >/dev/null
    # install.txt is only read here (no backend request), so it is a second name of either file.
    run_with() { ln -f "install-$1.txt" install.txt && "$wine" quorvanta.exe; }
    run_with short >/dev/null 2>&1 || true
    for round in $(seq "$rounds"); do
        for kind in short long cat; do
            start=$(now)
            if [ "$kind" = cat ]; then
                cat install-long.txt >/dev/null
            else
                run_with "$kind" >/dev/null 2>&1 || echo "bench: $kind run $round: status $?"
            fi
            echo $(($(now) - start)) >>"$work/times-line-$kind"
        done
    done
    local short_s long_s cat_s extra_s
    short_s=$(median <"$work/times-line-short")
    long_s=$(median <"$work/times-line-long")
    cat_s=$(median <"$work/times-line-cat")
    extra_s=$(awk -v a="$long_s" -v b="$short_s" 'BEGIN { printf "%.3f", a - b }')
    echo
    echo "== a 1 GiB line in install.txt: medians of $rounds interleaved rounds, page cache warm =="
    printf '%-44s %s s\n' "launcher run, short install.txt" "$short_s" \
        "launcher run, 1 GiB second line" "$long_s" \
        "cost of the line (difference)" "$extra_s" \
        "cat install.txt >/dev/null (same file)" "$cat_s"
    echo "cost of the line / cat: $(ratio "$extra_s" "$cat_s")"
    cd "$work"
    rm -rf "$dir"
}
if $only_long_line; then
    bench_long_line
    exit 0
fi

# ---------------------------------------------------------------------------------------------
# 1. Launcher overhead
launch=$work/launch
lay_out_installation "$launch" "$tree/bench/bench_game.exe" bench-world bench-main none
mkdir -p "$launch/patch"
cp "$tree/bench/bare_starter.exe" "$tree/bench/splash_starter.exe" \
    "$tree/bench/footprint_probe.exe" "$launch/"
game_line=(game bench-main bench-world)

run_launcher() { "$wine" quorvanta.exe; }
run_splash() { "$wine" splash_starter.exe 'jre\bin\javaw.exe' "${game_line[@]}"; }
run_bare() { "$wine" bare_starter.exe 'jre\bin\javaw.exe' "${game_line[@]}"; }

echo
echo "== launcher overhead: $launch_runs interleaved runs of each, game ends at once =="
cd "$launch"
kinds=(launcher splash bare)
for kind in "${kinds[@]}"; do : >"$work/times-$kind"; done
for kind in "${kinds[@]}"; do "run_$kind" >/dev/null 2>&1 || true; done # warm the caches
for run in $(seq "$launch_runs"); do
    # Rotate the order so that no kind always follows the same one.
    for index in 0 1 2; do
        kind=${kinds[$(((index + run) % 3))]}
        start=$(now)
        "run_$kind" >/dev/null 2>&1 || echo "bench: $kind run $run ended with status $?"
        echo $(($(now) - start)) >>"$work/times-$kind"
    done
done
launcher_s=$(median <"$work/times-launcher")
splash_s=$(median <"$work/times-splash")
bare_s=$(median <"$work/times-bare")
printf '%-36s %s s\n' "quorvanta.exe (median)" "$launcher_s" \
    "minimal splash starter (median)" "$splash_s" "bare starter (median)" "$bare_s"
echo "launcher / splash starter: $(ratio "$launcher_s" "$splash_s") (target <= 1.3)"
echo "launcher / bare starter:   $(ratio "$launcher_s" "$bare_s")"

# ---------------------------------------------------------------------------------------------
# 2. Merge throughput
make_small_patch() { # DIR FILES: FILES files of 4 KiB spread over 100 directories
    python3 - "$1" "$2" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
block = os.urandom(4096)
for n in range(files):
    directory = os.path.join(root, "dir%03d" % (n % 100))
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "file%05d.dat" % n), "wb") as out:
        out.write(block[n % 4096:] + block[:n % 4096])
PY
}
make_large_patch() { # DIR: 8 files of 64 MiB
    python3 - "$1" <<'PY'
import os, sys
os.makedirs(sys.argv[1], exist_ok=True)
block = os.urandom(1 << 20)
for n in range(8):
    with open(os.path.join(sys.argv[1], "pack%d.dat" % n), "wb") as out:
        for _ in range(64):
            out.write(block)
PY
}

merge_dir=$work/merge
# Lays out a fresh installation directory holding only a copy of the pristine patch, and beside
# it, when INSTALLED is given, a copy of INSTALLED: the files that the patch replaces.
fresh_install() { # PRISTINE [INSTALLED]
    cd "$work"
    rm -rf "$merge_dir"
    mkdir -p "$merge_dir"
    cp -r "$1" "$merge_dir/patch"
    if [ -n "${2:-}" ]; then
        cp -r "$2/." "$merge_dir/"
    fi
    sync
    cd "$merge_dir"
}
# After a complete move, puts the moved tree back under patch/ with a few renames; after an
# incomplete one, lays the patch out afresh. A patch that replaces installed files is always
# laid out afresh, with them.
restore_patch() { # PRISTINE EXPECTED [INSTALLED]
    local moved left
    # The merge's run log is written beside the merged files and is not part of the patch.
    rm -f quorvanta-log.txt quorvanta-log.old.txt
    if [ -n "${3:-}" ]; then
        fresh_install "$1" "$3"
        return
    fi
    moved=$(find . -path ./patch -prune -o -type f -print | wc -l)
    left=$( (find patch -type f 2>/dev/null || true) | wc -l)
    if [ "$moved" = 0 ] && [ "$left" = "$2" ]; then
        return
    fi
    if [ "$moved" != "$2" ] || [ "$left" != 0 ]; then
        echo "bench: WARNING: $moved of $2 files moved, $left left under patch/"
        fresh_install "$1"
        return
    fi
    rm -rf patch
    mkdir patch
    find . -mindepth 1 -maxdepth 1 ! -name patch -exec mv -t patch {} +
    sync
}
# Runs a Windows merge_bench mode and records the time it measured around the merge itself.
time_inside() { # MODE OUT
    local line
    line=$("$wine" "$tree/bench/merge_bench.exe" "$1" | tr -d '\r') || true
    echo "${line#seconds=}" | awk '{ printf "%d\n", $1 * 1e6 }' >>"$2"
}
time_outside() { # OUT COMMAND...
    local out=$1 start
    shift
    start=$(now)
    "$@" >/dev/null 2>&1 || true
    echo $(($(now) - start)) >>"$out"
}
xcopy_and_rmdir() {
    "$wine" xcopy patch '.\' /E /Y
    "$wine" cmd /c rmdir /S /Q patch
}
cp_and_rm() {
    cp -r patch/. .
    rm -r patch
}

# Median in microseconds of the numbers on stdin.
median_us() { sort -n | awk '{ v[NR] = $1 } END { printf "%d", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { awk -v u="$1" 'BEGIN { printf "%.4f", u / 1e6 }'; }
# A ratio of two net figures in microseconds; a divisor under 1 microsecond counts as 1.
net_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b < 1) b = 1; printf "%.2f", a / b }'; }
# Records a run of every method on the empty patch, the figure each method's run is less.
time_empty() { # NAME MODE
    fresh_install "$work/pristine-empty"
    case $2 in
        xcopy) time_outside "$work/merge-$1-$2-empty" xcopy_and_rmdir ;;
        cp) time_outside "$work/merge-$1-$2-empty" cp_and_rm ;;
        *) time_inside "$2" "$work/merge-$1-$2-empty" ;;
    esac
}

# Sets net_NAME_MODE (microseconds) for each method. INSTALLED: files that the patch replaces,
# laid out beside it before each run.
merge_bench() { # NAME PRISTINE FILES ROUNDS [INSTALLED [DESCRIPTION]]
    local name=$1 pristine=$2 files=$3 rounds=$4 installed=${5:-} description=${6:-} round mode
    local methods=(merge rename copy-delete list xcopy cp) index
    for mode in "${methods[@]}"; do : >"$work/merge-$name-$mode"; : >"$work/merge-$name-$mode-empty"; done
    # An untimed run first: the first Wine run after the tree is laid out is slower.
    fresh_install "$pristine" "$installed"
    "$wine" "$tree/bench/merge_bench.exe" merge >/dev/null
    for round in $(seq "$rounds"); do
        # Rotate the order so that no method always runs first or after the same one.
        for index in $(seq 0 5); do
            mode=${methods[$(((index + round) % 6))]}
            restore_patch "$pristine" "$files" "$installed"
            case $mode in
                xcopy) time_outside "$work/merge-$name-$mode" xcopy_and_rmdir ;;
                cp) time_outside "$work/merge-$name-$mode" cp_and_rm ;;
                *) time_inside "$mode" "$work/merge-$name-$mode" ;;
            esac
        done
        for mode in "${methods[@]}"; do time_empty "$name" "$mode"; done
        fresh_install "$pristine" "$installed"
    done
    local value
    for mode in "${methods[@]}"; do
        value=$(($(median_us <"$work/merge-$name-$mode") - $(median_us <"$work/merge-$name-$mode-empty")))
        declare -g "net_${name}_${mode//-/_}=$((value < 0 ? 0 : value))"
    done
    echo
    restore_patch "$pristine" "$files" "$installed"
    local -n merge=net_${name}_merge rename=net_${name}_rename copy=net_${name}_copy_delete
    local -n list=net_${name}_list xcopy=net_${name}_xcopy cp=net_${name}_cp
    echo "-- $name patch: $files files${description:+ $description}, median of $rounds, less the" \
        "same run on an empty patch --"
    printf '%-52s %9s s\n' "launcher merge (sweep + MergePatchDirectory)" "$(seconds "$merge")" \
        "(r) rename floor: MoveFileExA per file" "$(seconds "$rename")" \
        "(a) copy floor: CopyFileA + DeleteFileA per file" "$(seconds "$copy")" \
        "     listing the patch tree alone (in the merge only)" "$(seconds "$list")" \
        "(b) xcopy /E /Y + rmdir /S /Q (whole commands)" "$(seconds "$xcopy")" \
        "(c) cp -r + rm -r on Linux" "$(seconds "$cp")"
    echo "merge / (r): $(net_ratio "$merge" "$rename")   merge / (a): $(net_ratio "$merge" "$copy")" \
        "  (b) / merge: $(net_ratio "$xcopy" "$merge")   merge / (c): $(net_ratio "$merge" "$cp")"
}

echo
echo "== merge throughput (all on $(df --output=source,fstype "$work" | tail -n 1)) =="
echo "a file put in place by Win32FileSystem::MoveReplacing:"
sed -n '/Win32FileSystem::MoveReplacing/,/^}/p' "$root/platform/win32_file_system.cpp" |
    sed 's/^/    /'
make_small_patch "$work/pristine-small" "$small_files"
# The files that the replacing patch replaces: the same names with other bytes.
make_small_patch "$work/installed-small" "$small_files"
make_large_patch "$work/pristine-large"
mkdir -p "$work/pristine-tiny" "$work/pristine-empty"
for n in 0 1 2 3 4 5 6 7; do head -c 4096 /dev/urandom >"$work/pristine-tiny/pack$n.dat"; done
merge_bench small "$work/pristine-small" "$small_files" "$small_rounds" "" \
    "in 100 new folders"
merge_bench replace "$work/pristine-small" "$small_files" "$small_rounds" \
    "$work/installed-small" "replacing installed files in 100 existing folders"
merge_bench large "$work/pristine-large" 8 "$large_rounds"
merge_bench tiny "$work/pristine-tiny" 8 "$tiny_rounds"
echo
echo "-- merge targets --"
echo "$small_files x 4 KiB replacing existing files: merge / rename floor" \
    "$(net_ratio "$net_replace_merge" "$net_replace_rename") (target <= 1.2); merge / copy floor" \
    "$(net_ratio "$net_replace_merge" "$net_replace_copy_delete") (target <= 0.35)"
echo "$small_files x 4 KiB in 100 new folders: merge / per-file rename floor" \
    "$(net_ratio "$net_small_merge" "$net_small_rename") (target <= 0.1, about 0.03 in reach)"
echo "8 x 64 MiB: merge / copy floor $(net_ratio "$net_large_merge" "$net_large_copy_delete")" \
    "(target <= 0.1); merge / merge of 8 x 4 KiB" \
    "$(net_ratio "$net_large_merge" "$net_tiny_merge") (target <= 2)"
cd "$work"
rm -rf "$merge_dir" "$work/pristine-small" "$work/installed-small" "$work/pristine-large" \
    "$work/pristine-tiny" "$work/pristine-empty"

# ---------------------------------------------------------------------------------------------
# 3. Responsiveness
answer=$work/answer
lay_out_installation "$answer" "$tree/bench/bench_game.exe" bench-world bench-main opengl
cp "$tree/bench/window_pinger.exe" "$answer/"
(
    cd "$answer"
    for file in $(runtime_backend_files); do
        for backend in opengl directx; do
            mkdir -p "jre/$backend/$(dirname "$file")"
            echo "$backend build of $(basename "$file")" >"jre/$backend/$file"
        done
    done
)
make_small_patch "$answer/patch" "$small_files"
make_small_patch "$answer/installed" "$small_files"
cp -r "$answer/installed/." "$answer/"
rm -rf "$answer/installed"
sync
echo
echo "== responsiveness: the launcher's windows pinged every 50 ms through a whole run =="
echo "(an opengl request, $small_files x 4 KiB replacing installed files, a game of 3 s)"
cd "$answer"
answer_start=$(now)
BENCH_GAME_MS=3000 "$wine" window_pinger.exe 50 quorvanta.exe | tr -d '\r' >pings.txt || true
echo "whole run: $(awk -v u="$(($(now) - answer_start))" 'BEGIN { printf "%.2f", u / 1e6 }') s" \
    "(the merge left $( (find patch -type f 2>/dev/null || true) | wc -l) files waiting)"
sed 's/^/    /' pings.txt
echo "(every ping must be answered: timed_out=0; the slowest answer is to stay within 500 ms)"
cd "$work"
rm -rf "$answer"

# ---------------------------------------------------------------------------------------------
# 4. Size and footprint
exe32=$win32/ui/quorvanta.exe
size=$(stat -c %s "$exe32")
goal=65536
echo
echo "== size and footprint =="
echo "i686 quorvanta.exe: $size bytes = $(awk -v s="$size" 'BEGIN { printf "%.1f", s / 1024 }') KiB" \
    "(goal <= $goal bytes = 64 KiB: $(awk -v s="$size" -v g="$goal" 'BEGIN { printf "%.0f", 100 * s / g }')% of it)"
echo "sections (bytes in memory; .bss takes none in the file):"
i686-w64-mingw32-objdump -h "$exe32" | while read -r index name bytes _ _ offset _; do
    [[ $index =~ ^[0-9]+$ ]] || continue
    note=""
    [[ $offset =~ ^0+$ ]] && note="  (not in the file)"
    printf '    %-10s %8d%s\n' "$name" "$((16#$bytes))" "$note"
done
echo "DLLs it imports: $(i686-w64-mingw32-objdump -p "$exe32" | awk '/DLL Name:/ { print $3 }' |
    tr '\n' ' ')"
cd "$launch"
rm -f memory.txt
BENCH_MEMORY_REPORT=memory.txt "$wine" footprint_probe.exe quorvanta.exe | tr -d '\r' >probe.txt
rm -f memory-splash.txt
BENCH_MEMORY_REPORT=memory-splash.txt run_splash >/dev/null 2>&1 || true
sed -n 's/^launcher_during_run_/splash_starter_during_run_/p' memory-splash.txt >>memory.txt
echo "as Wine reports it for the $arch launcher run (GetProcessMemoryInfo):"
awk -F= '/_peak_working_set=|_working_set=/ { printf "    %-44s %6.1f MiB\n", $1, $2 / 1048576 }
         /_error=/ { printf "    %-44s error %s\n", $1, $2 }' memory.txt probe.txt
echo "(launcher_during_run: read by the game from its parent while the launcher waits for it;"
echo " after_end: read by the starting program on the launcher's handle once it has ended;"
echo " splash_starter_during_run: the same reading for the minimal splash starter;"
echo " game: the game's own figures, a Wine process that loads no window DLLs)"

bench_long_line
