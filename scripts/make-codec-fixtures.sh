#!/usr/bin/env bash
# Regenerates the fixtures of the codecs beyond AVC, HEVC and AAC with
# ffmpeg (synthetic sources only), each beside the table ffprobe prints for
# it (-show_packets -show_data_hash MD5 -show_streams: times, sizes, MD5 of
# the stored bytes, and the stream's channels and sample rate). The tests
# read both and need neither tool.
#
#   tests/piffss/fixtures/codecs/
#     ac3.mp4 eac3.mp4 opus.mp4 flac.mp4 mp3.mp4   one audio track each, 0.5 s
#                    fragments ('ac-3'/dac3, 'ec-3'/dec3 5.1, 'Opus'/dOps,
#                    'fLaC'/dfLa, 'mp4a' with objectTypeIndication 0x6B)
#     av1.mp4 vp9.mp4  one video track each ('av01'/av1C, 'vp09'/vpcC), a
#                    fragment per key frame
#     vp9_opus.mp4   VP9 and Opus in one file: both track fragments in each
#                    'moof', their data found through default-base-is-moof
#     vp9_opus_follow.mp4  the same without base offsets: each track
#                    fragment's data follows the one before it
#   tests/foundation/media/fixtures/
#     ac3.ts eac3.ts mp3.ts   one audio stream each (stream types 0x81, 0x87,
#                    0x03/0x04)
#     ac3_dvb.ts eac3_dvb.ts  the same as private data (0x06) named by the
#                    DVB AC-3 and enhanced AC-3 descriptors
#     opus.ts        stereo Opus as private data registered as "Opus"
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
mp4="$root/tests/piffss/fixtures/codecs"
ts="$root/tests/foundation/media/fixtures"
mkdir -p "$mp4" "$ts"
ff=(ffmpeg -hide_banner -loglevel error -y)
tone=(-f lavfi -i "sine=frequency=440:sample_rate=48000")
tone44=(-f lavfi -i "sine=frequency=440:sample_rate=44100")
picture=(-f lavfi -i "testsrc2=size=128x72:rate=25")
# Audio codecs whose configuration comes with the first packet need the
# movie box written after it.
audiofrag=(-movflags +delay_moov+default_base_moof -frag_duration 500000)
videofrag=(-movflags +frag_keyframe+delay_moov+default_base_moof)
vp9=(-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 10 -b:v 50k)

probe() {
    ffprobe -v error -show_packets -show_data_hash MD5 -show_streams -of json "$1" >"${1%.*}.packets.json"
}

"${ff[@]}" "${tone[@]}" -t 1.5 -ac 2 -c:a ac3 -b:a 96k "${audiofrag[@]}" "$mp4/ac3.mp4"
"${ff[@]}" "${tone[@]}" -t 1.5 -ac 6 -c:a eac3 -b:a 192k "${audiofrag[@]}" "$mp4/eac3.mp4"
"${ff[@]}" "${tone[@]}" -t 1.5 -ac 2 -c:a libopus -b:a 32k "${audiofrag[@]}" "$mp4/opus.mp4"
"${ff[@]}" "${tone[@]}" -t 1.5 -ac 2 -c:a flac -strict -2 "${audiofrag[@]}" "$mp4/flac.mp4"
"${ff[@]}" "${tone44[@]}" -t 1.5 -ac 2 -c:a libmp3lame -b:a 64k "${audiofrag[@]}" "$mp4/mp3.mp4"
"${ff[@]}" "${picture[@]}" -t 1.2 -c:v libaom-av1 -cpu-used 8 -g 10 -b:v 50k "${videofrag[@]}" "$mp4/av1.mp4"
"${ff[@]}" "${picture[@]}" -t 1.2 "${vp9[@]}" "${videofrag[@]}" "$mp4/vp9.mp4"
"${ff[@]}" "${picture[@]}" "${tone[@]}" -t 1.2 -map 0:v -map 1:a "${vp9[@]}" -c:a libopus -b:a 32k \
    -movflags +frag_keyframe+empty_moov+default_base_moof "$mp4/vp9_opus.mp4"
"${ff[@]}" "${picture[@]}" "${tone[@]}" -t 1.2 -map 0:v -map 1:a "${vp9[@]}" -c:a libopus -b:a 32k \
    -movflags +frag_keyframe+empty_moov+omit_tfhd_offset "$mp4/vp9_opus_follow.mp4"
for f in "$mp4"/*.mp4; do probe "$f"; done

"${ff[@]}" "${tone[@]}" -t 1.2 -ac 2 -c:a ac3 -b:a 96k -f mpegts "$ts/ac3.ts"
"${ff[@]}" "${tone[@]}" -t 1.2 -ac 6 -c:a eac3 -b:a 192k -f mpegts "$ts/eac3.ts"
"${ff[@]}" "${tone44[@]}" -t 1.2 -ac 2 -c:a libmp3lame -b:a 64k -f mpegts "$ts/mp3.ts"
"${ff[@]}" "${tone[@]}" -t 1.2 -ac 2 -c:a ac3 -b:a 96k -mpegts_flags system_b -f mpegts "$ts/ac3_dvb.ts"
"${ff[@]}" "${tone[@]}" -t 1.2 -ac 6 -c:a eac3 -b:a 192k -mpegts_flags system_b -f mpegts "$ts/eac3_dvb.ts"
"${ff[@]}" "${tone[@]}" -t 1.2 -ac 2 -c:a libopus -b:a 32k -f mpegts "$ts/opus.ts"
for f in ac3 eac3 mp3 ac3_dvb eac3_dvb opus; do probe "$ts/$f.ts"; done
