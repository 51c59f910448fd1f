#!/usr/bin/env bash
# Cross-checks the encryptor (scripts/cenc-encrypt.py) against ffmpeg's own
# Common Encryption support: ffprobe -decryption_key decrypts each media
# segment of every single-key variant under DIR (tests/piffss/fixtures/cenc),
# behind its initialization segment, and the MD5 of every packet must equal
# the clear representation's (the packet table of the folder that the
# variant's "source" file names).
# ffmpeg is given one segment at a time: it loses track of the encryption
# data of fragments in a file of several concatenated DASH segments. It does
# not take the PIFF boxes of the "piff" variant: piff-as-cenc.py gives it
# the same fields in their Common Encryption boxes, the samples untouched.
#   check-cenc-fixtures.sh DIR
set -euo pipefail
dir=$1
key=00112233445566778899aabbccddeeff
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
here="$(cd "$(dirname "$0")" && pwd)"
for variant in cenc cens cbc1 cbcs cenc-hevc cenc-whole piff piff-iv16 cenc-piff; do
    clear="$dir/../$(cat "$dir/$variant/source")"
    for init in "$dir/$variant"/init-*.m4s; do
        stream=$(basename "$init" .m4s)
        stream=${stream#init-}
        table="$clear/$stream.packets.json"
        : >"$scratch/got"
        for chunk in "$dir/$variant"/chunk-"$stream"-*.m4s; do
            cat "$dir/$variant/init-$stream.m4s" "$chunk" >"$scratch/one.mp4"
            if [ "${variant%-iv16}" = piff ]; then
                python3 "$here/piff-as-cenc.py" "$scratch/one.mp4" "$scratch/one.cenc.mp4"
                mv "$scratch/one.cenc.mp4" "$scratch/one.mp4"
            fi
            ffprobe -v error -decryption_key $key -show_packets -show_data_hash MD5 -of compact \
                "$scratch/one.mp4" | sed -n 's/.*data_hash=MD5:\([0-9a-f]*\).*/\1/p' >>"$scratch/got"
        done
        sed -n 's/.*"data_hash": "MD5:\([0-9a-f]*\)".*/\1/p' "$table" >"$scratch/want"
        if cmp -s "$scratch/got" "$scratch/want"; then
            echo "ok   $variant/$stream: $(wc -l <"$scratch/want") packets decrypt to the clear ones"
        else
            echo "FAIL $variant/$stream: ffmpeg's decryption differs from the clear packets"
            diff "$scratch/want" "$scratch/got" | head -5
            status=1
        fi
    done
done
exit $status
