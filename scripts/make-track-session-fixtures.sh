#!/usr/bin/env bash
# make-track-session-fixtures.sh OUT: makes the presentations the session's
# track tests play (which set of a kind plays, by codec, container and
# classification), with ffmpeg, into OUT (the build runs it into the same
# folder as make-dash-fixtures.sh, after it), and their ffprobe tables in
# OUT/tables/NAME/REP.packets.json:
#
#   OUT/codec-sets/    ffmpeg's DASH muxer, 3 s in 1 s segments: video (0)
#                      and five audio sets of the same tone, AC-3 (1),
#                      E-AC-3 (2), Opus in MP4 (3), AAC (4), ALAC (5, which
#                      the library does not deliver); and beside it
#                      MPDs with some of the sets, in this order:
#                        ac3-aac.mpd     video, AC-3, AAC
#                        eac3-aac.mpd    video, E-AC-3, AAC
#                        opus-aac.mpd    video, Opus, AAC
#                        ac4-aac.mpd     video, the AC-3 set named "ac-4.02.01.01"
#                                        (a codec the library does not deliver), AAC
#                        webm-aac.mpd    video, the AC-3 set as audio/webm, AAC
#                        ac4-only.mpd    video and the "ac-4" set alone
#                        lying-alac.mpd  video and the ALAC set claiming
#                                        codecs="mp4a.40.2"
#                        mixed-ladder.mpd  video, one audio set of two
#                                        representations: the "ac-4" one
#                                        (higher bandwidth) and AAC
#   OUT/languages/     ffmpeg's DASH muxer, 12 s in 1 s segments: video (0),
#                      English audio (1, lang="eng", a 440 Hz tone) and
#                      French audio (2, lang="fre", 660 Hz), both AAC on
#                      the same frame grid; two-periods.mpd: the same media
#                      twice, the second period listing French before
#                      English
#   OUT/dashsink-ts/   MPEG-2 TS, video and audio in separate segments, 4 s
#                      in 2 s segments, described as GStreamer's dashsink
#                      writes it: the audio set contentType="audio" with
#                      mimeType="video/mp2t" and no codecs
#   OUT/muxed-mp4/     H.264 and AAC in one fragmented MP4 (two track
#                      fragments in each 'moof'), 3 s cut into an
#                      initialization segment and 1 s media segments;
#                      tables/muxed-mp4/0.packets.json holds both streams;
#                      with-audio.mpd adds codec-sets' AAC set (another
#                      audio track) after the muxed one
#
# Small and short; remade from nothing on each run.
set -euo pipefail
out=${1:?usage: make-track-session-fixtures.sh OUT}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/codec-sets" "$out/languages" "$out/dashsink-ts" "$out/muxed-mp4" \
    "$out/tables/codec-sets" "$out/tables/languages" "$out/tables/dashsink-ts" "$out/tables/muxed-mp4"

source "$(dirname "${BASH_SOURCE[0]}")/fixture-tables.sh"
video="-f lavfi -i testsrc2=size=160x90:rate=25"
audio="-f lavfi -i sine=frequency=440:sample_rate=48000"
x264="-c:v libx264 -preset veryfast -profile:v baseline -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0"

# ---- Audio sets of several codecs --------------------------------------------
# The lines of AdaptationSet $2 of MPD $1.
set_lines() {
    awk -v id="$2" '/<AdaptationSet/ { mine = ($0 ~ "id=\"" id "\"") } mine { print } /<\/AdaptationSet>/ { mine = 0 }' "$1"
}

# $1 file name, then the sets' ids in order (an id may carry a sed edit
# after a colon: "1:s/ac-3/ac-4.02.01.01/").
write_sets_mpd() {
    local dir=$out/codec-sets name=$1 spec id edit
    shift
    {
        awk '{ print } /<Period/ { exit }' "$dir/manifest.mpd"
        for spec in "$@"; do
            id=${spec%%:*}
            edit=
            [[ $spec == *:* ]] && edit=${spec#*:}
            if [[ -n $edit ]]; then set_lines "$dir/manifest.mpd" "$id" | sed -e "$edit"; else set_lines "$dir/manifest.mpd" "$id"; fi
        done
        printf '\t</Period>\n</MPD>\n'
    } > "$dir/$name"
}

make_codec_sets() {
    local dir=$out/codec-sets rep
    mkdir -p "$dir"
    (cd "$dir" && ff $video $audio -t 3 -map 0:v -map 1:a -map 1:a -map 1:a -map 1:a -map 1:a $x264 -b:v 60k \
        -c:a:0 ac3 -b:a:0 64k -c:a:1 eac3 -b:a:1 64k -c:a:2 libopus -b:a:2 32k -c:a:3 aac -b:a:3 32k \
        -c:a:4 alac -ac 2 -seg_duration 1 -dash_segment_type mp4 \
        -adaptation_sets "id=0,streams=0 id=1,streams=1 id=2,streams=2 id=3,streams=3 id=4,streams=4 id=5,streams=5" \
        -f dash manifest.mpd)
    for rep in 0 1 2 3 4; do
        table_of_files "$out/tables/codec-sets" "$rep" "$dir/init-stream$rep.m4s" \
            $(ls "$dir"/chunk-stream"$rep"-*.m4s | sort -V)
    done
    local ac4='s/codecs="ac-3"/codecs="ac-4.02.01.01"/'
    write_sets_mpd ac3-aac.mpd 0 1 4
    write_sets_mpd eac3-aac.mpd 0 2 4
    write_sets_mpd opus-aac.mpd 0 3 4
    write_sets_mpd ac4-aac.mpd 0 "1:$ac4" 4
    write_sets_mpd webm-aac.mpd 0 "1:s|audio/mp4|audio/webm|" 4
    write_sets_mpd ac4-only.mpd 0 "1:$ac4"
    write_sets_mpd lying-alac.mpd 0 '5:s/codecs="alac"/codecs="mp4a.40.2"/'
    # One set: the AAC representation moved into the "ac-4" one.
    {
        awk '{ print } /<Period/ { exit }' "$dir/manifest.mpd"
        set_lines "$dir/manifest.mpd" 0
        set_lines "$dir/manifest.mpd" 1 | sed -e "$ac4" -e 's/bandwidth="64000"/bandwidth="640000"/' | grep -v '</AdaptationSet>'
        set_lines "$dir/manifest.mpd" 4 | awk '/<Representation/ { on = 1 } on { print } /<\/Representation>/ { on = 0 }'
        printf '\t\t</AdaptationSet>\n\t</Period>\n</MPD>\n'
    } > "$dir/mixed-ladder.mpd"
}

# ---- Two audio languages -------------------------------------------------------
make_languages() {
    local dir=$out/languages rep
    mkdir -p "$dir"
    (cd "$dir" && ff $video $audio -f lavfi -i sine=frequency=660:sample_rate=48000 -t 12 \
        -map 0:v -map 1:a -map 2:a $x264 -b:v 40k -c:a aac -b:a 24k -ac 1 \
        -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre \
        -seg_duration 1 -use_timeline 0 -adaptation_sets "id=0,streams=0 id=1,streams=1 id=2,streams=2" \
        -f dash manifest.mpd)
    # The MPD describes 12 segments; the muxer may leave a 13th with the
    # last audio frame, which is never fetched.
    for rep in 0 1 2; do
        table_of_files "$out/tables/languages" "$rep" "$dir/init-stream$rep.m4s" \
            $(ls "$dir"/chunk-stream"$rep"-*.m4s | sort -V | head -n 12)
    done
    # Two periods of the same media; the second lists French first.
    local sets
    sets=$(awk '/<\/Period>/ { inside = 0 } inside { print } /<Period/ { inside = 1 }' "$dir/manifest.mpd")
    {
        cat <<MPD
<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-live:2011"
     type="static" mediaPresentationDuration="PT24S" minBufferTime="PT2S">
  <Period id="p1" start="PT0S" duration="PT12S">
$sets
  </Period>
  <Period id="p2" start="PT12S" duration="PT12S">
MPD
        printf '%s\n' "$sets" | awk '/<AdaptationSet/ { n++ } { block[n] = block[n] $0 "\n" }
            END { printf "%s%s%s%s", block[0], block[1], block[3], block[2] }'
        printf '  </Period>\n</MPD>\n'
    } > "$dir/two-periods.mpd"
}

# ---- TS as GStreamer's dashsink describes it ---------------------------------
make_dashsink_ts() {
    local dir=$out/dashsink-ts
    mkdir -p "$dir"
    ff $video -t 4 -map 0:v $x264 -b:v 60k -f segment -segment_time 2 -segment_format mpegts \
        -segment_start_number 0 "$dir/video-%d.ts"
    ff $audio -t 4 -map 0:a -c:a aac -b:a 32k -ac 1 -f segment -segment_time 2 -segment_format mpegts \
        -segment_start_number 0 "$dir/audio-%d.ts"
    # The MPD lists two segments of each; the segmenter may leave a last
    # piece of audio without a frame past 4 s.
    rm -f "$dir"/video-[2-9].ts "$dir"/audio-[2-9].ts
    table_of_files "$out/tables/dashsink-ts" video "$dir/video-0.ts" "$dir/video-1.ts"
    table_of_files "$out/tables/dashsink-ts" audio "$dir/audio-0.ts" "$dir/audio-1.ts"
    # The demuxer delivers AAC without its ADTS headers: the audio frames'
    # sizes and hashes as aac_adtstoasc leaves them.
    cat "$dir/audio-0.ts" "$dir/audio-1.ts" > "$dir/audio.joined.ts"
    ff -i "$dir/audio.joined.ts" -map 0:a -c copy -bsf:a aac_adtstoasc -f framemd5 "$out/tables/dashsink-ts/audio.audio.framemd5"
    rm -f "$dir/audio.joined.ts"
    cat > "$dir/manifest.mpd" <<'MPD'
<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011"
     type="static" mediaPresentationDuration="PT4S" minBufferTime="PT2S">
  <Period id="period000">
    <AdaptationSet id="1" mimeType="video/mp2t" contentType="video">
      <Representation id="video" bandwidth="80000" width="160" height="90">
        <SegmentTemplate media="video-$Number$.ts" startNumber="0" duration="2" timescale="1"/>
      </Representation>
    </AdaptationSet>
    <AdaptationSet id="2" mimeType="video/mp2t" contentType="audio">
      <Representation id="audio" bandwidth="40000">
        <SegmentTemplate media="audio-$Number$.ts" startNumber="0" duration="2" timescale="1"/>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
MPD
}

# ---- Both streams in one fragmented MP4 ---------------------------------------
# The file's top-level boxes: everything before the first 'moof' is the
# initialization segment, each 'moof' with what follows it up to the next
# one a media segment (one 1 s fragment: a key frame every second).
split_fragments() {  # FILE DIR
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
pos, boxes = 0, []
while pos + 8 <= len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if size == 1:
        size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
    if size < 8 or pos + size > len(data):
        sys.exit("bad box at %d" % pos)
    boxes.append((kind, data[pos:pos + size]))
    pos += size
segments, current = [], None
init = b""
for kind, raw in boxes:
    if kind == b"moof":
        current = bytearray()
        segments.append(current)
    if current is None:
        init += raw
    elif kind != b"mfra":
        current += raw
open(sys.argv[2] + "/init.mp4", "wb").write(init)
for i, seg in enumerate(segments):
    open("%s/seg-%d.m4s" % (sys.argv[2], i + 1), "wb").write(seg)
print(len(segments))
PY
}

make_muxed_mp4() {
    local dir=$out/muxed-mp4 count
    mkdir -p "$dir"
    ff $video $audio -t 3 -map 0:v -map 1:a $x264 -b:v 60k -c:a aac -b:a 32k -ac 1 \
        -movflags +frag_keyframe+empty_moov+default_base_moof "$dir/muxed.mp4"
    count=$(split_fragments "$dir/muxed.mp4" "$dir")
    [[ $count == 3 ]] || { echo "muxed-mp4: $count fragments, not 3" >&2; exit 1; }
    table_of_files "$out/tables/muxed-mp4" 0 "$dir/init.mp4" $(ls "$dir"/seg-*.m4s | sort -V)
    rm -f "$dir/muxed.mp4"
    cat > "$dir/manifest.mpd" <<'MPD'
<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-live:2011"
     type="static" mediaPresentationDuration="PT3S" minBufferTime="PT2S">
  <Period id="0">
    <AdaptationSet id="0" mimeType="video/mp4" codecs="avc1.42c00b,mp4a.40.2">
      <Representation id="0" bandwidth="100000" width="160" height="90">
        <SegmentTemplate initialization="init.mp4" media="seg-$Number$.m4s" startNumber="1" duration="1" timescale="1"/>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
MPD
}

# After make_codec_sets: the muxed set, then codec-sets' AAC set.
write_muxed_with_audio() {
    local dir=$out/muxed-mp4
    {
        awk '/<\/Period>/ { exit } { print }' "$dir/manifest.mpd"
        set_lines "$out/codec-sets/manifest.mpd" 4 | awk '{ print } /<AdaptationSet/ { print "\t\t\t<BaseURL>../codec-sets/</BaseURL>" }'
        printf '  </Period>\n</MPD>\n'
    } > "$dir/with-audio.mpd"
}

make_codec_sets
make_languages
make_dashsink_ts
make_muxed_mp4
write_muxed_with_audio
