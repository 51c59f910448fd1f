#!/usr/bin/env bash
# Many sessions in one process, as a monitoring user checks many channels:
# `dashdump play -q URL URL...` with N = 1, 2, 4 ... MAX URLs of one small
# presentation (30 s of 320x180 H.264 and AAC, 2 s segments) on loopback
# nginx, each URL its own session. For every N: the wall time, the CPU time
# (user + system), the peak thread count and the peak resident memory of
# the process, and per session: CPU, threads and memory beyond what N = 1
# takes. The reference is N = 1 in the same run: "wall/N=1" above 1 means N
# sessions take longer than one (they share the cores); "cpu/session" is
# against one session's CPU (1.0: each session costs what it costs alone).
#
# The second table holds the N sessions at once (bench/session_memory:
# each started, none pulled from, so each downloads up to its buffer target
# and waits): the resident memory, the allocator's heap in use and the
# threads of the process once every download has come to rest, and per
# session beyond N = 1. The threads there are the library's (the worker
# pool and the shared transfer engines): the sessions' loopers run on the
# pool; the media buffered per session is printed beside them, since
# memory per session should follow it and nothing else.
#
# Usage: bench/sessions-in-one-process.sh BUILD_DIR [MAX_N]
#   BUILD_DIR  a Release build; MAX_N 1024 unless given.
# The presentation is made in bench/data/sessions/ when missing (git-ignored).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [MAX_N]}
max=${2:-1024}
dashdump=$(realpath "$build/tools/dashdump/dashdump")
held=$build/bench/session_memory
data=$PWD/bench/data/sessions
export BENCH_NGINX_CONNECTIONS=$((max * 4 + 64))
source bench/lib/loopback.sh

[[ -x $dashdump ]] || { echo "no dashdump in $build" >&2; exit 1; }
for tool in ffmpeg nginx curl python3 pgrep /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/bootstrap.sh --media)" >&2; exit 1; }
done
# Every session holds connections and pipes of its own.
ulimit -n "$(ulimit -Hn)"

if ! grep -qs 'mediaPresentationDuration="PT30' "$data/manifest.mpd"; then
    rm -rf "$data"
    mkdir -p "$data"
    (cd "$data" && ffmpeg -hide_banner -loglevel error -nostdin -y \
        -f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
        -t 30 -map 0:v -map 1:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 300k -g 50 \
        -keyint_min 50 -sc_threshold 0 -c:a aac -b:a 64k -ac 2 \
        -seg_duration 2 -adaptation_sets "id=0,streams=v id=1,streams=a" -f dash manifest.mpd)
fi
bench_start_nginx "$data" manifest.mpd
url="http://127.0.0.1:$port/manifest.mpd"

# Runs N sessions; prints "wall cpu threads rss_kb status". GNU time gives
# the wall and CPU times and the peak memory; the thread count is sampled
# from /proc while it runs (every 20 ms).
run() {
    local n=$1 urls=() i
    for ((i = 0; i < n; i++)); do urls+=("$url"); done
    local pid child peak_threads=0 status=0 threads start end
    start=$(now)
    /usr/bin/time -o "$nginx_dir/time" -f "%e %U %S %M" "$dashdump" play -q "${urls[@]}" \
        >/dev/null 2>"$nginx_dir/err" &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        child=$(pgrep -P "$pid" | head -n 1 || true)
        if [[ -n $child && -r /proc/$child/status ]]; then
            threads=$(awk '/^Threads:/ {print $2}' "/proc/$child/status" 2>/dev/null || true)
            ((${threads:-0} > peak_threads)) && peak_threads=$threads
        fi
        sleep 0.02
    done
    wait "$pid" || status=$?
    end=$(now)
    read -r _ user sys rss < <(tail -n 1 "$nginx_dir/time")
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}') $(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f", u + s}') $peak_threads $rss $status"
}

printf '%6s %9s %9s %9s %8s %10s %12s %13s %12s\n' N wall_s cpu_s threads rss_MB wall/N=1 cpu/session \
    threads/sess MB/session
base_wall= base_cpu= base_threads= base_rss=
for ((n = 1; n <= max; n *= 2)); do
    read -r wall cpu threads rss status < <(run "$n")
    if [[ $status != 0 ]]; then
        echo "N=$n: dashdump exited $status: $(tail -n 3 "$nginx_dir/err")" >&2
        exit 1
    fi
    if [[ -z $base_wall ]]; then
        base_wall=$wall base_cpu=$cpu base_threads=$threads base_rss=$rss
    fi
    awk -v n="$n" -v w="$wall" -v c="$cpu" -v t="$threads" -v r="$rss" -v bw="$base_wall" -v bc="$base_cpu" \
        -v bt="$base_threads" -v br="$base_rss" 'BEGIN {
            per_cpu = (bc > 0) ? (c / n) / bc : 0
            per_threads = (n > 1) ? (t - bt) / (n - 1) : t
            per_mb = (n > 1) ? (r - br) / (n - 1) / 1024 : r / 1024
            printf "%6d %9.3f %9.3f %9d %8.1f %10.2f %12.2f %13.2f %12.2f\n", n, w, c, t, r / 1024,
                (bw > 0 ? w / bw : 0), per_cpu, per_threads, per_mb
        }'
done

[[ -x $held ]] || { echo "no bench/session_memory in $build: the held-at-once table is left out" >&2; exit 0; }
echo
echo "held at once (started, not pulled):"
printf '%6s %8s %8s %8s %12s %12s %13s %12s\n' N rss_MB heap_MB threads MB/session heap/session \
    threads/sess buffered_s
base_rss= base_heap= base_threads=
for ((n = 1; n <= max; n *= 2)); do
    if ! read -r _ prepared rss heap threads buffered_ms _ < <("$held" "$url" "$n" 2>"$nginx_dir/err"); then
        echo "N=$n: session_memory failed: $(tail -n 3 "$nginx_dir/err")" >&2
        exit 1
    fi
    if [[ $prepared != "$n" ]]; then
        echo "N=$n: only $prepared sessions prepared" >&2
        exit 1
    fi
    if [[ -z $base_rss ]]; then
        base_rss=$rss base_heap=$heap base_threads=$threads
    fi
    awk -v n="$n" -v r="$rss" -v h="$heap" -v t="$threads" -v b="$buffered_ms" -v br="$base_rss" \
        -v bh="$base_heap" -v bt="$base_threads" 'BEGIN {
            per_mb = (n > 1) ? (r - br) / (n - 1) / 1024 : r / 1024
            per_heap = (n > 1) ? (h - bh) / (n - 1) / 1024 : h / 1024
            per_threads = (n > 1) ? (t - bt) / (n - 1) : t
            printf "%6d %8.1f %8.1f %8d %12.2f %12.2f %13.2f %12.1f\n", n, r / 1024, h / 1024, t, per_mb,
                per_heap, per_threads, b / 1000
        }'
done
