"""ISO base media boxes for the fixture scripts: writing boxes, reading the
top-level boxes of a segment, inserting boxes into a segment with its
'sidx' boxes kept right, and the packet tables ffprobe prints.

Used by make-track-fixtures.py and make-event-fixtures.py; standard library
only.
"""
import json
import os
import struct
import subprocess


def box(kind, payload=b""):
    """A box with a 32-bit size."""
    assert len(kind) == 4
    return struct.pack(">I", 8 + len(payload)) + kind.encode("ascii") + payload


def full_box(kind, version, flags, payload=b""):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def cstring(text):
    return text.encode("utf-8") + b"\0"


def top_level_boxes(data):
    """(offset, size, type, header size) of each top-level box; raises on a
    box that runs past the data."""
    out = []
    at = 0
    while at < len(data):
        if len(data) - at < 8:
            raise ValueError("%d stray bytes at %d" % (len(data) - at, at))
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = len(data) - at
        if size < header or size > len(data) - at:
            raise ValueError("box %r at %d runs past the data" % (kind, at))
        out.append((at, size, kind.decode("latin1"), header))
        at += size
    return out


def _sidx_references(data, at, size, header):
    """The byte ranges (start, end) each reference of the 'sidx' at `at`
    covers, and where each reference's 32-bit word lives."""
    body = at + header
    version = data[body]
    pos = body + 4 + 8  # version/flags, reference_ID, timescale
    if version == 0:
        first_offset = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        pos += 8
    else:
        first_offset = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
        pos += 16
    count = struct.unpack(">H", data[pos + 2:pos + 4])[0]
    pos += 4
    start = at + size + first_offset
    refs = []
    for _ in range(count):
        word = struct.unpack(">I", data[pos:pos + 4])[0]
        length = word & 0x7FFFFFFF
        refs.append((start, start + length, pos))
        start += length
        pos += 12
    return refs


def insert_boxes(data, insertions):
    """`data` with each (offset, bytes) of `insertions` put in front of the
    top-level box at that offset (len(data): at the end). Every 'sidx'
    reference that covers an insertion point grows by what was inserted
    there (a box put right after a 'sidx' belongs to its first reference),
    so the index still addresses the same fragments. 'trun' data offsets
    count from their 'moof' ('default-base-is-moof'), so nothing else moves;
    a 'tfhd' with an absolute base offset is refused."""
    starts = {b[0] for b in top_level_boxes(data)} | {len(data)}
    for offset, _ in insertions:
        if offset not in starts:
            raise ValueError("insertion at %d is not at a box boundary" % offset)
    _refuse_absolute_offsets(data)
    out = bytearray(data)
    grow = []  # (word position in the original, bytes to add)
    for at, size, kind, header in top_level_boxes(data):
        if kind != "sidx":
            continue
        for start, end, word in _sidx_references(data, at, size, header):
            added = sum(len(b) for off, b in insertions if start <= off < end)
            if added:
                grow.append((word, added))
    for word, added in grow:
        value = struct.unpack(">I", out[word:word + 4])[0]
        out[word:word + 4] = struct.pack(">I", (value & 0x80000000) | ((value & 0x7FFFFFFF) + added))
    # Back to front, so that earlier offsets stay valid.
    for offset, blob in sorted(insertions, key=lambda i: i[0], reverse=True):
        out[offset:offset] = blob
    return bytes(out)


def _refuse_absolute_offsets(data):
    for at, size, kind, header in top_level_boxes(data):
        if kind != "moof":
            continue
        for tat, tsize, tkind, theader in top_level_boxes(data[at + header:at + size]):
            if tkind != "traf":
                continue
            traf = data[at + header + tat + theader:at + header + tat + tsize]
            for fat, fsize, fkind, fheader in top_level_boxes(traf):
                if fkind == "tfhd":
                    flags = struct.unpack(">I", traf[fat + fheader:fat + fheader + 4])[0] & 0xFFFFFF
                    if flags & 0x1:
                        raise ValueError("a 'tfhd' with base-data-offset: inserting would move its samples")


PROBE_ENTRIES = ("packet=codec_type,stream_index,pts,pts_time,dts,dts_time,size,pos,flags,data_hash:"
                 "stream=index,codec_type,codec_name,width,height,sample_rate,channels,time_base")


def probe_table(files, out_path):
    """The packet table ffprobe prints for `files` joined in order (an
    initialization segment and its media segments): per packet its stream,
    presentation and decode time (ticks and seconds), size, byte position,
    key flag and the MD5 of its bytes; per stream its codec, size or rate
    and time base. Written to `out_path` as compact JSON (one packet a
    line); returns the parsed document."""
    joined = out_path + ".joined.mp4"
    with open(joined, "wb") as f:
        for name in files:
            with open(name, "rb") as part:
                f.write(part.read())
    try:
        text = subprocess.run(["ffprobe", "-v", "error", "-show_data_hash", "MD5", "-show_entries", PROBE_ENTRIES,
                               "-of", "json=compact=1", joined],
                              check=True, capture_output=True, text=True).stdout
    finally:
        os.remove(joined)
    with open(out_path, "w") as f:
        f.write(text)
    return json.loads(text)


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f, indent=1, ensure_ascii=False)
        f.write("\n")
