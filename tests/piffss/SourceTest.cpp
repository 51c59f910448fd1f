// APiffSource: the queue between a track and its consumer.
#include <gtest/gtest.h>

#include <cstring>

#include "PipelineHarness.h"
#include "foundation/media/MediaDefs.h"
#include "piffss/APiffSource.h"

using namespace android;

namespace {

sp<MetaData> formatOfWidth(int32_t width) {
    sp<MetaData> format = new MetaData;
    format->setCString(kKeyMIMEType, MEDIA_MIMETYPE_VIDEO_AVC);
    format->setInt32(kKeyWidth, width);
    return format;
}

// The buffer holds headroom + size bytes, all set to fill, and setRange then puts data() headroom
// bytes after base(). With headroom 30 and size 1000 that is 1030 bytes, of which the last 1000
// are the unit. Only the time is set here; tests add other entries before they queue the unit.
sp<ABuffer> unitAt(int64_t timeUs, size_t size = 4, uint8_t fill = 0xab, size_t headroom = 0) {
    sp<ABuffer> unit = new ABuffer(headroom + size);
    memset(unit->base(), fill, headroom + size);
    unit->setRange(headroom, size);
    unit->meta()->setInt64("timeUs", timeUs);
    return unit;
}

// The default argument is evaluated at each call, so every source made this way has a format
// object of its own.
sp<APiffSource> newSource(const sp<MetaData>& format = formatOfWidth(160)) {
    return new APiffSource(format, new AMessage);
}

// Starts from -1 so that a unit without a time cannot pass for one at time 0.
int64_t timeOf(const sp<ABuffer>& unit) {
    int64_t t = -1;
    unit->meta()->findInt64("timeUs", &t);
    return t;
}

}  // namespace

TEST(APiffSource, DamagedUnitsAreDropped) {
    struct Case {
        bool hasKey;
        int32_t damaged;
        bool queued;
    };
    // A missing key and a 0 mean the same, and both units are queued. Any other value drops the
    // unit whatever its sign, hence the 1 and the -3.
    for (const Case& c : {Case{false, 0, true}, Case{true, 0, true}, Case{true, 1, false}, Case{true, -3, false}}) {
        sp<APiffSource> source = newSource();
        sp<ABuffer> unit = unitAt(0);
        if (c.hasKey) unit->meta()->setInt32("damaged", c.damaged);
        source->queueAccessUnit(unit);
        status_t final;
        EXPECT_EQ(source->hasBufferAvailable(&final), c.queued) << c.damaged;
    }
}

TEST(APiffSource, CodecPrivateGoesInFrontOnceWithOrWithoutRoom) {
    // The track leaves room in front of its units; other producers may not.
    for (size_t headroom : {size_t(30), size_t(0)}) {
        sp<APiffSource> source = newSource();
        sp<ABuffer> config = new ABuffer(30);
        memset(config->data(), 0xcc, 30);
        // With 30 bytes of headroom the 30 config bytes fit exactly in front of the unit; with
        // none they cannot go there. The consumer must see the same result in both cases.
        sp<ABuffer> unit = unitAt(5000, 1000, 0x11, headroom);
        unit->meta()->setObject("codec_private", config);
        // Time and discontinuity are checked on the joined unit below, since they have to survive
        // the joining.
        unit->meta()->setInt32("discontinuity", 7);
        source->queueAccessUnit(unit);
        source->queueAccessUnit(unitAt(6000));

        sp<ABuffer> out;
        ASSERT_EQ(source->dequeueAccessUnit(&out), OK);
        // 30 config bytes and 1000 unit bytes make 1030: indexes 0 to 29 are config, and index 30
        // is the first byte of the unit.
        ASSERT_EQ(out->size(), 1030u) << headroom;
        EXPECT_EQ(out->data()[0], 0xcc);
        EXPECT_EQ(out->data()[29], 0xcc);
        EXPECT_EQ(out->data()[30], 0x11);
        EXPECT_EQ(timeOf(out), 5000);
        int32_t type = 0;
        EXPECT_TRUE(out->meta()->findInt32("discontinuity", &type));
        EXPECT_EQ(type, 7);
        // Queued once: the next unit is the one after it.
        ASSERT_EQ(source->dequeueAccessUnit(&out), OK);
        EXPECT_EQ(timeOf(out), 6000) << headroom;
    }
}

TEST(APiffSource, SeekMarkerRevivesAnEndedStream) {
    sp<APiffSource> source = newSource();
    source->queueAccessUnit(unitAt(0));
    source->queueAccessUnit(unitAt(40000));
    source->signalEOS(ERROR_END_OF_STREAM);
    sp<AMessage> extra = new AMessage;
    extra->setInt64("seekTimeUs", 9000000);
    // Type 1 drops both queued units and cancels the end signalled above. The first dequeue
    // therefore gives the marker, neither the unit at 0 nor ERROR_END_OF_STREAM.
    source->queueDiscontinuity(1, extra);

    sp<ABuffer> out;
    ASSERT_EQ(source->dequeueAccessUnit(&out), INFO_DISCONTINUITY);
    sp<AMessage> got;
    ASSERT_TRUE(out->meta()->findMessage("extra", &got));
    int64_t seek = 0;
    EXPECT_TRUE(got->findInt64("seekTimeUs", &seek));
    EXPECT_EQ(seek, 9000000);
    // Starts as an error so that the OK below can only have been written by hasBufferAvailable.
    status_t final = UNKNOWN_ERROR;
    EXPECT_FALSE(source->hasBufferAvailable(&final));
    EXPECT_EQ(final, OK);  // the stream goes on: the next dequeue would wait
    source->queueAccessUnit(unitAt(9000000));
    ASSERT_EQ(source->dequeueAccessUnit(&out), OK);
    EXPECT_EQ(timeOf(out), 9000000);
}

TEST(APiffSource, FormatChangeUnitSwitchesTheFormatWhenTaken) {
    const sp<MetaData> next = formatOfWidth(320);
    // dequeueAccessUnit hands the unit over at once; read() first says that
    // the format changed and delivers the unit with the next call.
    for (bool useRead : {false, true}) {
        sp<APiffSource> source = newSource();
        // For type 7 the change travels on a unit, as its "discontinuity" and "format" entries, so
        // a separate marker would announce it twice.
        source->queueDiscontinuity(7, new AMessage);  // queues nothing
        status_t final;
        EXPECT_FALSE(source->hasBufferAvailable(&final));
        source->queueAccessUnit(unitAt(0));
        sp<ABuffer> changed = unitAt(40000, 8, 0x22);
        changed->meta()->setInt32("discontinuity", 7);
        changed->meta()->setObject("format", next);
        source->queueAccessUnit(changed);

        int32_t width = 0;
        if (useRead) {
            sp<MediaBuffer> buffer;
            // Three reads for two units: the unit at 0 under width 160, then INFO_DISCONTINUITY
            // with getFormat() already at 320, then the unit of 8 bytes. A caller that gets
            // INFO_DISCONTINUITY has to read again to receive the unit behind it.
            ASSERT_EQ(source->read(&buffer), OK);
            ASSERT_TRUE(source->getFormat()->findInt32(kKeyWidth, &width));
            EXPECT_EQ(width, 160);
            ASSERT_EQ(source->read(&buffer), INFO_DISCONTINUITY);
            ASSERT_TRUE(source->getFormat()->findInt32(kKeyWidth, &width));
            EXPECT_EQ(width, 320);
            ASSERT_EQ(source->read(&buffer), OK);
            ASSERT_EQ(buffer->range_length(), 8u);
            EXPECT_EQ(buffer->data()[0], 0x22);
            int64_t t = 0;
            // read() hands the time over as kKeyTime in the buffer's metadata, while
            // dequeueAccessUnit keeps it under "timeUs".
            EXPECT_TRUE(buffer->meta_data()->findInt64(kKeyTime, &t));
            EXPECT_EQ(t, 40000);
        } else {
            sp<ABuffer> out;
            ASSERT_EQ(source->dequeueAccessUnit(&out), OK);
            ASSERT_TRUE(source->getFormat()->findInt32(kKeyWidth, &width));
            EXPECT_EQ(width, 160);  // still the format of what was taken
            ASSERT_EQ(source->dequeueAccessUnit(&out), OK);
            EXPECT_EQ(timeOf(out), 40000);
            ASSERT_TRUE(source->getFormat()->findInt32(kKeyWidth, &width));
            EXPECT_EQ(width, 320);
        }
    }
}

// The seek drops the unit at 40000 that carried the new format. The unit at 8000000 is queued with
// neither entry, yet must come out with discontinuity 7 and switch the source to width 320;
// otherwise the consumer would go on with the 160 format for data of the new one.
TEST(APiffSource, SeekThatDropsAFormatChangeMovesItToTheNextUnit) {
    sp<APiffSource> source = newSource();
    sp<ABuffer> changed = unitAt(40000);
    changed->meta()->setInt32("discontinuity", 7);
    changed->meta()->setObject("format", formatOfWidth(320));
    source->queueAccessUnit(changed);
    source->queueDiscontinuity(1, new AMessage);
    source->queueAccessUnit(unitAt(8000000));

    sp<ABuffer> out;
    ASSERT_EQ(source->dequeueAccessUnit(&out), INFO_DISCONTINUITY);
    // The moved change does not alter the status: the unit arrives with OK, and the type is found
    // in its meta only.
    ASSERT_EQ(source->dequeueAccessUnit(&out), OK);
    int32_t type = 0;
    EXPECT_TRUE(out->meta()->findInt32("discontinuity", &type));
    EXPECT_EQ(type, 7);
    int32_t width = 0;
    ASSERT_TRUE(source->getFormat()->findInt32(kKeyWidth, &width));
    EXPECT_EQ(width, 320);
}

TEST(APiffSource, BufferedSpanAndNextTime) {
    sp<APiffSource> source = newSource();
    status_t final = UNKNOWN_ERROR;
    // Start values that no correct result here equals, so an output left unwritten shows up.
    int64_t buffered = -1, next = -1;
    size_t count = 99;
    EXPECT_FALSE(source->hasBufferAvailable(&final, &buffered, &count));
    EXPECT_EQ(count, 0u);
    // An empty queue that has not ended is WOULD_BLOCK; after signalEOS the same call gives the
    // final status, as the end of this test shows.
    EXPECT_EQ(source->nextBufferTime(&next), WOULD_BLOCK);

    // The span runs from the first time to the last: 1500000 - 1000000 = 500000. The length of the
    // last unit is not counted.
    for (int64_t t : {1000000, 1040000, 1500000}) source->queueAccessUnit(unitAt(t));
    EXPECT_TRUE(source->hasBufferAvailable(&final, &buffered, &count));
    EXPECT_EQ(buffered, 500000);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(source->nextBufferTime(&next), OK);
    EXPECT_EQ(next, 1000000);

    // Any marker in front - a seek or a format-bit one - has no span.
    for (int32_t type : {1, 4}) {
        // In the first pass type 1 clears the three units above, which leaves its marker in front.
        source->queueDiscontinuity(type, nullptr);
        // The marker and the unit of the first pass are still queued here. The flush removes them,
        // so that the type 4 marker queued next is the front entry and the check is not met by the
        // old seek marker.
        if (type == 4) {
            ASSERT_EQ(source->flushBuffer(), OK);
            source->queueDiscontinuity(type, nullptr);
        }
        source->queueAccessUnit(unitAt(2000000));
        // The count is optional and may be null. The unit at 2000000 makes data available, but
        // with the marker ahead of it the span stays 0.
        EXPECT_TRUE(source->hasBufferAvailable(&final, &buffered, nullptr)) << type;
        EXPECT_EQ(buffered, 0) << type;
        EXPECT_EQ(source->nextBufferTime(&next), INFO_DISCONTINUITY) << type;
        // next still held 1000000 from the check before the loop, so the first pass proves that
        // the call resets it.
        EXPECT_EQ(next, 0);
    }
    // Without the flush the marker in front would be reported instead of the final status.
    ASSERT_EQ(source->flushBuffer(), OK);
    source->signalEOS(ERROR_MALFORMED);
    EXPECT_EQ(source->nextBufferTime(&next), ERROR_MALFORMED);
    sp<ABuffer> out;
    EXPECT_EQ(source->dequeueAccessUnit(&out), ERROR_MALFORMED);
    EXPECT_EQ(out, nullptr);
}
