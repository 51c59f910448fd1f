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
# Each folder names in its file "source" the clear folder it was made from,
# whose packet tables the decrypted units must match. Then ffprobe decrypts every
# single-key variant with -decryption_key, one media segment at a time
# (tests/piffss/check-cenc-fixtures.sh), and must print the clear MD5s.
# The keys are test keys, not secrets.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src="$root/tests/piffss/fixtures"
out="$src/cenc"
key1=11111111111111111111111111111111:00112233445566778899aabbccddeeff
key2=22222222222222222222222222222222:ffeeddccbbaa99887766554433221100

rm -rf "$out"
for scheme in cenc cens cbc1 cbcs; do
    for stream in stream0 stream2; do
        python3 "$root/scripts/cenc-encrypt.py" --scheme $scheme --key $key1 "$src/avc" $stream "$out/$scheme"
    done
done
python3 "$root/scripts/cenc-encrypt.py" --scheme cenc --key $key1 "$src/hevc" stream0 "$out/cenc-hevc"
python3 "$root/scripts/cenc-encrypt.py" --scheme cenc --key $key1 --whole-samples "$src/avc" stream0 "$out/cenc-whole"
echo hevc >"$out/cenc-hevc/source"
echo avc >"$out/cenc-whole/source"
for stream in stream0 stream2; do
    python3 "$root/scripts/cenc-encrypt.py" --scheme cenc --key $key1 --rotate $key2 "$src/avc" $stream "$out/rotation"
done
for variant in cenc cens cbc1 cbcs rotation; do echo avc >"$out/$variant/source"; done
bash "$root/tests/piffss/check-cenc-fixtures.sh" "$out"
