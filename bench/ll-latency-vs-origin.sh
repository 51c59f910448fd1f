#!/usr/bin/env bash
# Steady live latency against a low-latency origin, and against the
# origin's own floor measured in the same run: ffmpeg uploads chunked CMAF
# (2 s segments, -ldash 1 -streaming 1 -frag_type every_frame) by HTTP PUT
# into bench's ll_origin (LowLatencyOrigin), which serves each segment
# chunked while it grows. Played for SECONDS by
#   dashstream  dashdump play --json: its "latency" lines (the session's
#               own report: server clock minus the last unit dequeued)
#   gstreamer   gst-launch-1.0 souphttpsrc ! dashdemux ! fakesink -v: the
#               wall-clock time at which each buffer is printed minus its
#               presentation time on the MPD's timeline (when GStreamer and
#               its DASH demuxer are installed; skipped otherwise)
# The first 6 s are warm-up. Prints, per player, the median and 95th
# percentile latency and their excess over the floor (the delay with which
# each segment's first bytes reached the origin: no reader can be closer),
# and how long after a segment's announced availability (its end less
# availabilityTimeOffset) the player first asked for it (the median).
# Target: dashstream's median at most 0.5 s above the floor.
#
# Usage: [LL_TARGET_MS=MS] bench/ll-latency-vs-origin.sh BUILD_DIR [SECONDS]
#   LL_TARGET_MS  a latency target set by the player (default: none; the
#                 session then takes the default target of a low-latency
#                 MPD, as ffmpeg's names none)
#   BUILD_DIR  a build with tests and benchmarks (ll_origin, dashdump)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [SECONDS]}
seconds=${2:-30}
warmup=6
dashdump=$(realpath "$build/tools/dashdump/dashdump")
origin_bin=$(realpath "$build/bench/ll_origin")
for tool in "$dashdump" "$origin_bin"; do
    [[ -x $tool ]] || { echo "missing $tool (build $build with tests and benchmarks)" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (scripts/bootstrap.sh --media)" >&2; exit 1; }

work=$(mktemp -d /tmp/ll-bench.XXXXXX)
origin_pid=
cleanup() {
    if [[ -n $origin_pid ]]; then
        exec {origin_in}>&- 2>/dev/null || true
        kill "$origin_pid" 2>/dev/null || true
        wait "$origin_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The origin reads stdin until it ends, then prints its floor.
mkfifo "$work/origin.in"
"$origin_bin" <"$work/origin.in" >"$work/origin.out" &
origin_pid=$!
exec {origin_in}>"$work/origin.in"
for _ in $(seq 1 300); do
    [[ -s $work/origin.out ]] && break
    sleep 0.1
done
[[ -s $work/origin.out ]] || { echo "the origin did not start" >&2; exit 1; }
read -r url ast < <(python3 -c 'import json,sys; d=json.loads(sys.stdin.readline()); print(d["url"], d["availabilityStart"])' <"$work/origin.out")
echo "origin: $url (availability start $ast)"

# ---- dashstream ---------------------------------------------------------------
# ffmpeg's MPD names no latency target (no ServiceDescription): the session
# takes a low-latency MPD's default, unless LL_TARGET_MS sets one.
echo dashstream >&"$origin_in"
DASH_MEDIA_DASH_SNTP_SERVER= DASH_MEDIA_DASH_MPD_DUMP_PATH= \
    DASH_MEDIA_DASH_LIVE_TARGET_LATENCY_MS=${LL_TARGET_MS:-0} \
    timeout --preserve-status -s INT "$seconds" "$dashdump" play --json "$url" >"$work/dashdump.jsonl" 2>"$work/dashdump.err" || true
python3 - "$work/dashdump.jsonl" "$warmup" >"$work/dashstream.lat" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")]
lat = [l["latencyUs"] / 1e6 for l in lines if l.get("type") == "latency"]
for v in lat[int(sys.argv[2]):]:  # one a second: skip the warm-up
    print(v)
PY

# ---- GStreamer ----------------------------------------------------------------
have_gst=0
if command -v gst-launch-1.0 >/dev/null && command -v gst-inspect-1.0 >/dev/null &&
   gst-inspect-1.0 dashdemux >/dev/null 2>&1; then
    have_gst=1
    echo gstreamer >&"$origin_in"
    # -v prints every buffer fakesink gets, with its pts; each line is
    # stamped with the wall clock as it is read.
    timeout -s INT "$seconds" gst-launch-1.0 -v souphttpsrc location="$url" ! dashdemux name=d \
        d. ! queue ! qtdemux ! fakesink silent=false sync=false 2>/dev/null |
        python3 -c '
import re, sys, time
for line in sys.stdin:
    m = re.search(r"pts: (\d+):(\d+):(\d+\.\d+)", line)
    if m:
        pts = int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
        print(time.time(), pts, flush=True)
' >"$work/gst.raw" || true
    python3 - "$work/gst.raw" "$ast" "$warmup" >"$work/gstreamer.lat" <<'PY'
import sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
if rows:
    start = rows[0][0]
    ast = float(sys.argv[2])
    # Sampled once a second like dashdump's lines: the latest buffer then.
    last = {}
    for wall, pts in rows:
        if wall - start >= float(sys.argv[3]):
            last[int(wall)] = wall - (ast + pts)
    for k in sorted(last):
        print(last[k])
PY
fi

exec {origin_in}>&-
wait "$origin_pid" || true
origin_pid=
delays=$(python3 -c 'import json,sys; d=json.loads(open(sys.argv[1]).read().splitlines()[-1]); print(json.dumps(d.get("requestDelaySecs") or {}))' "$work/origin.out")
floor=$(python3 -c 'import json,sys; ls=open(sys.argv[1]).read().splitlines(); d=json.loads(ls[-1]); v=[x for x in (d["floorVideoSecs"], d["floorAudioSecs"]) if x is not None]; print(max(v) if v else 0)' "$work/origin.out")

python3 - "$floor" "$work" "$have_gst" "$delays" <<'PY'
import json, statistics, sys, os
floor, work, have_gst = float(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
delays = json.loads(sys.argv[4])
print(f"origin floor: {floor:.3f} s")
for player, secs in sorted(delays.items()):
    print(f"{player:11s} first request of a segment: median {secs * 1000:.1f} ms after its announced availability")
def report(name):
    path = os.path.join(work, name + ".lat")
    values = sorted(float(v) for v in open(path)) if os.path.exists(path) else []
    if not values:
        print(f"{name:11s} no latency samples")
        return None
    med = statistics.median(values)
    p95 = values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]
    print(f"{name:11s} median {med:.3f} s  p95 {p95:.3f} s  above the floor: median {med - floor:.3f} s, p95 {p95 - floor:.3f} s  ({len(values)} samples)")
    return med
ours = report("dashstream")
if have_gst:
    theirs = report("gstreamer")
    if ours is not None and theirs is not None and theirs - floor > 0:
        print(f"dashstream / gstreamer (above the floor): {(ours - floor) / (theirs - floor):.2f}")
else:
    print("gstreamer   skipped: gst-launch-1.0 with dashdemux is not installed")
if ours is not None:
    ok = ours - floor <= 0.5
    print("target (median at most 0.5 s above the floor):", "met" if ok else "NOT met")
PY
