// What an adaptation set carries: contentType first, then the codecs, then
// the MIME type, with the rule that decided it.
#include <gtest/gtest.h>

#include <string>

#include "MpdTestUtil.h"
#include "mpd/MediaClassification.h"

using namespace android;
using namespace mpdtest;

namespace {

TEST(MediaClassificationTest, RulesInOrder) {
    const struct {
        const char* contentType;
        const char* codecs;
        const char* mime;
        int32_t kind;
        int32_t by;
    } cases[] = {
            // The packager's audio in a video-typed container.
            {"audio", "mp4a.40.2", "video/mp2t", KIND_AUDIO, BY_CONTENT_TYPE},
            {"audio", nullptr, "video/mp2t", KIND_AUDIO, BY_CONTENT_TYPE},
            {"AUDIO", nullptr, nullptr, KIND_AUDIO, BY_CONTENT_TYPE},
            {"text", nullptr, "application/mp4", KIND_TEXT, BY_CONTENT_TYPE},
            {"image", nullptr, "image/jpeg", KIND_IMAGE, BY_CONTENT_TYPE},
            // Muxed stays both, whatever single type is written.
            {"video", "avc1.64001f,mp4a.40.2", "video/mp2t", KIND_VIDEO_AUDIO, BY_CODECS},
            {nullptr, "avc1.64001f, mp4a.40.2", "video/mp2t", KIND_VIDEO_AUDIO, BY_CODECS},
            // An unknown content type says nothing.
            {"application", "mp4a.40.2", "video/mp2t", KIND_AUDIO, BY_CODECS},
            // Codecs before the MIME type.
            {nullptr, "mp4a.40.2", "video/mp2t", KIND_AUDIO, BY_CODECS},
            {nullptr, "ac-3", "audio/mp4", KIND_AUDIO, BY_CODECS},
            {nullptr, "ec-3", nullptr, KIND_AUDIO, BY_CODECS},
            {nullptr, "Opus", "audio/mp4", KIND_AUDIO, BY_CODECS},
            {nullptr, "fLaC", "audio/mp4", KIND_AUDIO, BY_CODECS},
            {nullptr, "mp4a.40.2,ec-3", "audio/mp4", KIND_AUDIO, BY_CODECS},
            {nullptr, "hvc1.1.6.L93.B0", "video/mp4", KIND_VIDEO, BY_CODECS},
            {nullptr, "av01.0.04M.08", nullptr, KIND_VIDEO, BY_CODECS},
            {nullptr, "vp09.00.10.08", "video/webm", KIND_VIDEO, BY_CODECS},
            {nullptr, "stpp", "application/mp4", KIND_TEXT, BY_CODECS},
            {nullptr, "wvtt", "application/mp4", KIND_TEXT, BY_CODECS},
            {nullptr, "stpp.ttml.im1t", "application/mp4", KIND_TEXT, BY_CODECS},
            // The MIME type last.
            {nullptr, "unknown1", "audio/mp4", KIND_AUDIO, BY_MIME_TYPE},
            {nullptr, nullptr, "VIDEO/MP4", KIND_VIDEO, BY_MIME_TYPE},
            {nullptr, "x1,x2", "video/mp4", KIND_VIDEO_AUDIO, BY_MIME_TYPE},  // two codecs nobody knows
            {nullptr, nullptr, "text/vtt", KIND_TEXT, BY_MIME_TYPE},
            {nullptr, nullptr, "application/ttml+xml", KIND_TEXT, BY_MIME_TYPE},
            {nullptr, nullptr, "image/png", KIND_IMAGE, BY_MIME_TYPE},
            {nullptr, nullptr, "application/mp4", KIND_UNKNOWN, BY_NONE},
            {nullptr, "", "", KIND_UNKNOWN, BY_NONE},
            {nullptr, ",,", nullptr, KIND_UNKNOWN, BY_NONE},
            {nullptr, nullptr, nullptr, KIND_UNKNOWN, BY_NONE},
    };
    for (const auto& c : cases) {
        std::string name = std::string(c.contentType ? c.contentType : "-") + " | " + (c.codecs ? c.codecs : "-") +
                           " | " + (c.mime ? c.mime : "-");
        MediaClassification result = classifyMedia(c.contentType, c.codecs, c.mime);
        EXPECT_EQ(c.kind, result.kind) << name;
        EXPECT_EQ(c.by, result.classifiedBy) << name;
    }
}

TEST(MediaClassificationTest, StreamTypesOfTheParsedSets) {
    const struct {
        const char* set;  // attributes of the set
        const char* rep;  // attributes of its representation
        int32_t streamType;
        int32_t kind;
        const char* by;
    } cases[] = {
            {"contentType='audio' mimeType='video/mp2t'", "codecs='mp4a.40.2'", MIME_AUDIO, KIND_AUDIO, "contentType"},
            {"contentType='audio'", "mimeType='video/mp2t'", MIME_AUDIO, KIND_AUDIO, "contentType"},
            {"mimeType='video/mp2t'", "codecs='avc1.64001f,mp4a.40.2'", MIME_VIDEO_AUDIO, KIND_VIDEO_AUDIO, "codecs"},
            {"contentType='text' mimeType='text/vtt'", "", MIME_UNKNOWN, KIND_TEXT, "contentType"},
            {"mimeType='application/mp4' codecs='stpp'", "", MIME_UNKNOWN, KIND_TEXT, "codecs"},
            // The representation says nothing that is known: its set's.
            {"mimeType='video/mp2t'", "mimeType='application/xml'", MIME_VIDEO, KIND_VIDEO, "mimeType"},
            // All on the representation: the set is what its first one is.
            {"", "mimeType='audio/mp4' codecs='mp4a.40.5'", MIME_AUDIO, KIND_AUDIO, "codecs"},
    };
    for (const auto& c : cases) {
        std::string xml = staticMpd(std::string("<AdaptationSet ") + c.set + "><Representation id='1' bandwidth='1' " +
                                    c.rep + "/></AdaptationSet>");
        sp<MpdParser> parser = parseText(xml);
        ASSERT_TRUE(parser->isComplete()) << c.set;
        std::vector<PeriodMeta> metas;
        parser->getMetaData(&metas, nullptr, nullptr);
        const AdaptationMeta& set = metas.at(0).adaptationMetas.at(0);
        EXPECT_EQ(c.streamType, set.repParams.at(0).streamType) << c.set << " " << c.rep;
        EXPECT_EQ(c.kind, set.classification.kind) << c.set << " " << c.rep;
        EXPECT_STREQ(c.by, classifiedByName(set.classification.classifiedBy)) << c.set << " " << c.rep;
        EXPECT_EQ(c.kind, set.repParams[0].classification.kind) << c.set << " " << c.rep;
    }
}

}  // namespace
