# Sourced by scripts/demo.sh and scripts/bench.sh: builds Windows programs in the build tree that
# Wine can run on this host.
#
#   build_windows_tree WIN32_DIR WIN64_DIR TARGET...
#
# Builds the targets for 32-bit Windows in WIN32_DIR. Where this host cannot run 32-bit Wine,
# says so and builds them for 64-bit Windows in WIN64_DIR too. Sets tree to the directory whose
# programs are to be run and arch to its processor (i686 or x86_64). Needs root (the source tree).

# configure_and_build DIR TOOLCHAIN TARGET...
configure_and_build() {
    local dir=$1 toolchain=$2
    shift 2
    cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain" >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target "$@" >/dev/null
}

# Whether this host runs 32-bit Windows programs under Wine: the probe the tests use.
wine32_usable() {
    bash "$root/cmake/wine-env.sh" probe
}

build_windows_tree() {
    local win32_dir=$1 win64_dir=$2
    shift 2
    configure_and_build "$win32_dir" toolchain-mingw-i686.cmake "$@"
    tree=$win32_dir arch=i686
    if ! wine32_usable; then
        echo "this host cannot run 32-bit Wine; running the same sources built for 64-bit Windows"
        configure_and_build "$win64_dir" toolchain-mingw-x86_64.cmake "$@"
        tree=$win64_dir arch=x86_64
    fi
}

# The runtime's five backend files, relative to jre/ with forward slashes, one per line, as the
# launcher lists them in launcher/backend_switch.h: the one place that names them.
runtime_backend_files() {
    sed -n 's/^ *{"\.\\\\jre\\\\\([^"]*\)",.*/\1/p' "$root/launcher/backend_switch.h" | sed 's/\\\\/\//g'
}
