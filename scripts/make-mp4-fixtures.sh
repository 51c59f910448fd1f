#!/usr/bin/env bash
# Regenerates the fragmented-MP4 fixtures of tests/kelp/fixtures with ffmpeg
# (synthetic sources only) and, beside each, the packet table ffprobe prints
# for it (decode time, size, MD5 of the stored bytes). The test suite reads
# both and needs neither tool.
#
#   scripts/make-mp4-fixtures.sh            # the small committed fixtures
#   scripts/make-mp4-fixtures.sh --bench    # only bench/data/big-1080p.mp4 (git-ignored)
#   scripts/make-mp4-fixtures.sh --all      # both
# The encrypted fixture gets fresh random IVs on every run.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/kelp/fixtures"
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -y)
video=(-f lavfi -i "testsrc2=size=160x120:rate=25")
audio=(-f lavfi -i "sine=frequency=440:sample_rate=44100")
frag=(-movflags +frag_keyframe+empty_moov+default_base_moof)
# Key and key ID of the encrypted fixture: test values, not secrets.
key=76a6c65c5ea762046bd749a2e632ccbb
kid=a7e61c373e219033c21091fa607bf3b8

probe() {
    ffprobe -v error -show_packets -show_data_hash MD5 -of json "$1" >"${1%.mp4}.packets.json"
}

make_small() {
    # H.264 + AAC, one fragment per second (keyframe every 25 frames).
    "${ff[@]}" "${video[@]}" "${audio[@]}" -t 2 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
        -c:a aac -b:a 48k "${frag[@]}" "$out/avc_aac.mp4"
    # Several fragments per keyframe interval.
    "${ff[@]}" "${video[@]}" "${audio[@]}" -t 1 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
        -c:a aac -b:a 48k -frag_duration 200000 "${frag[@]}" "$out/avc_aac_multifrag.mp4"
    # HEVC in both sample entry types, video only.
    "${ff[@]}" "${video[@]}" -t 1 -c:v libx265 -x265-params log-level=error -g 25 -pix_fmt yuv420p \
        -tag:v hvc1 "${frag[@]}" "$out/hevc_hvc1.mp4"
    "${ff[@]}" "${video[@]}" -t 1 -c:v libx265 -x265-params log-level=error -g 25 -pix_fmt yuv420p \
        -tag:v hev1 "${frag[@]}" "$out/hevc_hev1.mp4"
    # A segment index in front of the fragments.
    "${ff[@]}" "${video[@]}" "${audio[@]}" -t 2 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
        -c:a aac -b:a 48k -movflags +frag_keyframe+empty_moov+default_base_moof+dash+global_sidx \
        "$out/avc_aac_sidx.mp4"
    # base_data_offset in every track fragment header (no default-base-is-moof).
    "${ff[@]}" "${video[@]}" "${audio[@]}" -t 1 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
        -c:a aac -b:a 48k -movflags +frag_keyframe+empty_moov "$out/avc_aac_bdo.mp4"
    # DASH on-demand output of one video representation: an edit list, a
    # 'sidx' before every fragment, and a last fragment of one frame.
    make_dash_single
    # A first part kept in the movie box, the rest in fragments indexed by
    # one 'sidx' per track (only its segment index is used).
    "${ff[@]}" "${video[@]}" "${audio[@]}" -t 2 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
        -c:a aac -b:a 48k -movflags +frag_keyframe+global_sidx "$out/global_sidx.mp4"
    for f in "$out"/*.mp4; do
        [ "$f" = "$out/global_sidx.mp4" ] || probe "$f"
    done
    # Common Encryption (AES-CTR: 'tenc', 'saiz', 'saio', 'senc') of the
    # first file's packets, stream-copied, so that they are the same packets
    # once decrypted. ffprobe cannot list this layout itself; the clear
    # file's table is its reference.
    "${ff[@]}" -i "$out/avc_aac.mp4" -map 0 -c copy "${frag[@]}" -encryption_scheme cenc-aes-ctr \
        -encryption_key "$key" -encryption_kid "$kid" "$out/avc_aac_cenc.mp4"
    cp "$out/avc_aac.packets.json" "$out/avc_aac_cenc.packets.json"
}

make_dash_single() {
    local tmp
    tmp=$(mktemp -d)
    "${ff[@]}" "${video[@]}" -t 2.04 -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p \
        -f dash -seg_duration 1 -single_file 1 -single_file_name 'single.mp4' "$tmp/manifest.mpd"
    mv "$tmp/single.mp4" "$out/dash_single.mp4"
    rm -rf "$tmp"
}

# The benchmark input: >= 90 MB of 1080p H.264 + AAC in 2-second fragments.
make_bench() {
    local data="$root/bench/data"
    mkdir -p "$data"
    "${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
        -t 60 -c:v libx264 -preset ultrafast -b:v 14M -maxrate 14M -bufsize 28M -g 60 -pix_fmt yuv420p \
        -c:a aac -b:a 128k "${frag[@]}" "$data/big-1080p.mp4"
}

case "${1:-}" in
    --bench) make_bench ;;
    --all) make_small; make_bench ;;
    *) make_small ;;
esac
