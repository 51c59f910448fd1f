#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and builds the example player
# against it the ways another project would: as a CMake project that only
# does find_package(dashstream), with the shared and with the static
# library, and with pkg-config, shared and static. Every build plays the
# bundled sample (or the MPD given) to its end.
#   check-install.sh [BUILD_DIR [MPD_PATH]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cxx=${CXX:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name dashstream.pc)
libdir=$(dirname "$(dirname "$pc")")
mpd=${2:-$root/samples/template-timeline/manifest.mpd}
sample="file://$(cd "$(dirname "$mpd")" && pwd)/$(basename "$mpd")"

fail() {
    echo "install-check: $*" >&2
    exit 1
}

# Plays the sample; both streams must deliver units and end.
play() {
    local name=$1 exe=$2 log="$work/$1.log"
    if ! "$exe" "$sample" 60 >"$log" 2>&1; then
        echo "install-check: $name: the player failed on the sample:" >&2
        sed 's/^/    /' "$log" >&2
        return 1
    fi
    for stream in audio video; do
        if ! grep -Eq "^$stream: [1-9][0-9]* units.* ended " "$log"; then
            echo "install-check: $name: $stream did not play to its end:" >&2
            sed 's/^/    /' "$log" >&2
            return 1
        fi
    done
    echo "install-check: $name: $(grep -E '^(audio|video): [0-9]+ units' "$log" | cut -d, -f1 | paste -sd' ')"
}

# Whether the player loads libdashstream.so at run time.
links_shared() {
    ldd "$1" | grep -q 'libdashstream\.so'
}

kinds="shared static"
if ! ls "$libdir"/libdashstream.so >/dev/null 2>&1; then
    echo "install-check: no shared library installed (DASH_BUILD_SHARED=OFF): static builds only"
    kinds=static
fi
for kind in $kinds; do
    static=OFF
    [ "$kind" = static ] && static=ON
    cmake -S "$root/examples" -B "$work/cmake-$kind" -DCMAKE_PREFIX_PATH="$prefix" \
          -DCMAKE_BUILD_TYPE=Release -DDASHSTREAM_USE_STATIC_LIBS=$static >/dev/null
    cmake --build "$work/cmake-$kind" >/dev/null
    exe="$work/cmake-$kind/minimal_player"
    if links_shared "$exe"; then linked=shared; else linked=static; fi
    [ "$linked" = "$kind" ] || fail "find_package-$kind: linked the $linked library"
    play "find_package-$kind" "$exe"
done

export PKG_CONFIG_PATH="$(dirname "$pc")${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
version=$(pkg-config --modversion dashstream)
[ "$version" = "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")/\1/p' "$libdir/cmake/dashstream/dashstreamConfigVersion.cmake")" ] ||
    fail "dashstream.pc says version $version, dashstreamConfigVersion.cmake another"
# Shared: what pkg-config gives, and the run-time path to the prefix.
if [ "$kinds" != static ]; then
    # With the warnings a strict user build shows, as errors: the package
    # needs no flag of its own (no -Wno-multichar).
    $cxx -std=c++17 -O1 -Wall -Wextra -Werror -o "$work/pc-shared" "$root/examples/minimal_player.cpp" \
         $(pkg-config --cflags --libs dashstream) -Wl,-rpath,"$libdir"
    links_shared "$work/pc-shared" || fail "pkg-config-shared: libdashstream.so is not loaded"
    play pkg-config-shared "$work/pc-shared"
fi
# Static: --static adds the private dependencies.
static_libs=$(pkg-config --static --libs dashstream)
for lib in -ldashstream -lxml2 -lcurl -lcrypto -pthread; do
    [[ " $static_libs " == *" $lib "* ]] || fail "pkg-config --static --libs dashstream lacks $lib: $static_libs"
done
# Linked here against the archive (-l: picks it where the shared library
# lies beside it) and the dependencies' shared libraries: --static would also
# ask for the static libraries of libcurl's own dependencies, which a system
# with shared ones only does not have.
$cxx -std=c++17 -O1 -o "$work/pc-static" "$root/examples/minimal_player.cpp" \
     $(pkg-config --cflags dashstream) -L"$libdir" -l:libdashstream.a \
     $(pkg-config --libs $(pkg-config --print-requires-private dashstream)) -pthread
if links_shared "$work/pc-static"; then fail "pkg-config-static: libdashstream.so is loaded"; fi
play pkg-config-static "$work/pc-static"
