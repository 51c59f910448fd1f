#!/usr/bin/env python3
"""make-track-fixtures.py [OUT]: regenerates the multi-track presentation of
tests/piffss/fixtures/tracks (or OUT): one period with every kind of track
a player chooses from, 6 s in 2 s segments, SegmentTemplate with $Number$.

  stream0   H.264 160x90, by ffmpeg's DASH muxer (two fragments a segment)
  stream1   AAC, lang "eng", Role main, by ffmpeg
  stream2   AAC, lang "fra", Role dub, another tone, by ffmpeg (listed
            before stream1, so that "first" and "Role main" differ)
  stream3   WebVTT in ISO BMFF ('wvtt' with 'vttC'; samples of 'vttc' boxes
            with 'payl', 'sttg', 'iden' and, where a cue began in an
            earlier sample, 'ctim'; a 'vtta' comment; 'vtte' for the gaps;
            cues that overlap and that cross segment boundaries are cut into
            one piece per sample), lang "en", written here
  stream4   TTML in ISO BMFF ('stpp', one TTML document per 2 s sample,
            timed p and span, nested div timing, tick times, br), lang
            "fr", written here
  subtitles.vtt  a sideloaded WebVTT file (mimeType text/vtt, a BaseURL),
            lang "de"; with a byte order mark and CRLF line ends

  damaged/      stream3 and stream4 again, damaged: two WebVTT samples
                (at 3.0 s a 'payl' whose size runs past the sample, at
                4.0 s a 'vttc' without 'payl'), and the TTML document of
                segment 2 cut in the middle (no well-formed XML)

  manifest.mpd  all of the above but damaged/
  broken.mpd    video, both audio sets, and only bad text: damaged/stream3
                and damaged/stream4, broken.vtt (no WebVTT at all: a SubRip
                file), damaged.vtt (WebVTT with two malformed cues among
                good ones) and missing.vtt (not there: the server answers
                404)

Reference data:
  streamN.packets.json  (N = 0, 1, 2) the packet table ffprobe prints for
                the init segment and the media segments joined (JSON, the
                fields of the other tables of tests/piffss: stream, pts,
                dts, size, pos, flags, data_hash; the streams' codecs and
                time bases)
  stream3.cues.json, stream4.cues.json, subtitles.cues.json,
  damaged.cues.json  the cues this script wrote, times in microseconds on
                the presentation timeline (the period starts at 0 and no
                track has an edit list or an offset):
      {"cues": [{"startUs", "endUs", "text" (as written, markup kept; TTML
                 with <br/> as "\\n"), "plainText" (markup removed,
                 references decoded), "settings", "id"}],
       "samples": [{"segment" (1-based, as $Number$), "startUs",
                 "durationUs", "cues": [{... as above, the piece of each cue
                 in that sample}]}]}      (segmented tracks only)
      stream4's "samples" also give each "document" as stored.
      damaged.cues.json also has "skipped": the malformed cues.
      damaged/streamN.cues.json: a damaged sample has "damaged" (what is
      wrong with it) and no cues; "cues" are the pieces of the good
      samples joined.

Needs ffmpeg, ffprobe and Python 3 (standard library only).
"""
import html
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fixture_boxes import box, cstring, full_box, probe_table, top_level_boxes, write_json  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECONDS = 6
SEGMENT_MS = 2000
MPD_NS = "urn:mpeg:dash:schema:mpd:2011"
ROLE_SCHEME = "urn:mpeg:dash:role:2011"

# ---- The cues ---------------------------------------------------------------
# WebVTT cues of stream3, milliseconds: start, end, id, settings, text.
WVTT_CUES = [
    (500, 1500, "intro", "line:0 align:start", "<v Anna>Hello</v> <b>world</b>"),
    (1000, 2600, "", "", "Across the\nsegment boundary"),
    (3000, 4000, "3", "position:10% size:80%", "Fish &amp; chips"),
    (3500, 4500, "overlap", "line:-1", "<i>Overlapping</i> cue across 4 s"),
    (5000, 6000, "", "", "Last cue"),
]

# TTML paragraphs of stream4 as the documents carry them: (start ms, end ms,
# text with "\n" for <br/>, how the document times it). A paragraph that
# crosses a sample boundary is written in each sample, cut to the sample.
TTML_CUES = [
    (800, 1900, "Bonjour à tous", "clock"),
    (1500, 2500, "Une phrase\nsur deux lignes", "offset"),
    (2800, 3400, "Première", "span"),
    (3400, 3900, "deuxième", "span"),
    (4500, 5500, "Imbriqué dans un div", "nested"),
    (5500, 6000, "Fin", "ticks"),
]

SIDELOADED_VTT = """WEBVTT - sideloaded subtitles

NOTE Written by make-track-fixtures.py; the cues are in subtitles.cues.json.

STYLE
::cue { color: yellow }

1
00:00:00.500 --> 00:00:02.000 align:center
Guten Tag

2
00:00:02.500 --> 00:00:04.000 line:85%
<v Jan>Zwei</v> Zeilen
untereinander

00:04.500 --> 00:05.900
Ende &amp; Schluss
"""

# Served as text/vtt, but a SubRip file: no "WEBVTT" signature.
BROKEN_VTT = """1
00:00:01,000 --> 00:00:02,000
Not WebVTT at all
"""

# WebVTT with two malformed cues (an end before its start, a bad
# timestamp) among good ones.
DAMAGED_VTT = """WEBVTT

good-1
00:00:00.500 --> 00:00:01.500
Still here

bad-order
00:00:03.000 --> 00:00:02.000
End before start

bad-time
00:00:0x.000 --> 00:00:04.000
Not a time

good-2
00:00:04.000 --> 00:00:05.000 align:end
Also here
"""


def plain(text):
    """WebVTT cue text without tags, references decoded."""
    return html.unescape(re.sub(r"<[^>]*>", "", text))


def cue_json(start_ms, end_ms, text, settings="", cue_id="", plain_text=None):
    return {"startUs": start_ms * 1000, "endUs": end_ms * 1000, "text": text,
            "plainText": plain(text) if plain_text is None else plain_text,
            "settings": settings, "id": cue_id}


def vtt_file_cues(text):
    """The cues of one of the WebVTT files above, for its reference (only
    the well-formed cues; the count of the others)."""
    cues, skipped = [], 0
    blocks = text.split("\n\n")[1:]
    for block in blocks:
        lines = block.strip("\n").split("\n")
        if not lines or lines[0].startswith(("NOTE", "STYLE")):
            continue
        cue_id = ""
        if "-->" not in lines[0]:
            cue_id, lines = lines[0], lines[1:]
        m = re.match(r"^((?:\d+:)?\d\d:\d\d\.\d\d\d) --> ((?:\d+:)?\d\d:\d\d\.\d\d\d)\s*(.*)$", lines[0])
        start = end = None
        if m:
            start, end = (ms_of(m.group(1)), ms_of(m.group(2)))
        if not m or end <= start:
            skipped += 1
            continue
        cues.append(cue_json(start, end, "\n".join(lines[1:]), m.group(3), cue_id))
    return cues, skipped


def ms_of(stamp):
    parts = stamp.split(":")
    seconds = float(parts[-1]) + 60 * int(parts[-2]) + (3600 * int(parts[0]) if len(parts) == 3 else 0)
    return int(round(seconds * 1000))


# ---- ISO BMFF text tracks -----------------------------------------------------
def language_code(lang):
    value = 0
    for c in lang:
        value = (value << 5) | (ord(c) - 0x60)
    return value


MATRIX = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)


def init_segment(timescale, handler, media_header, entry, lang):
    mvhd = full_box("mvhd", 0, 0, struct.pack(">IIIIIH", 0, 0, 1000, 0, 0x10000, 0x100) + bytes(10) + MATRIX +
                    bytes(24) + struct.pack(">I", 2))
    tkhd = full_box("tkhd", 0, 3, struct.pack(">IIIII", 0, 0, 1, 0, 0) + bytes(8) + struct.pack(">hhhH", 0, 0, 0, 0) +
                    MATRIX + struct.pack(">II", 0, 0))
    mdhd = full_box("mdhd", 0, 0, struct.pack(">IIIIHH", 0, 0, timescale, 0, language_code(lang), 0))
    hdlr = full_box("hdlr", 0, 0, struct.pack(">I4s", 0, handler.encode()) + bytes(12) + cstring("dashstream text"))
    dinf = box("dinf", full_box("dref", 0, 0, struct.pack(">I", 1) + full_box("url ", 0, 1)))
    stbl = box("stbl", full_box("stsd", 0, 0, struct.pack(">I", 1) + entry) +
               full_box("stts", 0, 0, struct.pack(">I", 0)) + full_box("stsc", 0, 0, struct.pack(">I", 0)) +
               full_box("stsz", 0, 0, struct.pack(">II", 0, 0)) + full_box("stco", 0, 0, struct.pack(">I", 0)))
    minf = box("minf", media_header + dinf + stbl)
    trak = box("trak", tkhd + box("mdia", mdhd + hdlr + minf))
    mvex = box("mvex", full_box("trex", 0, 0, struct.pack(">IIIII", 1, 1, 0, 0, 0)))
    ftyp = box("ftyp", b"iso6" + struct.pack(">I", 0) + b"iso6mp41dashcmfc")
    return ftyp + box("moov", mvhd + trak + mvex)


def media_segment(sequence, base_time, samples):
    """styp, then one fragment of `samples` ((duration, bytes), ...)
    starting at `base_time`."""
    styp = box("styp", b"msdh" + struct.pack(">I", 0) + b"msdhmsix")

    def moof(data_offset):
        tfhd = full_box("tfhd", 0, 0x020000, struct.pack(">I", 1))
        tfdt = full_box("tfdt", 1, 0, struct.pack(">Q", base_time))
        entries = b"".join(struct.pack(">II", d, len(b)) for d, b in samples)
        trun = full_box("trun", 0, 0x000301, struct.pack(">Ii", len(samples), data_offset) + entries)
        return box("moof", full_box("mfhd", 0, 0, struct.pack(">I", sequence)) + box("traf", tfhd + tfdt + trun))

    size = len(moof(0))
    mdat = box("mdat", b"".join(b for _, b in samples))
    return styp + moof(size + 8) + mdat


def segment_bounds():
    return [(s, min(s + SEGMENT_MS, SECONDS * 1000)) for s in range(0, SECONDS * 1000, SEGMENT_MS)]


def vtt_sample(cues, sample_start):
    """A 'vttc' per cue; a cue that began in an earlier sample carries the
    sample's start as its 'ctim'. The sample at 3 s also has a comment
    ('vtta'), which is no cue."""
    if not cues:
        return box("vtte")
    out = b""
    if sample_start == 3000:
        out += box("vtta", b"NOTE a comment between the cues")
    for start, end, cue_id, settings, text in cues:
        body = b""
        if cue_id:
            body += box("iden", cue_id.encode())
        if start < sample_start:
            body += box("ctim", ttml_clock(sample_start).encode())
        if settings:
            body += box("sttg", settings.encode())
        out += box("vttc", body + box("payl", text.encode()))
    return out


# Damaged WebVTT samples of damaged/stream3, by sample start (ms): a 'payl'
# whose size runs past the sample, a 'vttc' without 'payl'. Neither gives a
# cue; the samples around them are whole.
WVTT_DAMAGE = {3000: "payl past the sample", 4000: "vttc without payl"}
# The damaged/stream4 document cut in the middle: no well-formed XML.
STPP_DAMAGE = {2: "document cut in the middle"}


def damaged_vtt_sample(kind, cues):
    start, end, cue_id, settings, text = cues[0]
    if kind == "payl past the sample":
        payl = struct.pack(">I", 0x7FFF) + b"payl" + text.encode()
        return box("vtta", b"NOTE a comment between the cues") + box(
            "vttc", box("iden", cue_id.encode()) + box("sttg", settings.encode()) + payl)
    return box("vttc", box("iden", cue_id.encode()))


def join_pieces(pieces):
    """Cue pieces of successive samples as whole cues: a piece that starts
    where an open cue with the same id, settings and text ends continues
    it."""
    cues = []
    for p in pieces:
        for c in cues:
            if c["endUs"] == p["startUs"] and all(c[k] == p[k] for k in ("id", "settings", "text")):
                c["endUs"] = p["endUs"]
                break
        else:
            cues.append(dict(p))
    return cues


def write_wvtt(out, rep, damage=None):
    """stream3: each segment cut at every cue start and end inside it; each
    piece one sample with the cues active over it, or 'vtte'. With
    `damage`, those samples damaged (in the reference: "damaged", no
    cues)."""
    damage = damage or {}
    entry = box("wvtt", bytes(6) + struct.pack(">H", 1) + box("vttC", b"WEBVTT") +
                box("vlab", b"urn:dashstream:fixtures:wvtt"))
    with open(os.path.join(out, "init-stream%d.m4s" % rep), "wb") as f:
        f.write(init_segment(1000, "text", full_box("nmhd", 0, 0), entry, "eng"))
    ref_samples = []
    for number, (seg_start, seg_end) in enumerate(segment_bounds(), 1):
        cuts = sorted({seg_start, seg_end} | {t for c in WVTT_CUES for t in c[:2] if seg_start < t < seg_end})
        samples = []
        for a, b in zip(cuts, cuts[1:]):
            active = [c for c in WVTT_CUES if c[0] <= a and c[1] >= b]
            sample = {"segment": number, "startUs": a * 1000, "durationUs": (b - a) * 1000,
                      "cues": [cue_json(a, b, c[4], c[3], c[2]) for c in active]}
            if a in damage:
                samples.append((b - a, damaged_vtt_sample(damage[a], active)))
                sample["cues"] = []
                sample["damaged"] = damage[a]
            else:
                samples.append((b - a, vtt_sample(active, a)))
            ref_samples.append(sample)
        with open(os.path.join(out, "chunk-stream%d-%05d.m4s" % (rep, number)), "wb") as f:
            f.write(media_segment(number, seg_start, samples))
    cues = [cue_json(s, e, t, st, i) for s, e, i, st, t in WVTT_CUES]
    if damage:
        cues = join_pieces([p for sample in ref_samples for p in sample["cues"]])
    write_json(os.path.join(out, "stream%d.cues.json" % rep), {"cues": cues, "samples": ref_samples})


def ttml_clock(ms):
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def ttml_paragraphs(start, end):
    """The body of the document of sample [start, end): each paragraph cut
    to the sample, timed as its entry says."""
    out = []
    spans = []
    for a, b, text, how in TTML_CUES:
        a, b = max(a, start), min(b, end)
        if a >= b:
            continue
        markup = html.escape(text, quote=False).replace("\n", "<br/>")
        if how == "clock":
            # An untimed, styled span inside: its text belongs to the paragraph.
            words = markup.split(" ", 1)
            markup = '%s <span tts:fontStyle="italic">%s</span>' % (words[0], words[1])
            out.append('<p begin="%s" end="%s" region="bottom">%s</p>' % (ttml_clock(a), ttml_clock(b), markup))
        elif how == "offset":
            out.append('<p begin="%gs" end="%gs">%s</p>' % (a / 1000, b / 1000, markup))
        elif how == "span":
            spans.append('<span begin="%s" end="%s">%s</span>' % (ttml_clock(a), ttml_clock(b), markup))
        elif how == "nested":
            out.append('<div begin="%gs"><p begin="%gs" dur="%gs">%s</p></div>'
                       % (start / 1000, (a - start) / 1000, (b - a) / 1000, markup))
        elif how == "ticks":
            out.append('<p begin="%dt" end="%dt">%s</p>' % (a * 10000, b * 10000, markup))
    if spans:
        # A paragraph without times of its own: one cue per timed span.
        out.append("<p>" + " ".join(spans) + "</p>")
    return out


def ttml_document(start, end):
    body = "\n      ".join(ttml_paragraphs(start, end))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<tt xmlns="http://www.w3.org/ns/ttml" xmlns:ttp="http://www.w3.org/ns/ttml#parameter"'
            ' xmlns:tts="http://www.w3.org/ns/ttml#styling" ttp:tickRate="10000000" xml:lang="fr">\n'
            '  <head><styling><style xml:id="s1" tts:color="white"/></styling>\n'
            '    <layout><region xml:id="bottom" tts:origin="10% 80%" tts:extent="80% 20%"/></layout></head>\n'
            '  <body style="s1">\n    <div>\n      ' + body + "\n    </div>\n  </body>\n</tt>\n")


def write_stpp(out, rep, damage=None):
    """stream4: one document a segment. With `damage`, those segments'
    documents cut short (in the reference: "damaged", no cues)."""
    damage = damage or {}
    entry = box("stpp", bytes(6) + struct.pack(">H", 1) + cstring("http://www.w3.org/ns/ttml") + cstring("") +
                cstring(""))
    with open(os.path.join(out, "init-stream%d.m4s" % rep), "wb") as f:
        f.write(init_segment(1000, "subt", full_box("sthd", 0, 0), entry, "fra"))
    ref_samples = []
    for number, (seg_start, seg_end) in enumerate(segment_bounds(), 1):
        document = ttml_document(seg_start, seg_end)
        cues = [cue_json(max(a, seg_start), min(b, seg_end), text, plain_text=text)
                for a, b, text, _ in TTML_CUES if max(a, seg_start) < min(b, seg_end)]
        sample = {"segment": number, "startUs": seg_start * 1000, "durationUs": (seg_end - seg_start) * 1000}
        if number in damage:
            document = document[:len(document) // 2]
            sample["damaged"] = damage[number]
            cues = []
        sample.update({"document": document, "cues": cues})
        ref_samples.append(sample)
        with open(os.path.join(out, "chunk-stream%d-%05d.m4s" % (rep, number)), "wb") as f:
            f.write(media_segment(number, seg_start, [(seg_end - seg_start, document.encode())]))
    all_cues = [cue_json(a, b, t, plain_text=t) for a, b, t, _ in TTML_CUES]
    if damage:
        all_cues = join_pieces([p for sample in ref_samples for p in sample["cues"]])
    write_json(os.path.join(out, "stream%d.cues.json" % rep), {"cues": all_cues, "samples": ref_samples})


# ---- ffmpeg's video and audio ---------------------------------------------------
def run_ffmpeg(out):
    work = tempfile.mkdtemp(dir=out)
    audio_seconds = "5.97"  # ends inside the last segment: no stray 4th audio segment
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25",
                    "-f", "lavfi", "-t", audio_seconds, "-i", "sine=frequency=440:sample_rate=48000",
                    "-f", "lavfi", "-t", audio_seconds, "-i", "sine=frequency=660:sample_rate=48000",
                    "-t", str(SECONDS), "-map", "0:v", "-map", "1:a", "-map", "2:a",
                    "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline", "-pix_fmt", "yuv420p",
                    "-g", "50", "-keyint_min", "50", "-sc_threshold", "0", "-threads", "1",
                    "-b:v", "40k", "-maxrate", "40k", "-bufsize", "80k",
                    "-c:a", "aac", "-b:a", "24k", "-ac", "1",
                    "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fra",
                    "-use_timeline", "0", "-seg_duration", "2", "-frag_type", "duration", "-frag_duration", "1",
                    "-adaptation_sets", "id=0,streams=v id=1,streams=1 id=2,streams=2",
                    "-f", "dash", os.path.join(work, "ffmpeg.mpd")], check=True)
    for name in os.listdir(work):
        if name.endswith(".m4s"):
            shutil.move(os.path.join(work, name), os.path.join(out, name))
    tree = ET.parse(os.path.join(work, "ffmpeg.mpd"))
    shutil.rmtree(work)
    return tree


def q(tag):
    return "{%s}%s" % (MPD_NS, tag)


def element(tag, attrs=None, text=None, children=()):
    e = ET.Element(q(tag), attrs or {})
    e.text = text
    e.extend(children)
    return e


def role(value):
    return element("Role", {"schemeIdUri": ROLE_SCHEME, "value": value})


def segmented_text_set(set_id, rep, codecs, lang, label, folder=""):
    template = element("SegmentTemplate", {"timescale": "1000", "duration": str(SEGMENT_MS),
                                           "initialization": folder + "init-stream$RepresentationID$.m4s",
                                           "media": folder + "chunk-stream$RepresentationID$-$Number%05d$.m4s",
                                           "startNumber": "1"})
    rep_element = element("Representation", {"id": str(rep), "bandwidth": "2000"}, children=[template])
    return element("AdaptationSet", {"id": str(set_id), "contentType": "text", "mimeType": "application/mp4",
                                     "codecs": codecs, "lang": lang, "segmentAlignment": "true"},
                   children=[role("subtitle"), element("Label", text=label), rep_element])


def sideloaded_set(set_id, rep, lang, url, label):
    rep_element = element("Representation", {"id": str(rep), "bandwidth": "256"},
                          children=[element("BaseURL", text=url)])
    return element("AdaptationSet", {"id": str(set_id), "contentType": "text", "mimeType": "text/vtt", "lang": lang},
                   children=[role("subtitle"), element("Label", text=label), rep_element])


def audio_sets(period):
    """ffmpeg's two audio sets, each checked for its lang (set here when
    ffmpeg left it out) and given its Role and Label."""
    sets = {}
    for s in period.findall(q("AdaptationSet")):
        if s.get("contentType") != "audio":
            continue
        rep = s.find(q("Representation")).get("id")
        lang = {"1": "eng", "2": "fra"}[rep]
        if s.get("lang") != lang:
            print("make-track-fixtures: ffmpeg wrote lang=%r for representation %s; setting %s"
                  % (s.get("lang"), rep, lang), file=sys.stderr)
            s.set("lang", lang)
        s.insert(0, role("main" if lang == "eng" else "dub"))
        s.insert(1, element("Label", text="English" if lang == "eng" else "Français"))
        sets[lang] = s
    return sets


def write_mpd(tree, path, text_sets):
    root = tree.getroot()
    period = root.find(q("Period"))
    video = [s for s in period.findall(q("AdaptationSet")) if s.get("contentType") == "video"]
    audio = audio_sets(period)
    for s in list(period):
        period.remove(s)
    # French first: the English set is chosen by its Role, not by place.
    period.extend(video + [audio["fra"], audio["eng"]] + text_sets)
    for e in root.iter():
        if e.text is not None and not e.text.strip():
            e.text = None
    ET.indent(tree, space="  ")
    tree.write(path, encoding="utf-8", xml_declaration=True)


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests/piffss/fixtures/tracks"))
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(out)
    ET.register_namespace("", MPD_NS)
    ET.register_namespace("xsi", "http://www.w3.org/2001/XMLSchema-instance")
    ET.register_namespace("xlink", "http://www.w3.org/1999/xlink")

    tree_xml = ET.tostring(run_ffmpeg(out).getroot())

    write_wvtt(out, 3)
    write_stpp(out, 4)
    damaged = os.path.join(out, "damaged")
    os.makedirs(damaged)
    write_wvtt(damaged, 3, WVTT_DAMAGE)
    write_stpp(damaged, 4, STPP_DAMAGE)
    # The sideloaded file as many are served: a byte order mark and CRLF.
    files = (("subtitles.vtt", "\ufeff" + SIDELOADED_VTT.replace("\n", "\r\n")), ("broken.vtt", BROKEN_VTT),
             ("damaged.vtt", DAMAGED_VTT))
    for name, text in files:
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="") as f:
            f.write(text)
    cues, _ = vtt_file_cues(SIDELOADED_VTT)
    write_json(os.path.join(out, "subtitles.cues.json"), {"cues": cues})
    cues, skipped = vtt_file_cues(DAMAGED_VTT)
    write_json(os.path.join(out, "damaged.cues.json"), {"cues": cues, "skipped": skipped})

    good = [segmented_text_set(3, 3, "wvtt", "en", "English subtitles"),
            segmented_text_set(4, 4, "stpp.ttml.im1t", "fr", "Sous-titres"),
            sideloaded_set(5, 5, "de", "subtitles.vtt", "Deutsch")]
    write_mpd(ET.ElementTree(ET.fromstring(tree_xml)), os.path.join(out, "manifest.mpd"), good)
    bad = [segmented_text_set(3, 3, "wvtt", "en", "English (two damaged samples)", "damaged/"),
           segmented_text_set(4, 4, "stpp.ttml.im1t", "fr", "Sous-titres (un document cassé)", "damaged/"),
           sideloaded_set(5, 5, "de", "broken.vtt", "Deutsch (not WebVTT)"),
           sideloaded_set(6, 6, "it", "damaged.vtt", "Italiano (two bad cues)"),
           sideloaded_set(7, 7, "es", "missing.vtt", "Español (404)")]
    write_mpd(ET.ElementTree(ET.fromstring(tree_xml)), os.path.join(out, "broken.mpd"), bad)

    for rep in (0, 1, 2):
        chunks = sorted(n for n in os.listdir(out) if n.startswith("chunk-stream%d-" % rep))
        probe_table([os.path.join(out, "init-stream%d.m4s" % rep)] + [os.path.join(out, n) for n in chunks],
                    os.path.join(out, "stream%d.packets.json" % rep))
    check_text_tracks(out)
    total = sum(os.path.getsize(os.path.join(out, n)) for n in os.listdir(out))
    print("make-track-fixtures: %s, %d bytes" % (out, total))


def check_text_tracks(out):
    """The text segments read back: every box within its parent, and
    ffprobe finds a sample for each one written."""
    for rep in (3, 4):
        with open(os.path.join(out, "stream%d.cues.json" % rep)) as f:
            expected = len(json.load(f)["samples"])
        files = [os.path.join(out, "init-stream%d.m4s" % rep)] + [
            os.path.join(out, "chunk-stream%d-%05d.m4s" % (rep, n)) for n in range(1, len(segment_bounds()) + 1)]
        data = b"".join(open(name, "rb").read() for name in files)
        top_level_boxes(data)
        joined = os.path.join(out, "check.mp4")
        with open(joined, "wb") as f:
            f.write(data)
        try:
            lines = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=pts", "-of", "csv=p=0", joined],
                                   check=True, capture_output=True, text=True).stdout.split()
        finally:
            os.remove(joined)
        if len(lines) != expected:
            sys.exit("make-track-fixtures: ffprobe reads %d samples of stream%d, %d written" % (len(lines), rep, expected))


if __name__ == "__main__":
    main()
