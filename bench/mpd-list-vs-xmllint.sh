#!/usr/bin/env bash
# mpd-list-vs-xmllint.sh BUILD_DIR [RUNS]: times `dashdump inspect --segments`
# listing every segment URL of a large MPD (about 7.8 MB, 200,000 segments:
# 25 video representations with SegmentList byte ranges, 25 audio ones with a
# SegmentTemplate timeline of $Time$ names; generated into bench/data/ when
# missing) against `xmllint --noout` on the same file, the two run
# alternately, and prints the medians and their ratio (dashdump / xmllint;
# the target is <= 4). xmllint is Debian's libxml2-utils.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [RUNS]}
runs=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
file="$root/bench/data/mpd-200k-segments.mpd"
dashdump="$build/tools/dashdump/dashdump"
[ -x "$dashdump" ] || { echo "no dashdump in $build" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "xmllint missing (Debian package libxml2-utils)" >&2; exit 1; }

# 25 + 25 representations of 4000 segments each.
make_mpd() {
    awk 'BEGIN {
        reps = 25; per = 4000
        print "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        print "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:full:2011\""
        print "     type=\"static\" mediaPresentationDuration=\"PT8000S\" minBufferTime=\"PT2S\">"
        print "<BaseURL>http://cdn.example.com/presentation/</BaseURL>"
        print "<Period id=\"0\" start=\"PT0S\">"
        print "<AdaptationSet mimeType=\"video/mp4\" segmentAlignment=\"true\" contentType=\"video\">"
        for (r = 0; r < reps; r++) {
            printf "<Representation id=\"v%d\" bandwidth=\"%d\" width=\"1280\" height=\"720\" codecs=\"avc1.4d401f\">\n", r, 500000 + r * 100000
            printf "<BaseURL>video/v%02d.mp4</BaseURL>\n<SegmentList timescale=\"1000\" duration=\"2000\">\n<Initialization range=\"0-861\"/>\n", r
            offset = 862
            for (s = 0; s < per; s++) {
                size = 300000 + (s * 7919) % 50000
                printf "<SegmentURL mediaRange=\"%d-%d\"/>\n", offset, offset + size - 1
                offset += size
            }
            print "</SegmentList>\n</Representation>"
        }
        print "</AdaptationSet>"
        print "<AdaptationSet mimeType=\"audio/mp4\" segmentAlignment=\"true\" contentType=\"audio\" lang=\"en\">"
        for (r = 0; r < reps; r++) {
            printf "<Representation id=\"a%d\" bandwidth=\"%d\" codecs=\"mp4a.40.2\" audioSamplingRate=\"48000\">\n", r, 64000 + r * 1000
            print "<SegmentTemplate timescale=\"48000\" initialization=\"audio/$RepresentationID$/init.mp4\" media=\"audio/$RepresentationID$/$Time$.m4s\">"
            print "<SegmentTimeline>"
            t = 0
            for (s = 0; s < per; s++) {
                d = (s % 3 == 2) ? 95232 : 96256
                printf "<S t=\"%d\" d=\"%d\"/>\n", t, d
                t += d
            }
            print "</SegmentTimeline>\n</SegmentTemplate>\n</Representation>"
        }
        print "</AdaptationSet>\n</Period>\n</MPD>"
    }'
}
if [ ! -s "$file" ]; then
    mkdir -p "$(dirname "$file")"
    make_mpd >"$file.tmp" && mv "$file.tmp" "$file"
fi

now() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

cat "$file" >/dev/null  # warm the page cache for both
lines=$("$dashdump" inspect --segments 1000000 "$file" | grep -c ' range ')
ours=() theirs=()
for ((i = 0; i < runs; i++)); do
    t0=$(now); "$dashdump" inspect --segments 1000000 "$file" >/dev/null; t1=$(now)
    xmllint --noout "$file"; t2=$(now)
    ours+=($(( (t1 - t0) / 1000 ))) theirs+=($(( (t2 - t1) / 1000 )))
done
m_ours=$(printf '%s\n' "${ours[@]}" | median)
m_theirs=$(printf '%s\n' "${theirs[@]}" | median)
size=$(stat -c %s "$file")
echo "file: $file ($size bytes, $lines addresses listed), $runs alternating runs, medians:"
echo "  dashdump inspect --segments all : ${m_ours} us"
echo "  xmllint --noout                 : ${m_theirs} us"
awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { printf "ratio dashdump/xmllint: %.2f (target <= 4)\n", a / b }'
