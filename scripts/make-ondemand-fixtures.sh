#!/usr/bin/env bash
# Makes the on-demand presentations of the segment index tests: every
# representation is one fragmented MP4 file, and the MPD (written here, in
# the on-demand form) describes it by a SegmentBase with the byte ranges of
# its initialization and of its segment index ('sidx'). Beside each file,
# the packet table ffprobe prints for it (time, duration, size, position).
# The build runs this for the tests; run by hand it writes to
# build/tests/dash/ondemand/fixtures unless given a folder.
#
#   dashmux/  ffmpeg's DASH muxer, -single_file 1 -global_sidx 1: two H.264
#             representations (v0 160x120, v1 320x240) and AAC audio (a);
#             1-second segments, the last one short.
#   mp4mux/   the same three streams from ffmpeg's MP4 muxer, one file each,
#             fragmented on key frames (audio every second) with one global
#             'sidx' at the head and an 'mfra' at the end. The video has no
#             B-frames: this muxer writes no edit list here and leaves the
#             composition delay out of the earliest presentation time of its
#             'sidx', which would then run 80 ms ahead of the media's times.
#   unaligned/ as mp4mux/, with v0 cut every 2 seconds and v1 every
#             second: their segments do not line up one to one.
#   nosidx/   one H.264 file fragmented on key frames without any 'sidx':
#             its MPD gives no index range, so it is played whole;
#             long.mp4 and long.mpd: the same form, 60 s long, for the
#             memory a file read in pieces may take.
#
# With --from SOURCE DIR it writes the on-demand form of one MP4 instead
# (see below), for the benchmarks.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/tests/dash/ondemand/fixtures}"
ff=(ffmpeg -hide_banner -loglevel error -y)
seconds=4.6
video=(-f lavfi -i "testsrc2=size=320x240:rate=25")
audio=(-f lavfi -i "sine=frequency=440:sample_rate=44100")
x264=(-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p)
aac=(-c:a aac -b:a 32k)
fragmented=+empty_moov+default_base_moof

# "size type" of the top-level box at byte $2 of file $1 (32-bit sizes only).
box_at() {
    local b
    read -r -a b < <(od -An -v -tu1 -j "$2" -N 8 "$1")
    [ "${#b[@]}" -eq 8 ] || { echo "0 none"; return; }
    local size=$(( (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3] ))
    local type
    type=$(printf '%b' "$(printf '\\%03o\\%03o\\%03o\\%03o' "${b[4]}" "${b[5]}" "${b[6]}" "${b[7]}")")
    echo "$size $type"
}

# "offset size" of the first top-level 'sidx' before any fragment, or
# nothing when there is none.
find_sidx() {
    local file=$1 pos=0 total size type
    total=$(stat -c %s "$file")
    while [ "$pos" -lt "$total" ]; do
        read -r size type < <(box_at "$file" "$pos")
        [ "$size" -ge 8 ] || { echo "bad box at $pos of $file" >&2; exit 1; }
        case "$type" in
            sidx) echo "$pos $size"; return ;;
            moof|mdat) return ;;
        esac
        pos=$((pos + size))
    done
}

# The packet table, with each packet's MD5 for the tests that play the file.
probe() {
    ffprobe -v error -show_data_hash MD5 \
        -show_entries packet=codec_type,pts,pts_time,dts,duration,size,pos,flags,data_hash:stream=index,codec_type,time_base \
        -of json "$1" >"${1%.mp4}.packets.json"
}

# One Representation in the on-demand form: BaseURL, index range and the
# initialization before it.
representation() {
    local dir=$1 name=$2 id=$3 bandwidth=$4 extra=$5 at size
    read -r at size < <(find_sidx "$dir/$name.mp4")
    [ -n "${at:-}" ] || { echo "no sidx in $dir/$name.mp4" >&2; exit 1; }
    cat <<EOF
      <Representation id="$id" bandwidth="$bandwidth" $extra>
        <BaseURL>$name.mp4</BaseURL>
        <SegmentBase indexRange="$at-$((at + size - 1))" indexRangeExact="true">
          <Initialization range="0-$((at - 1))"/>
        </SegmentBase>
      </Representation>
EOF
}

mpd_head() {
    cat <<EOF
<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011"
     type="static" mediaPresentationDuration="PT${seconds}S" minBufferTime="PT2S">
  <Period id="0">
EOF
}

# The MPD of folder $1 (written as ondemand.mpd) with a video and an audio
# adaptation set; each further argument is one representation, "v" or "a"
# (its set), the file name without .mp4, its id, bandwidth and attributes.
write_mpd() {
    local dir=$1 rep set rset name id bandwidth extra
    shift
    {
        mpd_head
        for set in v a; do
            if [ "$set" = v ]; then
                echo '    <AdaptationSet id="0" contentType="video" mimeType="video/mp4" codecs="avc1.64000d" subsegmentAlignment="true">'
            else
                echo '    <AdaptationSet id="1" contentType="audio" mimeType="audio/mp4" codecs="mp4a.40.2" subsegmentAlignment="true">'
            fi
            for rep in "$@"; do
                read -r rset name id bandwidth extra <<<"$rep"
                [ "$rset" = "$set" ] && representation "$dir" "$name" "$id" "$bandwidth" "$extra"
            done
            echo '    </AdaptationSet>'
        done
        echo '  </Period>'
        echo '</MPD>'
    } >"$dir/ondemand.mpd"
}

# --from SOURCE DIR: the on-demand form of SOURCE (an MP4 with one video
# and one audio stream, copied, 2 s segments) in DIR: v.mp4, a.mp4 and
# ondemand.mpd. The benchmarks play it against the template form.
if [ "${1:-}" = --from ]; then
    source=$2 dir=$3
    rm -rf "$dir"
    mkdir -p "$dir"
    "${ff[@]}" -i "$source" -map 0:v -map 0:a -c copy -adaptation_sets "id=0,streams=v id=1,streams=a" \
        -seg_duration 2 -single_file 1 -global_sidx 1 -f dash "$dir/muxer.mpd"
    mv "$dir/muxer-stream0.mp4" "$dir/v.mp4"
    mv "$dir/muxer-stream1.mp4" "$dir/a.mp4"
    rm "$dir/muxer.mpd"
    seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$source")
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,bit_rate -of csv=p=0 "$source")
    IFS=, read -r width height rate <<<"$size"
    write_mpd "$dir" "v v 0 ${rate:-8000000} width=\"$width\" height=\"$height\"" "a a 1 128000 audioSamplingRate=\"48000\""
    exit 0
fi

rm -rf "$out"
mkdir -p "$out/dashmux" "$out/mp4mux" "$out/unaligned" "$out/nosidx"

# ffmpeg's own MPD lists the segments; only the files are kept.
"${ff[@]}" "${video[@]}" "${audio[@]}" -t "$seconds" -map 0:v -map 0:v -map 1:a "${x264[@]}" \
    -s:v:0 160x120 -s:v:1 320x240 -b:v:0 60k -b:v:1 150k "${aac[@]}" \
    -adaptation_sets "id=0,streams=v id=1,streams=a" -seg_duration 1 -single_file 1 -global_sidx 1 \
    -f dash "$out/dashmux/muxer.mpd"
mv "$out/dashmux/muxer-stream0.mp4" "$out/dashmux/v0.mp4"
mv "$out/dashmux/muxer-stream1.mp4" "$out/dashmux/v1.mp4"
mv "$out/dashmux/muxer-stream2.mp4" "$out/dashmux/a.mp4"
rm "$out/dashmux/muxer.mpd"

"${ff[@]}" "${video[@]}" -t "$seconds" "${x264[@]}" -bf 0 -s 160x120 -b:v 60k \
    -movflags "+frag_keyframe$fragmented+global_sidx" "$out/mp4mux/v0.mp4"
"${ff[@]}" "${video[@]}" -t "$seconds" "${x264[@]}" -bf 0 -s 320x240 -b:v 150k \
    -movflags "+frag_keyframe$fragmented+global_sidx" "$out/mp4mux/v1.mp4"
"${ff[@]}" "${audio[@]}" -t "$seconds" "${aac[@]}" -frag_duration 1000000 \
    -movflags "$fragmented+global_sidx" "$out/mp4mux/a.mp4"

"${ff[@]}" "${video[@]}" -t "$seconds" "${x264[@]}" -bf 0 -g 50 -s 160x120 -b:v 60k \
    -movflags "+frag_keyframe$fragmented+global_sidx" "$out/unaligned/v0.mp4"
cp "$out/mp4mux/v1.mp4" "$out/mp4mux/a.mp4" "$out/unaligned/"

"${ff[@]}" "${video[@]}" -t "$seconds" "${x264[@]}" -s 160x120 -b:v 60k \
    -movflags "+frag_keyframe$fragmented" "$out/nosidx/v0.mp4"

for dir in dashmux mp4mux unaligned; do
    write_mpd "$out/$dir" 'v v0 0 60000 width="160" height="120"' 'v v1 1 150000 width="320" height="240"' \
        'a a 2 32000 audioSamplingRate="44100"'
    for name in v0 v1 a; do probe "$out/$dir/$name.mp4"; done
done
probe "$out/nosidx/v0.mp4"
{
    mpd_head
    echo '    <AdaptationSet id="0" contentType="video" mimeType="video/mp4" codecs="avc1.64000d">'
    echo '      <Representation id="0" bandwidth="60000" width="160" height="120">'
    echo '        <BaseURL>v0.mp4</BaseURL>'
    echo '        <SegmentBase/>'
    echo '      </Representation>'
    echo '    </AdaptationSet>'
    echo '  </Period>'
    echo '</MPD>'
} >"$out/nosidx/whole.mpd"

"${ff[@]}" "${video[@]}" -t 60 -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -s 160x120 -b:v 60k \
    -movflags "+frag_keyframe$fragmented" "$out/nosidx/long.mp4"
probe "$out/nosidx/long.mp4"
sed -e "s/PT${seconds}S/PT60S/" -e 's/v0.mp4/long.mp4/' "$out/nosidx/whole.mpd" >"$out/nosidx/long.mpd"
