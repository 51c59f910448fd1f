#!/usr/bin/env bash
# Plays the same presentation - 1080p H.264 at 8 Mb/s and AAC, 2 s
# segments, the encode of bench/play-vs-peers.sh - in its two forms over
# loopback nginx with `dashdump play`, alternating them:
#   template   ffmpeg's DASH muxer: a SegmentTemplate, one file per segment
#   ondemand   one file per stream, described by a SegmentBase; the
#              segments come from the file's segment index
# and prints the median wall times, their ratio and the requests each form
# made (the MPD, then per stream the initialization - with the index, on
# demand - and one per segment).
#
# Usage: bench/ondemand-vs-template.sh BUILD_DIR [RUNS]
#   BUILD_DIR  a Release build (cmake -DCMAKE_BUILD_TYPE=Release)
# The presentations are made in bench/data/ondemand/ when missing
# (git-ignored). Target: the on-demand form within 10% of the template
# form's time, with no more requests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-7}
dashdump=$(realpath "$build/tools/dashdump/dashdump")
data=$PWD/bench/data/ondemand
source bench/lib/loopback.sh

[[ -x $dashdump ]] || { echo "no dashdump in $build" >&2; exit 1; }
for tool in ffmpeg ffprobe nginx curl python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/bootstrap.sh --media)" >&2; exit 1; }
done

make_presentations() {
    mkdir -p "$data"
    local source=$PWD/bench/data/play/source-60s.mp4
    bench_source_1080p "$source"
    if [[ ! -s $data/template/manifest.mpd ]]; then
        rm -rf "$data/template"
        mkdir -p "$data/template"
        (cd "$data/template" && ffmpeg -hide_banner -loglevel error -nostdin -y -i "$source" \
            -map 0:v -map 0:a -c copy -seg_duration 2 -adaptation_sets "id=0,streams=v id=1,streams=a" \
            -f dash manifest.mpd)
    fi
    [[ -s $data/ondemand/ondemand.mpd ]] || bash scripts/make-ondemand-fixtures.sh --from "$source" "$data/ondemand"
}

declare -A mpd=([template]=template/manifest.mpd [ondemand]=ondemand/ondemand.mpd)

# Plays one form; appends its wall time to time-FORM and, the first time,
# keeps its requests as requests-FORM.
measure() {
    local form=$1 t0 t1
    : > "$nginx_dir/access.log"
    t0=$(now)
    "$dashdump" play -q "http://127.0.0.1:$port/${mpd[$form]}" >/dev/null 2>"$nginx_dir/stderr" ||
        { echo "$form failed: $(cat "$nginx_dir/stderr")" >&2; exit 1; }
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}' >> "$nginx_dir/time-$form"
    sleep 0.1  # nginx logs a request once it has answered it
    [[ -e $nginx_dir/requests-$form ]] || cp "$nginx_dir/access.log" "$nginx_dir/requests-$form"
}

make_presentations
bench_start_nginx "$data" template/manifest.mpd log
for form in template ondemand; do measure "$form"; done  # warms the page cache
rm -f "$nginx_dir"/time-*
for ((i = 0; i < runs; i++)); do
    for form in template ondemand; do measure "$form"; done
done
size=$(du -sb "$data/template" | cut -f1)
echo "-- 60 s of media ($((size / 1000000)) MB), $runs runs each, alternating"
printf '%-10s %10s %10s\n' form "median s" requests
for form in template ondemand; do
    printf '%-10s %10.3f %10d\n' "$form" "$(median < "$nginx_dir/time-$form")" "$(wc -l < "$nginx_dir/requests-$form")"
done
echo "on-demand requests: $(grep -c 'bytes=' "$nginx_dir/requests-ondemand") with a range, $(awk '$1 ~ /\.mp4$/' "$nginx_dir/requests-ondemand" | awk '{print $1}' | sort | uniq -c | tr '\n' ' ')"
awk -v t="$(median < "$nginx_dir/time-template")" -v o="$(median < "$nginx_dir/time-ondemand")" \
    -v rt="$(wc -l < "$nginx_dir/requests-template")" -v ro="$(wc -l < "$nginx_dir/requests-ondemand")" 'BEGIN {
    printf "on-demand / template: %.3f (target <= 1.10); requests %d against %d (target: no more)\n", o / t, ro, rt
}'
