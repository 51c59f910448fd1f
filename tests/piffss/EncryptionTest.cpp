// Encrypted streams (Common Encryption and PIFF) through the pipeline: the
// format tells the DRM client what it needs, and every delivered unit,
// decrypted with its own header, is the clear sample.
#include <gtest/gtest.h>

#include "Cenc.h"
#include "PipelineHarness.h"
#include "StreamBuilder.h"
#include "foundation/media/MetaDataUtils.h"

using namespace piffstest;
using android::APiffParser;
using android::sp;

namespace {

// The 16-byte usertype that marks a 'uuid' box as PIFF's sample encryption box; the second test
// writes it in front of the IVs and subsample tables.
const uint8_t kPiffSampleEncryption[16] = {0xA2, 0x39, 0x4F, 0x52, 0x5A, 0x9B, 0x4F, 0x14,
                                           0xA2, 0x44, 0x6C, 0x42, 0x7C, 0x64, 0x8D, 0xF4};

// Each sample number below 256 gets its own eight-byte IV, since only the last byte varies. CTR
// mode needs this: two samples under one key and one IV would share a keystream.
Bytes ivOf(int sample) { return {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(sample)}; }

// Each NAL unit keeps its length field and header byte clear.
Subsamples videoSubsamples(const std::vector<Bytes>& nals) {
    // One entry per NAL unit, in stream order, so the entries add up to the whole sample. The 5 is
    // a four-byte length field plus one header byte: a 10-byte NAL unit gives {5, 9}, which covers
    // its 14 stored bytes. NAL units must not be empty, because size() - 1 would wrap around.
    Subsamples subs;
    for (const Bytes& nal : nals) subs.push_back({5, static_cast<uint32_t>(nal.size() - 1)});
    return subs;
}

// Encrypts the traf's samples and adds 'saiz' + 'saio' auxiliary data.
void encryptCenc(kelptest::TrafLayout& layout, int first, bool video) {
    // Audio entries are all a bare 8-byte IV, so one default size serves them all. Video writes 0
    // as the default, which announces a size byte per sample after the count; the loop below adds
    // those bytes.
    Box saiz("saiz");
    saiz.fullBox(0, 0).u8(video ? 0 : 8).u32(static_cast<uint32_t>(layout.samples.size()));
    for (size_t i = 0; i < layout.samples.size(); ++i) {
        const Bytes iv = ivOf(first + static_cast<int>(i));
        // The sample number must be the one the traf was built from, because the clear ranges are
        // worked out from videoNals again and not read from the stored bytes. Audio has no
        // subsamples.
        const Subsamples subs = video ? videoSubsamples(videoNals(first + static_cast<int>(i))) : Subsamples();
        // Encrypts the stored sample in place, so the layout holds ciphertext from here on and
        // must not be passed in twice.
        aesCtr(layout.samples[i], iv.data(), 8, rangesOf(subs, layout.samples[i].size()));
        layout.auxData.insert(layout.auxData.end(), iv.begin(), iv.end());
        if (!video) continue;
        // The size of this sample's auxiliary entry: 8 for the IV, 2 for the subsample count and 6
        // for each pair of a 16-bit clear and a 32-bit encrypted length. Two NAL units give 22. It
        // has to match what is appended to auxData below.
        saiz.u8(static_cast<uint32_t>(8 + 2 + 6 * subs.size()));
        // This box is only a big-endian byte writer. Its payload is copied out, so the type never
        // reaches the fragment.
        Box entries("tmpx");
        entries.u16(static_cast<uint32_t>(subs.size()));
        for (const auto& [clear, encrypted] : subs) entries.u16(clear).u32(encrypted);
        layout.auxData.insert(layout.auxData.end(), entries.payload().begin(), entries.payload().end());
    }
    // Added after the loop, once the per-sample sizes are complete.
    layout.extra.push_back(saiz);
    layout.auxOffsetInSaio = true;
}

}  // namespace

TEST(PiffEncryption, CommonEncryptionUnitsDecryptToTheClearSamples) {
    // With a 'pssh' in the init segment, and without one (DASH usually puts
    // it in the manifest): the protected sample entry says it all.
    for (bool withPssh : {true, false}) {
        // A new parser for each pass, so that the pass without a 'pssh' can't see the one fed
        // before it.
        sp<APiffParser> parser = new APiffParser;
        ASSERT_EQ(parser->start(), android::OK);
        InitLayout layout;
        layout.encrypted = true;
        if (withPssh) layout.pssh = psshBox(0x9a, {1, 2, 3, 4, 5});
        feedSegment(*parser, Segment{initSegment(layout), 0.0}, 0);
        kelptest::TrafLayout video = videoTraf(0, 3, 0);
        kelptest::TrafLayout audio = audioTraf(0, 2, 0);
        // Both tracks start at sample 0, so video and audio use the same IVs; their key IDs tell
        // them apart.
        encryptCenc(video, 0, true);
        encryptCenc(audio, 0, false);
        feedSegment(*parser, Segment{kelptest::mediaFragment({video, audio}), 0.0}, 1000);

        struct Expect {
            int32_t type;
            uint8_t kidByte;
        };
        // The type is both the index passed to getSource and the choice between video (0) and
        // audio (1). The key ID expected for a track is its byte repeated 16 times.
        for (const Expect& e : {Expect{0, 0x11}, Expect{1, 0x22}}) {
            const std::string what = std::string(withPssh ? "pssh" : "no pssh") + " track " + std::to_string(e.type);
            sp<android::MetaData> format = parser->getSource(e.type)->getFormat();
            EXPECT_EQ(formatInt32(format, android::kKeyCryptoScheme), static_cast<int32_t>('cenc')) << what;
            EXPECT_EQ(formatInt32(format, android::kKeyCryptoMode), android::kCryptoModeAesCtr) << what;
            EXPECT_EQ(formatInt32(format, android::kKeyCryptoDefaultIVSize), 8) << what;
            EXPECT_EQ(formatData(format, android::kKeyCryptoKey), Bytes(16, e.kidByte)) << what;
            // In the pass without a 'pssh', layout.pssh keeps its default, and the format has to
            // match that as well.
            EXPECT_EQ(formatData(format, android::kKeyPssh), layout.pssh) << what;
            // The clear codec configuration still describes the stream.
            EXPECT_FALSE(formatData(format, android::kKeyCodecConfig).empty()) << what;

            std::vector<Unit> units = takeQueued(parser->getSource(e.type));
            ASSERT_EQ(units.size(), e.type == 0 ? 3u : 2u) << what;
            for (size_t i = 0; i < units.size(); ++i) {
                EXPECT_EQ(units[i].prefixSize, 0u);  // nothing goes in front of an encrypted unit
                EncryptedUnit unit = readEncryptedUnit(units[i].data, e.type == 0);
                EXPECT_EQ(unit.iv, ivOf(static_cast<int>(i))) << what;
                EXPECT_EQ(unit.keyID, Bytes(16, e.kidByte)) << what;
                // The stored video samples carry length fields, but the expected clear unit has
                // start codes. The parser therefore has to rewrite the clear bytes while leaving
                // the encrypted ranges as they were. Audio sample i is a pattern of 20 + i bytes.
                const Bytes clear = e.type == 0 ? kelptest::startCoded(videoNals(static_cast<int>(i)))
                                                : kelptest::pattern(20 + i, uint8_t(i));
                EXPECT_EQ(decrypted(unit), clear) << what << " unit " << i;
            }
        }
        parser->stop();
    }
}

TEST(PiffEncryption, PiffSampleEncryptionUnitsDecryptToTheClearSamples) {
    sp<APiffParser> parser = new APiffParser;
    ASSERT_EQ(parser->start(), android::OK);
    // No init segment is fed in this test; the track description comes from this call instead.
    parser->setVideoTracks(piffVideoTracks());
    // The first fragment is clear, the second encrypted.
    for (int f = 0; f < 2; ++f) {
        // Fragment 0 holds samples 0 and 1, fragment 1 holds samples 2 and 3. No decode time is
        // written, so startTime below has to place each fragment.
        kelptest::TrafLayout layout = videoTraf(f * 2, 2, 0, false);
        layout.duration = 400000;
        if (f == 1) {
            Box senc("uuid");
            // Flag 2 says that a subsample table follows each IV, and the 2 after it is the sample
            // count. The IVs and tables sit inside this box, so no 'saiz' or 'saio' is needed.
            senc.uuid(kPiffSampleEncryption).fullBox(0, 2).u32(2);
            for (int i = 0; i < 2; ++i) {
                const Bytes iv = ivOf(i);
                // The IVs restart at 0 for this fragment, but the NAL units are those of samples 2
                // and 3, matching the traf built above.
                const Subsamples subs = videoSubsamples(videoNals(2 + i));
                aesCtr(layout.samples[i], iv.data(), 8, rangesOf(subs, layout.samples[i].size()));
                senc.bytes(iv).u16(static_cast<uint32_t>(subs.size()));
                for (const auto& [clear, encrypted] : subs) senc.u16(clear).u32(encrypted);
            }
            layout.extra.push_back(senc);
        }
        const Bytes fragment = kelptest::mediaFragment({layout});
        android::PiffData data = chunkOf(fragment, 0, fragment.size(), -1.0, 0);
        // The second fragment starts at 80000 microseconds, just where the two 40000-microsecond
        // samples of the first one end.
        data.startTime = f * 80000;
        ASSERT_EQ(parser->feedFragment(data, APiffParser::SOURCE_PIFF_VIDEO), android::OK);
    }
    ASSERT_EQ(parser->drain(5000000), android::OK);
    std::vector<Unit> units = takeQueued(parser->getSource(0));
    ASSERT_EQ(units.size(), 4u);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(units[i].sample(), kelptest::startCoded(videoNals(i)));
    // Encryption appears with the second fragment: a format change that
    // tells the DRM client, on its first unit.
    EXPECT_EQ(units[2].discontinuity, 7);
    EXPECT_EQ(formatInt32(units[2].format, android::kKeyCryptoScheme), static_cast<int32_t>('piff'));
    EXPECT_EQ(formatInt32(units[2].format, android::kKeyCryptoMode), android::kCryptoModeAesCtr);
    EXPECT_EQ(formatInt32(units[2].format, android::kKeyCryptoDefaultIVSize), 8);
    // The change is announced once: the next unit of the same fragment carries none.
    EXPECT_EQ(units[3].discontinuity, -1);
    for (int i = 2; i < 4; ++i) {
        EncryptedUnit unit = readEncryptedUnit(units[i].data, true);
        EXPECT_EQ(unit.algorithm[2], 1);
        EXPECT_EQ(decrypted(unit), kelptest::startCoded(videoNals(i))) << i;
        // Samples of 400000 ticks come out 40000 microseconds apart, ten ticks to the microsecond,
        // so the two encrypted units are at 80000 and 120000.
        EXPECT_EQ(units[i].timeUs, 80000 + (i - 2) * 40000);
    }
    parser->stop();
}
