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

[[ -x $dashdump ]] || { echo "no dashdump in $build" >&2; exit 1; }
for tool in ffmpeg ffprobe nginx curl python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/bootstrap.sh --media)" >&2; exit 1; }
done

make_presentations() {
    mkdir -p "$data"
    local source=$PWD/bench/data/play/source-60s.mp4
    # The session benchmark's encode when it is there, else the same one.
    [[ -s $source ]] || source=$data/source-60s.mp4
    if [[ ! -s $source ]]; then
        ffmpeg -hide_banner -loglevel error -nostdin -y \
            -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 \
            -t 60 -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
            -b:v 8M -maxrate 8M -bufsize 16M -g 60 -keyint_min 60 -sc_threshold 0 \
            -c:a aac -b:a 128k -ac 2 "$source.part.mp4"
        mv "$source.part.mp4" "$source"
    fi
    if [[ ! -s $data/template/manifest.mpd ]]; then
        rm -rf "$data/template"
        mkdir -p "$data/template"
        (cd "$data/template" && ffmpeg -hide_banner -loglevel error -nostdin -y -i "$source" \
            -map 0:v -map 0:a -c copy -seg_duration 2 -adaptation_sets "id=0,streams=v id=1,streams=a" \
            -f dash manifest.mpd)
    fi
    [[ -s $data/ondemand/ondemand.mpd ]] || bash scripts/make-ondemand-fixtures.sh --from "$source" "$data/ondemand"
}

nginx_dir=$(mktemp -d /tmp/ondemand-bench-nginx.XXXXXX)
nginx_pid=
cleanup() {
    [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$nginx_dir"
}
trap cleanup EXIT

# nginx on a free loopback port, logging every request and its range.
start_nginx() {
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    {
        [[ $(id -u) == 0 ]] && echo "user root root;"
        cat <<CONF
worker_processes 1;
error_log $nginx_dir/error.log warn;
pid $nginx_dir/nginx.pid;
events { worker_connections 256; }
http {
  types { application/dash+xml mpd; video/mp4 mp4 m4s; }
  log_format requests '\$request_uri \$http_range';
  access_log $nginx_dir/access.log requests;
  client_body_temp_path $nginx_dir/body;
  proxy_temp_path $nginx_dir/proxy;
  fastcgi_temp_path $nginx_dir/fastcgi;
  uwsgi_temp_path $nginx_dir/uwsgi;
  scgi_temp_path $nginx_dir/scgi;
  sendfile on;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$port; root $data; }
}
CONF
    } > "$nginx_dir/nginx.conf"
    nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" -e "$nginx_dir/error.log" -g 'daemon off;' &
    nginx_pid=$!
    for _ in $(seq 100); do
        curl -s -o /dev/null "http://127.0.0.1:$port/template/manifest.mpd" && return 0
        sleep 0.05
    done
    echo "nginx did not start: $(cat "$nginx_dir/error.log")" >&2
    exit 1
}

declare -A mpd=([template]=template/manifest.mpd [ondemand]=ondemand/ondemand.mpd)
now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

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
start_nginx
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
