#!/usr/bin/env bash
# make-samples.sh: regenerates the bundled presentations under samples/ with
# ffmpeg's DASH muxer from synthetic sources (testsrc2 video, sine audio).
# Each presentation has two video representations (320x180 and 160x90) and
# one audio representation, with 2 s segments:
#   template-timeline/  SegmentTemplate with SegmentTimeline (the muxer's
#                       default), 8 s
#   template-number/    SegmentTemplate with duration and $Number$, 7 s, so
#                       the last segment is a partial one
#   segment-list/       SegmentList with byte ranges into one file per
#                       representation, 6 s
#   template-time/      SegmentTimeline with $Time$ in the segment names, 6 s
#                       (the audio segments differ in length, so every name
#                       depends on the times adding up)
# Beside every manifest, ffprobe.txt holds what ffprobe reports for it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/samples"

# $1 directory name, $2 duration in seconds, then extra muxer options.
make_presentation() {
  local name=$1 seconds=$2
  shift 2
  local dir="$out/$name"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && ffmpeg -hide_banner -loglevel error -nostdin \
     -f lavfi -i "testsrc2=size=320x180:rate=25" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000" \
     -t "$seconds" \
     -map 0:v -map 0:v -map 1:a \
     -c:v libx264 -preset veryfast -profile:v baseline -pix_fmt yuv420p \
     -g 50 -keyint_min 50 -sc_threshold 0 \
     -filter:v:1 scale=160:90 \
     -b:v:0 120k -maxrate:v:0 120k -bufsize:v:0 240k \
     -b:v:1 40k -maxrate:v:1 40k -bufsize:v:1 80k \
     -c:a aac -b:a 32k -ac 1 \
     -seg_duration 2 -adaptation_sets "id=0,streams=v id=1,streams=a" \
     "$@" -f dash manifest.mpd)
  ffprobe -hide_banner -loglevel error -show_entries \
    format=duration:stream=index,codec_name,width,height,sample_rate,bit_rate \
    -of compact "$dir/manifest.mpd" > "$dir/ffprobe.txt"
}

make_presentation template-timeline 8
make_presentation template-number 7 -use_timeline 0
make_presentation segment-list 6 -use_template 0 -use_timeline 0 -single_file 1
make_presentation template-time 6 -avoid_negative_ts make_zero -media_seg_name 'chunk-$RepresentationID$-$Time$.$ext$'
du -sh "$out"
