#!/usr/bin/env bash
# Installs the public headers of a build tree into a scratch prefix and
# compiles each one alone, in a translation unit of its own, with only that
# prefix on the include path and the warnings a user's build would show.
# Fails when a header does not compile by itself, or when it reaches the
# headers of a dependency the library keeps private (libxml2, libcurl,
# OpenSSL): the installed tree must work for a user who has none of them
# on the include path.
#   check-public-headers.sh CMAKE BUILD_DIR CXX SCRATCH_DIR
set -euo pipefail
cmake=$1 build=$2 cxx=$3 scratch=$4

rm -rf "$scratch"
mkdir -p "$scratch/deps"
"$cmake" --install "$build" --prefix "$scratch/prefix" --component dashstream_headers >/dev/null
include="$scratch/prefix/include/dashstream"

check_one() {
    local header=$1 include=$2 scratch=$3 cxx=$4
    local name=${header//\//_}
    local deps="$scratch/deps/$name.d" log="$scratch/deps/$name.log"
    # From the scratch directory, so that the including file's own directory
    # gives nothing either.
    if ! (cd "$scratch" && printf '#include "%s"\n' "$header" |
          "$cxx" -std=c++17 -Wall -Wextra -Werror -Wno-multichar -fsyntax-only \
                 -I "$include" -MD -MF "$deps" -x c++ - >"$log" 2>&1); then
        echo "FAIL $header: does not compile alone"
        sed 's/^/    /' "$log" | head -20
        return 1
    fi
    local private
    private=$(tr ' \\' '\n\n' <"$deps" | grep -E '/(libxml|curl|openssl)/' | head -3 || true)
    if [ -n "$private" ]; then
        echo "FAIL $header: reaches a private dependency's headers:"
        echo "$private" | sed 's/^/    /'
        return 1
    fi
}
export -f check_one

headers=$(cd "$include" && find . -name '*.h' | sed 's|^\./||' | sort)
count=$(echo "$headers" | wc -l)
if [ "$count" -lt 10 ]; then
    echo "only $count headers were installed under $include" >&2
    exit 1
fi
if echo "$headers" | xargs -P "$(nproc)" -I{} bash -c 'check_one "$@"' _ {} "$include" "$scratch" "$cxx"; then
    echo "$count public headers compile alone"
else
    exit 1
fi
