#!/bin/sh
# Builds, in DIR, a patch tree that holds Unix symbolic links, as a Windows program sees them
# through Wine's Z: drive: links to a directory outside the tree. sub/ exists in the
# installation already, so patch/sub/ is merged file by file; newpack/ does not, so
# patch/newpack/ moves whole, with its link (an absolute one, which still leads to outside/
# from its new place).
set -eu
dir=$1
rm -rf "$dir"
mkdir -p "$dir/patch/sub" "$dir/outside" "$dir/sub" "$dir/patch/newpack"
printf precious >"$dir/outside/precious.txt"
printf ok >"$dir/patch/sub/ok.txt"
ln -s ../../outside "$dir/patch/sub/dirlink"
ln -s ../outside "$dir/patch/toplink"
printf new >"$dir/patch/newpack/new.txt"
ln -s "$(cd "$dir/outside" && pwd)" "$dir/patch/newpack/dirlink"
