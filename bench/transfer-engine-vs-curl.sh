#!/usr/bin/env bash
# Throughput of the transfer engine (bench/transfer_fetch) against the curl
# command-line tool, both fetching the same files from one loopback nginx in
# the same run, alternating:
#   single    one 256 MiB file
#   parallel  64 files of 4 MiB at once (curl --parallel)
# and prints the median wall times and the engine/curl throughput ratios.
# curl writes to /dev/null; the engine's sinks copy every byte once into a
# buffer, as a parser's buffer would take it.
#
# Usage: bench/transfer-engine-vs-curl.sh BUILD_DIR [RUNS]
#   BUILD_DIR  a Release build (cmake -DCMAKE_BUILD_TYPE=Release)
# Target: the engine at >= 0.8x curl's throughput in both.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-5}
fetch=$(realpath "$build/bench/transfer_fetch")
source bench/lib/loopback.sh

[[ -x $fetch ]] || { echo "no transfer_fetch in $build" >&2; exit 1; }
for tool in nginx curl python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/bootstrap.sh --media)" >&2; exit 1; }
done

files=$nginx_dir/www
mkdir -p "$files"
head -c $((256 << 20)) /dev/urandom > "$files/big.bin"
for i in $(seq 0 63); do head -c $((4 << 20)) /dev/urandom > "$files/part$i.bin"; done
bench_start_nginx "$files" big.bin
base=http://127.0.0.1:$port

single=("$base/big.bin")
parallel=()
curl_parallel=()
for i in $(seq 0 63); do
    parallel+=("$base/part$i.bin")
    curl_parallel+=("$base/part$i.bin" -o /dev/null)
done

# Both are timed from outside, process start-up included.
time_engine() {
    local t0 t1
    t0=$(now)
    "$fetch" "$@" > /dev/null
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f\n", b - a}'
}
time_curl() {
    local t0 t1
    t0=$(now)
    # In parallel mode curl prints its progress despite -s; failures still
    # end the script through --fail's exit status.
    curl -s --fail "$@" 2> /dev/null
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.6f\n", b - a}'
}

for _ in $(seq "$runs"); do
    time_engine "${single[@]}" >> "$nginx_dir/engine-single"
    time_curl -o /dev/null "${single[@]}" >> "$nginx_dir/curl-single"
    time_engine "${parallel[@]}" >> "$nginx_dir/engine-parallel"
    time_curl -Z --parallel-max 64 "${curl_parallel[@]}" >> "$nginx_dir/curl-parallel"
done

status=0
report() {
    local name=$1 mib=$2
    local engine curl ratio
    engine=$(median < "$nginx_dir/engine-$name")
    curl=$(median < "$nginx_dir/curl-$name")
    ratio=$(awk -v e="$engine" -v c="$curl" 'BEGIN {printf "%.2f", c / e}')
    local verdict=PASS
    awk -v r="$ratio" 'BEGIN {exit !(r >= 0.8)}' || { verdict=FAIL; status=1; }
    printf "transfer_engine %s: engine %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s), ratio engine/curl %s, target >= 0.80: %s\n" \
        "$name" "$engine" "$(awk -v m="$mib" -v t="$engine" 'BEGIN {print m / t}')" \
        "$curl" "$(awk -v m="$mib" -v t="$curl" 'BEGIN {print m / t}')" "$ratio" "$verdict"
}
report single 256
report parallel 256
exit $status
