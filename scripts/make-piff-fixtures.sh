#!/usr/bin/env bash
# Regenerates the DASH presentations of tests/piffss/fixtures with ffmpeg's
# DASH muxer (synthetic sources only): per representation an initialization
# segment and its media segments, and beside them the packet table ffprobe
# prints for the representation (its init segment followed by its media
# segments): presentation and decode time, size, key flag, position and the
# MD5 of the stored bytes. The tests read both and need neither tool.
#
#   avc/   two H.264 representations of different sizes (stream0 160x120,
#          stream1 320x240) and AAC audio (stream2); 1-second segments of
#          two fragments each, each fragment with its 'sidx'; the last
#          segment is short; B-frames, so composition offsets and an edit
#          list.
#   hevc/  one HEVC representation ('hvc1'), the same layout.
#   muxed.mp4  H.264 and AAC in one fragmented file (one init segment for
#          both tracks), 0.4-second fragments.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/piffss/fixtures"
ff=(ffmpeg -hide_banner -loglevel error -y)
dash=(-seg_duration 1 -frag_type duration -frag_duration 0.5 -use_template 1 -use_timeline 1 -f dash)

probe() {
    local dir=$1 stream=$2
    cat "$dir/init-$stream.m4s" "$dir"/chunk-"$stream"-*.m4s >"$dir/$stream.joined.mp4"
    ffprobe -v error -show_packets -show_data_hash MD5 -show_streams -of json "$dir/$stream.joined.mp4" \
        >"$dir/$stream.packets.json"
    rm "$dir/$stream.joined.mp4"
}

rm -rf "$out/avc" "$out/hevc" "$out/muxed.mp4"
mkdir -p "$out/avc" "$out/hevc"
"${ff[@]}" -f lavfi -i "testsrc2=size=320x240:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
    -t 2.6 -map 0:v -map 0:v -map 1:a -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
    -s:v:0 160x120 -s:v:1 320x240 -b:v:0 60k -b:v:1 150k -c:a aac -b:a 32k \
    -adaptation_sets "id=0,streams=v id=1,streams=a" "${dash[@]}" "$out/avc/manifest.mpd"
"${ff[@]}" -f lavfi -i "testsrc2=size=160x120:rate=25" -t 2.6 -c:v libx265 -x265-params log-level=error \
    -g 25 -pix_fmt yuv420p -b:v 60k -tag:v hvc1 "${dash[@]}" "$out/hevc/manifest.mpd"
"${ff[@]}" -f lavfi -i "testsrc2=size=160x120:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
    -t 1.5 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p -b:v 60k -c:a aac -b:a 32k \
    -frag_duration 400000 -movflags +frag_keyframe+empty_moov+default_base_moof "$out/muxed.mp4"
for s in stream0 stream1 stream2; do probe "$out/avc" $s; done
probe "$out/hevc" stream0
ffprobe -v error -show_packets -show_data_hash MD5 -show_streams -of json "$out/muxed.mp4" >"$out/muxed.packets.json"
