#!/usr/bin/env bash
# Plays a DASH presentation end to end over loopback nginx - 1080p H.264 at
# 8 Mb/s and AAC, 2 s segments - with `dashdump play` and with its peers on
# the same server in the same run, alternating them:
#   ffmpeg     ffmpeg -i URL -map 0 -c copy -f null -
#   gstreamer  gst-launch-1.0 souphttpsrc ! dashdemux, qtdemux ! fakesink per stream
#   curl       the MPD and every segment over one connection (the limit)
# and prints the median wall times, their ratios and the peak memory of
# each, for 60 s of media and for 600 s (the same encode looped, to show
# that memory stays flat in the presentation's length).
#
# Usage: bench/play-vs-peers.sh BUILD_DIR [RUNS]
#   BUILD_DIR  a Release build (cmake -DCMAKE_BUILD_TYPE=Release)
# The presentations are made in bench/data/play/ when missing (git-ignored).
# Targets: dashdump at least 2.5x as fast as the faster of ffmpeg and
# GStreamer, at least 0.8x as fast as curl's fetch of the same files; peak
# memory at most 1.25x GStreamer's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-5}
dashdump=$(realpath "$build/tools/dashdump/dashdump")
data=$PWD/bench/data/play
source bench/lib/loopback.sh

[[ -x $dashdump ]] || { echo "no dashdump in $build" >&2; exit 1; }
for tool in ffmpeg gst-launch-1.0 curl nginx /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/bootstrap.sh --media)" >&2; exit 1; }
done

# ---- The presentations ------------------------------------------------------
make_presentations() {
    local source=$data/source-60s.mp4
    bench_source_1080p "$source"
    local seconds loops
    for seconds in 60 600; do
        [[ -s $data/$seconds/manifest.mpd ]] && continue
        loops=$((seconds / 60 - 1))
        rm -rf "$data/$seconds"
        mkdir -p "$data/$seconds"
        (cd "$data/$seconds" && ffmpeg -hide_banner -loglevel error -nostdin -y \
            -stream_loop "$loops" -i "$source" -map 0:v -map 0:a -c copy \
            -seg_duration 2 -adaptation_sets "id=0,streams=v id=1,streams=a" -f dash manifest.mpd)
    done
}

# ---- The players ------------------------------------------------------------------
# Each takes the presentation's length in seconds and runs under $timed,
# which records the peak resident memory.
run_dashdump() { $timed "$dashdump" play -q "http://127.0.0.1:$port/$1/manifest.mpd"; }
run_ffmpeg() {
    $timed ffmpeg -hide_banner -loglevel error -nostdin -i "http://127.0.0.1:$port/$1/manifest.mpd" \
        -map 0 -c copy -f null -
}
run_gstreamer() {
    $timed gst-launch-1.0 -q souphttpsrc location="http://127.0.0.1:$port/$1/manifest.mpd" ! dashdemux name=d \
        d.video_00 ! qtdemux ! fakesink d.audio_00 ! qtdemux ! fakesink
}
run_curl() { $timed curl -s -K "$nginx_dir/urls-$1"; }

# curl's list: the MPD and every segment, one connection for all.
write_curl_list() {
    local f
    for f in manifest.mpd $(cd "$data/$1" && ls init-stream*.m4s chunk-stream*.m4s | sort -V); do
        printf 'url = "http://127.0.0.1:%s/%s/%s"\noutput = "/dev/null"\n' "$port" "$1" "$f"
    done > "$nginx_dir/urls-$1"
}

players=(dashdump ffmpeg gstreamer curl)
timed="/usr/bin/time -f %M -o $nginx_dir/rss"

# Runs `player` on the presentation of `seconds`; appends its wall time and
# peak RSS (kB) to the result files.
measure() {
    local player=$1 seconds=$2 t0 t1
    t0=$(now)
    "run_$player" "$seconds" >/dev/null 2>"$nginx_dir/stderr" ||
        { echo "$player failed: $(cat "$nginx_dir/stderr")" >&2; exit 1; }
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}' >> "$nginx_dir/time-$player-$seconds"
    tail -1 "$nginx_dir/rss" >> "$nginx_dir/rss-$player-$seconds"
}

report() {
    local seconds=$1 player
    local size
    size=$(du -sb "$data/$seconds" | cut -f1)
    echo "-- $seconds s of media ($((size / 1000000)) MB), $(wc -l < "$nginx_dir/time-dashdump-$seconds") runs each, alternating"
    printf '%-10s %10s %12s %14s %12s\n' player "median s" "x dashdump" "peak RSS MB" "x dashdump"
    local ours_t ours_m t m
    ours_t=$(median < "$nginx_dir/time-dashdump-$seconds")
    ours_m=$(median < "$nginx_dir/rss-dashdump-$seconds")
    for player in "${players[@]}"; do
        [[ -s $nginx_dir/time-$player-$seconds ]] || continue
        t=$(median < "$nginx_dir/time-$player-$seconds")
        m=$(median < "$nginx_dir/rss-$player-$seconds")
        awk -v p="$player" -v t="$t" -v m="$m" -v ot="$ours_t" -v om="$ours_m" \
            'BEGIN {printf "%-10s %10.3f %12.2f %14.1f %12.2f\n", p, t, t / ot, m / 1000, m / om}'
    done
}

verdict() {
    local seconds=$1 ours ff gst cu fastest ours_m gst_m
    ours=$(median < "$nginx_dir/time-dashdump-$seconds")
    ff=$(median < "$nginx_dir/time-ffmpeg-$seconds")
    gst=$(median < "$nginx_dir/time-gstreamer-$seconds")
    cu=$(median < "$nginx_dir/time-curl-$seconds")
    ours_m=$(median < "$nginx_dir/rss-dashdump-$seconds")
    gst_m=$(median < "$nginx_dir/rss-gstreamer-$seconds")
    awk -v o="$ours" -v f="$ff" -v g="$gst" -v c="$cu" -v om="$ours_m" -v gm="$gst_m" 'BEGIN {
        fastest = f < g ? f : g
        printf "speed: %.2fx the faster peer (target >= 2.5): %s\n", fastest / o, (fastest / o >= 2.5 ? "PASS" : "FAIL")
        printf "speed: %.2fx curl'"'"'s (its time over ours; target >= 0.8): %s\n", c / o, (c / o >= 0.8 ? "PASS" : "FAIL")
        printf "memory: %.2fx GStreamer'"'"'s peak (target <= 1.25)\n", om / gm
    }'
}

make_presentations
bench_start_nginx "$data" 60/manifest.mpd
write_curl_list 60
write_curl_list 600
# One untimed run of each warms the page cache.
for player in "${players[@]}"; do measure "$player" 60; done
rm -f "$nginx_dir"/time-* "$nginx_dir"/rss-*
for ((i = 0; i < runs; i++)); do
    for player in "${players[@]}"; do measure "$player" 60; done
done
# The long presentation: fewer runs, the players that hold media.
for ((i = 0; i < (runs + 1) / 2; i++)); do
    for player in dashdump gstreamer; do measure "$player" 600; done
done
report 60
verdict 60
players=(dashdump gstreamer)
report 600
echo "memory, 600 s against 60 s: dashdump $(awk -v a="$(median < "$nginx_dir/rss-dashdump-600")" -v b="$(median < "$nginx_dir/rss-dashdump-60")" 'BEGIN {printf "%.2fx", a / b}'), gstreamer $(awk -v a="$(median < "$nginx_dir/rss-gstreamer-600")" -v b="$(median < "$nginx_dir/rss-gstreamer-60")" 'BEGIN {printf "%.2fx", a / b}')"
