#!/usr/bin/env bash
# Installs the public headers of a build tree into a scratch prefix and
# compiles each one alone, as a program includes it (<dashstream/...>), in a
# translation unit of its own, with only the prefix's include directory on
# the include path and the warnings a user's build would show, as errors
# and with no flag of ours (no -Wno-multichar). Fails when a header does not
# compile by itself, when it leaves one of the library's private macros
# defined (CHECK*, TRESPASS, ALOG*, LOG_TAG, KELP_TRY), when it includes a
# project header by anything but <dashstream/...>, or when it reaches the
# headers of a dependency the library keeps private (libxml2, libcurl,
# OpenSSL): the installed tree must work for a user who has none of them
# on the include path and macros of the same names of their own.
#   check-public-headers.sh CMAKE BUILD_DIR CXX SCRATCH_DIR
set -euo pipefail
cmake=$1 build=$2 cxx=$3 scratch=$4

rm -rf "$scratch"
mkdir -p "$scratch/deps"
"$cmake" --install "$build" --prefix "$scratch/prefix" --component dashstream_headers >/dev/null
include="$scratch/prefix/include"

check_one() {
    local header=$1 include=$2 scratch=$3 cxx=$4
    local name=${header//\//_}
    local deps="$scratch/deps/$name.d" log="$scratch/deps/$name.log"
    # From the scratch directory, so that the including file's own directory
    # gives nothing either.
    if ! (cd "$scratch" && printf '%s\n' "#include <dashstream/$header>" \
              "#if defined(CHECK) || defined(CHECK_EQ) || defined(TRESPASS) || defined(LOG_TAG)" \
              "#error a private macro (CHECK*, TRESPASS, LOG_TAG) is defined" \
              "#endif" \
              "#if defined(ALOGV) || defined(ALOGD) || defined(ALOGI) || defined(ALOGW) || defined(ALOGE)" \
              "#error a private logging macro (ALOG*) is defined" \
              "#endif" \
              "#if defined(KELP_TRY)" \
              "#error the box parser private macro KELP_TRY is defined" \
              "#endif" |
          "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only \
                 -I "$include" -MD -MF "$deps" -x c++ - >"$log" 2>&1); then
        echo "FAIL $header: does not compile alone, or defines a private macro"
        sed 's/^/    /' "$log" | head -20
        return 1
    fi
    local quoted
    quoted=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$include/dashstream/$header" | head -3 || true)
    if [ -n "$quoted" ]; then
        echo "FAIL $header: includes a project header by a path of the source tree:"
        echo "$quoted" | sed 's/^/    /'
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

headers=$(cd "$include/dashstream" && find . -name '*.h' | sed 's|^\./||' | sort)
# Nothing but dashstream/ at the top of the include directory.
others=$(cd "$include" && ls -A | grep -vx dashstream || true)
if [ -n "$others" ]; then
    echo "installed beside dashstream/ in $include: $others" >&2
    exit 1
fi
count=$(echo "$headers" | wc -l)
if [ "$count" -lt 10 ]; then
    echo "only $count headers were installed under $include/dashstream" >&2
    exit 1
fi
if echo "$headers" | xargs -P "$(nproc)" -I{} bash -c 'check_one "$@"' _ {} "$include" "$scratch" "$cxx"; then
    echo "$count public headers compile alone"
else
    exit 1
fi
