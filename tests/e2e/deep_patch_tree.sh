#!/usr/bin/env bash
# A patch tree deeper than any path a Windows program can name: 40 levels of directories whose
# names have 200 characters, each holding level.txt ("level N"), the deepest also bottom.bin.
# Built and checked one level at a time, since the whole path is longer than Linux allows too.
# Two installations hold it: in DIR/existing the first level's directory exists already, so the
# merge goes into it file by file; in DIR/new it does not, so the whole tree moves in one rename.
#
#   deep_patch_tree.sh make DIR    lays out DIR/existing/install/patch/... and
#                                  DIR/new/install/patch/...
#   deep_patch_tree.sh check DIR   after the launcher ran in both: in DIR/existing/install every
#                                  file below level 1 still waits unchanged and nothing below
#                                  level 1 reached the destination (the test that ran the
#                                  launcher checks level 1 itself); in DIR/new/install every level
#                                  arrived whole and patch/ is empty; then removes DIR
set -euo pipefail

command=$1
dir=$2
levels=40
letters=abcdefghijklmnopqrstuvwxyz

name() { # name LEVEL: 200 times the level's letter
    local letter=${letters:$(( ($1 - 1) % 26 )):1}
    printf "%0.s$letter" $(seq 200)
}

lay_out() { # lay_out INSTALLATION
    mkdir -p "$1/patch"
    cd "$1/patch"
    local level
    for level in $(seq $levels); do
        mkdir "$(name "$level")"
        cd "$(name "$level")"
        printf 'level %d' "$level" >level.txt
    done
    head -c 100000 /dev/zero | tr '\0' 'b' >bottom.bin
}

make() {
    rm -rf "$dir"
    (lay_out "$dir/existing/install")
    mkdir "$dir/existing/install/$(name 1)"
    (lay_out "$dir/new/install")
}

fail() {
    echo "deep_patch_tree: $*" >&2
    exit 1
}

# check_arrived INSTALLATION: every level arrived, unchanged, and nothing waits in patch/.
check_arrived() {
    cd "$1"
    [ -d patch ] || fail "patch/ of the new folder's installation is gone"
    [ -z "$(ls -A patch)" ] || fail "the new folder still waits in patch/, wholly or in part"
    local level
    for level in $(seq $levels); do
        cd "$(name "$level")" || fail "new folder: directory of level $level did not arrive"
        [ "$(cat level.txt)" = "level $level" ] || fail "new folder: level $level's file differs"
    done
    [ "$(tr -d b <bottom.bin | wc -c)" = 0 ] && [ "$(wc -c <bottom.bin)" = 100000 ] ||
        fail "new folder: the deepest file differs"
}

check() {
    (check_arrived "$dir/new/install")
    cd "$dir/existing/install"
    if [ -d "$(name 1)" ] && [ -n "$(ls -A "$(name 1)" | grep -vx level.txt)" ]; then
        fail "more than level 1's file reached the destination"
    fi
    cd patch
    local level
    for level in $(seq $levels); do
        cd "$(name "$level")" || fail "directory of level $level is gone"
        if [ "$level" != 1 ]; then
            [ "$(cat level.txt)" = "level $level" ] || fail "level $level's file changed or is gone"
        fi
    done
    [ "$(tr -d b <bottom.bin | wc -c)" = 0 ] && [ "$(wc -c <bottom.bin)" = 100000 ] ||
        fail "the deepest file changed"
    cd /
    rm -rf "$dir"
    echo "deep_patch_tree: all $levels levels as expected, waiting below an existing folder and" \
        "arrived whole as a new one"
}

case $command in
    make) make ;;
    check) check ;;
    *) echo "usage: deep_patch_tree.sh make|check DIR" >&2; exit 2 ;;
esac
