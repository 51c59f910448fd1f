#!/usr/bin/env bash
# Times `dashdump demux --summary` against `ffmpeg -map 0 -c copy -f null`
# on the same large transport stream (1080p H.264 + AAC, >= 90 MB, made by
# scripts/make-ts-fixtures.sh --bench when missing), alternating the two
# over several runs, and prints the medians and their ratio.
#
# Usage: bench/demux-ts-vs-ffmpeg.sh BUILD_DIR [RUNS]
#   BUILD_DIR  a Release build (cmake -DCMAKE_BUILD_TYPE=Release)
# Target: ratio (ffmpeg / dashdump) of at least 2.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-7}
dashdump=$build/tools/dashdump/dashdump
file=bench/data/big-1080p.ts

[[ -x $dashdump ]] || { echo "no dashdump in $build" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
[[ -s $file ]] || bash scripts/make-ts-fixtures.sh --bench >/dev/null
size=$(stat -c %s "$file")
(( size >= 90 * 1000 * 1000 )) || { echo "$file is only $size bytes" >&2; exit 1; }

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", b - a}'; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# One untimed run of each warms the page cache.
"$dashdump" demux --summary "$file" >/dev/null
ffmpeg -hide_banner -loglevel error -i "$file" -map 0 -c copy -f null - </dev/null

ours=() theirs=()
for ((i = 0; i < runs; i++)); do
    t0=$(now); "$dashdump" demux --summary "$file" >/dev/null; t1=$(now)
    ffmpeg -hide_banner -loglevel error -i "$file" -map 0 -c copy -f null - </dev/null; t2=$(now)
    ours+=("$(elapsed "$t0" "$t1")")
    theirs+=("$(elapsed "$t1" "$t2")")
done
mo=$(printf '%s\n' "${ours[@]}" | median)
mt=$(printf '%s\n' "${theirs[@]}" | median)
ratio=$(awk -v t="$mt" -v o="$mo" 'BEGIN {printf "%.2f", t / o}')
echo "file: $file ($size bytes), $runs runs each, alternating"
"$dashdump" demux --summary "$file"
echo "dashdump demux --summary: median ${mo}s"
echo "ffmpeg -c copy -f null:   median ${mt}s"
echo "ratio (ffmpeg / dashdump): ${ratio}x (target >= 2)"
