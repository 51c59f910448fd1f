#!/usr/bin/env python3
"""make-event-fixtures.py [OUT]: regenerates the timed-event presentation of
tests/piffss/fixtures/events (or OUT): ffmpeg's DASH muxer makes two video
representations (stream0 160x90, stream1 320x180) and AAC audio (stream2),
6 s in 2 s segments of two fragments each (every fragment with its own
'sidx'); this script then puts 'emsg' boxes into every media segment of
every representation, the same events (scheme, value, id, time) in each:

  id 1  urn:scte:scte35:2013:bin, version 0 (timescale of the track, time
        from the segment's earliest presentation time), segment 1 before
        the first 'moof': a splice_insert going out of network, at 1.0 s
        for 0.5 s
  id 2  https://aomedia.org/emsg/ID3, version 1 (timescale 1000), segment
        1 between its fragments: an ID3v2.4 tag (TXXX, TIT2), at 1.6 s for
        2 s
  id 6  urn:dashstream:fixtures:undeclared, version 1, segment 1 between
        its fragments: a scheme no InbandEventStream names, at 1.8 s
  id 3  urn:mpeg:dash:event:2012 value "1" (the MPD changed: its payload
        the new MPD's publishTime), version 1 (timescale 90000), segment 2
        before the first 'moof', at 2.5 s, duration 0
  id 4  https://aomedia.org/emsg/ID3, version 1, segment 2 between its
        fragments, announcing a time in segment 3: 5.0 s, duration unknown
  id 5  urn:scte:scte35:2013:bin, version 0, segment 3 between its
        fragments: the splice_insert back into the network at 4.8 s

Nothing else in a segment changes: the 'sidx' reference that covers an
inserted box grows by its size (so every reference still spans exactly its
fragment), the 'trun' offsets count from their 'moof'. The script checks
that ffprobe reads the same packets from the new segments as from ffmpeg's.

  manifest.mpd  static; the video set declares InbandEventStream for the
                SCTE-35, ID3 and MPD-change schemes, the audio set declares
                them on its Representation; a Period with two EventStreams
                (see MPD_EVENTS): a base64 SCTE-35 section, a messageData
                attribute, a CDATA payload and an XML element payload, one
                with a presentationTimeOffset
  damaged.mpd   the same with media from damaged/: every good event above
                plus damaged 'emsg' boxes beside them (see DAMAGED): a box
                whose fields run past it, an unknown version, a scheme
                without its NUL, timescale 0, and at the end of segment 2 a
                box whose size runs past the segment. The samples are
                those of the good segments, so the same tables apply.

Reference data:
  streamN.packets.json  the packet table ffprobe prints for the init
                segment and the media segments (with their 'emsg') joined,
                as the other tables of tests/piffss
  events.json   {"inband": [one entry per event, in the order a
                representation carries them: "scheme", "value", "id",
                "timeUs" and "durationUs" (microseconds on the presentation
                timeline, -1 unknown), "data" (payload hex), "version",
                "segment" (1-based), "where" ("before-first-moof" or
                "between-fragments"), "declared" (an InbandEventStream names
                the scheme)],
                "mpd": [the Period's events: "scheme", "value", "id",
                "timeUs", "durationUs" (-1 none), "data" (payload hex: the
                decoded base64, the attribute, the CDATA's characters, the
                XML element as written)],
                "damaged": [per damaged box: "segment", "where", "why"]}

Needs ffmpeg, ffprobe and Python 3 (standard library only).
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixture_boxes import (box, cstring, full_box, insert_boxes, probe_table,  # noqa: E402
                           top_level_boxes, write_json)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MPD_NS = "urn:mpeg:dash:schema:mpd:2011"
SCTE35 = "urn:scte:scte35:2013:bin"
ID3 = "https://aomedia.org/emsg/ID3"
MPD_CHANGE = "urn:mpeg:dash:event:2012"
UNDECLARED = "urn:dashstream:fixtures:undeclared"
UNKNOWN = 0xFFFFFFFF
REPRESENTATIONS = ("stream0", "stream1", "stream2")


# ---- Payloads ---------------------------------------------------------------------
def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, width, value):
        self.value = (self.value << width) | (value & ((1 << width) - 1))
        self.count += width
        return self

    def bytes(self):
        assert self.count % 8 == 0
        return self.value.to_bytes(self.count // 8, "big")


def scte35_splice_insert(event_id, pts_90k, duration_90k, out_of_network):
    """A splice_info_section (SCTE 35) with one splice_insert, its CRC
    right."""
    command = Bits().put(32, event_id).put(1, 0).put(7, 0x7F)
    command.put(1, 1 if out_of_network else 0).put(1, 1).put(1, 1 if duration_90k else 0).put(1, 0).put(4, 0xF)
    command.put(1, 1).put(6, 0x3F).put(33, pts_90k)  # splice_time
    if duration_90k:
        command.put(1, 1).put(6, 0x3F).put(33, duration_90k)  # break_duration, auto_return
    command.put(16, 1).put(8, 0).put(8, 0)  # unique_program_id, avail_num, avails_expected
    command = command.bytes()
    after_length = (Bits().put(8, 0).put(1, 0).put(6, 0).put(33, 0).put(8, 0).put(12, 0xFFF)
                    .put(12, len(command)).put(8, 0x05).bytes() + command + struct.pack(">H", 0))
    section_length = len(after_length) + 4
    head = Bits().put(8, 0xFC).put(1, 0).put(1, 0).put(2, 3).put(12, section_length).bytes()
    section = head + after_length
    return section + struct.pack(">I", crc32_mpeg(section))


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3_tag(frames):
    body = b""
    for kind, content in frames:
        body += kind.encode() + syncsafe(len(content)) + b"\0\0" + content
    return b"ID3\x04\x00\x00" + syncsafe(len(body)) + body


def id3_text(kind, text):
    return (kind, b"\x03" + text.encode() + b"\0")


def id3_txxx(description, text):
    return ("TXXX", b"\x03" + description.encode() + b"\0" + text.encode() + b"\0")


# ---- The events ---------------------------------------------------------------------
# (id, scheme, value, version, v1 timescale, time µs, duration µs or None,
#  payload, segment, where, declared)
INBAND = [
    (1, SCTE35, "", 0, None, 1000000, 500000, scte35_splice_insert(1001, 90000, 45000, True),
     1, "before-first-moof", True),
    (2, ID3, "", 1, 1000, 1600000, 2000000, id3_tag([id3_txxx("dashstream", "ad-break"), id3_text("TIT2", "Spot 1")]),
     1, "between-fragments", True),
    (6, UNDECLARED, "x", 1, 1000, 1800000, 100000, b"not for players", 1, "between-fragments", False),
    (3, MPD_CHANGE, "1", 1, 90000, 2500000, 0, b"2027-01-01T00:00:10Z", 2, "before-first-moof", True),
    (4, ID3, "", 1, 1000, 5000000, None, id3_tag([id3_text("TIT2", "Announced ahead")]), 2, "between-fragments", True),
    (5, SCTE35, "", 0, None, 4800000, 1000000, scte35_splice_insert(1002, 432000, 0, False),
     3, "between-fragments", True),
]

# The Period's EventStreams, as written into the MPD, and their events:
# (scheme, value, id, time µs, duration µs or None, payload bytes).
SCHEDULE = "urn:dashstream:fixtures:schedule"
XML_PAYLOAD = ('<schedule:Programme xmlns:schedule="urn:dashstream:fixtures:schedule" title="News">'
               '<schedule:Item>Weather</schedule:Item></schedule:Programme>')
CDATA_PAYLOAD = "<not>parsed</not> & kept"
SPLICE = scte35_splice_insert(2001, 270000, 90000, True)
MPD_EVENTS_XML = """<EventStream schemeIdUri="%s" timescale="90000">
      <Event presentationTime="270000" duration="90000" id="100" contentEncoding="base64">%s</Event>
    </EventStream>
    <EventStream schemeIdUri="%s" value="program" timescale="1000" presentationTimeOffset="500">
      <Event presentationTime="1000" duration="1500" id="200" messageData="Opening titles"/>
      <Event presentationTime="2500" id="201"><![CDATA[%s]]></Event>
      <Event presentationTime="4500" duration="1000" id="202">%s</Event>
    </EventStream>""" % (SCTE35, base64.b64encode(SPLICE).decode(), SCHEDULE, CDATA_PAYLOAD, XML_PAYLOAD)
MPD_EVENTS = [
    (SCTE35, "", 100, 3000000, 1000000, SPLICE),
    (SCHEDULE, "program", 200, 500000, 1500000, b"Opening titles"),
    (SCHEDULE, "program", 201, 2000000, None, CDATA_PAYLOAD.encode()),
    (SCHEDULE, "program", 202, 4000000, 1000000, XML_PAYLOAD.encode()),
]


def emsg_v0(scheme, value, timescale, delta, duration, event_id, data):
    return full_box("emsg", 0, 0, cstring(scheme) + cstring(value) +
                    struct.pack(">IIII", timescale, delta, duration, event_id) + data)


def emsg_v1(scheme, value, timescale, time, duration, event_id, data, version=1):
    return full_box("emsg", version, 0, struct.pack(">IQII", timescale, time, duration, event_id) +
                    cstring(scheme) + cstring(value) + data)


def ticks(us, timescale):
    value = us * timescale
    if value % 1000000:
        raise ValueError("%d us is no whole number of ticks at %d" % (us, timescale))
    return value // 1000000


def event_box(event, track_timescale, segment_ept):
    """The 'emsg' of `event` for a representation whose track has
    `track_timescale` and whose segment starts at `segment_ept` ticks."""
    event_id, scheme, value, version, timescale, time_us, duration_us, data = event[:8]
    if version == 0:
        timescale = track_timescale
        delta = ticks(time_us, timescale) - segment_ept
        if delta < 0:
            raise ValueError("event %d lies before its segment" % event_id)
        duration = UNKNOWN if duration_us is None else ticks(duration_us, timescale)
        return emsg_v0(scheme, value, timescale, delta, duration, event_id, data)
    duration = UNKNOWN if duration_us is None else ticks(duration_us, timescale)
    return emsg_v1(scheme, value, timescale, ticks(time_us, timescale), duration, event_id, data)


# Damaged boxes: (segment, where, why, bytes).
def damaged_boxes():
    good = emsg_v1(ID3, "", 1000, 1200, 0, 90, b"damaged")
    truncated = good[:8 + 4 + 10]  # version/flags and part of the times
    truncated = struct.pack(">I", len(truncated)) + truncated[4:]
    bad_version = emsg_v1(ID3, "", 1000, 3300, 0, 91, b"version 2", version=2)
    unterminated = full_box("emsg", 0, 0, b"urn:no:terminator")
    zero_timescale = emsg_v1(SCTE35, "", 0, 4200, 0, 93, b"\xfc")
    past_the_end = struct.pack(">I", 1000) + b"emsg" + good[8:]
    return [
        (1, "before-first-moof", "its fields run past the box", truncated),
        (2, "before-first-moof", "a scheme without its NUL", unterminated),
        (2, "between-fragments", "version 2", bad_version),
        (3, "before-first-moof", "timescale 0", zero_timescale),
        (2, "end-of-segment", "its size runs past the segment", past_the_end),
    ]


# ---- Segments -------------------------------------------------------------------------
def insertion_points(data):
    """Where a box goes "before the first moof" (in front of it; after a
    'sidx' that indexes it) and "between fragments" (in front of the second
    fragment's 'moof', after its 'sidx')."""
    moofs = [b[0] for b in top_level_boxes(data) if b[2] == "moof"]
    if len(moofs) < 2:
        raise ValueError("a segment of one fragment: nothing to put between fragments")
    return {"before-first-moof": moofs[0], "between-fragments": moofs[1], "end-of-segment": len(data)}


def check_sidx(data, name):
    """Every 'sidx' reference ends on a box boundary after the insertions."""
    boxes = top_level_boxes(data)
    starts = {b[0] for b in boxes} | {len(data)}
    for at, size, kind, header in boxes:
        if kind != "sidx":
            continue
        body = at + header
        version = data[body]
        pos = body + 12
        first = struct.unpack(">I", data[pos + 4:pos + 8])[0] if version == 0 else \
            struct.unpack(">Q", data[pos + 8:pos + 16])[0]
        pos += 8 if version == 0 else 16
        count = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        start = at + size + first
        for i in range(count):
            start += struct.unpack(">I", data[pos + 4 + 12 * i:pos + 8 + 12 * i])[0] & 0x7FFFFFFF
            if start not in starts:
                sys.exit("make-event-fixtures: a 'sidx' of %s ends at %d, inside a box" % (name, start))


def segment_epts(table, init_size, segment_sizes):
    """Each media segment's earliest presentation time, in the stream's
    ticks, from ffprobe's table of ffmpeg's segments."""
    out = []
    begin = init_size
    for size in segment_sizes:
        pts = [p["pts"] for p in table["packets"] if begin <= int(p["pos"]) < begin + size]
        out.append(min(pts))
        begin += size
    return out


def chunk_names(folder, rep):
    return sorted(n for n in os.listdir(folder) if n.startswith("chunk-%s-" % rep))


def run_ffmpeg(out):
    work = tempfile.mkdtemp(dir=out)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
                    "-f", "lavfi", "-t", "5.97", "-i", "sine=frequency=550:sample_rate=48000",
                    "-t", "6", "-map", "0:v", "-map", "0:v", "-map", "1:a",
                    "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline", "-pix_fmt", "yuv420p",
                    "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-threads", "1",
                    "-filter:v:0", "scale=160:90",
                    "-b:v:0", "30k", "-maxrate:v:0", "30k", "-bufsize:v:0", "60k",
                    "-b:v:1", "60k", "-maxrate:v:1", "60k", "-bufsize:v:1", "120k",
                    "-c:a", "aac", "-b:a", "24k", "-ac", "1",
                    "-use_timeline", "0", "-seg_duration", "2", "-frag_type", "duration", "-frag_duration", "1",
                    "-adaptation_sets", "id=0,streams=v id=1,streams=a",
                    "-f", "dash", os.path.join(work, "ffmpeg.mpd")], check=True)
    return work


def write_segments(work, out, damaged_dir):
    """The segments with their events (and the damaged ones); returns the
    tables of ffmpeg's own segments by representation."""
    for rep in REPRESENTATIONS:
        init = os.path.join(work, "init-%s.m4s" % rep)
        shutil.copy(init, os.path.join(out, "init-%s.m4s" % rep))
        names = chunk_names(work, rep)
        originals = [open(os.path.join(work, n), "rb").read() for n in names]
        table = probe_table([init] + [os.path.join(work, n) for n in names], os.path.join(work, rep + ".json"))
        timescale = int(table["streams"][0]["time_base"].split("/")[1])
        epts = segment_epts(table, os.path.getsize(init), [len(d) for d in originals])
        for number, (name, data) in enumerate(zip(names, originals), 1):
            points = insertion_points(data)
            good = []
            for event in INBAND:
                if event[8] == number:
                    good.append((points[event[9]], event_box(event, timescale, epts[number - 1])))
            bad = [(points[where], blob) for seg, where, _, blob in damaged_boxes() if seg == number]
            for folder, insertions in ((out, good), (damaged_dir, good + bad)):
                # Several boxes at one point keep their listed order.
                merged = {}
                for offset, blob in insertions:
                    merged[offset] = merged.get(offset, b"") + blob
                result = insert_boxes(data, sorted(merged.items()))
                if folder == out:
                    check_sidx(result, name)
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(result)
        new_table = probe_table([init] + [os.path.join(out, n) for n in names],
                                os.path.join(out, "%s.packets.json" % rep))
        same = [(p["pts"], p["size"], p["data_hash"]) for p in table["packets"]]
        if same != [(p["pts"], p["size"], p["data_hash"]) for p in new_table["packets"]]:
            sys.exit("make-event-fixtures: ffprobe reads other packets from %s with its events" % rep)


# ---- The MPD ----------------------------------------------------------------------------
def q(tag):
    return "{%s}%s" % (MPD_NS, tag)


def inband(scheme, value=None):
    attrs = {"schemeIdUri": scheme}
    if value is not None:
        attrs["value"] = value
    return ET.Element(q("InbandEventStream"), attrs)


def declarations():
    return [inband(SCTE35), inband(ID3), inband(MPD_CHANGE, "1")]


def write_mpd(work, path, media_prefix):
    tree = ET.parse(os.path.join(work, "ffmpeg.mpd"))
    root = tree.getroot()
    period = root.find(q("Period"))
    for s in period.findall(q("AdaptationSet")):
        if s.get("contentType") == "video":
            for i, d in enumerate(declarations()):
                s.insert(i, d)
        else:
            rep = s.find(q("Representation"))
            for d in declarations():
                rep.insert(len(rep) - 1, d)
        for t in s.iter(q("SegmentTemplate")):
            t.set("media", media_prefix + t.get("media"))
    period.insert(0, ET.Element("EVENTSTREAMS"))
    for e in root.iter():
        if e.text is not None and not e.text.strip():
            e.text = None
    ET.indent(tree, space="  ")
    text = ET.tostring(root, encoding="unicode")
    text = text.replace("<EVENTSTREAMS />", MPD_EVENTS_XML)
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n' + text + "\n")


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests/piffss/fixtures/events"))
    if os.path.isdir(out):
        shutil.rmtree(out)
    damaged_dir = os.path.join(out, "damaged")
    os.makedirs(damaged_dir)
    ET.register_namespace("", MPD_NS)
    ET.register_namespace("xsi", "http://www.w3.org/2001/XMLSchema-instance")
    work = run_ffmpeg(out)
    try:
        write_segments(work, out, damaged_dir)
        write_mpd(work, os.path.join(out, "manifest.mpd"), "")
        write_mpd(work, os.path.join(out, "damaged.mpd"), "damaged/")
    finally:
        shutil.rmtree(work)

    def duration(us):
        return -1 if us is None else us

    write_json(os.path.join(out, "events.json"), {
        "inband": [{"scheme": e[1], "value": e[2], "id": e[0], "timeUs": e[5], "durationUs": duration(e[6]),
                    "data": e[7].hex(), "version": e[3], "segment": e[8], "where": e[9], "declared": e[10]}
                   for e in INBAND],
        "mpd": [{"scheme": s, "value": v, "id": i, "timeUs": t, "durationUs": duration(d), "data": p.hex()}
                for s, v, i, t, d, p in MPD_EVENTS],
        "damaged": [{"segment": s, "where": w, "why": why} for s, w, why, _ in damaged_boxes()],
    })
    total = sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(out) for n in names)
    print("make-event-fixtures: %s, %d bytes" % (out, total))


if __name__ == "__main__":
    main()
