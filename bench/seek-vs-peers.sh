#!/usr/bin/env bash
# Seeks a 1080p DASH presentation over loopback nginx - H.264 at 8 Mb/s and
# AAC, 2 s segments, the encode of bench/play-vs-peers.sh - and measures:
#   in process  dashdump play --seek-at: from the player's seekTo call to the
#               first video unit after the seek marker, while playing (the
#               figure a player sees; dashdump's summary reports it)
#   whole run   a fresh process that opens the MPD, seeks to T and delivers
#               its first video packet, for each of
#                 dashdump   dashdump play --seek T --duration 0.001
#                 ffmpeg     ffmpeg -ss T -i URL -map 0:v -c copy -frames:v 1 -f null -
#                 gstreamer  a GStreamer pipeline (dashdemux) seeked to T by
#                            the Python bindings, up to its first video buffer
#                            (needs python3-gi and gir1.2-gstreamer-1.0; skipped
#                            without them)
# alternating the players, at a segment start (30 s) and mid-segment (45.3 s),
# and prints the medians and their ratios.
#
# Usage: bench/seek-vs-peers.sh BUILD_DIR [RUNS]
#   BUILD_DIR  a Release build (cmake -DCMAKE_BUILD_TYPE=Release)
# The presentation is made in bench/data/seek/ when missing (git-ignored).
# Target: dashdump's whole run no slower than the faster peer's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-7}
dashdump=$(realpath "$build/tools/dashdump/dashdump")
data=$PWD/bench/data/seek
source bench/lib/loopback.sh

[[ -x $dashdump ]] || { echo "no dashdump in $build" >&2; exit 1; }
for tool in ffmpeg nginx curl python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/bootstrap.sh --media)" >&2; exit 1; }
done

make_presentation() {
    local source=$PWD/bench/data/play/source-60s.mp4
    bench_source_1080p "$source"
    [[ -s $data/manifest.mpd ]] && return 0
    rm -rf "$data"
    mkdir -p "$data"
    (cd "$data" && ffmpeg -hide_banner -loglevel error -nostdin -y -i "$source" -map 0:v -map 0:a -c copy \
        -seg_duration 2 -adaptation_sets "id=0,streams=v id=1,streams=a" -f dash manifest.mpd)
}

# GStreamer has no command-line seek: a few lines of its Python bindings.
cat > "$nginx_dir/gst-seek.py" <<'PY'
import sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst
Gst.init(None)
url, target = sys.argv[1], float(sys.argv[2])
pipeline = Gst.parse_launch(
    "souphttpsrc location=%s ! dashdemux name=d d.video_00 ! qtdemux ! fakesink name=v signal-handoffs=true "
    "d.audio_00 ! qtdemux ! fakesink" % url)
seeked = {"done": False}
def handoff(sink, buffer, pad):
    if seeked["done"]:
        pipeline.get_bus().post(Gst.Message.new_application(sink, Gst.Structure.new_empty("first")))
pipeline.get_by_name("v").connect("handoff", handoff)
pipeline.set_state(Gst.State.PAUSED)
pipeline.get_state(Gst.CLOCK_TIME_NONE)
pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.KEY_UNIT, int(target * Gst.SECOND))
seeked["done"] = True
pipeline.set_state(Gst.State.PLAYING)
bus = pipeline.get_bus()
while True:
    message = bus.timed_pop_filtered(10 * Gst.SECOND, Gst.MessageType.APPLICATION | Gst.MessageType.ERROR)
    if message is None or message.type == Gst.MessageType.ERROR:
        sys.exit(1)
    break
pipeline.set_state(Gst.State.NULL)
PY
# Debian's python3-gi is built for the system interpreter; a python3 of
# pyenv or a virtualenv earlier on PATH does not see it.
gst_python=python3
[[ -x /usr/bin/python3 ]] && gst_python=/usr/bin/python3
have_gst=0
"$gst_python" -c 'import gi; gi.require_version("Gst", "1.0")' 2>/dev/null && have_gst=1

url() { echo "http://127.0.0.1:$port/manifest.mpd"; }
run_dashdump() { "$dashdump" play -q --seek "$1" --duration 0.001 "$(url)"; }
run_ffmpeg() {
    ffmpeg -hide_banner -loglevel error -nostdin -ss "$1" -i "$(url)" -map 0:v -c copy -frames:v 1 -f null -
}
run_gstreamer() { "$gst_python" "$nginx_dir/gst-seek.py" "$(url)" "$1"; }

# Appends the wall time of `player` seeking to `target` to its result file.
measure() {
    local player=$1 target=$2 t0 t1
    t0=$(now)
    "run_$player" "$target" >/dev/null 2>"$nginx_dir/stderr" ||
        { echo "$player failed: $(cat "$nginx_dir/stderr")" >&2; exit 1; }
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f\n", b - a}' >> "$nginx_dir/time-$player-$target"
}

# Appends how long after seekTo the first video unit came, seeking to
# `target` once playback has begun.
measure_in_process() {
    local target=$1
    "$dashdump" play --json --seek-at "0:$target" --duration 0.001 "$(url)" 2>"$nginx_dir/stderr" |
        python3 -c 'import json, sys
for line in sys.stdin:
    d = json.loads(line)
    if d.get("type") == "summary":
        print("%.4f" % (d["tracks"]["video"]["seekToFirstUnitUs"] / 1e6))' >> "$nginx_dir/inproc-$target"
}

players=(dashdump ffmpeg)
((have_gst)) && players+=(gstreamer)
targets=(30 45.3)
make_presentation
bench_start_nginx "$data" manifest.mpd
for player in "${players[@]}"; do measure "$player" 30; done  # warms the page cache
rm -f "$nginx_dir"/time-*
for ((i = 0; i < runs; i++)); do
    for target in "${targets[@]}"; do
        for player in "${players[@]}"; do measure "$player" "$target"; done
        measure_in_process "$target"
    done
done

echo "-- 1080p, 60 s in 2 s segments, $runs runs each, alternating"
((have_gst)) || echo "(GStreamer not measured: its Python bindings, python3-gi and gir1.2-gstreamer-1.0, are missing)"
for target in "${targets[@]}"; do
    ours=$(median < "$nginx_dir/time-dashdump-$target")
    printf 'seek to %s s: seekTo to the first unit, in process: %.1f ms (median)\n' "$target" \
        "$(awk -v s="$(median < "$nginx_dir/inproc-$target")" 'BEGIN {print s * 1000}')"
    printf '  %-10s %10s %12s\n' player "median ms" "x dashdump"
    fastest=
    for player in "${players[@]}"; do
        t=$(median < "$nginx_dir/time-$player-$target")
        awk -v p="$player" -v t="$t" -v o="$ours" 'BEGIN {printf "  %-10s %10.1f %12.2f\n", p, t * 1000, t / o}'
        if [[ $player != dashdump ]] && { [[ -z $fastest ]] || awk -v a="$t" -v b="$fastest" 'BEGIN {exit !(a < b)}'; }; then
            fastest=$t
        fi
    done
    awk -v o="$ours" -v f="$fastest" 'BEGIN {printf "  the faster peer / dashdump: %.2f (target >= 1.0)\n", f / o}'
done
