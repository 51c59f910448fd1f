#pragma once
// Boxes of text tracks for synthetic layouts: 'wvtt' and 'stpp' sample
// entries, WebVTT cue samples, and an init segment with one text track.
#include <string>

#include "BoxWriter.h"

namespace kelptest {

constexpr uint32_t kTextID = 3;

inline Box textBox(const char* type, const std::string& text) { return Box(type).text(text); }

inline Box wvttEntry(const std::string& config, const std::string& label = std::string()) {
    Box b("wvtt");
    b.zeros(6).u16(1);  // reserved, data_reference_index
    b.add(textBox("vttC", config));
    if (!label.empty()) b.add(textBox("vlab", label));
    b.add(Box("btrt").u32(0).u32(1000).u32(800));
    return b;
}

inline Box stppEntry(const std::string& ns, const std::string& schema, const std::string& aux) {
    Box b("stpp");
    b.zeros(6).u16(1);  // reserved, data_reference_index
    b.text(ns).u8(0).text(schema).u8(0).text(aux).u8(0);
    return b;
}

struct VttCue {
    std::string text;
    std::string settings;
    std::string id;
};

// One 'wvtt' sample: a 'vttc' per cue, or a 'vtte' without cues.
inline Bytes vttSample(const std::vector<VttCue>& cues) {
    if (cues.empty()) return Box("vtte").build();
    Bytes out;
    for (const VttCue& cue : cues) {
        Box vttc("vttc");
        if (!cue.id.empty()) vttc.add(textBox("iden", cue.id));
        if (!cue.settings.empty()) vttc.add(textBox("sttg", cue.settings));
        vttc.add(textBox("payl", cue.text));
        const Bytes b = vttc.build();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A 'trak' with a text handler ('text' for WebVTT, 'subt' for TTML) and a
// subtitle media header.
inline Box textTrak(uint32_t trackID, uint32_t timescale, const char* handler, const Box& entry) {
    Box sthd("sthd");
    sthd.fullBox(0, 0);
    Box stbl("stbl");
    stbl.add(Box("stsd").fullBox(0, 0).u32(1).add(entry));
    Box minf("minf");
    minf.add(sthd).add(stbl);
    Box mdhd("mdhd");
    mdhd.fullBox(0, 0).u32(0).u32(0).u32(timescale).u32(0).u16(0x15C7).u16(0);  // "eng"
    Box mdia("mdia");
    mdia.add(mdhd).add(hdlr(handler)).add(minf);
    Box tkhd("tkhd");
    tkhd.fullBox(0, 3).u32(0).u32(0).u32(trackID).u32(0).u32(0).zeros(8).u16(0).u16(0).u16(0).u16(0);
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t m : matrix) tkhd.u32(m);
    tkhd.u32(0).u32(0);
    Box t("trak");
    t.add(tkhd).add(mdia);
    return t;
}

}  // namespace kelptest
