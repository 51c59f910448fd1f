// Which RFC 6381 codec strings the library delivers, and as what.
#include <gtest/gtest.h>

#include <string>

#include "foundation/media/CodecSupport.h"
#include "foundation/media/MediaDefs.h"

using namespace android;

// Each row goes through codecSupport, and all three fields of the answer are compared with the
// row. The expectations are not fatal, so one run reports every wrong row, with its codec string.
TEST(CodecSupport, CodecStrings) {
    struct Case {
        const char* codec;
        // Separate from kind: "tx3g" is refused yet must still be reported as TEXT. UNKNOWN is
        // kept for strings that name no known codec, such as "xyz1.2".
        bool supported;
        CodecKind kind;
        // Null in the rows that are not supported, where no MIME type is expected.
        const char* mime;
    };
    // Several rows pin the matching rules. The hex part of "mp4a.6B" may be in either case, blanks
    // around "  ec-3 " are ignored, and "mp4a.40.34" is MPEG audio although its neighbours under
    // mp4a.40 are AAC. A bare "mp4a" is accepted, but "avc", which is only the start of a known
    // name, is not.
    const Case cases[] = {
        {"avc1.64001f", true, CodecKind::VIDEO, MEDIA_MIMETYPE_VIDEO_AVC},
        {"avc3.42E01E", true, CodecKind::VIDEO, MEDIA_MIMETYPE_VIDEO_AVC},
        {"hvc1.1.6.L93.B0", true, CodecKind::VIDEO, MEDIA_MIMETYPE_VIDEO_HEVC},
        {"hev1.2.4.L120.90", true, CodecKind::VIDEO, MEDIA_MIMETYPE_VIDEO_HEVC},
        {"av01.0.04M.08", true, CodecKind::VIDEO, MEDIA_MIMETYPE_VIDEO_AV1},
        {"vp09.00.10.08", true, CodecKind::VIDEO, MEDIA_MIMETYPE_VIDEO_VP9},
        {"mp4a.40.2", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_AAC},
        {"mp4a.40.5", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_AAC},
        {"mp4a.40.29", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_AAC},
        {"mp4a.40", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_AAC},
        {"mp4a", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_AAC},
        {"mp4a.67", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_AAC},
        {"mp4a.69", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_MPEG},
        {"mp4a.6B", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_MPEG},
        {"mp4a.6b", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_MPEG},
        {"mp4a.40.34", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_MPEG},
        {"mp4a.a5", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_AC3},
        {"mp4a.A6", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_EAC3},
        {"ac-3", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_AC3},
        {"ec-3", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_EAC3},
        {"ec+3", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_EAC3},
        {"Opus", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_OPUS},
        {"opus", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_OPUS},
        {"fLaC", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_FLAC},
        {"flac", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_FLAC},
        {".mp3", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_MPEG},
        {"mp3", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_MPEG},
        {"  ec-3 ", true, CodecKind::AUDIO, MEDIA_MIMETYPE_AUDIO_EAC3},
        {"stpp", true, CodecKind::TEXT, MEDIA_MIMETYPE_TEXT_TTML},
        {"stpp.ttml.im1t", true, CodecKind::TEXT, MEDIA_MIMETYPE_TEXT_TTML},
        {"wvtt", true, CodecKind::TEXT, MEDIA_MIMETYPE_TEXT_VTT},
        // Known, not delivered.
        {"tx3g", false, CodecKind::TEXT, nullptr},
        {"dvh1.05.06", false, CodecKind::VIDEO, nullptr},
        {"vp08", false, CodecKind::VIDEO, nullptr},
        {"ac-4.02.01.01", false, CodecKind::AUDIO, nullptr},
        {"mhm1.0x0D", false, CodecKind::AUDIO, nullptr},
        {"mp4a.40.99", false, CodecKind::AUDIO, nullptr},
        {"mp4a.a7", false, CodecKind::AUDIO, nullptr},
        {"mp4a.zz", false, CodecKind::AUDIO, nullptr},
        {"mp4a.40.x", false, CodecKind::AUDIO, nullptr},
        // Not codecs at all.
        {"", false, CodecKind::UNKNOWN, nullptr},
        {"xyz1.2", false, CodecKind::UNKNOWN, nullptr},
        {"avc", false, CodecKind::UNKNOWN, nullptr},
    };
    for (const Case& c : cases) {
        const CodecSupport got = codecSupport(c.codec);
        EXPECT_EQ(got.supported, c.supported) << "'" << c.codec << "'";
        EXPECT_EQ(got.kind, c.kind) << "'" << c.codec << "'";
        // Building a std::string from a null pointer is undefined, and comparing the raw pointers
        // would compare addresses, so both sides become strings first. Null and "" therefore count
        // as equal here.
        EXPECT_EQ(std::string(got.mime ? got.mime : ""), std::string(c.mime ? c.mime : "")) << "'" << c.codec << "'";
    }
}

TEST(CodecSupport, CodecLists) {
    struct Case {
        const char* codecs;
        bool supported;
    };
    // A blank after the comma is allowed. A trailing comma leaves an empty last entry, which is no
    // codec, so "avc1.64001f," fails, and so does an empty list.
    const Case cases[] = {
        {"avc1.64001f,mp4a.40.2", true}, {"avc1.64001f, ec-3", true}, {"hvc1.1.6.L93.B0,ac-4.02.01.01", false},
        {"stpp", true},                  {"tx3g", false},             {"", false},                 {"avc1.64001f,", false},
        {"Opus", true},
    };
    for (const Case& c : cases) EXPECT_EQ(allCodecsSupported(c.codecs), c.supported) << "'" << c.codecs << "'";
}
