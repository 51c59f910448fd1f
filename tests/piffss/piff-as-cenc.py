#!/usr/bin/env python3
"""Rewrites a PIFF-encrypted DASH file (initialization segment and media
segment, concatenated) with the Common Encryption boxes that hold the same
fields, for a cross-check by a tool that reads only those: the PIFF track
encryption box becomes 'tenc' (version 0), the PIFF sample encryption box
(without its own values) 'senc', and 'schm' 'piff' 1.1 becomes 'cenc'. Each
box keeps its place and size (a 16-byte 'free' box after it stands for the
user type it loses), so no data offset moves. The samples are not touched.

  piff-as-cenc.py IN OUT
"""
import struct
import sys

PIFF_BOXES = {
    bytes.fromhex("8974dbce7be74c5184f97148f9882554"): b"tenc",
    bytes.fromhex("a2394f525a9b4f14a2446c427c648df4"): b"senc",
}
CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"sinf", b"schi", b"moof", b"traf"}
SAMPLE_ENTRY_HEADERS = {b"encv": 78, b"enca": 28}


def rewrite(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or pos + size > end:
            sys.exit("bad box at %d" % pos)
        if kind in CONTAINERS:
            rewrite(data, pos + 8, pos + size)
        elif kind == b"stsd":
            rewrite(data, pos + 16, pos + size)
        elif kind in SAMPLE_ENTRY_HEADERS:
            rewrite(data, pos + 8 + SAMPLE_ENTRY_HEADERS[kind], pos + size)
        elif kind == b"schm" and data[pos + 12:pos + 20] == b"piff\x00\x01\x00\x01":
            data[pos + 12:pos + 20] = b"cenc\x00\x01\x00\x00"
        elif kind == b"uuid" and bytes(data[pos + 8:pos + 24]) in PIFF_BOXES:
            if data[pos + 27] & 1:
                sys.exit("a PIFF sample encryption box with its own values has no 'senc' form")
            payload = bytes(data[pos + 24:pos + size])
            data[pos:pos + size] = (struct.pack(">I", size - 16) + PIFF_BOXES[bytes(data[pos + 8:pos + 24])] + payload
                                    + struct.pack(">I", 16) + b"free" + bytes(8))
        pos += size


def main():
    with open(sys.argv[1], "rb") as f:
        data = bytearray(f.read())
    rewrite(data, 0, len(data))
    with open(sys.argv[2], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
