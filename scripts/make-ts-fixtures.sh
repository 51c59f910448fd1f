#!/usr/bin/env bash
# Regenerates the MPEG-2 TS fixtures of tests/foundation/media/fixtures with
# ffmpeg, and the reference tables ffprobe and ffmpeg print for them:
#   NAME.ts            the stream
#   NAME.packets.json  ffprobe -show_packets -show_data_hash MD5 (whole PES
#                      payloads for H.264 video; for HEVC its parser moves
#                      the leading zero of each 4-byte start code to the
#                      previous packet; whole ADTS frames for audio)
#   NAME.audio.framemd5  the audio frames without their ADTS headers
#                      (aac_adtstoasc), which is what the demuxer delivers
#   NAME.video.h264 / NAME.video.hevc  (h264_aac and hevc_aac) the video
#                      as an elementary stream, ffprobe's units back to
#                      back, which the tests cut into PES packets anew
#
# Usage: scripts/make-ts-fixtures.sh [--bench]
#   --bench  makes only bench/data/big-1080p.ts instead (>= 90 MB, 1080p
#            H.264 + AAC, git-ignored) for bench/demux-ts-vs-ffmpeg.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "--bench" ]]; then
    mkdir -p bench/data
    big=bench/data/big-1080p.ts
    if [[ ! -s $big ]]; then
        ffmpeg -hide_banner -loglevel error -y \
            -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 \
            -t 60 -map 0:v -map 1:a -c:v libx264 -preset ultrafast -b:v 14M -maxrate 14M -bufsize 28M \
            -c:a aac -b:a 128k -f mpegts "$big.part"
        mv "$big.part" "$big"
    fi
    ls -l "$big"
    exit 0
fi
out=tests/foundation/media/fixtures
mkdir -p "$out"

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

video="-f lavfi -i testsrc2=size=160x96:rate=25"
audio="-f lavfi -i sine=frequency=440:sample_rate=48000"

make_h264() {  # NAME SECONDS [extra muxer options...]
    local name=$1 seconds=$2; shift 2
    ff $video $audio -t "$seconds" -map 0:v -map 1:a \
        -c:v libx264 -preset veryfast -g 12 -bf 2 -pix_fmt yuv420p \
        -c:a aac -b:a 64k -ac 2 -f mpegts "$@" "$out/$name.ts"
}

make_h264 h264_aac 1.2
ff $video -f lavfi -i sine=frequency=300:sample_rate=44100 -t 1.2 -map 0:v -map 1:a \
    -c:v libx265 -preset ultrafast -x265-params log-level=error:keyint=12 -pix_fmt yuv420p \
    -c:a aac -b:a 48k -ac 1 -f mpegts "$out/hevc_aac.ts"

# A stream cut in the middle of a packet, at an odd byte.
size=$(stat -c %s "$out/h264_aac.ts")
head -c $(( size / 2 + 95 )) "$out/h264_aac.ts" > "$out/cut.ts"

# Two streams back to back, the second 100 s later: the PAT, the PMT and
# the continuity counters start again at the junction.
make_h264 jump_a 0.6
make_h264 jump_b 0.6 -output_ts_offset 100
cat "$out/jump_a.ts" "$out/jump_b.ts" > "$out/jump.ts"
rm -f "$out/jump_a.ts" "$out/jump_b.ts"

# Timestamps that pass 2^33 ticks of 90 kHz (95443.7 s) in the middle.
make_h264 wrap 1.2 -output_ts_offset 95441.9

for ts in "$out"/*.ts; do
    name=${ts%.ts}
    ffprobe -v error -show_packets -show_data_hash MD5 -of json "$ts" > "$name.packets.json"
    ffmpeg -hide_banner -loglevel error -i "$ts" -map 0:a -c copy -bsf:a aac_adtstoasc \
        -f framemd5 - > "$name.audio.framemd5"
done

ffmpeg -hide_banner -loglevel error -y -i "$out/h264_aac.ts" -map 0:v -c copy -f h264 "$out/h264_aac.video.h264"
ffmpeg -hide_banner -loglevel error -y -i "$out/hevc_aac.ts" -map 0:v -c copy -f hevc "$out/hevc_aac.video.hevc"
