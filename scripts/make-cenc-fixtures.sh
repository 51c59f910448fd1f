#!/usr/bin/env bash
# Writes the encrypted presentations of tests/piffss/fixtures/cenc from the
# clear ones of tests/piffss/fixtures (avc: stream0 H.264 video, stream2 AAC
# audio; hevc: stream0) with scripts/cenc-encrypt.py, one folder per
# variant:
#   cenc cens cbc1 cbcs   the four Common Encryption schemes, one key
#   cenc-hevc             'cenc' over the HEVC representation
#   cenc-whole            'cenc' video encrypted whole, without subsamples
#   rotation              'cenc' whose 2nd media segment uses a second key,
#                         named by a 'seig' sample group (key rotation)
#   piff                  PIFF 1.1 boxes inside the DASH segments: 'schm'
#                         'piff' with the PIFF track encryption box (no
#                         'tenc'), the PIFF sample encryption box in each
#                         traf (no 'senc', 'saiz', 'saio'); AES-CTR, 8-byte
#                         IVs, video with subsamples, audio whole-sample
#   piff-iv16             "piff" video with 16-byte IVs, which only the track
#                         encryption box gives
#   cenc-piff             'cenc' with the PIFF boxes beside its own, as
#                         packagers write for both kinds of player: the PIFF
#                         track encryption box after 'tenc', the PIFF sample
#                         encryption box after 'senc', 'saiz' and 'saio'
# Each folder names in its file "source" the clear folder it was made from,
# whose packet tables the decrypted units must match. Then ffprobe decrypts every
# single-key variant with -decryption_key, one media segment at a time
# (tests/piffss/check-cenc-fixtures.sh), and must print the clear MD5s.
# The keys are test keys, not secrets.
#   make-cenc-fixtures.sh [VARIANT...]   (default: all of them)
# Only the named variants' folders are written again; the encryptor is
# deterministic, so the others stay byte for byte as they are.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src="$root/tests/piffss/fixtures"
out="$src/cenc"
key1=11111111111111111111111111111111:00112233445566778899aabbccddeeff
key2=22222222222222222222222222222222:ffeeddccbbaa99887766554433221100
all=(cenc cens cbc1 cbcs cenc-hevc cenc-whole rotation piff piff-iv16 cenc-piff)
variants=("$@")
[ ${#variants[@]} -gt 0 ] || variants=("${all[@]}")

encrypt() {
    python3 "$root/scripts/cenc-encrypt.py" "$@"
}

for variant in "${variants[@]}"; do
    rm -rf "${out:?}/$variant"
    case $variant in
        cenc | cens | cbc1 | cbcs | piff)
            for stream in stream0 stream2; do
                encrypt --scheme "$variant" --key $key1 "$src/avc" $stream "$out/$variant"
            done
            echo avc >"$out/$variant/source"
            ;;
        cenc-hevc)
            encrypt --scheme cenc --key $key1 "$src/hevc" stream0 "$out/cenc-hevc"
            echo hevc >"$out/cenc-hevc/source"
            ;;
        cenc-whole)
            encrypt --scheme cenc --key $key1 --whole-samples "$src/avc" stream0 "$out/cenc-whole"
            echo avc >"$out/cenc-whole/source"
            ;;
        piff-iv16)
            encrypt --scheme piff --iv-size 16 --key $key1 "$src/avc" stream0 "$out/piff-iv16"
            echo avc >"$out/piff-iv16/source"
            ;;
        cenc-piff)
            for stream in stream0 stream2; do
                encrypt --scheme cenc --key $key1 --with-piff-boxes "$src/avc" $stream "$out/cenc-piff"
            done
            echo avc >"$out/cenc-piff/source"
            ;;
        rotation)
            for stream in stream0 stream2; do
                encrypt --scheme cenc --key $key1 --rotate $key2 "$src/avc" $stream "$out/rotation"
            done
            echo avc >"$out/rotation/source"
            ;;
        *)
            echo "unknown variant $variant (one of: ${all[*]})" >&2
            exit 2
            ;;
    esac
done
bash "$root/tests/piffss/check-cenc-fixtures.sh" "$out"
