#pragma once
// Writes ISO base media boxes for synthetic test layouts: a box is its
// header plus the fields and child boxes appended in order.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelptest {

using Bytes = std::vector<uint8_t>;

class Box {
public:
    explicit Box(const char* type) { memcpy(mType, type, 4); }

    Box& u8(uint32_t v) { mPayload.push_back(static_cast<uint8_t>(v)); return *this; }
    Box& u16(uint32_t v) { return u8(v >> 8).u8(v); }
    Box& u24(uint32_t v) { return u8(v >> 16).u16(v & 0xffff); }
    Box& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xffff); }
    Box& u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v)); }
    Box& zeros(size_t n) { mPayload.insert(mPayload.end(), n, 0); return *this; }
    Box& bytes(const Bytes& b) { mPayload.insert(mPayload.end(), b.begin(), b.end()); return *this; }
    Box& text(const std::string& s) { mPayload.insert(mPayload.end(), s.begin(), s.end()); return *this; }
    Box& fullBox(uint32_t version, uint32_t flags) { return u8(version).u24(flags); }
    Box& add(const Box& child) { return bytes(child.build()); }
    Box& uuid(const uint8_t extended[16]) {
        mUuid = true;
        memcpy(mExtended, extended, 16);
        return *this;
    }
    // A 64-bit size field (size 1 + largesize).
    Box& large() { mLarge = true; return *this; }

    Bytes build() const {
        Bytes out;
        const uint64_t header = (mLarge ? 16 : 8) + (mUuid ? 16 : 0);
        const uint64_t total = header + mPayload.size();
        auto put32 = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
        };
        put32(mLarge ? 1 : static_cast<uint32_t>(total));
        out.insert(out.end(), mType, mType + 4);
        if (mLarge) {
            put32(static_cast<uint32_t>(total >> 32));
            put32(static_cast<uint32_t>(total));
        }
        if (mUuid) out.insert(out.end(), mExtended, mExtended + 16);
        out.insert(out.end(), mPayload.begin(), mPayload.end());
        return out;
    }
    size_t size() const { return build().size(); }
    const Bytes& payload() const { return mPayload; }

private:
    char mType[4];
    Bytes mPayload;
    bool mLarge = false;
    bool mUuid = false;
    uint8_t mExtended[16] = {0};
};

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// --- Building blocks of init and media segments ---------------------------

// 'avcC' with one SPS and one PPS.
inline Box avcC(const Bytes& sps, const Bytes& pps, uint32_t lengthSizeMinusOne = 3) {
    Box b("avcC");
    b.u8(1).u8(0x64).u8(0).u8(0x1e).u8(0xfc | lengthSizeMinusOne).u8(0xe1).u16(sps.size()).bytes(sps);
    b.u8(1).u16(pps.size()).bytes(pps);
    return b;
}

// The 78 bytes of a visual sample entry before its child boxes.
inline Box visualEntry(const char* type, uint16_t width, uint16_t height) {
    Box b(type);
    b.zeros(6).u16(1).zeros(16).u16(width).u16(height).u32(0x00480000).u32(0x00480000).u32(0).u16(1);
    b.zeros(32).u16(0x18).u16(0xffff);
    return b;
}

inline Box audioEntry(const char* type, uint16_t channels, uint32_t rate) {
    Box b(type);
    b.zeros(6).u16(1).zeros(8).u16(channels).u16(16).u16(0).u16(0).u32(rate << 16);
    return b;
}

// 'esds' for AAC with the given AudioSpecificConfig.
inline Box esds(const Bytes& asc, uint8_t objectType = 0x40) {
    Box b("esds");
    b.fullBox(0, 0);
    const uint8_t dsiLength = static_cast<uint8_t>(asc.size());
    const uint8_t dcdLength = 13 + 2 + dsiLength;
    const uint8_t esLength = 3 + 2 + dcdLength + 3;
    b.u8(0x03).u8(esLength).u16(1).u8(0);
    b.u8(0x04).u8(dcdLength).u8(objectType).u8(0x15).u24(0).u32(128000).u32(128000);
    b.u8(0x05).u8(dsiLength).bytes(asc);
    b.u8(0x06).u8(1).u8(2);
    return b;
}

inline Box stsd(const Box& entry, uint32_t entryCount = 1) {
    Box b("stsd");
    b.fullBox(0, 0).u32(entryCount).add(entry);
    return b;
}

inline Box mdhd(uint32_t timescale) {
    Box b("mdhd");
    b.fullBox(0, 0).u32(0).u32(0).u32(timescale).u32(0).u16(0x15C7).u16(0);
    return b;
}

inline Box hdlr(const char* handler) {
    Box b("hdlr");
    b.fullBox(0, 0).u32(0).text(handler).zeros(12).text("kelp").u8(0);
    return b;
}

inline Box tkhd(uint32_t trackID) {
    Box b("tkhd");
    b.fullBox(0, 3).u32(0).u32(0).u32(trackID).u32(0).u32(0).zeros(8).u16(0).u16(0).u16(0).u16(0);
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t m : matrix) b.u32(m);
    b.u32(160u << 16).u32(120u << 16);
    return b;
}

// 'trak' with the media header box of the handler: 'vide' -> 'vmhd',
// 'soun' -> 'smhd', others 'nmhd'.
inline Box trak(uint32_t trackID, uint32_t timescale, const char* handler, const Box& sampleEntry) {
    const std::string kind(handler);
    Box mediaHeader(kind == "vide" ? "vmhd" : kind == "soun" ? "smhd" : "nmhd");
    if (kind == "vide") mediaHeader.fullBox(0, 1).zeros(8);
    else if (kind == "soun") mediaHeader.fullBox(0, 0).zeros(4);
    else mediaHeader.fullBox(0, 0);
    Box stbl("stbl");
    stbl.add(stsd(sampleEntry));
    Box minf("minf");
    minf.add(mediaHeader).add(stbl);
    Box mdia("mdia");
    mdia.add(mdhd(timescale)).add(hdlr(handler)).add(minf);
    Box t("trak");
    t.add(tkhd(trackID)).add(mdia);
    return t;
}

inline Box trex(uint32_t trackID, uint32_t duration = 0, uint32_t size = 0) {
    Box b("trex");
    b.fullBox(0, 0).u32(trackID).u32(1).u32(duration).u32(size).u32(0);
    return b;
}

inline Bytes ftyp() {
    Box b("ftyp");
    b.text("iso6").u32(0).text("iso6").text("dash");
    return b.build();
}

// Movie box with the given tracks and one 'trex' per track ID.
inline Bytes initSegment(std::initializer_list<Box> traks, std::initializer_list<Box> extends) {
    Box moov("moov");
    Box mvhd("mvhd");
    mvhd.fullBox(0, 0).u32(0).u32(0).u32(1000).u32(0).u32(0x10000).u16(0x100).zeros(10);
    const uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t m : matrix) mvhd.u32(m);
    mvhd.zeros(24).u32(3);
    moov.add(mvhd);
    for (const Box& t : traks) moov.add(t);
    Box mvex("mvex");
    for (const Box& e : extends) mvex.add(e);
    moov.add(mvex);
    return concat({ftyp(), moov.build()});
}

// One track's part of a movie fragment.
struct TrafLayout {
    uint32_t trackID = 1;
    uint64_t decodeTime = 0;
    bool withDecodeTime = true;
    std::vector<Bytes> samples;
    uint32_t duration = 512;  // per sample, in the trun
    std::vector<Box> extra;   // boxes appended to the traf
    Bytes auxData;            // placed in the mdat before the samples; 'saio'
                              // entries pointing there come from auxOffset
    bool auxOffsetInSaio = false;
    // When given (one per sample), the run also carries sample flags and
    // composition offsets; a negative offset makes it a version-1 run.
    std::vector<uint32_t> sampleFlags;
    std::vector<int32_t> compositionOffsets;
};

// 'moof' + 'mdat' with each track's samples in its own run, the runs in
// track order. With auxOffsetInSaio a 'saio' pointing at the track's auxData
// is added.
// `between` (whole boxes) goes between the 'moof' and the 'mdat'.
inline Bytes mediaFragment(std::vector<TrafLayout> trafs, bool largeMoof = false, uint32_t sequence = 1,
                           const Bytes& between = Bytes()) {
    auto buildMoof = [&](const std::vector<uint32_t>& dataOffsets, const std::vector<uint32_t>& auxOffsets) {
        Box moof("moof");
        if (largeMoof) moof.large();
        Box mfhd("mfhd");
        mfhd.fullBox(0, 0).u32(sequence);
        moof.add(mfhd);
        for (size_t i = 0; i < trafs.size(); ++i) {
            const TrafLayout& layout = trafs[i];
            Box traf("traf");
            Box tfhd("tfhd");
            tfhd.fullBox(0, 0x020000).u32(layout.trackID);
            traf.add(tfhd);
            if (layout.withDecodeTime) {
                Box tfdt("tfdt");
                tfdt.fullBox(1, 0).u64(layout.decodeTime);
                traf.add(tfdt);
            }
            Box trun("trun");
            const bool flags = !layout.sampleFlags.empty();
            const bool offsets = !layout.compositionOffsets.empty();
            bool negative = false;
            for (int32_t offset : layout.compositionOffsets) negative = negative || offset < 0;
            trun.fullBox(negative ? 1 : 0, 0x000301 | (flags ? 0x400 : 0) | (offsets ? 0x800 : 0))
                    .u32(layout.samples.size())
                    .u32(dataOffsets[i]);
            for (size_t k = 0; k < layout.samples.size(); ++k) {
                trun.u32(layout.duration).u32(layout.samples[k].size());
                if (flags) trun.u32(layout.sampleFlags[k]);
                if (offsets) trun.u32(static_cast<uint32_t>(layout.compositionOffsets[k]));
            }
            traf.add(trun);
            for (const Box& e : layout.extra) traf.add(e);
            if (layout.auxOffsetInSaio) {
                Box saio("saio");
                saio.fullBox(0, 0).u32(1).u32(auxOffsets[i]);
                traf.add(saio);
            }
            moof.add(traf);
        }
        return moof.build();
    };
    std::vector<uint32_t> zeros(trafs.size(), 0);
    const size_t moofSize = buildMoof(zeros, zeros).size();
    const size_t mdatHeader = 8 + between.size();
    std::vector<uint32_t> dataOffsets, auxOffsets;
    Bytes mdatPayload;
    for (const TrafLayout& layout : trafs) {
        auxOffsets.push_back(static_cast<uint32_t>(moofSize + mdatHeader + mdatPayload.size()));
        mdatPayload.insert(mdatPayload.end(), layout.auxData.begin(), layout.auxData.end());
        dataOffsets.push_back(static_cast<uint32_t>(moofSize + mdatHeader + mdatPayload.size()));
        for (const Bytes& s : layout.samples) mdatPayload.insert(mdatPayload.end(), s.begin(), s.end());
    }
    Box mdat("mdat");
    mdat.bytes(mdatPayload);
    return concat({buildMoof(dataOffsets, auxOffsets), between, mdat.build()});
}

// A length-prefixed AVC/HEVC sample from its NAL units.
inline Bytes lengthPrefixed(const std::vector<Bytes>& nals, uint32_t lengthSize = 4) {
    Bytes out;
    for (const Bytes& nal : nals) {
        for (int i = static_cast<int>(lengthSize) - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(nal.size() >> (8 * i)));
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

inline Bytes startCoded(const std::vector<Bytes>& nals) {
    Bytes out;
    for (const Bytes& nal : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

inline Bytes pattern(size_t n, uint8_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
    if (n > 0) out[0] = 0x65;  // a NAL header byte, never a start code
    return out;
}

}  // namespace kelptest
