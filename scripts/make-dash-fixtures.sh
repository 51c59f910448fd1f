#!/usr/bin/env bash
# make-dash-fixtures.sh [OUT [SAMPLES]]: makes the presentations the
# session tests play, with ffmpeg, into OUT (the build runs it into its own
# tree; without an argument, build/dash-fixtures), and the packet tables
# ffprobe prints for them:
#
#   OUT/ts/            MPEG-2 TS segments cut by ffmpeg's segment muxer, two
#                      representations (320x180 at 500 kb/s, so that each
#                      segment takes two chunks, and 160x90 at 50 kb/s,
#                      video and audio muxed), 6 s in 2 s segments, and an
#                      MPD written here (SegmentTemplate with $Number$,
#                      mimeType video/mp2t)
#   OUT/ts-long/       30 s of one small TS representation, so that the
#                      queues fill up several times
#   OUT/ts-ranges/     the same segments joined into one file per
#                      representation, addressed by a SegmentList with
#                      byte ranges (its tables are those of ts/)
#                      Beside each manifest.mpd, single.mpd has only
#                      representation 0, for tests that must know which
#                      segment is fetched.
#   OUT/audio-only/    fragmented MP4 by ffmpeg's DASH muxer, audio only, 4 s
#   OUT/video-only/    the same, video only
#   OUT/ladder/        two video representations far apart (480x270 at
#                      500 kb/s, 160x90 at 40 kb/s) and audio, 3 s in 1 s
#                      segments: a slow server must make the choice drop
#   OUT/tables/NAME/   for every presentation above and every bundled sample
#                      (SAMPLES, default samples/): REP.packets.json, what
#                      ffprobe -show_packets -show_data_hash MD5 prints for the
#                      representation's segments joined in order (its
#                      initialization segment first; the segment-list
#                      sample's single file as it is), and for TS
#                      REP.audio.framemd5, the audio frames without their
#                      ADTS headers (aac_adtstoasc), as the demuxer delivers
#                      them.
#
# Small resolutions and few seconds keep the suite fast; everything is
# remade from nothing on each run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/dash-fixtures}
samples=${2:-$root/samples}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/ts" "$out/ts-long" "$out/ts-ranges" "$out/audio-only" "$out/video-only" "$out/ladder" "$out/tables"
mkdir -p "$out/tables"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
video="-f lavfi -i testsrc2=size=320x180:rate=25"
audio="-f lavfi -i sine=frequency=440:sample_rate=48000"
x264="-c:v libx264 -preset veryfast -profile:v baseline -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0"

packets() {  # FILE -> ffprobe's packet table on stdout
    ffprobe -v error -show_entries packet=codec_type,stream_index,pts,pts_time,dts_time,size,flags,data_hash \
        -show_data_hash MD5 -of json "$1"
}

# $1 table folder, $2 representation id, then the files in playing order.
table_of_files() {
    local dir=$1 rep=$2
    shift 2
    mkdir -p "$dir"
    cat "$@" > "$dir/$rep.joined"
    packets "$dir/$rep.joined" > "$dir/$rep.packets.json"
    rm -f "$dir/$rep.joined"
}

# Tables of a presentation made by ffmpeg's DASH muxer with its default
# names (init-stream$RepresentationID$.m4s, chunk-stream$RepresentationID$-NNNNN.m4s).
tables_of_dash() {  # NAME DIR
    local name=$1 dir=$2 init rep
    for init in "$dir"/init-stream*.m4s; do
        rep=${init##*/init-stream}
        rep=${rep%.m4s}
        table_of_files "$out/tables/$name" "$rep" "$init" $(ls "$dir"/chunk-stream"$rep"-*.m4s | sort -V)
    done
}

# ---- MPEG-2 TS ------------------------------------------------------------
# Cuts one representation of NAME into 2 s TS segments and writes its
# tables. $1 name, $2 representation id, $3 size, $4 video rate, $5 seconds.
make_ts_representation() {
    local name=$1 rep=$2 size=$3 rate=$4 seconds=$5
    local dir=$out/$name tables=$out/tables/$name
    mkdir -p "$dir" "$tables"
    ff -f lavfi -i "testsrc2=size=$size:rate=25" $audio -t "$seconds" -map 0:v -map 1:a \
        $x264 -b:v $rate -maxrate $rate -bufsize $rate -c:a aac -b:a 32k -ac 1 \
        -f segment -segment_time 2 -segment_format mpegts -segment_start_number 0 \
        "$dir/rep$rep-%d.ts"
    table_of_files "$tables" "$rep" $(ls "$dir"/rep"$rep"-*.ts | sort -V)
    cat $(ls "$dir"/rep"$rep"-*.ts | sort -V) > "$tables/$rep.joined.ts"
    ff -i "$tables/$rep.joined.ts" -map 0:a -c copy -bsf:a aac_adtstoasc -f framemd5 "$tables/$rep.audio.framemd5"
    rm -f "$tables/$rep.joined.ts"
}

# $1 name, $2 seconds, then the Representation elements.
write_ts_mpd() {
    local name=$1 seconds=$2
    shift 2
    {
        cat <<MPD
<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:mp2t-simple:2011"
     type="static" mediaPresentationDuration="PT${seconds}.0S" minBufferTime="PT2.0S">
  <Period id="0" start="PT0.0S">
    <AdaptationSet id="0" mimeType="video/mp2t" segmentAlignment="true">
      <SegmentTemplate media="rep\$RepresentationID\$-\$Number\$.ts" startNumber="0" duration="2" timescale="1"/>
MPD
        printf '      %s\n' "$@"
        cat <<MPD
    </AdaptationSet>
  </Period>
</MPD>
MPD
    } > "$out/$name/manifest.mpd"
}

make_ts() {
    make_ts_representation ts 0 320x180 500k 6
    make_ts_representation ts 1 160x90 50k 6
    write_ts_mpd ts 6 \
        '<Representation id="0" mimeType="video/mp2t" codecs="avc1.42c00d,mp4a.40.2" bandwidth="540000" width="320" height="180"/>' \
        '<Representation id="1" mimeType="video/mp2t" codecs="avc1.42c00b,mp4a.40.2" bandwidth="90000" width="160" height="90"/>'
}

# 30 s, long enough for the queues to fill up several times.
make_ts_long() {
    make_ts_representation ts-long 0 160x90 30k 30
    write_ts_mpd ts-long 30 \
        '<Representation id="0" mimeType="video/mp2t" codecs="avc1.42c00b,mp4a.40.2" bandwidth="70000" width="160" height="90"/>'
}

# The TS segments joined, with an MPD that addresses them by byte range.
make_ts_ranges() {
    local dir=$out/ts-ranges
    mkdir -p "$dir"
    local reps="" rep file start size
    for rep in 0 1; do
        local list=""
        start=0
        for file in $(ls "$out"/ts/rep"$rep"-*.ts | sort -V); do
            size=$(stat -c %s "$file")
            list+="          <SegmentURL mediaRange=\"$start-$((start + size - 1))\"/>"$'\n'
            start=$((start + size))
        done
        cat $(ls "$out"/ts/rep"$rep"-*.ts | sort -V) > "$dir/rep$rep.ts"
        local bw=540000 w=320 h=180
        [[ $rep == 1 ]] && bw=90000 w=160 h=90
        reps+="      <Representation id=\"$rep\" mimeType=\"video/mp2t\" codecs=\"avc1.42c00d,mp4a.40.2\" bandwidth=\"$bw\" width=\"$w\" height=\"$h\">"$'\n'
        reps+="        <BaseURL>rep$rep.ts</BaseURL>"$'\n'
        reps+="        <SegmentList duration=\"2\" timescale=\"1\">"$'\n'"$list""        </SegmentList>"$'\n'
        reps+="      </Representation>"$'\n'
    done
    cat > "$dir/manifest.mpd" <<MPD
<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:mp2t-simple:2011"
     type="static" mediaPresentationDuration="PT6.0S" minBufferTime="PT2.0S">
  <Period id="0" start="PT0.0S">
    <AdaptationSet id="0" mimeType="video/mp2t" segmentAlignment="true">
$reps    </AdaptationSet>
  </Period>
</MPD>
MPD
}

# ---- Fragmented MP4 by ffmpeg's DASH muxer ---------------------------------
make_single_stream() {  # NAME (audio-only or video-only)
    local name=$1 dir=$out/$1
    mkdir -p "$dir"
    if [[ $name == audio-only ]]; then
        (cd "$dir" && ff $audio -t 4 -map 0:a -c:a aac -b:a 32k -ac 1 -seg_duration 2 -f dash manifest.mpd)
    else
        (cd "$dir" && ff $video -t 4 -map 0:v $x264 -b:v 100k -seg_duration 2 -f dash manifest.mpd)
    fi
    tables_of_dash "$name" "$dir"
}

make_ladder() {
    local dir=$out/ladder
    mkdir -p "$dir"
    (cd "$dir" && ff -f lavfi -i testsrc2=size=480x270:rate=25 $audio -t 3 \
        -map 0:v -map 0:v -map 1:a \
        -c:v libx264 -preset veryfast -profile:v baseline -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 \
        -filter:v:1 scale=160:90 \
        -b:v:0 500k -maxrate:v:0 500k -bufsize:v:0 500k \
        -b:v:1 40k -maxrate:v:1 40k -bufsize:v:1 40k \
        -c:a aac -b:a 32k -ac 1 \
        -seg_duration 1 -adaptation_sets "id=0,streams=v id=1,streams=a" -f dash manifest.mpd)
    tables_of_dash ladder "$dir"
}

# ---- Tables of the bundled samples ----------------------------------------
tables_of_samples() {
    local name
    for name in template-timeline template-number; do
        tables_of_dash "$name" "$samples/$name"
    done
    local init rep
    for init in "$samples"/template-time/init-stream*.m4s; do
        rep=${init##*/init-stream}
        rep=${rep%.m4s}
        # By the time in the name, counted from the end of the path.
        table_of_files "$out/tables/template-time" "$rep" "$init" \
            $(ls "$samples"/template-time/chunk-"$rep"-*.m4s | awk -F- '{ print $NF "\t" $0 }' | sort -n | cut -f2)
    done
    local file
    for file in "$samples"/segment-list/manifest-stream*.mp4; do
        rep=${file##*/manifest-stream}
        rep=${rep%.mp4}
        table_of_files "$out/tables/segment-list" "$rep" "$file"
    done
}

# single.mpd: manifest.mpd without the lines of representation 1.
single_of() {  # DIR
    awk '/<Representation id="1"/ { if ($0 ~ /\/>$/) next; skip = 1 }
         skip { if ($0 ~ /<\/Representation>/) skip = 0; next }
         { print }' "$1/manifest.mpd" > "$1/single.mpd"
}

make_ts
make_ts_long
make_ts_ranges
single_of "$out/ts"
single_of "$out/ts-ranges"
make_single_stream audio-only
make_single_stream video-only
make_ladder
tables_of_samples
