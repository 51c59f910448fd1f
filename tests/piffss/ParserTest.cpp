// APiffParser on synthetic DASH segments: buffering, formats, times,
// discontinuities, the end of stream and hostile track descriptions.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "PipelineHarness.h"
#include "StreamBuilder.h"
#include "foundation/ALog.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/MetaDataUtils.h"
#include "piffss/PiffTime.h"

using namespace piffstest;
using android::APiffParser;
using android::sp;

namespace {

// EXPECT rather than ASSERT because ASSERT_* returns without a value and needs a void function. A
// failed start is therefore recorded and the parser handed back anyway; callers stop() it
// themselves.
sp<APiffParser> startedParser() {
    sp<APiffParser> parser = new APiffParser;
    EXPECT_EQ(parser->start(), android::OK);
    return parser;
}

// Expected times go through the library's own conversion, so the tests that use it check which
// tick count was chosen and not how it is rounded. 512 ticks at 12800 Hz give 40000 us.
int64_t ticksToUs(int64_t ticks, int64_t timescale) { return android::ticksToUs(ticks, timescale); }

// Parsing runs apart from the caller, so the queue may be read only after drain() has returned.
// Drain also marks the segment's end, which makes this unsuitable while a fragment is still half
// fed.
std::vector<Unit> drainAndTake(const sp<APiffParser>& parser, int32_t type) {
    EXPECT_EQ(parser->drain(5000000), android::OK);
    return takeQueued(parser->getSource(type));
}

}  // namespace

TEST(PiffPipeline, ChunkThatDoesNotCompleteAFragmentIsKeptUntilOneDoes) {
    sp<APiffParser> parser = startedParser();
    feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 0);
    const Bytes media = kelptest::mediaFragment({videoTraf(0, 3, 0)});
    const size_t half = media.size() / 2;
    ASSERT_EQ(parser->feedFragment(chunkOf(media, 0, half, 0.0, 0), 2), android::OK);
    // Only a segment's end (drain) says no more bytes follow: here the
    // fragment is incomplete and nothing comes out.
    for (int i = 0; i < 20 && takeQueued(parser->getSource(0)).empty(); ++i) usleep(1000);
    EXPECT_TRUE(takeQueued(parser->getSource(0)).empty());
    ASSERT_EQ(parser->feedFragment(chunkOf(media, half, media.size() - half, -1.0, 0), 2), android::OK);
    std::vector<Unit> units = drainAndTake(parser, 0);
    ASSERT_EQ(units.size(), 3u);
    // The stream's first unit begins with its parameter sets.
    EXPECT_GT(units[0].prefixSize, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(units[i].sample(), kelptest::startCoded(videoNals(i))) << i;
    parser->stop();
}

// A growing segment arrives a fragment at a time: once a fragment's units
// are on the sources the parser says so, without a drain and without a
// next chunk, so that the feeder hands them over at once.
TEST(PiffPipeline, QueuedUnitsAreAnnouncedWithoutADrainOrAnotherChunk) {
    sp<APiffParser> parser = startedParser();
    feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 0);
    std::mutex lock;
    std::condition_variable announced;
    int announcements = 0;
    parser->setUnitsQueued([&] {
        std::lock_guard<std::mutex> hold(lock);
        ++announcements;
        announced.notify_all();
    });
    const Bytes media = kelptest::mediaFragment({videoTraf(0, 3, 0)});
    ASSERT_EQ(parser->feedFragment(chunkOf(media, 0, media.size(), 0.0, 0), 2), android::OK);
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(announced.wait_for(hold, std::chrono::seconds(5), [&] { return announcements > 0; }));
    }
    // Announced after they were queued: all three are there now.
    EXPECT_EQ(takeQueued(parser->getSource(0)).size(), 3u);
    parser->setUnitsQueued(nullptr);
    parser->stop();
}

TEST(PiffPipeline, SourcesExistOnlyForKnownTracks) {
    struct Case {
        const char* audioType;
        bool video;
        bool audioSource;
    };
    // AC-3 is delivered; MPEG-H 3D audio is not.
    for (const Case& c : {Case{"mp4a", true, true}, Case{"ac-3", true, true}, Case{"mha1", true, false},
                          Case{"mp4a", false, true}}) {
        sp<APiffParser> parser = startedParser();
        InitLayout layout;
        layout.audioType = c.audioType;
        layout.video = c.video;
        feedSegment(*parser, Segment{initSegment(layout), 0.0}, 0);
        feedSegment(*parser, Segment{kelptest::mediaFragment({audioTraf(0, 2, 0)}), 0.0}, 0);
        EXPECT_EQ(parser->getSource(0) != nullptr, c.video) << c.audioType;
        EXPECT_EQ(parser->getSource(1) != nullptr, c.audioSource) << c.audioType;
        EXPECT_EQ(parser->getSource(2), nullptr);
        EXPECT_EQ(parser->getSource(-1), nullptr);
        if (c.audioSource) {
            EXPECT_EQ(takeQueued(parser->getSource(1)).size(), 2u);
        }
        parser->stop();
    }
}

TEST(PiffPipeline, FormatsForTheDecoder) {
    sp<APiffParser> parser = startedParser();
    feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 1000);
    sp<android::MetaData> video = parser->getSource(0)->getFormat();
    EXPECT_EQ(formatMime(video), android::MEDIA_MIMETYPE_VIDEO_AVC);
    // SPS and PPS share one buffer here, each behind a start code. The message conversion further
    // down has to find the boundary again to split them into csd-0 and csd-1.
    EXPECT_EQ(formatData(video, android::kKeyCodecConfig), kelptest::startCoded({kSps, kPps}));
    struct Key {
        uint32_t key;
        int32_t value;
    };
    for (const Key& k : {Key{android::kKeyWidth, 160}, Key{android::kKeyHeight, 120},
                         Key{android::kKeyDisplayWidth, 160}, Key{android::kKeyDisplayHeight, 120},
                         Key{android::kKeyNalLengthSize, 4}, Key{android::kKeyIsZEPHXExtractor, 1}}) {
        // The keys are four-character codes, so a failure prints a readable name instead of a
        // number.
        EXPECT_EQ(formatInt32(video, k.key), k.value) << android::FourCCToString(k.key);
    }
    sp<android::MetaData> audio = parser->getSource(1)->getFormat();
    EXPECT_EQ(formatMime(audio), android::MEDIA_MIMETYPE_AUDIO_AAC);
    EXPECT_EQ(formatData(audio, android::kKeyCodecConfig), kAsc);
    EXPECT_EQ(formatInt32(audio, android::kKeySampleRate), 44100);
    EXPECT_EQ(formatInt32(audio, android::kKeyChannelCount), 2);
    // For a stream without encryption the key must be absent altogether, not present with a zero
    // value.
    EXPECT_FALSE(video->hasData(android::kKeyCryptoMode));

    sp<android::AMessage> msg;
    ASSERT_EQ(android::convertMetaDataToMessage(video, &msg), android::OK);
    sp<android::ABuffer> csd;
    ASSERT_TRUE(msg->findBuffer("csd-0", &csd));
    EXPECT_EQ(Bytes(csd->data(), csd->data() + csd->size()), kelptest::startCoded({kSps}));
    ASSERT_TRUE(msg->findBuffer("csd-1", &csd));
    EXPECT_EQ(Bytes(csd->data(), csd->data() + csd->size()), kelptest::startCoded({kPps}));
    parser->stop();
}

TEST(PiffPipeline, SegmentTimeOffsetIsInSecondsWhateverTheTimescale) {
    // Fragments without a decode time of their own start at the segment's
    // start; the fetcher's offset moves them onto the presentation timeline.
    struct Case {
        double timescaleField;
        double segmentStart;
        int64_t timeOffsetUs;
        int64_t firstUs;
    };
    // The first two rows differ only in the timescale field and must give the same time. Dividing
    // 2.5 by 90000 would put the first unit near 28 us instead of 2500000. The third row adds a
    // negative offset, 2500000 - 500000 = 2000000, and the last takes its whole time from the
    // offset.
    const Case cases[] = {{90000, 2.5, 0, 2500000}, {1, 2.5, 0, 2500000}, {90000, 2.5, -500000, 2000000},
                          {44100, 0.0, 10000000, 10000000}};
    for (const Case& c : cases) {
        sp<APiffParser> parser = startedParser();
        feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 0);
        // The final false leaves the decode time out of the fragment. With it in, the segment's
        // start would be ignored and the rows would prove nothing.
        const Bytes media = kelptest::mediaFragment({videoTraf(0, 2, 0, false)});
        android::PiffData data = chunkOf(media, 0, media.size(), c.segmentStart, c.timeOffsetUs);
        data.timescale = c.timescaleField;
        ASSERT_EQ(parser->feedFragment(data, 2), android::OK);
        std::vector<Unit> units = drainAndTake(parser, 0);
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0].timeUs, c.firstUs) << c.timescaleField;
        // 512 ticks at 12800 Hz.
        EXPECT_EQ(units[1].timeUs, c.firstUs + 40000) << c.timescaleField;
        // Without composition offsets a unit is shown at the moment it is decoded.
        EXPECT_EQ(units[0].decodeTimeUs, units[0].timeUs);
        parser->stop();
    }
}

TEST(PiffPipeline, DecodeTimesFromTheFragmentAndTheOffset) {
    sp<APiffParser> parser = startedParser();
    feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 0);
    // 'tfdt' 25600 ticks (2 s at 12800) wins over the segment's start.
    feedSegment(*parser, Segment{kelptest::mediaFragment({videoTraf(0, 2, 25600), audioTraf(0, 2, 88200)}), 7.0,
                                 1000000},
                0);
    std::vector<Unit> video = takeQueued(parser->getSource(0));
    std::vector<Unit> audio = takeQueued(parser->getSource(1));
    ASSERT_EQ(video.size(), 2u);
    ASSERT_EQ(audio.size(), 2u);
    // 25600 / 12800 is 2 s, plus the 1 s offset gives 3000000. The audio track reaches the same
    // time from its own timescale, 88200 / 44100. Had the segment start of 7.0 been used, both
    // would begin at 8000000.
    EXPECT_EQ(video[0].timeUs, 3000000);
    EXPECT_EQ(video[1].timeUs, 3040000);
    EXPECT_EQ(audio[0].timeUs, 3000000);
    EXPECT_EQ(audio[1].timeUs, 3000000 + 23220);  // 1024 / 44100 s, rounded
    parser->stop();
}

TEST(PiffPipeline, TimescaleZeroIsAMalformedStream) {
    sp<APiffParser> parser = startedParser();
    InitLayout layout;
    // No tick can be turned into a time with this timescale, so the track cannot yield units. The
    // fault must stay inside this track.
    layout.videoTimescale = 0;
    feedSegment(*parser, Segment{initSegment(layout), 0.0}, 0);
    feedSegment(*parser, Segment{kelptest::mediaFragment({videoTraf(0, 3, 0), audioTraf(0, 2, 0)}), 0.0}, 0);
    parser->signalEOS(android::ERROR_END_OF_STREAM);
    // The source is still created, because it is what carries the error to the reader; a null
    // source would look like a stream without video.
    ASSERT_NE(parser->getSource(0), nullptr);
    EXPECT_TRUE(takeQueued(parser->getSource(0)).empty());
    android::status_t final = android::OK;
    EXPECT_FALSE(parser->getSource(0)->hasBufferAvailable(&final));
    // The end of stream was signalled after the fault, and must not replace the more specific
    // status the source already holds.
    EXPECT_EQ(final, android::ERROR_MALFORMED);
    // The other track plays on.
    EXPECT_EQ(takeQueued(parser->getSource(1)).size(), 2u);
    // Asked after takeQueued() has emptied the audio queue: the final status is reported once no
    // unit is left to read.
    EXPECT_FALSE(parser->getSource(1)->hasBufferAvailable(&final));
    EXPECT_EQ(final, android::ERROR_END_OF_STREAM);
    parser->stop();
}

TEST(PiffPipeline, SeekMarkersCarryTheirOwnExtra) {
    sp<APiffParser> parser = startedParser();
    feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 0);
    feedSegment(*parser, Segment{kelptest::mediaFragment({videoTraf(0, 2, 0), audioTraf(0, 2, 0)}), 0.0}, 0);
    // A fragment half fed when the seek comes is dropped with it.
    const Bytes pending = kelptest::mediaFragment({videoTraf(2, 2, 1024)});
    // Only the first half goes in, so these bytes sit in the parser's buffer when the seek
    // arrives. If they survived, the next segment would be appended to half a fragment.
    ASSERT_EQ(parser->feedFragment(chunkOf(pending, 0, pending.size() / 2, 1.0, 0), 2), android::OK);
    sp<android::AMessage> extra = new android::AMessage;
    extra->setInt64("seekTimeUs", 4000000);
    // One call reaches both sources. Each marker needs a different "audio" value, so the parser
    // has to give each source its own copy of the message; a shared one would end up with the same
    // value for both.
    parser->signalDiscontinuity(APiffParser::DISCONTINUITY_TIME, extra);
    EXPECT_FALSE(extra->contains("audio"));  // the caller's message is left alone

    for (int32_t type : {0, 1}) {
        std::vector<Unit> units = takeQueued(parser->getSource(type));
        // Two units per track were queued before the seek. A count of 1 shows that they are gone
        // and that just the marker remains.
        ASSERT_EQ(units.size(), 1u) << type;  // the seek emptied the queue
        ASSERT_EQ(units[0].status, android::INFO_DISCONTINUITY);
        ASSERT_NE(units[0].extra, nullptr);
        int64_t seek = 0;
        int32_t audio = -1;
        EXPECT_TRUE(units[0].extra->findInt64("seekTimeUs", &seek));
        EXPECT_EQ(seek, 4000000);
        EXPECT_TRUE(units[0].extra->findInt32("audio", &audio));
        EXPECT_EQ(audio, type == 1 ? 1 : 0);
    }
    // The segment at the seek target plays from a clean state.
    feedSegment(*parser, Segment{kelptest::mediaFragment({videoTraf(8, 1, 51200)}), 4.0}, 0);
    std::vector<Unit> after = takeQueued(parser->getSource(0));
    ASSERT_EQ(after.size(), 1u);
    // 51200 ticks at 12800 Hz are 4 s. The exact time and the single unit show that neither the
    // dropped half fragment nor the old position leaks into the new segment.
    EXPECT_EQ(after[0].timeUs, 4000000);
    parser->stop();
}

TEST(PiffPipeline, EndOfStreamFollowsTheLastUnits) {
    // Signalled with nothing parsed yet, during parsing, or after: the
    // sources end after every unit fed before it.
    for (int when = 0; when < 3; ++when) {
        sp<APiffParser> parser = startedParser();
        feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 0);
        const Bytes media = kelptest::mediaFragment({videoTraf(0, 4, 0)});
        // In this round the end is signalled twice, once ahead of the media. The early signal must
        // not stop the four units that follow from coming through.
        if (when == 0) parser->signalEOS(android::ERROR_END_OF_STREAM);
        // Drained only in the last round. In the middle one the signal below may arrive while the
        // fragment is still being parsed, and must queue up behind its units.
        feedSegment(*parser, Segment{media, 0.0}, 1000, /*drain=*/when == 2);
        parser->signalEOS(android::ERROR_END_OF_STREAM);
        ASSERT_EQ(parser->drain(5000000), android::OK);
        EXPECT_EQ(takeQueued(parser->getSource(0)).size(), 4u) << when;
        // Starts as OK so that the check below proves the call wrote the status.
        android::status_t final = android::OK;
        EXPECT_FALSE(parser->getSource(0)->hasBufferAvailable(&final));
        EXPECT_EQ(final, android::ERROR_END_OF_STREAM) << when;
        parser->stop();
    }
}

TEST(PiffPipeline, BufferEmptyQuery) {
    sp<APiffParser> parser = startedParser();
    const Bytes init = initSegment(InitLayout());
    const Bytes media = kelptest::mediaFragment({videoTraf(0, 2, 0)});
    feedSegment(*parser, Segment{init, 0.0}, 0);
    // One byte short of a complete fragment, and deliberately not drained, since drain would
    // declare the segment finished.
    ASSERT_EQ(parser->feedFragment(chunkOf(media, 0, media.size() - 1, 0.0, 0), 2), android::OK);
    sp<android::AMessage> reply;
    // The query is a message to the parser's own handler, found by its id, and the call blocks
    // until the reply is posted. The answer thus comes from the thread that handles the parser's
    // messages.
    ASSERT_EQ((new android::AMessage(APiffParser::kWhatBufferEmpty, parser->id()))->postAndAwaitResponse(&reply),
              android::OK);
    int32_t empty = -1;
    EXPECT_TRUE(reply->findInt32("buffer-empty", &empty));
    EXPECT_EQ(empty, 1);  // an incomplete fragment is not a fragment yet
    parser->stop();
}

TEST(PiffPipeline, CallsOutsideTheRunningState) {
    sp<APiffParser> parser = new APiffParser;
    // Must fail at once instead of waiting for a parser that is not running.
    EXPECT_EQ(parser->drain(1000), android::INVALID_OPERATION);  // never started
    const Bytes init = initSegment(InitLayout());
    android::PiffData bad;
    bad.size = 10;  // but no bytes
    EXPECT_EQ(parser->feedFragment(bad, 2), android::BAD_VALUE);
    bad.size = -1;
    EXPECT_EQ(parser->feedFragment(bad, 2), android::BAD_VALUE);
    // Bytes fed before start are parsed once it runs.
    ASSERT_EQ(parser->feedFragment(chunkOf(init, 0, init.size(), 0.0, 0), 2), android::OK);
    const Bytes media = kelptest::mediaFragment({videoTraf(0, 2, 0)});
    ASSERT_EQ(parser->feedFragment(chunkOf(media, 0, media.size(), 0.0, 0), 2), android::OK);
    ASSERT_EQ(parser->start(), android::OK);
    EXPECT_EQ(parser->start(), android::INVALID_OPERATION);
    // Besides checking the early bytes, this empties the video queue, which the end-of-stream
    // check at the bottom depends on.
    EXPECT_EQ(drainAndTake(parser, 0).size(), 2u);
    parser->stop();
    EXPECT_EQ(parser->feedFragment(chunkOf(media, 0, media.size(), 1.0, 0), 2), android::INVALID_OPERATION);
    EXPECT_EQ(parser->drain(1000), android::INVALID_OPERATION);
    // After stop the end of stream applies at once.
    parser->signalEOS(android::OK);
    android::status_t final = android::OK;
    EXPECT_FALSE(parser->getSource(0)->hasBufferAvailable(&final));
    // OK was passed in, yet the source reports an end of stream: a final status of OK would tell a
    // reader that more data may still come.
    EXPECT_EQ(final, android::ERROR_END_OF_STREAM);
}

TEST(PiffPipeline, PresentationTimesApplyCompositionOffsetsAndTheEditList) {
    // Decode order I P B b: composition offsets (a negative one makes it a
    // version-1 run) and an edit list that skips the first 1024 ticks, the
    // initial composition delay, so that the first frame is shown at 0.
    // Audio skips its 1024 priming samples the same way.
    struct Case {
        int64_t videoEdit;
        int64_t audioEdit;
        std::vector<int32_t> offsets;
    };
    // Row one: sample 0 decodes at -1024 ticks and its offset of 1024 shows it at 0; sample 2
    // decodes at 0 and is shown at 512 ticks, 40000 us. Row two has the same offsets with no edit,
    // so each time is 1024 ticks later. Row three needs no edit because sample 0 has offset 0, and
    // its negative offset must be read as signed.
    const Case cases[] = {{1024, 1024, {1024, 2048, 512, 1024}},
                          {-1, -1, {1024, 2048, 512, 1024}},
                          {0, -1, {0, 1536, -512, 0}}};
    for (const Case& c : cases) {
        sp<APiffParser> parser = startedParser();
        InitLayout layout;
        layout.videoEditMediaTime = c.videoEdit;
        layout.audioEditMediaTime = c.audioEdit;
        feedSegment(*parser, Segment{initSegment(layout), 0.0}, 0);
        kelptest::TrafLayout video = videoTraf(0, 4, 0);
        video.compositionOffsets = c.offsets;
        // Bit 0x00010000 marks a sample as not a sync sample. It is clear in the first entry
        // alone, which is what the isSync check expects.
        video.sampleFlags = {0x02000000, 0x01010000, 0x01010000, 0x01010000};
        feedSegment(*parser, Segment{kelptest::mediaFragment({video, audioTraf(0, 2, 0)}), 0.0}, 1000);
        std::vector<Unit> units = takeQueued(parser->getSource(0));
        ASSERT_EQ(units.size(), 4u);
        // Both -1 and 0 mean that nothing is skipped.
        const int64_t shift = c.videoEdit > 0 ? c.videoEdit : 0;
        for (int i = 0; i < 4; ++i) {
            // Negative before the edit point: with a shift of 1024 the first sample decodes at
            // -80000 us. The parser must keep such times and not clamp them to 0.
            const int64_t decode = 512 * i - shift;
            EXPECT_EQ(units[i].decodeTimeUs, ticksToUs(decode, 12800)) << i;
            EXPECT_EQ(units[i].timeUs, ticksToUs(decode + c.offsets[i], 12800)) << i;
            EXPECT_EQ(units[i].isSync, i == 0 ? 1 : 0) << i;
        }
        std::vector<Unit> audio = takeQueued(parser->getSource(1));
        ASSERT_EQ(audio.size(), 2u);
        const int64_t audioShift = c.audioEdit > 0 ? c.audioEdit : 0;
        EXPECT_EQ(audio[0].timeUs, ticksToUs(-audioShift, 44100));  // -23220 with priming
        EXPECT_EQ(audio[1].timeUs, ticksToUs(1024 - audioShift, 44100));
        EXPECT_EQ(audio[0].isSync, 1);  // no sample flags: every sample is a sync sample
        parser->stop();
    }
}

TEST(PiffPipeline, FirstUnitOfTheStreamBeginsWithItsParameterSets) {
    // The first format counts as a new one: its first unit carries the
    // parameter sets, as every later format's first unit does; the others
    // carry nothing in front, and no unit is a format change.
    sp<APiffParser> parser = startedParser();
    feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 0);
    feedSegment(*parser, Segment{kelptest::mediaFragment({videoTraf(0, 3, 0)}), 0.0}, 0);
    feedSegment(*parser, Segment{kelptest::mediaFragment({videoTraf(3, 2, 3 * 512)}), 0.12}, 0);
    std::vector<Unit> units = takeQueued(parser->getSource(0));
    ASSERT_EQ(units.size(), 5u);
    const Bytes config = kelptest::startCoded({kSps, kPps});
    EXPECT_EQ(units[0].prefix, config);
    EXPECT_TRUE(std::equal(config.begin(), config.end(), units[0].data.begin()));
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].prefixSize, i == 0 ? config.size() : 0u) << i;
        EXPECT_EQ(units[i].discontinuity, -1) << i;
        EXPECT_EQ(units[i].sample(), kelptest::startCoded(videoNals(static_cast<int>(i)))) << i;
    }
    parser->stop();
}

TEST(PiffPipeline, SamplesOfNoSizeBecomeEmptyUnitsWithTheirTimes) {
    // CMAF ingest style: a fragment whose samples all have size 0 (an empty
    // 'mdat'), then one with data. The timeline stays whole: every sample
    // is a unit, the empty ones without bytes.
    sp<APiffParser> parser = startedParser();
    feedSegment(*parser, Segment{initSegment(InitLayout()), 0.0}, 0);
    kelptest::TrafLayout gap = audioTraf(0, 0, 0);
    gap.samples.assign(4, Bytes());
    feedSegment(*parser, Segment{kelptest::mediaFragment({gap}), 0.0}, 0);
    feedSegment(*parser, Segment{kelptest::mediaFragment({audioTraf(4, 2, 4 * 1024)}), -1.0}, 0);
    std::vector<Unit> units = takeQueued(parser->getSource(1));
    ASSERT_EQ(units.size(), 6u);
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i].status, android::OK) << i;
        EXPECT_EQ(units[i].timeUs, ticksToUs(int64_t(i) * 1024, kelptest::kAudioTimescale)) << i;
        EXPECT_EQ(units[i].data.empty(), i < 4) << i;
    }
    EXPECT_EQ(units[5].data, kelptest::pattern(25, 5));
    parser->stop();
}
