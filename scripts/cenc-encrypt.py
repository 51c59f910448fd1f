#!/usr/bin/env python3
"""Encrypts a clear fragmented-MP4 representation (an initialization segment
and its media segments, as ffmpeg's DASH muxer writes them) with Common
Encryption (ISO/IEC 23001-7), written here from the standard:

  cenc  AES-128-CTR, 8-byte per-sample IVs, the counter running on across
        subsamples
  cens  AES-128-CTR over the 1:9 pattern's encrypted blocks, 16-byte IVs
  cbc1  AES-128-CBC, 16-byte per-sample IVs, the chain running on across
        subsamples
  cbcs  AES-128-CBC over the 1:9 pattern, a constant IV from 'tenc', each
        subsample starting again from it
  piff  PIFF 1.1 inside DASH segments: AES-128-CTR with 8-byte IVs as in
        'cenc', but the boxes of PIFF: the sample entry's 'schm' names
        'piff' (version 1.1) and its 'schi' holds the PIFF track encryption
        box ('uuid' 8974DBCE-7BE7-4C51-84F9-7148F9882554; no 'tenc'); each
        traf holds the PIFF sample encryption box ('uuid'
        A2394F52-5A9B-4F14-A244-6C427C648DF4, flags 0x2 with subsamples,
        without its own algorithm, IV size and key ID, which the track
        encryption box gives) in place of 'senc', 'saiz' and 'saio'

Video samples get one subsample per NAL unit: the length field and NAL
header (and whatever does not fill a 16-byte block) clear, the rest
encrypted; non-VCL NAL units stay clear. Audio samples are encrypted whole
(for CBC and patterns: every whole block, a partial last block clear; audio
tracks of the pattern schemes use the pattern 0:0, which in 'cens' is plain
CTR over the whole range). Each fragment gets
'senc', 'saiz' and 'saio' (PIFF: its sample encryption box); the init
segment gets the protected sample entry
('encv'/'enca' with 'sinf': 'frma', 'schm', 'schi'/'tenc') and a 'pssh'
(the common system ID, version 1, listing the key IDs). 'sidx' sizes follow
the grown 'moof' boxes.

--whole-samples encrypts video samples whole, without subsamples.

--iv-size 16 (with --scheme cenc or piff) gives every sample a 16-byte IV
instead of 8 bytes.

--with-piff-boxes (with --scheme cenc) writes the PIFF boxes beside the
Common Encryption ones, as packagers do that serve both kinds of player:
the PIFF track encryption box after 'tenc' in 'schi', the PIFF sample
encryption box (the same IVs and subsamples as 'senc') after 'saio' in each
traf.

--rotate KID:KEY encrypts every second media segment (the 2nd, 4th, ...)
with that key instead, named by a 'seig' sample group ('sbgp' + 'sgpd' in
the fragment) and announced by a 'pssh' in its 'moof': key rotation.

  cenc-encrypt.py --scheme cenc|cens|cbc1|cbcs|piff --key KID:KEY [--rotate KID:KEY]
                  IN_DIR STREAM OUT_DIR
reads IN_DIR/init-STREAM.m4s and IN_DIR/chunk-STREAM-*.m4s and writes the
same names under OUT_DIR. Deterministic: the IVs derive from the key ID and
the sample's number.
"""
import argparse
import glob
import hashlib
import os
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

COMMON_SYSTEM_ID = bytes.fromhex("1077efecc0b24d02ace33c1e52e2fb4b")
PIFF_TRACK_ENCRYPTION = bytes.fromhex("8974dbce7be74c5184f97148f9882554")
PIFF_SAMPLE_ENCRYPTION = bytes.fromhex("a2394f525a9b4f14a2446c427c648df4")
CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"mvex"}
VIDEO = {b"avc1", b"avc3", b"hvc1", b"hev1"}
AUDIO = {b"mp4a"}


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def uuid_full_box(user_type, version, flags, payload):
    return box(b"uuid", user_type + struct.pack(">I", (version << 24) | flags) + payload)


def children(data, start, end):
    """(type, start, size, header length) of each box in data[start:end]."""
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        if size < header or pos + size > end:
            raise ValueError("bad box at %d" % pos)
        yield kind, pos, size, header
        pos += size


class Scheme:
    def __init__(self, name, video, iv_size=None):
        self.name = name
        self.video = video
        self.pattern = (1, 9) if name in ("cens", "cbcs") and video else (0, 0)
        self.cbc = name in ("cbc1", "cbcs")
        self.iv_size = iv_size or {"cenc": 8, "cens": 16, "cbc1": 16, "cbcs": 0, "piff": 8}[name]
        self.constant_iv = hashlib.sha256(b"constant-iv").digest()[:16] if name == "cbcs" else b""
        self.version = 1 if name in ("cens", "cbcs") else 0


def aes(key, cbc, iv):
    iv16 = iv + bytes(16 - len(iv))
    mode = modes.CBC(iv16) if cbc else modes.CTR(iv16)
    return Cipher(algorithms.AES(key), mode).encryptor()


def pattern_blocks(offset, length, pattern):
    """Byte ranges of the encrypted blocks of one protected range."""
    crypt, skip = pattern
    if crypt == 0 or skip == 0:
        whole = length - length % 16
        return [(offset, whole)] if whole else []
    out, at = [], 0
    while length - at >= 16:
        n = min(crypt * 16, length - at)
        n -= n % 16
        out.append((offset + at, n))
        at += (crypt + skip) * 16
    return out


def encrypt_sample(sample, subsamples, key, iv, scheme):
    """Encrypts the protected ranges of one sample in place (a bytearray)."""
    ranges, at = [], 0
    for clear, protected in subsamples or [(0, len(sample))]:
        ranges.append((at + clear, protected))
        at += clear + protected
    if scheme.name == "cbcs":
        # Each subsample starts again from the constant IV.
        for offset, length in ranges:
            blocks = pattern_blocks(offset, length, scheme.pattern)
            scatter(sample, blocks, aes(key, True, scheme.constant_iv))
        return
    if scheme.name == "cens" and 0 not in scheme.pattern:
        blocks = [b for offset, length in ranges for b in pattern_blocks(offset, length, scheme.pattern)]
    elif scheme.name == "cbc1":
        blocks = [(offset, length - length % 16) for offset, length in ranges if length >= 16]
    else:
        blocks = [(offset, length) for offset, length in ranges if length]
    scatter(sample, blocks, aes(key, scheme.cbc, iv))


def scatter(sample, blocks, cipher):
    """One cipher stream over the blocks, in order (counter or chain running on)."""
    data = b"".join(bytes(sample[o:o + n]) for o, n in blocks)
    out = cipher.update(data)
    at = 0
    for o, n in blocks:
        sample[o:o + n] = out[at:at + n]
        at += n


def nal_subsamples(sample, length_size, hevc):
    """Subsamples over the NAL units: VCL units encrypted past their header."""
    subs, pending, pos = [], 0, 0
    while pos < len(sample):
        n = int.from_bytes(sample[pos:pos + length_size], "big")
        head = sample[pos + length_size]
        vcl = ((head >> 1) & 63) < 32 if hevc else 1 <= (head & 31) <= 5
        clear = length_size + (2 if hevc else 1)
        protected = length_size + n - clear if vcl else 0
        protected = max(protected, 0)
        protected -= protected % 16
        pending += length_size + n - protected
        if protected:
            while pending > 0xffff:
                subs.append((0xffff, 0))
                pending -= 0xffff
            subs.append((pending, protected))
            pending = 0
        pos += length_size + n
    while pending > 0:
        subs.append((min(pending, 0xffff), 0))
        pending -= min(pending, 0xffff)
    return subs


class Track:
    """What the init segment says about the (single) track."""
    def __init__(self):
        self.format = None
        self.length_size = 4
        self.hevc = False
        self.defaults = (0, 0)  # trex default duration, size
        self.whole = False      # video samples encrypted whole, length fields and all
        self.piff_beside = False  # PIFF boxes beside the Common Encryption ones
        self.iv_size = None     # the scheme's usual one


def tenc_box(scheme, kid):
    info = bytes([0, (scheme.pattern[0] << 4) | scheme.pattern[1] if scheme.version else 0, 1, scheme.iv_size])
    payload = info + kid
    if scheme.name == "piff":
        # The same fields as 'tenc' version 0, read as default_AlgorithmID
        # (1: AES-128-CTR), default_IV_size and default_KID.
        return uuid_full_box(PIFF_TRACK_ENCRYPTION, 0, 0, payload)
    if scheme.iv_size == 0:
        payload += bytes([len(scheme.constant_iv)]) + scheme.constant_iv
    return full_box(b"tenc", scheme.version, 0, payload)


def piff_tenc_box(scheme, kid):
    return uuid_full_box(PIFF_TRACK_ENCRYPTION, 0, 0, bytes([0, 0, 1, scheme.iv_size]) + kid)


def pssh_box(kids):
    return full_box(b"pssh", 1, 0, COMMON_SYSTEM_ID + struct.pack(">I", len(kids)) + b"".join(kids) + struct.pack(">I", 0))


def rewrite_init(data, scheme_name, kid, kids, track):
    def rebuild(start, end, parent):
        out = b""
        for kind, pos, size, header in children(data, start, end):
            body_start = pos + header
            if kind in CONTAINERS:
                out += box(kind, rebuild(body_start, pos + size, kind))
            elif kind == b"stsd":
                out += rewrite_stsd(data[body_start:pos + size])
            elif kind == b"trex":
                _, _, _, duration, size_default, _ = struct.unpack(">IIIIII", data[body_start:body_start + 24])
                track.defaults = (duration, size_default)
                out += data[pos:pos + size]
            else:
                out += data[pos:pos + size]
        if parent == b"moov":
            out += pssh_box(kids)
        return out

    def rewrite_stsd(payload):
        head, count = payload[:4], struct.unpack(">I", payload[4:8])[0]
        entries = payload[8:]
        size, kind = struct.unpack(">I4s", entries[:8])
        entry, rest = entries[:size], entries[size:]
        video = kind in VIDEO
        if not video and kind not in AUDIO:
            raise ValueError("unsupported sample entry %r" % kind)
        track.format = kind
        track.hevc = kind in (b"hvc1", b"hev1")
        fixed = 8 + (78 if video else 28)
        for child, pos, csize, header in children(entry, fixed, len(entry)):
            if child == b"avcC":
                track.length_size = (entry[pos + header + 4] & 3) + 1
            if child == b"hvcC":
                track.length_size = (entry[pos + header + 21] & 3) + 1
        scheme = Scheme(scheme_name, video, track.iv_size)
        track.scheme = scheme
        # PIFF 1.1 names its version 0x00010001.
        scheme_version = 0x10001 if scheme_name == "piff" else 0x10000
        sinf = box(b"sinf", box(b"frma", kind) + full_box(b"schm", 0, 0, scheme_name.encode() + struct.pack(">I", scheme_version))
                   + box(b"schi", tenc_box(scheme, kid) + (piff_tenc_box(scheme, kid) if track.piff_beside else b"")))
        new_entry = struct.pack(">I", len(entry) + len(sinf)) + (b"encv" if video else b"enca") + entry[8:] + sinf
        return box(b"stsd", head + struct.pack(">I", count) + new_entry + rest)

    out = b""
    for kind, pos, size, header in children(data, 0, len(data)):
        out += box(kind, rebuild(pos + header, pos + size, kind)) if kind == b"moov" else data[pos:pos + size]
    return out


def parse_traf(data, start, end):
    info = {"runs": []}
    for kind, pos, size, header in children(data, start, end):
        p = pos + header
        if kind == b"tfhd":
            flags = struct.unpack(">I", data[p:p + 4])[0] & 0xffffff
            info["tfhd_flags"] = flags
            q = p + 8
            if flags & 1:
                raise ValueError("base_data_offset is not handled")
            if flags & 2:
                q += 4
            info["default_duration"] = struct.unpack(">I", data[q:q + 4])[0] if flags & 8 else None
            q += 4 if flags & 8 else 0
            info["default_size"] = struct.unpack(">I", data[q:q + 4])[0] if flags & 0x10 else None
        elif kind == b"trun":
            vf = struct.unpack(">I", data[p:p + 4])[0]
            flags = vf & 0xffffff
            count = struct.unpack(">I", data[p + 4:p + 8])[0]
            q = p + 8
            run = {"offset_field": None, "sizes": []}
            if flags & 1:
                run["offset_field"] = q
                q += 4
            if flags & 4:
                q += 4
            for _ in range(count):
                if flags & 0x100:
                    q += 4
                if flags & 0x200:
                    run["sizes"].append(struct.unpack(">I", data[q:q + 4])[0])
                    q += 4
                else:
                    run["sizes"].append(None)
                if flags & 0x400:
                    q += 4
                if flags & 0x800:
                    q += 4
            info["runs"].append(run)
    return info


def encrypt_moof(seg, moof_pos, moof_size, track, key, kid, rotated, counter):
    """Encrypts the samples of one 'moof''s traf in `seg`; returns the new moof bytes."""
    scheme = track.scheme
    header = 8
    traf_list = [c for c in children(seg, moof_pos + header, moof_pos + moof_size) if c[0] == b"traf"]
    if len(traf_list) != 1:
        raise ValueError("one traf per moof expected")
    _, traf_pos, traf_size, traf_header = traf_list[0]
    info = parse_traf(seg, traf_pos + traf_header, traf_pos + traf_size)
    entries = []
    for run in info["runs"]:
        offset = struct.unpack(">i", seg[run["offset_field"]:run["offset_field"] + 4])[0]
        at = moof_pos + offset
        for size in run["sizes"]:
            size = size if size is not None else (info["default_size"] or track.defaults[1])
            sample = bytearray(seg[at:at + size])
            counter[0] += 1
            iv = hashlib.sha256(kid + struct.pack(">Q", counter[0])).digest()[:scheme.iv_size]
            subs = nal_subsamples(sample, track.length_size, track.hevc) if scheme.video and not track.whole else []
            encrypt_sample(sample, subs, key, iv, scheme)
            seg[at:at + size] = sample
            entries.append((iv, subs))
            at += size
    # Sample auxiliary information: IV (if any), then the subsamples.
    aux = [iv + ((struct.pack(">H", len(subs)) + b"".join(struct.pack(">HI", c, e) for c, e in subs)) if scheme.video else b"")
           for iv, subs in entries]
    senc_payload = struct.pack(">I", len(aux)) + b"".join(aux)
    if scheme.name == "piff":
        # The PIFF sample encryption box alone: its IVs and subsamples, no
        # auxiliary information boxes pointing into it.
        piff = uuid_full_box(PIFF_SAMPLE_ENCRYPTION, 0, 2 if scheme.video else 0, senc_payload)
        return grown_moof(seg, moof_pos, moof_size, traf_pos, traf_header, traf_size, info, b"", piff)
    senc = full_box(b"senc", 0, 2 if scheme.video else 0, senc_payload)
    sizes = [len(a) for a in aux]
    if len(set(sizes)) == 1 and sizes[0] > 0:
        saiz = full_box(b"saiz", 0, 0, bytes([sizes[0]]) + struct.pack(">I", len(sizes)))
    else:
        saiz = full_box(b"saiz", 0, 0, bytes([0]) + struct.pack(">I", len(sizes)) + bytes(sizes))
    groups = b""
    if rotated:
        rkid, _ = rotated
        groups = full_box(b"sbgp", 0, 0, b"seig" + struct.pack(">III", 1, len(entries), 0x10001))
        seig = bytes([0, (scheme.pattern[0] << 4) | scheme.pattern[1], 1, scheme.iv_size]) + rkid
        if scheme.iv_size == 0:
            seig += bytes([len(scheme.constant_iv)]) + scheme.constant_iv
        groups += full_box(b"sgpd", 1, 0, b"seig" + struct.pack(">II", len(seig), 1) + seig)
    saio_size = 20
    traf_body = seg[traf_pos + traf_header:traf_pos + traf_size] + groups + senc + saiz
    # The aux data sits in 'senc' after its full box header and count.
    senc_in_traf = traf_header + (traf_size - traf_header) + len(groups)
    others = b"".join(seg[p:p + s] for k, p, s, h in children(seg, moof_pos + header, moof_pos + moof_size)
                      if k != b"traf" and k != b"pssh")
    pssh = pssh_box([rotated[0]]) if rotated else b""
    traf_offset_in_moof = header + len(others) + len(pssh)
    aux_offset = traf_offset_in_moof + senc_in_traf + 16
    saio = full_box(b"saio", 0, 0, struct.pack(">II", 1, aux_offset))
    assert len(saio) == saio_size
    piff = uuid_full_box(PIFF_SAMPLE_ENCRYPTION, 0, 2 if scheme.video else 0, senc_payload) if track.piff_beside else b""
    new_traf = box(b"traf", bytes(traf_body) + saio + piff)
    new_moof = box(b"moof", others + pssh + new_traf)
    growth = len(new_moof) - moof_size
    # trun data offsets count from the moof: the data moved by the growth.
    new_moof = bytearray(new_moof)
    for run in info["runs"]:
        field = traf_offset_in_moof + (run["offset_field"] - traf_pos)
        old = struct.unpack(">i", new_moof[field:field + 4])[0]
        new_moof[field:field + 4] = struct.pack(">i", old + growth)
    return bytes(new_moof)


def grown_moof(seg, moof_pos, moof_size, traf_pos, traf_header, traf_size, info, pssh, extra):
    """The moof with `extra` appended to its traf (and `pssh` before the
    traf), the runs' data offsets moved by its growth."""
    others = b"".join(seg[p:p + s] for k, p, s, h in children(seg, moof_pos + 8, moof_pos + moof_size)
                      if k != b"traf" and k != b"pssh")
    traf_offset_in_moof = 8 + len(others) + len(pssh)
    new_traf = box(b"traf", bytes(seg[traf_pos + traf_header:traf_pos + traf_size]) + extra)
    new_moof = bytearray(box(b"moof", others + pssh + new_traf))
    growth = len(new_moof) - moof_size
    for run in info["runs"]:
        field = traf_offset_in_moof + (run["offset_field"] - traf_pos)
        old = struct.unpack(">i", new_moof[field:field + 4])[0]
        new_moof[field:field + 4] = struct.pack(">i", old + growth)
    return bytes(new_moof)


def rewrite_segment(data, track, key, kid, rotated, counter):
    seg = bytearray(data)
    tops = list(children(seg, 0, len(seg)))
    # Encrypt first (sample positions are those of the old layout).
    new_bytes = {}
    for kind, pos, size, header in tops:
        if kind == b"moof":
            use_key = rotated[1] if rotated else key
            use_kid = rotated[0] if rotated else kid
            new_bytes[pos] = encrypt_moof(seg, pos, size, track, use_key, use_kid, rotated, counter)
    sizes = {pos: len(new_bytes.get(pos, b"x" * size)) for _, pos, size, _ in tops}
    out = b""
    for kind, pos, size, header in tops:
        if kind == b"sidx":
            out += rewrite_sidx(seg, pos, size, header, tops, sizes)
        else:
            out += new_bytes.get(pos, bytes(seg[pos:pos + size]))
    return out


def rewrite_sidx(seg, pos, size, header, tops, sizes):
    sidx = bytearray(seg[pos:pos + size])
    p = header
    version = sidx[p]
    p += 4 + 8
    if version == 0:
        first = struct.unpack(">I", sidx[p + 4:p + 8])[0]
        p += 8
    else:
        first = struct.unpack(">Q", sidx[p + 8:p + 16])[0]
        p += 16
    count = struct.unpack(">H", sidx[p + 2:p + 4])[0]
    p += 4
    start = pos + size + first
    for _ in range(count):
        word = struct.unpack(">I", sidx[p:p + 4])[0]
        old = word & 0x7fffffff
        new = sum(sizes[t] for _, t, _, _ in tops if start <= t < start + old)
        sidx[p:p + 4] = struct.pack(">I", (word & 0x80000000) | new)
        start += old
        p += 12
    return bytes(sidx)


def key_pair(text):
    kid, key = text.split(":")
    return bytes.fromhex(kid.replace("-", "")), bytes.fromhex(key)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scheme", choices=["cenc", "cens", "cbc1", "cbcs", "piff"], required=True)
    parser.add_argument("--key", required=True, type=key_pair)
    parser.add_argument("--rotate", type=key_pair)
    parser.add_argument("--whole-samples", action="store_true",
                        help="encrypt video samples whole (no subsamples), as some PIFF writers do")
    parser.add_argument("--iv-size", type=int, choices=[8, 16],
                        help="per-sample IV size of the counter schemes (cenc, piff)")
    parser.add_argument("--with-piff-boxes", action="store_true",
                        help="also write the PIFF track and sample encryption boxes (--scheme cenc)")
    parser.add_argument("in_dir")
    parser.add_argument("stream")
    parser.add_argument("out_dir")
    args = parser.parse_args()
    kid, key = args.key
    if args.scheme == "piff" and args.rotate:
        sys.exit("--rotate needs sample groups, which PIFF does not have")
    kids = [kid] + ([args.rotate[0]] if args.rotate else [])
    os.makedirs(args.out_dir, exist_ok=True)
    track = Track()
    track.whole = args.whole_samples
    track.piff_beside = args.with_piff_boxes
    track.iv_size = args.iv_size
    if args.iv_size and args.scheme not in ("cenc", "piff"):
        sys.exit("--iv-size goes with --scheme cenc or piff")
    if args.with_piff_boxes and args.scheme != "cenc":
        sys.exit("--with-piff-boxes goes with --scheme cenc: PIFF's boxes describe AES-CTR")
    with open(os.path.join(args.in_dir, "init-%s.m4s" % args.stream), "rb") as f:
        init = f.read()
    out_init = rewrite_init(init, args.scheme, kid, kids, track)
    with open(os.path.join(args.out_dir, "init-%s.m4s" % args.stream), "wb") as f:
        f.write(out_init)
    counter = [0]
    chunks = sorted(glob.glob(os.path.join(args.in_dir, "chunk-%s-*.m4s" % args.stream)))
    if not chunks:
        sys.exit("no media segments for %s in %s" % (args.stream, args.in_dir))
    for index, path in enumerate(chunks):
        with open(path, "rb") as f:
            data = f.read()
        rotated = args.rotate if args.rotate and index % 2 == 1 else None
        out = rewrite_segment(data, track, key, kid, rotated, counter)
        with open(os.path.join(args.out_dir, os.path.basename(path)), "wb") as f:
            f.write(out)


if __name__ == "__main__":
    main()
