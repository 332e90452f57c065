# Sourced by scripts/demo.sh and scripts/bench.sh: builds Windows programs in the build tree that
# Wine can run on this host, lays out an installation, starts the Wine session the programs run
# in, and names the runtime's backend files.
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
# launcher lists them in launcher/runtime_files.h: the one place that names them.
runtime_backend_files() {
    sed -n 's/^ *{"\.\\\\jre\\\\\([^"]*\)",.*/\1/p' "$root/launcher/runtime_files.h" | sed 's/\\\\/\//g'
}

# lay_out_installation DIR GAME_EXE WORLD MAIN REQUEST: the launcher of $tree in DIR with a
# splash bitmap, GAME_EXE as the runtime's javaw, and settings whose three words are game, MAIN
# and WORLD, at 32 bits per pixel, with REQUEST in line 5.
lay_out_installation() {
    local dir=$1 game=$2 world=$3 main=$4 request=$5
    mkdir -p "$dir/jre/bin"
    cp "$tree/ui/quorvanta.exe" "$dir/quorvanta.exe"
    cp "$game" "$dir/jre/bin/javaw.exe"
    printf 'jre\\bin\\\r\n%s\r\n%s\r\n32\r\n%s\r\ngame\r\n' "$world" "$main" "$request" \
        >"$dir/install.txt"
    convert -size 320x200 gradient:'#1e3c72'-'#f2a900' BMP3:"$dir/quorvanta.bmp"
}

# start_wine_session STATE [DISPLAY]: a fresh prefix in STATE on DISPLAY (a private Xvfb when
# none is given), torn down when the script exits; exports what Wine needs and sets WINE_LOADER.
start_wine_session() {
    local state=$1
    bash "$root/cmake/wine-env.sh" setup "$state" "$arch" "${2:-}" >/dev/null
    # shellcheck disable=SC2064
    trap "bash '$root/cmake/wine-env.sh' cleanup '$state' 2>/dev/null || true" EXIT
    # shellcheck disable=SC1091
    . "$state/env"
    export DISPLAY WINEPREFIX WINEDEBUG=-all
}
