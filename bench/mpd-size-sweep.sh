#!/usr/bin/env bash
# mpd-size-sweep.sh BUILD_DIR [RUNS] [SIZES]: how `dashdump inspect` grows
# with the size of an MPD, against `xmllint --noout` on the same files in
# the same run (the two alternate; medians of RUNS, default 5).
#
# Sizes (entries in the whole MPD, default "1000 10000 100000 1000000") and
# three shapes, 10 representations sharing the entries:
#   timeline  SegmentTimeline S entries with t and d, no repeats
#   repeats   S entries with r="9" (ten segments each), durations alternating
#   list      SegmentList SegmentURL entries with byte ranges
# plus one live MPD whose single S r="-1" started 27 years ago (about 426
# million segments of 2 s), which must cost what a small MPD costs.
#
# Printed per file: bytes, the medians, speed = xmllint time / dashdump time
# (the target at 100,000 entries is >= 1), microseconds per entry and the
# peak RSS of each. DASHDUMP=path runs another dashdump binary (an older
# build, for a before/after comparison). Files go to bench/data/.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [RUNS] [SIZES]}
runs=${2:-5}
sizes=${3:-"1000 10000 100000 1000000"}
root=$(cd "$(dirname "$0")/.." && pwd)
dashdump=${DASHDUMP:-"$build/tools/dashdump/dashdump"}
data="$root/bench/data"
[ -x "$dashdump" ] || { echo "no dashdump at $dashdump" >&2; exit 1; }
command -v xmllint >/dev/null || { echo "xmllint missing (Debian package libxml2-utils)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (Debian package time)" >&2; exit 1; }
mkdir -p "$data"

# make_mpd SHAPE ENTRIES
make_mpd() {
    awk -v shape="$1" -v entries="$2" 'BEGIN {
        reps = 10; per = int(entries / reps)
        print "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        print "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" profiles=\"urn:mpeg:dash:profile:full:2011\""
        print "     type=\"static\" mediaPresentationDuration=\"PT100000000S\" minBufferTime=\"PT2S\">"
        print "<BaseURL>http://cdn.example.com/presentation/</BaseURL>"
        print "<Period id=\"0\" start=\"PT0S\">"
        print "<AdaptationSet mimeType=\"video/mp4\" segmentAlignment=\"true\" contentType=\"video\">"
        for (r = 0; r < reps; r++) {
            printf "<Representation id=\"v%d\" bandwidth=\"%d\" width=\"1280\" height=\"720\" codecs=\"avc1.4d401f\">\n", r, 500000 + r * 100000
            if (shape == "list") {
                printf "<BaseURL>video/v%02d.mp4</BaseURL>\n<SegmentList timescale=\"1000\" duration=\"2000\">\n<Initialization range=\"0-861\"/>\n", r
                offset = 862
                for (s = 0; s < per; s++) {
                    size = 300000 + (s * 7919) % 50000
                    printf "<SegmentURL mediaRange=\"%d-%d\"/>\n", offset, offset + size - 1
                    offset += size
                }
                print "</SegmentList>"
            } else {
                print "<SegmentTemplate timescale=\"90000\" initialization=\"v/$RepresentationID$/init.mp4\" media=\"v/$RepresentationID$/$Time$.m4s\">"
                print "<SegmentTimeline>"
                t = 0
                for (s = 0; s < per; s++) {
                    d = (s % 2) ? 179820 : 180180
                    if (shape == "repeats") {
                        printf "<S t=\"%d\" d=\"%d\" r=\"9\"/>\n", t, d
                        t += 10 * d
                    } else {
                        printf "<S t=\"%d\" d=\"%d\"/>\n", t, d
                        t += d
                    }
                }
                print "</SegmentTimeline>\n</SegmentTemplate>"
            }
            print "</Representation>"
        }
        print "</AdaptationSet>\n</Period>\n</MPD>"
    }'
}

make_live_27y() {
    local start
    start=$(date -u -d "27 years ago" +%Y-%m-%dT%H:%M:%SZ)
    cat <<EOF
<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-live:2011" type="dynamic"
     availabilityStartTime="$start" minimumUpdatePeriod="PT2S" minBufferTime="PT2S" timeShiftBufferDepth="PT60S">
<Period id="0" start="PT0S"><AdaptationSet mimeType="video/mp4" contentType="video">
<Representation id="v" bandwidth="500000" codecs="avc1.4d401f" width="1280" height="720">
<SegmentTemplate timescale="90000" media="v/\$Time\$.m4s" initialization="v/init.mp4">
<SegmentTimeline><S t="0" d="180000" r="-1"/></SegmentTimeline></SegmentTemplate>
</Representation></AdaptationSet></Period></MPD>
EOF
}

now() { date +%s%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

# measure FILE ENTRIES LABEL
measure() {
    local file=$1 entries=$2 label=$3 ours=() theirs=() t0 t1 t2
    cat "$file" >/dev/null  # warm the page cache for both
    "$dashdump" inspect "$file" >/dev/null || { echo "dashdump inspect failed on $file" >&2; return 1; }
    for ((i = 0; i < runs; i++)); do
        t0=$(now); "$dashdump" inspect "$file" >/dev/null; t1=$(now)
        xmllint --noout "$file"; t2=$(now)
        ours+=($(( (t1 - t0) / 1000 ))) theirs+=($(( (t2 - t1) / 1000 )))
    done
    local m_ours m_theirs rss_ours rss_theirs
    m_ours=$(printf '%s\n' "${ours[@]}" | median)
    m_theirs=$(printf '%s\n' "${theirs[@]}" | median)
    rss_ours=$(peak_kb "$dashdump" inspect "$file")
    rss_theirs=$(peak_kb xmllint --noout "$file")
    awk -v l="$label" -v n="$entries" -v b="$(stat -c %s "$file")" -v a="$m_ours" -v x="$m_theirs" \
        -v ra="$rss_ours" -v rx="$rss_theirs" 'BEGIN {
        printf "%-9s %8d %10d %10.0f %10.0f %6.2f %8.3f %8d %8d\n", l, n, b, a, x, x / a, a / n, ra, rx }'
}

echo "$runs alternating runs each; dashdump: $dashdump"
printf "%-9s %8s %10s %10s %10s %6s %8s %8s %8s\n" shape entries bytes dashdump_us xmllint_us speed us/entry rss_kB xml_kB
for shape in timeline repeats list; do
    for n in $sizes; do
        file="$data/sweep-$shape-$n.mpd"
        if [ ! -s "$file" ]; then make_mpd "$shape" "$n" >"$file.tmp" && mv "$file.tmp" "$file"; fi
        measure "$file" "$n" "$shape"
    done
done
live="$data/sweep-live-27y.mpd"
make_live_27y >"$live"
measure "$live" 1 "live-27y"
echo "speed = xmllint time / dashdump inspect time (target >= 1 at 100000 entries)"
