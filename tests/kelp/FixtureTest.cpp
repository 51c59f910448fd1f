// Real files made by ffmpeg against the packet tables ffprobe printed for
// them, and a Common Encryption round trip through AES-CTR.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "FixtureTable.h"
#include "ParserHarness.h"

using namespace kelptest;
using android::ABuffer;
using android::sp;
using kelp::MoofParser;

namespace {

using testbytes::toLengthPrefixed;

// The parser stays with the frames it produced, because the tests ask it for track parameters and
// edit times once demuxing is done. Held by pointer, it keeps its address when a Demuxed is moved.
struct Demuxed {
    std::vector<Frame> video;
    std::vector<Frame> audio;
    std::unique_ptr<MoofParser> parser = std::make_unique<MoofParser>();
};

// Fed and drained as the fragment pipeline does: no buffer time, so every
// time comes from the parser's own per-track clock.
Demuxed demux(const Bytes& file, size_t chunk) {
    Demuxed d;
    MoofParser& p = *d.parser;
    for (const sp<ABuffer>& buffer : feed(p, file, chunk, -1)) {
        p.parseFragment(buffer);
        // The IDs are read again for each buffer, since the movie box that sets them arrives
        // through the same feed. A negative ID means the file has no such track, and the loop
        // passes over it.
        const int ids[2] = {p.SegmentSummary.videoTrackID, p.SegmentSummary.audioTrackID};
        for (int t = 0; t < 2; ++t) {
            if (ids[t] < 0) continue;
            // The base time has to be set before draining, because drain() returns times counted
            // from it. The -1 supplies no time of its own: a fragment without 'tfdt' goes on from
            // where the track's clock stands.
            p.setFragmentBaseTime(true, -1, ids[t]);
            auto frames = drain(p, ids[t], buffer);
            auto& list = t == 0 ? d.video : d.audio;
            list.insert(list.end(), frames.begin(), frames.end());
        }
    }
    return d;
}

// ffprobe applies the edit list to both times: its dts is the decode time
// less the shift, its pts the presentation time.
void compare(const std::vector<Frame>& frames, const std::vector<Packet>& packets, bool video, bool hashes,
             const std::string& what, int64_t editShift = 0) {
    // Must hold before the loop, which indexes both lists by the same i. ASSERT leaves only this
    // helper, so the calling test still runs on to its next comparison.
    ASSERT_EQ(frames.size(), packets.size()) << what;
    for (size_t i = 0; i < frames.size(); ++i) {
        // The parser hands out video with start codes, while ffprobe measured and hashed the
        // packets as stored. Turning the start codes back into length fields makes sizes and
        // hashes comparable; audio is stored and returned alike.
        const Bytes stored = video ? toLengthPrefixed(frames[i].data) : frames[i].data;
        // The time is made signed before the subtraction, as the result may fall below zero: a
        // first sample at 0 with a shift of 1024 gives -1024.
        const int64_t dts = static_cast<int64_t>(frames[i].time) - editShift;
        EXPECT_EQ(dts, packets[i].dts) << what << " sample " << i;
        EXPECT_EQ(dts + frames[i].extras.compositionOffset, packets[i].pts) << what << " sample " << i;
        EXPECT_EQ(stored.size(), packets[i].size) << what << " sample " << i;
        if (hashes) {
            EXPECT_EQ(md5Hex(stored.data(), stored.size()), packets[i].md5) << what << " sample " << i;
        }
    }
}

}  // namespace

// Demuxes each fixture at several chunk sizes and holds every sample against the table, so the
// result may not depend on where the input happens to be cut.
TEST(Fixtures, EverySampleMatchesFfprobe) {
    struct Case {
        const char* name;
        const char* fourcc;
        bool audio;
    };
    // The flag says whether the audio table is compared too; the last three fixtures are checked
    // for video only.
    const Case cases[] = {{"avc_aac", "avc1", true},
                          {"avc_aac_multifrag", "avc1", true},
                          {"avc_aac_sidx", "avc1", true},
                          {"avc_aac_bdo", "avc1", true},
                          {"dash_single", "avc1", false},
                          {"hevc_hvc1", "hvc1", false},
                          {"hevc_hev1", "hev1", false}};
    for (const Case& c : cases) {
        const Bytes file = loadFixture(std::string(c.name) + ".mp4");
        const PacketTable table = loadPacketTable(c.name);
        // Both loaders return empty results for missing files. Without these checks an absent
        // fixture would show up as a confusing mismatch of counts further down.
        ASSERT_FALSE(file.empty()) << c.name;
        ASSERT_FALSE(table.video.empty()) << c.name;
        // From the whole file in one piece down to 13 bytes, where box headers and samples are
        // bound to straddle several chunks and must be put together again.
        for (size_t chunk : {file.size(), size_t(65424), size_t(1000), size_t(13)}) {
            const std::string what = std::string(c.name) + " chunk " + std::to_string(chunk);
            Demuxed d = demux(file, chunk);
            EXPECT_EQ(d.parser->VideoTrackParams.fourCC, kelp::U32_AT(reinterpret_cast<const uint8_t*>(c.fourcc)));
            EXPECT_GT(d.parser->VideoTrackParams.codecDataSize, 0u);
            const int videoID = d.parser->SegmentSummary.videoTrackID;
            const int audioID = d.parser->SegmentSummary.audioTrackID;
            // The edit shift belongs to a track, so each comparison asks for its own. It can be
            // read only now, after demux() has fed the movie box to the parser.
            compare(d.video, table.video, true, true, what, d.parser->getEditMediaTime(videoID));
            if (c.audio) compare(d.audio, table.audio, false, true, what, d.parser->getEditMediaTime(audioID));
        }
    }
}

TEST(Fixtures, SegmentIndexTimesReachTheFragments) {
    const Bytes file = loadFixture("avc_aac_sidx.mp4");
    MoofParser parser;
    auto buffers = feed(parser, file, 65424, 0);
    // Guards the indexing below: the file has to come out as exactly two fragment buffers.
    ASSERT_EQ(buffers.size(), 2u);
    // One 'sidx' per track: the first, the video's, matches the fragments.
    EXPECT_EQ(metaInt64(buffers[0], "timeUs"), 0);
    EXPECT_GT(metaInt64(buffers[0], "durationUs"), 0);
    // The second fragment starts where the first one ends, which shows that the index durations
    // are added up from the start time of 0.
    EXPECT_EQ(metaInt64(buffers[1], "timeUs"), metaInt64(buffers[0], "durationUs"));
}

namespace {

// Removes the encryption header (and, for NAL-converted video, the
// subsample and NAL tables) that precedes an encrypted sample.
Bytes withoutEncryptionHeader(const Bytes& sample, bool nalTables) {
    // The fixed part is a 3-byte algorithm ID, one byte of IV size, the IV and a 16-byte key ID,
    // so an 8-byte IV gives 4 + 8 + 16 = 28. The sample must hold the complete header, as no
    // length is checked here.
    size_t at = 4 + sample[3] + 16;
    if (nalTables) {
        // Both tables start with a 32-bit count in host byte order. A subsample entry takes 6
        // bytes and a NAL entry 4; the "+ 1" covers the NAL count itself. With one of each, the
        // media data starts at 28 + 10 + 8 = 46.
        uint32_t subsamples = 0, nals = 0;
        memcpy(&subsamples, sample.data() + at, 4);
        at += 4 + 6 * subsamples;
        memcpy(&nals, sample.data() + at, 4);
        at += 4 * (nals + 1);
    }
    return Bytes(sample.begin() + at, sample.end());
}

}  // namespace

TEST(Fixtures, FfmpegCommonEncryptionDescription) {
    const Bytes file = loadFixture("avc_aac_cenc.mp4");
    const PacketTable table = loadPacketTable("avc_aac_cenc");
    Demuxed d = demux(file, 65424);
    MoofParser& p = *d.parser;
    EXPECT_EQ(p.VideoTrackParams.fourCC, kelp::FOURCC('a', 'v', 'c', '1'));
    EXPECT_EQ(p.AudioTrackParams.fourCC, kelp::FOURCC('m', 'p', '4', 'a'));
    EXPECT_EQ(p.SegmentSummary.hasPssh, 0);
    MoofParser::ProtectionInfo info;
    // Filled from the protected sample entry, so it is available even though no 'pssh' was found.
    // The assertion keeps the checks below from reading an info that was never filled.
    ASSERT_TRUE(p.getProtectionInfo(p.SegmentSummary.videoTrackID, &info));
    EXPECT_EQ(info.schemeType, kelp::FOURCC('c', 'e', 'n', 'c'));
    EXPECT_TRUE(info.isProtected);
    EXPECT_EQ(info.defaultKID[0], 0xa7);
    EXPECT_EQ(info.defaultKID[15], 0xb8);
    EXPECT_EQ(info.defaultPerSampleIVSize, 8);
    // The samples are encrypted (the entries are protected ones) although
    // the movie box has no 'pssh': each comes with the encryption header.
    // ffmpeg stores no per-fragment IVs in this layout, so the IV is zero
    // and the bytes cannot be checked; times and sizes still must match.
    ASSERT_FALSE(d.video.empty());
    ASSERT_FALSE(d.audio.empty());
    for (auto* frames : {&d.video, &d.audio}) {
        // Comparing the addresses tells which list this is; only video carries the subsample and
        // NAL tables.
        const bool video = frames == &d.video;
        for (Frame& frame : *frames) {
            // 28 bytes is the fixed header with an 8-byte IV, so the indexing below stays inside
            // the sample and at least one byte follows it.
            ASSERT_GT(frame.data.size(), 28u);
            EXPECT_EQ(frame.data[3], 8);
            EXPECT_EQ(Bytes(frame.data.begin() + 4, frame.data.begin() + 12), Bytes(8, 0));
            EXPECT_EQ(frame.data[12], 0xa7);
            // Stripped in place, so that compare() sees only media data and its size check matches
            // the packet sizes ffprobe reported.
            frame.data = withoutEncryptionHeader(frame.data, video);
        }
    }
    compare(d.video, table.video, true, false, "cenc video");
    compare(d.audio, table.audio, false, false, "cenc audio");
}

namespace {

const uint8_t kKey[16] = {0x76, 0xa6, 0xc6, 0x5c, 0x5e, 0xa7, 0x62, 0x04,
                          0x6b, 0xd7, 0x49, 0xa2, 0xe6, 0x32, 0xcc, 0xbb};

// AES-128-CTR over the encrypted ranges of one sample, the counter running
// on across ranges ('cenc' scheme). Applying it twice gives the input back.
void ctrInPlace(Bytes& data, const uint8_t* iv, uint8_t ivSize,
                const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
    // The IV fills the front of the 16-byte counter block and the rest stays zero. With an 8-byte
    // IV, bytes 8 to 15 count the blocks from 0. The IV may not be longer than 16 bytes.
    uint8_t counter[16] = {0};
    memcpy(counter, iv, ivSize);
    // The deleter frees the context also when one of the ASSERTs below returns early.
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, kKey, counter), 1);
    // One context serves all ranges, so the key stream goes on in the middle of a block. After a
    // first range of 39 bytes the second starts at byte 7 of the third block; a new context per
    // range would restart it and give other bytes.
    for (const auto& [offset, length] : ranges) {
        int outLength = 0;
        ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), data.data() + offset, &outLength, data.data() + offset,
                                    static_cast<int>(length)),
                  1);
    }
}

}  // namespace

// Encrypts samples, lets the parser convert them, then decrypts with nothing but the IV and the
// subsample table from the returned header. That works only if the tables still describe the data
// after length fields have become start codes.
TEST(Fixtures, CommonEncryptionRoundTrip) {
    // Three video samples of two NAL units each; in each NAL unit the
    // length field and the NAL header stay clear.
    std::vector<std::vector<Bytes>> nals;
    for (int i = 0; i < 3; ++i) nals.push_back({pattern(40 + i, uint8_t(i)), pattern(25, uint8_t(50 + i))});
    TrafLayout layout;
    layout.trackID = kVideoID;
    Box saiz("saiz");
    // A default size of 0 announces a list of sizes, one per sample; the sample loop appends them.
    saiz.fullBox(0, 0).u8(0).u32(3);
    for (int i = 0; i < 3; ++i) {
        Bytes sample = lengthPrefixed(nals[i]);
        // The last byte differs per sample, so a header carrying another sample's IV would decrypt
        // to the wrong bytes.
        const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(i)};
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        std::vector<std::pair<uint16_t, uint32_t>> subs;
        uint32_t at = 0;
        for (const Bytes& nal : nals[i]) {
            // 5 clear bytes are the 4-byte length field and the 1-byte NAL header. For sample 0,
            // with NAL units of 40 and 25 bytes, the subsamples are 5/39 and 5/24 and the
            // encrypted ranges start at 5 and 49.
            subs.push_back({5, static_cast<uint32_t>(nal.size() - 1)});
            ranges.push_back({at + 5, static_cast<uint32_t>(nal.size() - 1)});
            at += 4 + static_cast<uint32_t>(nal.size());
        }
        ctrInPlace(sample, iv, 8, ranges);
        layout.samples.push_back(sample);
        layout.auxData.insert(layout.auxData.end(), iv, iv + 8);
        // The subsample count is a big-endian 16-bit number in the auxiliary data, written here as
        // a zero byte and the low byte.
        layout.auxData.insert(layout.auxData.end(), {0, static_cast<uint8_t>(subs.size())});
        for (const auto& [clear, enc] : subs) {
            // The box serves only as a big-endian writer; its payload is copied and its header
            // never used.
            Box tmp("tmpx");
            tmp.u16(clear).u32(enc);
            layout.auxData.insert(layout.auxData.end(), tmp.payload().begin(), tmp.payload().end());
        }
        // IV, count and two subsamples: 8 + 2 + 12 = 22 bytes for each sample.
        saiz.u8(8 + 2 + 6 * subs.size());
    }
    layout.extra.push_back(saiz);
    layout.auxOffsetInSaio = true;
    InitOptions init;
    init.encrypted = true;
    init.audio = false;
    MoofParser p;
    // The init segment goes in before the fragment, because it brings the track's encryption
    // defaults.
    feed(p, avcInit(init), 1 << 20);
    p.setFlagDRM(true);
    // The small chunks cut the fragment into pieces, yet it must come back as a single buffer.
    auto buffers = feed(p, mediaFragment({layout}), 333);
    ASSERT_EQ(buffers.size(), 1u);
    p.parseFragment(buffers[0]->data(), static_cast<int>(buffers[0]->size()));
    auto frames = drain(p, kVideoID, buffers[0]);
    ASSERT_EQ(frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        Bytes out = frames[i].data;
        ASSERT_EQ(out[3], 8);
        const uint8_t* iv = out.data() + 4;
        size_t at = 28;
        uint32_t n = 0;
        memcpy(&n, out.data() + at, 4);
        ASSERT_EQ(n, 2u);
        std::vector<std::pair<uint16_t, uint32_t>> subs(n);
        for (uint32_t k = 0; k < n; ++k) {
            // Entries are packed without padding, 2 bytes clear and 4 bytes encrypted, so they are
            // copied field by field and not read as a struct.
            memcpy(&subs[k].first, out.data() + at + 4 + 6 * k, 2);
            memcpy(&subs[k].second, out.data() + at + 6 + 6 * k, 4);
        }
        at += 4 + 6 * n;
        uint32_t m = 0;
        memcpy(&m, out.data() + at, 4);
        ASSERT_EQ(m, 2u);
        at += 4 * (m + 1);
        Bytes body(out.begin() + at, out.end());
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        uint32_t pos = 0;
        for (const auto& [clear, enc] : subs) {
            ranges.push_back({pos + clear, enc});
            pos += clear + enc;
        }
        // Clear and encrypted bytes together must cover the converted sample exactly: 44 + 29 = 73
        // bytes for sample 0.
        ASSERT_EQ(pos, body.size());
        // The IV pointer refers to the header in "out"; "body" is a copy, so decrypting it leaves
        // the IV alone.
        ctrInPlace(body, iv, 8, ranges);
        EXPECT_EQ(body, startCoded(nals[i])) << "sample " << i;
    }
}
