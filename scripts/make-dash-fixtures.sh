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
#   OUT/periods2/      two periods, each an ffmpeg DASH presentation of its
#                      own (p1/, p2/): 4 s in 2 s segments with the video set
#                      first, then 3 s in 1 s segments with the audio set
#                      first and another encoding at the same size;
#                      cut.mpd: the first period cut to 3.5 s
#   OUT/periods3/      three periods (4 s, 3 s of audio only, 4 s);
#                      late-video.mpd: its last two periods alone, so that
#                      video only starts with the second period
#   OUT/ts-periods/    ts/ representation 0 in two periods, the second with a
#                      presentationTimeOffset; OUT/ts-many/: 260 periods
#   OUT/tables/NAME/   for every presentation above and every bundled sample
#                      (SAMPLES, default samples/): REP.packets.json, what
#                      ffprobe -show_packets -show_data_hash MD5 prints for the
#                      representation's segments joined in order (its
#                      initialization segment first; the segment-list
#                      sample's single file as it is), and for TS
#                      REP.audio.framemd5, the audio frames without their
#                      ADTS headers (aac_adtstoasc), as the demuxer delivers
#                      them; REP.segments.txt, the video and audio packets
#                      of each media segment (the tables of a period's
#                      presentation are under NAME-PART).
#
# Small resolutions and few seconds keep the suite fast; everything is
# remade from nothing on each run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/dash-fixtures}
samples=${2:-$root/samples}
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/ts" "$out/ts-long" "$out/ts-ranges" "$out/audio-only" "$out/video-only" "$out/ladder" "$out/tables" \
    "$out/ts-periods" "$out/ts-many"
mkdir -p "$out/tables"

source "$(dirname "${BASH_SOURCE[0]}")/fixture-tables.sh"
video="-f lavfi -i testsrc2=size=320x180:rate=25"
audio="-f lavfi -i sine=frequency=440:sample_rate=48000"
x264="-c:v libx264 -preset veryfast -profile:v baseline -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0"

# $1 table folder, $2 representation id, $3 its initialization segment ("" for
# TS), then its media segments in playing order: REP.segments.txt, one line per
# segment with the number of video and of audio packets ffprobe finds in it,
# so that a test knows which packet of REP.packets.json starts each segment.
segment_counts() {
    local dir=$1 rep=$2 init=$3 file
    shift 3
    mkdir -p "$dir"
    : > "$dir/$rep.segments.txt"
    for file in "$@"; do
        if [[ -n $init ]]; then cat "$init" "$file"; else cat "$file"; fi > "$dir/$rep.segment"
        ffprobe -v error -show_entries packet=codec_type -of csv=p=0 "$dir/$rep.segment" |
            awk -F, '$1 == "video" { v++ } $1 == "audio" { a++ } END { print v + 0, a + 0 }' >> "$dir/$rep.segments.txt"
    done
    rm -f "$dir/$rep.segment"
}

# Both of the above for an MP4 representation: $1 table folder, $2 id, $3 the
# initialization segment, then the media segments.
mp4_tables() {
    table_of_files "$@"
    segment_counts "$@"
}

# Tables of a presentation made by ffmpeg's DASH muxer with its default
# names (init-stream$RepresentationID$.m4s, chunk-stream$RepresentationID$-NNNNN.m4s).
tables_of_dash() {  # NAME DIR
    local name=$1 dir=$2 init rep
    for init in "$dir"/init-stream*.m4s; do
        rep=${init##*/init-stream}
        rep=${rep%.m4s}
        mp4_tables "$out/tables/$name" "$rep" "$init" $(ls "$dir"/chunk-stream"$rep"-*.m4s | sort -V)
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
    segment_counts "$tables" "$rep" "" $(ls "$dir"/rep"$rep"-*.ts | sort -V)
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
        mp4_tables "$out/tables/template-time" "$rep" "$init" \
            $(ls "$samples"/template-time/chunk-"$rep"-*.m4s | awk -F- '{ print $NF "\t" $0 }' | sort -n | cut -f2)
    done
    local file
    for file in "$samples"/segment-list/manifest-stream*.mp4; do
        rep=${file##*/manifest-stream}
        rep=${rep%.mp4}
        table_of_files "$out/tables/segment-list" "$rep" "$file"
        segments_of_ranges "$out/tables/segment-list" "$rep" "$file" "$samples/segment-list/manifest.mpd"
    done
}

# The segments of representation $2 of a SegmentList with byte ranges into
# one file ($3) as $4 describes them, counted as segment_counts does.
segments_of_ranges() {
    local dir=$1 rep=$2 file=$3 mpd=$4 range first last n=0
    local parts=$dir/$rep.parts
    mkdir -p "$parts"
    # The Initialization range first, then every mediaRange, in order.
    for range in $(awk -v rep="$rep" '
            /<Representation / { mine = ($0 ~ "id=\"" rep "\"") }
            mine && match($0, /(range|mediaRange)="[0-9]+-[0-9]+"/) {
                text = substr($0, RSTART, RLENGTH); sub(/^[a-zA-Z]+="/, "", text); sub(/"$/, "", text); print text }
            /<\/Representation>/ { mine = 0 }' "$mpd"); do
        first=${range%-*}
        last=${range#*-}
        dd if="$file" of="$parts/$(printf %05d $n)" iflag=skip_bytes,count_bytes bs=65536 \
            skip="$first" count=$((last - first + 1)) status=none
        n=$((n + 1))
    done
    segment_counts "$dir" "$rep" "$parts/00000" $(ls "$parts" | sort | tail -n +2 | sed "s|^|$parts/|")
    rm -rf "$parts"
}

# ---- Several periods ---------------------------------------------------------
# One ffmpeg DASH presentation (SegmentTemplate with SegmentTimeline) for one
# period, in its own folder, with its tables as NAME-PART:
# $1 name, $2 part, $3 seconds, $4 segment seconds, $5 its sets: "va" (video
# set first), "av" (audio set first) or "a" (audio only), $6 x264 profile,
# $7 video source, $8 tone.
make_period_part() {
    local name=$1 part=$2 seconds=$3 segment=$4 sets=$5 profile=$6 source=$7 tone=$8
    local dir=$out/$name/$part
    mkdir -p "$dir"
    local inputs="-f lavfi -i $source=size=320x180:rate=25 -f lavfi -i sine=frequency=$tone:sample_rate=48000"
    local encode="-c:v libx264 -preset veryfast -profile:v $profile -pix_fmt yuv420p -g 25 -keyint_min 25
        -sc_threshold 0 -b:v 100k -c:a aac -b:a 32k -ac 1"
    local maps="-map 0:v -map 1:a" order="id=0,streams=0 id=1,streams=1"
    [[ $sets == av ]] && order="id=0,streams=1 id=1,streams=0"
    [[ $sets == a ]] && maps="-map 1:a" && order="id=0,streams=0"
    (cd "$dir" && ff $inputs -t "$seconds" $maps $encode -seg_duration "$segment" -use_timeline 1 \
        -use_template 1 -adaptation_sets "$order" -f dash manifest.mpd)
    tables_of_dash "$name-$part" "$dir"
}

# The AdaptationSets of a presentation's one Period, as ffmpeg wrote them.
sets_of() {  # MPD
    awk '/<\/Period>/ { inside = 0 } inside { print } /<Period/ { inside = 1 }' "$1"
}

# $1 name, $2 the MPD's file name, $3 total seconds, then "part start
# duration" for each period: one MPD whose periods are the parts'
# presentations, each with its BaseURL.
write_period_mpd() {
    local name=$1 file=$2 total=$3 part start duration
    shift 3
    {
        cat <<MPD
<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-live:2011"
     type="static" mediaPresentationDuration="PT${total}S" minBufferTime="PT2S">
MPD
        while (($#)); do
            read -r part start duration <<< "$1"
            shift
            echo "  <Period id=\"$part\" start=\"PT${start}S\" duration=\"PT${duration}S\">"
            echo "    <BaseURL>$part/</BaseURL>"
            sets_of "$out/$name/$part/manifest.mpd"
            echo "  </Period>"
        done
        echo "</MPD>"
    } > "$out/$name/$file"
}

make_periods() {
    rm -rf "$out/periods2" "$out/periods3"
    # Two periods: the second lists audio first, cuts 1 s segments and has
    # another encoding at the same resolution.
    make_period_part periods2 p1 4 2 va baseline testsrc2 440
    make_period_part periods2 p2 3 1 av main smptebars 660
    write_period_mpd periods2 manifest.mpd 7 "p1 0 4" "p2 4 3"
    # The same media with the first period cut to 3.5 s: its last segment
    # runs half a second into the second period's time.
    write_period_mpd periods2 cut.mpd 6.5 "p1 0 3.5" "p2 3.5 3"
    # Three periods, the middle one audio only.
    make_period_part periods3 p1 4 2 va baseline testsrc2 440
    make_period_part periods3 p2 3 1 a baseline testsrc2 880
    make_period_part periods3 p3 4 2 va main smptebars 660
    write_period_mpd periods3 manifest.mpd 11 "p1 0 4" "p2 4 3" "p3 7 4"
    # Video only from the second period on.
    write_period_mpd periods3 late-video.mpd 7 "p2 0 3" "p3 3 4"
}

# TS in several periods: the media times of the TS segments start at 1.4 s,
# which each later period's presentationTimeOffset takes away. ts-periods: the
# three segments of ts/ representation 0 twice; ts-many: 260 periods of one
# segment each (representation 1's first), more than an 8-bit count holds.
# $1 name, $2 periods, $3 segments per period, $4 representation, $5 first
# period without an offset (1) or not (0).
write_ts_periods() {
    local name=$1 periods=$2 segments=$3 rep=$4 plainFirst=$5 p offset
    local dir=$out/$name
    mkdir -p "$dir"
    cp "$out"/ts/rep"$rep"-*.ts "$dir/"
    {
        cat <<MPD
<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:mp2t-simple:2011"
     type="static" mediaPresentationDuration="PT$((periods * segments * 2))S" minBufferTime="PT2S">
MPD
        for ((p = 0; p < periods; p++)); do
            offset=126000
            ((p == 0 && plainFirst)) && offset=0
            cat <<MPD
  <Period id="$p" start="PT$((p * segments * 2))S" duration="PT$((segments * 2))S">
    <AdaptationSet mimeType="video/mp2t" segmentAlignment="true">
      <SegmentTemplate media="rep\$RepresentationID\$-\$Number\$.ts" startNumber="0" timescale="90000"
                       duration="180000" presentationTimeOffset="$offset"/>
      <Representation id="$rep" mimeType="video/mp2t" codecs="avc1.42c00d,mp4a.40.2" bandwidth="90000"
                      width="160" height="90"/>
    </AdaptationSet>
  </Period>
MPD
        done
        echo "</MPD>"
    } > "$dir/manifest.mpd"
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
make_periods
write_ts_periods ts-periods 2 3 0 1
write_ts_periods ts-many 260 1 1 0
