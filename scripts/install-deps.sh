#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the fuzzers need.
# Safe to run again: packages already present are left as they are.
#
#   install-deps.sh           everything
#   install-deps.sh --tests   what scripts/test.sh needs: not the demo's image tools, and the
#                             64-bit Windows compilers only where this host cannot run 32-bit
#                             Wine (there the tests are built for 64-bit Windows instead)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  cmake make g++ clang clang-format libclang-rt-14-dev googletest
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386 wine64
  xvfb x11-utils
  python3
)
win64_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
demo_packages=(imagemagick)

for_tests=false
[ "${1:-}" = --tests ] && for_tests=true
$for_tests || packages+=("${win64_packages[@]}" "${demo_packages[@]}")

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
updated=false
installed=()

# install PACKAGE...: installs those of the packages that are missing.
install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  if ! $updated; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -q
    updated=true
  fi
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  installed+=("${missing[@]}")
}

install "${packages[@]}"
if $for_tests && ! bash "$root/cmake/wine-env.sh" probe; then
  install "${win64_packages[@]}"
fi
if [ ${#installed[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  echo "install-deps: installed ${installed[*]}"
fi
