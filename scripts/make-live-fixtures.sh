#!/usr/bin/env bash
# make-live-fixtures.sh OUT: the media of the in-process live origin of the
# tests (tests/support/LiveOrigin), made with ffmpeg into OUT:
#
#   OUT/init.m4s      the initialization segment of a 160x90 H.264 video
#                     stream at 25 frames per second (timescale 12800)
#   OUT/segment.m4s   its first media segment: 1 s, 25 frames, one key
#                     frame first; the origin serves it as every segment of
#                     its timeline, with the segment's own decode time
#   OUT/audio-init.m4s, OUT/audio-segment.m4s
#                     the same for an AAC stream (48 kHz mono, timescale
#                     48000): its first segment, about 1 s (47 frames)
#
# Remade from nothing on each run.
set -euo pipefail
out=${1:?usage: make-live-fixtures.sh OUT}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=size=160x90:rate=25 -t 2 \
    -map 0:v -c:v libx264 -preset veryfast -profile:v baseline -pix_fmt yuv420p \
    -g 25 -keyint_min 25 -sc_threshold 0 -b:v 50k -seg_duration 1 -f dash manifest.mpd)
cp "$work/init-stream0.m4s" "$out/init.m4s"
cp "$work/chunk-stream0-00001.m4s" "$out/segment.m4s"
mkdir "$work/audio"
(cd "$work/audio" && ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t 2 -map 0:a -c:a aac -b:a 32k -ac 1 -seg_duration 1 -f dash manifest.mpd)
cp "$work/audio/init-stream0.m4s" "$out/audio-init.m4s"
cp "$work/audio/chunk-stream0-00001.m4s" "$out/audio-segment.m4s"
