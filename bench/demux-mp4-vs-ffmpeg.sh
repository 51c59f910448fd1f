#!/usr/bin/env bash
# demux-mp4-vs-ffmpeg.sh BUILD_DIR [RUNS]: times `dashdump demux --summary` on
# a large fragmented MP4 (1080p H.264 + AAC, >= 90 MB, generated into
# bench/data/ when missing) against `ffmpeg -i FILE -map 0 -c copy -f null -`,
# and `cat FILE` (reading the bytes and nothing else), the three run in
# turn, and prints the medians and two ratios: ffmpeg / dashdump (above 1
# means dashdump is faster; target >= 2) and dashdump / cat (how close the
# demux comes to merely reading the file; target <= 1.3). `dashdump
# --version` is timed too: the program's start (loading its shared
# libraries) is part of every run, and the last ratio leaves it out to show
# what the demux itself costs against cat.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
file="$root/bench/data/big-1080p.mp4"
dashdump="$build/tools/dashdump/dashdump"
[ -x "$dashdump" ] || { echo "no dashdump in $build" >&2; exit 1; }
if [ ! -s "$file" ] || [ "$(stat -c %s "$file")" -lt 90000000 ]; then
    "$root/scripts/make-mp4-fixtures.sh" --bench
fi

now() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

cat "$file" >/dev/null  # warm the page cache for both
ours=() theirs=() reads=() starts=()
for ((i = 0; i < runs; i++)); do
    t0=$(now); "$dashdump" demux --summary "$file" >/dev/null; t1=$(now)
    ffmpeg -nostdin -v error -i "$file" -map 0 -c copy -f null - ; t2=$(now)
    cat "$file" >/dev/null; t3=$(now)
    "$dashdump" --version >/dev/null; t4=$(now)
    ours+=($(( (t1 - t0) / 1000 ))) theirs+=($(( (t2 - t1) / 1000 ))) reads+=($(( (t3 - t2) / 1000 )))
    starts+=($(( (t4 - t3) / 1000 )))
done
m_ours=$(printf '%s\n' "${ours[@]}" | median)
m_theirs=$(printf '%s\n' "${theirs[@]}" | median)
m_reads=$(printf '%s\n' "${reads[@]}" | median)
m_starts=$(printf '%s\n' "${starts[@]}" | median)
size=$(stat -c %s "$file")
echo "file: $file ($size bytes), $runs alternating runs, medians:"
echo "  dashdump demux --summary : ${m_ours} us"
echo "  ffmpeg -c copy -f null   : ${m_theirs} us"
echo "  cat                      : ${m_reads} us"
echo "  dashdump --version       : ${m_starts} us (the program's start alone)"
awk -v a="$m_theirs" -v b="$m_ours" 'BEGIN { r = a / b; printf "ratio ffmpeg/dashdump: %.2f (target >= 2): %s\n", r, (r >= 2 ? "PASS" : "FAIL") }'
awk -v a="$m_ours" -v b="$m_reads" 'BEGIN { r = a / b; printf "ratio dashdump/cat: %.2f (target <= 1.3): %s\n", r, (r <= 1.3 ? "PASS" : "FAIL") }'
awk -v a="$m_ours" -v s="$m_starts" -v b="$m_reads" 'BEGIN { printf "ratio (dashdump - its start)/cat: %.2f\n", (a - s) / b }'
