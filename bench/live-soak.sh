#!/usr/bin/env bash
# The live soak: ffmpeg encodes a live presentation in real time (its DASH
# muxer in streaming mode, 2 s segments, a window of five, the MPD
# rewritten every 2 s) into a folder that nginx serves on loopback, and
# `dashdump play --json --duration SECONDS` plays it, by default for ten
# minutes. Printed:
#   - dashdump's resident memory at one minute and its peak after it (flat
#     when the ratio stays near 1), sampled every second;
#   - gaps and repeats in each stream's unit times (none expected);
#   - how far behind the live edge playback started, where it was when the
#     first unit came and at the end; the MPD refreshes;
#   - the time from launch to the first unit, next to ffmpeg's own live
#     client on the same origin (ffmpeg -i URL -c copy -f framemd5 -), its
#     time to the first packet and where that packet lies behind the live
#     edge.
#
# Usage: bench/live-soak.sh BUILD_DIR [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD_DIR [SECONDS]}
seconds=${2:-600}
dashdump=$(realpath "$build/tools/dashdump/dashdump")
[[ -x $dashdump ]] || { echo "no dashdump in $build" >&2; exit 1; }
for tool in ffmpeg nginx curl python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/bootstrap.sh --media)" >&2; exit 1; }
done

source bench/lib/loopback.sh
work=$(mktemp -d /tmp/live-soak.XXXXXX)
media=$work/media
mkdir -p "$media"
ffmpeg_pid=
cleanup() {
    set +e  # a killed process's status must not end the clean-up
    if [[ -n $ffmpeg_pid ]]; then
        kill "$ffmpeg_pid" 2>/dev/null
        wait "$ffmpeg_pid" 2>/dev/null
    fi
    rm -rf "$work"
    bench_cleanup
}
trap cleanup EXIT

# ---- ffmpeg, live, served by nginx ----------------------------------------------
ffmpeg -hide_banner -loglevel error -nostdin -re \
    -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -map 0:v -map 1:a -c:v libx264 -preset ultrafast -tune zerolatency -profile:v baseline -pix_fmt yuv420p \
    -g 50 -keyint_min 50 -sc_threshold 0 -b:v 1M -c:a aac -b:a 64k -ac 2 \
    -f dash -seg_duration 2 -streaming 1 -window_size 5 -update_period 2 -use_timeline 1 \
    -adaptation_sets "id=0,streams=v id=1,streams=a" "$media/manifest.mpd" 2>"$work/ffmpeg.log" &
ffmpeg_pid=$!
for _ in $(seq 300); do
    [[ -e $media/chunk-stream0-00001.m4s ]] && grep -q 'type="dynamic"' "$media/manifest.mpd" 2>/dev/null && break
    sleep 0.05
done
[[ -e $media/chunk-stream0-00001.m4s ]] || { echo "the live origin did not start: $(cat "$work/ffmpeg.log")" >&2; exit 1; }
bench_start_nginx "$media" manifest.mpd
url=http://127.0.0.1:$port/manifest.mpd

# ---- the players ----------------------------------------------------------------
DASHDUMP="$dashdump" URL="$url" SECONDS_TO_PLAY="$seconds" MEDIA="$media" WORK="$work" python3 - <<'PY'
import json, os, re, subprocess, threading, time
from datetime import datetime

dashdump, url, media, work = os.environ["DASHDUMP"], os.environ["URL"], os.environ["MEDIA"], os.environ["WORK"]
seconds = int(os.environ["SECONDS_TO_PLAY"])

def availability_start():
    text = open(os.path.join(media, "manifest.mpd")).read()
    value = re.search(r'availabilityStartTime="([^"]+)"', text).group(1)
    return datetime.fromisoformat(value.replace("Z", "+00:00")).timestamp()

def live_now():
    return time.time() - availability_start()

# ffmpeg's client: the time to its first packet and where that packet lies.
def ffmpeg_first_packet():
    start = time.monotonic()
    client = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", url,
                               "-map", "0", "-c", "copy", "-f", "framemd5", "-"],
                              stdout=subprocess.PIPE, text=True)
    timebases = {}
    try:
        for line in client.stdout:
            m = re.match(r"#tb (\d+): (\d+)/(\d+)", line)
            if m:
                timebases[int(m.group(1))] = int(m.group(2)) / int(m.group(3))
                continue
            if line.startswith("#") or not line.strip():
                continue
            fields = [f.strip() for f in line.split(",")]
            stream, pts = int(fields[0]), int(fields[2])
            took = time.monotonic() - start
            return took, live_now() - pts * timebases.get(stream, 0)
    finally:
        client.kill()
        client.wait()
    return None, None

env = dict(os.environ, DASH_MEDIA_DASH_SNTP_SERVER="", DASH_MEDIA_DASH_MPD_DUMP_PATH="")
start = time.monotonic()
player = subprocess.Popen([dashdump, "play", "--json", "--duration", str(seconds), url],
                          stdout=subprocess.PIPE, text=True, env=env)
rss = []  # (seconds since launch, kB)
def sample():
    while player.poll() is None:
        try:
            for line in open(f"/proc/{player.pid}/status"):
                if line.startswith("VmRSS:"):
                    rss.append((time.monotonic() - start, int(line.split()[1])))
        except OSError:
            pass
        time.sleep(1)
sampler = threading.Thread(target=sample)
sampler.start()

first_unit_after = None
times = {}
summary = None
ffmpeg_result = None
for line in player.stdout:
    record = json.loads(line)
    if record.get("type") == "summary":
        summary = record
    elif "timeUs" in record and "md5" in record:
        if first_unit_after is None:
            first_unit_after = time.monotonic() - start
            # ffmpeg's client on the same origin, once dashdump plays.
            ffmpeg_result = ffmpeg_first_packet()
        times.setdefault(record["track"], []).append(record["timeUs"])
status = player.wait()
sampler.join()

print(f"dashdump play --json --duration {seconds}: exit {status}")
frame = {"video": 40000, "audio": 21334}
for track, values in sorted(times.items()):
    steps = [b - a for a, b in zip(values, values[1:])]
    gaps = sum(1 for s in steps if s > frame.get(track, 40000) + 1000)
    repeats = sum(1 for s in steps if s <= 0)
    print(f"  {track}: {len(values)} units, {(values[-1] - values[0]) / 1e6:.1f} s, gaps {gaps}, repeats {repeats}")
at_minute = [kb for t, kb in rss if t >= 60]
if at_minute:
    base = at_minute[0]
    peak = max(at_minute)
    print(f"  resident memory: {rss[0][1] / 1024:.1f} MB at launch, {base / 1024:.1f} MB at one minute, "
          f"peak after it {peak / 1024:.1f} MB ({peak / base:.3f}x), at the end {rss[-1][1] / 1024:.1f} MB")
if summary and "live" in summary:
    live = summary["live"]
    print(f"  behind the live edge: {live['startBehindUs'] / 1e6:.2f} s at the start, "
          f"{live['firstUnitBehindUs'] / 1e6:.2f} s when the first unit came, {live['endBehindUs'] / 1e6:.2f} s at the end")
    print(f"  MPD refreshes: {live['manifestRefreshes']} ({live['manifestUpdates']} new, "
          f"{live['manifestRefreshFailures']} failed)")
print(f"  time to the first unit: {first_unit_after:.2f} s")
if ffmpeg_result and ffmpeg_result[0] is not None:
    took, behind = ffmpeg_result
    print(f"ffmpeg -i URL -c copy: first packet after {took:.2f} s, {behind:.2f} s behind the live edge")
    print(f"  time to the first unit, dashdump / ffmpeg: {first_unit_after / took:.2f}")
PY
