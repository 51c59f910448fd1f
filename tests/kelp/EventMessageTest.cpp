// The 'emsg' reader and the inband events of MoofParser: both versions,
// damaged boxes skipped beside good data, placement of version-0 events
// from the segment's first fragment.
#include <gtest/gtest.h>

#include <mutex>

#include "foundation/ALog.h"
#include "kelp/EventMessage.h"
#include "kelp/ParserHarness.h"

namespace {

using kelp::EventMessage;
using kelp::EventMessageError;
using kelptest::Box;
using kelptest::Bytes;
using kelptest::concat;

// 'emsg' version 0: strings first, then the 32-bit times.
Box emsgV0(const std::string& scheme, const std::string& value, uint32_t timescale, uint32_t delta,
           uint32_t duration, uint32_t id, const Bytes& data) {
    // The offsets the tests patch follow from this layout: bytes 0 to 3 hold the big-endian size,
    // 4 to 7 the type, 8 the version, 9 to 11 the flags, and the strings start at 12.
    Box b("emsg");
    b.fullBox(0, 0);
    // text() writes no terminator, so the NUL goes in by hand. The tests for unterminated strings
    // rely on this and leave that byte out.
    b.text(scheme).u8(0);  // scheme_id_uri
    b.text(value).u8(0);   // value
    b.u32(timescale);      // timescale
    b.u32(delta);          // presentation_time_delta
    b.u32(duration);       // event_duration
    b.u32(id);             // id
    b.bytes(data);         // message_data
    return b;
}

// 'emsg' version 1: the times first (64-bit presentation_time), then the strings.
Box emsgV1(const std::string& scheme, const std::string& value, uint32_t timescale, uint64_t time,
           uint32_t duration, uint32_t id, const Bytes& data) {
    Box b("emsg");
    b.fullBox(1, 0);
    b.u32(timescale);      // timescale
    // An absolute time on the event's own timescale, where version 0 carries a 32-bit delta from
    // the segment start. This field makes the fixed part of version 1 four bytes longer.
    b.u64(time);           // presentation_time
    b.u32(duration);       // event_duration
    b.u32(id);             // id
    b.text(scheme).u8(0);  // scheme_id_uri
    b.text(value).u8(0);   // value
    b.bytes(data);         // message_data
    return b;
}

// The bytes are written out by hand instead of coming from emsgV0(), so a layout mistake shared by
// builder and reader would show here. The size adds up as 8 header + 4 version and flags + 6 + 2
// for the strings + 16 for the four numbers + 6 data = 42.
TEST(EventMessageTest, ReadsVersionZeroByteByByte) {
    const Bytes box = {
        0x00, 0x00, 0x00, 0x2a,  // size 42
        'e',  'm',  's',  'g',   // type
        0x00, 0x00, 0x00, 0x00,  // version 0, flags 0
        'u',  'r',  'n',  ':',  'x', 0x00,  // scheme_id_uri "urn:x"
        '1',  0x00,              // value "1"
        0x00, 0x00, 0x03, 0xe8,  // timescale 1000
        0x00, 0x00, 0x01, 0xf4,  // presentation_time_delta 500
        0x00, 0x00, 0x07, 0xd0,  // event_duration 2000
        0x00, 0x00, 0x00, 0x2a,  // id 42
        0xde, 0xad, 0xbe, 0xef, 0x01, 0x02,  // message_data
    };
    EventMessage event;
    ASSERT_EQ(EventMessageError::NONE, kelp::parseEventMessage(box.data(), box.size(), &event));
    EXPECT_EQ(0, event.version);
    EXPECT_EQ("urn:x", event.schemeIdUri);
    EXPECT_EQ("1", event.value);
    EXPECT_EQ(1000u, event.timescale);
    EXPECT_EQ(500u, event.presentationTimeDelta);
    EXPECT_EQ(2000u, event.eventDuration);
    EXPECT_EQ(42u, event.id);
    // message_data has no length field of its own: it is what remains up to the box size, here 42
    // - 36 = 6 bytes.
    EXPECT_EQ(Bytes({0xde, 0xad, 0xbe, 0xef, 0x01, 0x02}), event.messageData);
}

// The fixed fields come before the strings here, so a reader that kept the version-0 order would
// take the timescale bytes for text. Size: 8 + 4 + 20 for the numbers + 4 + 1 for the strings + 2
// data = 39.
TEST(EventMessageTest, ReadsVersionOneWithSixtyFourBitTime) {
    const Bytes box = {
        0x00, 0x00, 0x00, 0x27,  // size 39
        'e',  'm',  's',  'g',   // type
        0x01, 0x00, 0x00, 0x00,  // version 1, flags 0
        0x00, 0x01, 0x5f, 0x90,  // timescale 90000
        0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10,  // presentation_time 2^33 + 16
        0xff, 0xff, 0xff, 0xff,  // event_duration unknown
        0x00, 0x00, 0x00, 0x07,  // id 7
        'u',  'r',  'n',  0x00,  // scheme_id_uri "urn"
        0x00,                    // value ""
        0x41, 0x42,              // message_data "AB"
    };
    EventMessage event;
    ASSERT_EQ(EventMessageError::NONE, kelp::parseEventMessage(box.data(), box.size(), &event));
    EXPECT_EQ(1, event.version);
    EXPECT_EQ(90000u, event.timescale);
    // The value needs more than 32 bits: a reader that kept the low word alone would return 16.
    EXPECT_EQ((uint64_t(2) << 32) + 16, event.presentationTime);
    EXPECT_EQ(EventMessage::kUnknownDuration, event.eventDuration);
    EXPECT_EQ(7u, event.id);
    EXPECT_EQ("urn", event.schemeIdUri);
    // The empty value is still one NUL byte in the box. If the reader did not step over it,
    // messageData would begin with a zero instead of 0x41.
    EXPECT_EQ("", event.value);
    EXPECT_EQ(Bytes({0x41, 0x42}), event.messageData);
}

// The box ends right behind the NUL of the value. No data is a valid event, to be told apart from
// a box that was cut short.
TEST(EventMessageTest, EmptyMessageDataAndLargeSize) {
    Box box = emsgV1("urn:a", "v", 1000, 5, 0, 1, Bytes());
    // The 64-bit size form of an ISO box makes the header 16 bytes instead of 8, so a reader that
    // took the version from a fixed offset 8 would fail here.
    box.large();
    const Bytes bytes = box.build();
    EventMessage event;
    ASSERT_EQ(EventMessageError::NONE, kelp::parseEventMessage(bytes.data(), bytes.size(), &event));
    EXPECT_TRUE(event.messageData.empty());
    EXPECT_EQ("v", event.value);
}

// Each case damages one thing and leaves the rest consistent, so that the expected reason is the
// one the reader meets. The size patches write byte 3 alone, which works while the boxes stay
// below 256 bytes.
TEST(EventMessageTest, DamagedBoxesAreRejectedWithTheirReason) {
    const Bytes good = emsgV0("urn:x", "1", 1000, 0, 0, 1, {1, 2}).build();
    struct Case {
        const char* name;
        Bytes bytes;
        EventMessageError expected;
    };
    // The full box has 36 bytes and is cut to 16. With the old size left in place it would count
    // as longer than its bytes, which is TRUNCATED; the patched size makes the missing NUL the
    // damage that is found.
    Bytes cutStrings = emsgV0("urn:x", "1", 1000, 0, 0, 1, {}).build();
    cutStrings.resize(8 + 4 + 4);  // header, version/flags, "urn:" with no NUL
    cutStrings[3] = static_cast<uint8_t>(cutStrings.size());
    // The scheme ends properly, so the search for the second NUL is the one that runs into the box
    // end.
    Bytes noValueNul = Box("emsg").fullBox(0, 0).text("urn:x").u8(0).text("value-without-end").build();
    // 36 - 3 = 33 bytes: both strings and three of the numbers are whole, and one byte of the id
    // is left.
    Bytes cutTimes = emsgV0("urn:x", "1", 1000, 0, 0, 1, {}).build();
    cutTimes.resize(cutTimes.size() - 3);  // id cut short, size field fixed below
    cutTimes[3] = static_cast<uint8_t>(cutTimes.size());
    // Four of the eight bytes of the 64-bit time are present. build() writes a size that matches,
    // so the shortage lies inside the box.
    Bytes cutV1 = Box("emsg").fullBox(1, 0).u32(1000).u32(0).build();  // presentation_time cut
    Bytes sizePastBytes = good;
    // The good box has 38 bytes and now claims 48.
    sizePastBytes[3] = static_cast<uint8_t>(good.size() + 10);  // the box claims more than given
    Bytes version2 = good;
    version2[8] = 2;
    const Case cases[] = {
        {"size past the bytes", sizePastBytes, EventMessageError::TRUNCATED},
        {"unknown version", version2, EventMessageError::BAD_VERSION},
        {"scheme without NUL", cutStrings, EventMessageError::UNTERMINATED},
        {"value without NUL", noValueNul, EventMessageError::UNTERMINATED},
        {"v0 times cut", cutTimes, EventMessageError::TRUNCATED},
        {"v1 times cut", cutV1, EventMessageError::TRUNCATED},
        {"timescale 0", emsgV1("urn:x", "", 0, 5, 0, 1, {}).build(), EventMessageError::ZERO_TIMESCALE},
        {"another box", Box("free").u32(0).build(), EventMessageError::NOT_EMSG},
        {"header only", Bytes(good.begin(), good.begin() + 6), EventMessageError::TRUNCATED},
    };
    for (const Case& c : cases) {
        EventMessage event;
        // A marker that none of the boxes contains (their id is 1). It must survive the call,
        // which shows that a failing parse leaves the caller's id as it was.
        event.id = 99;
        EXPECT_EQ(c.expected, kelp::parseEventMessage(c.bytes.data(), c.bytes.size(), &event)) << c.name;
        EXPECT_EQ(99u, event.id) << c.name << ": filled on failure";
    }
}

// --- Through the box parser ----------------------------------------------

using kelptest::kVideoID;
using kelptest::kVideoTimescale;

// The brands carry no count or terminator and run to the box end: 8 header + 4 major brand + 4
// minor version + two compatible brands of 4 = 24 bytes.
Bytes styp() { return Box("styp").text("msdh").u32(0).text("msdh").text("msix").build(); }

// Sample i of a fragment: one NAL unit.
Bytes nalOf(size_t i, uint8_t seed) { return kelptest::pattern(40 + i, static_cast<uint8_t>(seed + i)); }

// Sample i holds a NAL unit of 40 + i bytes filled from seed + i, so both size and content tell
// neighbours apart and a swapped or shifted sample fails the comparison. The duration keeps the
// layout's default, which the time checks below expect to be 512 ticks.
kelptest::TrafLayout videoTraf(uint64_t decodeTime, size_t samples, uint8_t seed) {
    kelptest::TrafLayout traf;
    traf.trackID = kVideoID;
    traf.decodeTime = decodeTime;
    for (size_t i = 0; i < samples; ++i) traf.samples.push_back(kelptest::lengthPrefixed({nalOf(i, seed)}));
    return traf;
}

struct Parsed {
    std::vector<kelp::MoofParser::InbandEvent> events;
    std::vector<kelptest::Frame> frames;
};

// Sends the media through the parser in pieces of the given size. A finished fragment is parsed
// and drained before the next one is parsed, since drain() reads the samples of the fragment
// parsed last and needs that same buffer. Events are taken once at the end, so they come out in
// one list.
Parsed parseAll(kelp::MoofParser& parser, const Bytes& media, size_t chunk) {
    Parsed out;
    for (const auto& buffer : kelptest::feed(parser, media, chunk)) {
        parser.parseFragment(buffer);
        auto frames = kelptest::drain(parser, kVideoID, buffer);
        out.frames.insert(out.frames.end(), frames.begin(), frames.end());
    }
    // Declares that no more bytes follow. The loop below then collects fragments that feed() has
    // not handed out, until getFragmentBuffer() returns non-zero.
    parser.endOfInput();
    android::sp<android::ABuffer> buffer;
    while (parser.getFragmentBuffer(buffer) == 0) {
        parser.parseFragment(buffer);
        auto frames = kelptest::drain(parser, kVideoID, buffer);
        out.frames.insert(out.frames.end(), frames.begin(), frames.end());
    }
    parser.takeEvents(&out.events);
    return out;
}

// The same segment must give the same events and samples however the bytes arrive. One-byte pieces
// split every header and field, 7 and 60 cut at odd places, and the last size delivers everything
// at once.
TEST(MoofEventsTest, EventsBeforeAndBetweenFragmentsArePlacedInEveryChunking) {
    kelptest::InitOptions init;
    init.audio = false;
    // Segment: styp, emsg v0 (delta 256 of 12800 = 20 ms), moof/mdat at
    // tfdt 25600, emsg v1, emsg v0 (delta relative to the same segment
    // start, not the next fragment), moof/mdat.
    const Bytes media = concat({
            styp(),
            emsgV0("urn:scte:scte35:2013:bin", "1", kVideoTimescale, 256, 1280, 10, {0xfc, 0x30}).build(),
            kelptest::mediaFragment({videoTraf(25600, 3, 1)}),
            emsgV1("urn:x", "v1", 1000, 2345, 100, 11, {0x01}).build(),
            emsgV0("urn:y", "", 1000, 40, 0, 12, {}).build(),
            kelptest::mediaFragment({videoTraf(25600 + 3 * 512, 2, 9)}, false, 2),
    });
    for (size_t chunk : {size_t(1), size_t(7), size_t(60), media.size()}) {
        // A new parser for each size, so no state of the previous round can help or hurt. The init
        // segment goes in first because it supplies the track's timescale.
        kelp::MoofParser parser;
        kelptest::feed(parser, kelptest::avcInit(init), 1 << 20);
        const Parsed parsed = parseAll(parser, media, chunk);
        ASSERT_EQ(3u, parsed.events.size()) << "chunk " << chunk;
        const auto& first = parsed.events[0];
        EXPECT_TRUE(first.placed);
        // The time is on the event's timescale. It equals the video timescale here, so the segment
        // start of 25600 is added without conversion.
        EXPECT_EQ(25600 + 256, first.presentationTime);  // 12800 ticks
        EXPECT_EQ(10u, first.message.id);
        EXPECT_EQ("urn:scte:scte35:2013:bin", first.message.schemeIdUri);
        EXPECT_EQ(Bytes({0xfc, 0x30}), first.message.messageData);
        EXPECT_TRUE(parsed.events[1].placed);
        // A version-1 time is absolute: the segment start of 2 s is not added.
        EXPECT_EQ(2345, parsed.events[1].presentationTime);
        EXPECT_TRUE(parsed.events[2].placed);
        // 25600 / 12800 = 2 s, or 2000 on the event's timescale. Counted from the next fragment at
        // 27136 ticks (2.12 s), the result would be 2160 instead.
        EXPECT_EQ(2000 + 40, parsed.events[2].presentationTime);  // 2 s of the segment + 40 ms
        // Every sample is still there, byte-exact.
        ASSERT_EQ(5u, parsed.frames.size()) << "chunk " << chunk;
        // Samples 0 to 2 come from the first fragment with seed 1, samples 3 and 4 from the second
        // with seed 9. The times run on across the border: sample 3 is at 25600 + 3 * 512 = 27136,
        // the second fragment's decode time.
        for (size_t i = 0; i < 5; ++i) {
            const Bytes nal = i < 3 ? nalOf(i, 1) : nalOf(i - 3, 9);
            EXPECT_EQ(kelptest::startCoded({nal}), parsed.frames[i].data) << "sample " << i;
            EXPECT_EQ(25600u + 512 * i, parsed.frames[i].time);
        }
    }
}

// A damaged event stands before and after the good one. Their size fields are correct, so the
// parser can step over them and find the next box in place.
TEST(MoofEventsTest, DamagedEventBesideGoodSamplesIsSkipped) {
    kelptest::InitOptions init;
    init.audio = false;
    Bytes badVersion = emsgV0("urn:x", "", 1000, 0, 0, 1, {}).build();
    badVersion[8] = 3;
    Bytes unterminated = Box("emsg").fullBox(0, 0).text("urn:no-end").build();
    const kelptest::TrafLayout traf = videoTraf(0, 4, 3);
    const Bytes media = concat({
            badVersion,
            emsgV0("urn:good", "", 1000, 5, 0, 2, {7}).build(),
            unterminated,
            kelptest::mediaFragment({traf}),
    });
    kelp::MoofParser parser;
    kelptest::feed(parser, kelptest::avcInit(init), 1 << 20);
    // Pieces of 13 bytes split the boxes, so the skipping must also work for a damaged box that
    // arrives in parts.
    const Parsed parsed = parseAll(parser, media, 13);
    ASSERT_EQ(1u, parsed.events.size());
    EXPECT_EQ("urn:good", parsed.events[0].message.schemeIdUri);
    // The fragment starts at decode time 0, which leaves the delta of 5 as the final time.
    EXPECT_EQ(5, parsed.events[0].presentationTime);
    ASSERT_EQ(4u, parsed.frames.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(kelptest::startCoded({nalOf(i, 3)}), parsed.frames[i].data);
        EXPECT_EQ(i * 512, parsed.frames[i].time);
    }
}

// Events are handed out in stream order, not by time. The version-1 event has its time at once,
// but giving it out early would let it overtake the version-0 one.
TEST(MoofEventsTest, VersionZeroWaitsForTheFirstFragmentAndKeepsOrder) {
    kelptest::InitOptions init;
    init.audio = false;
    kelp::MoofParser parser;
    kelptest::feed(parser, kelptest::avcInit(init), 1 << 20);
    parser.beginSegment();
    const Bytes head = concat({emsgV0("urn:a", "", 1000, 10, 0, 1, {}).build(),
                               emsgV1("urn:b", "", 1000, 77, 0, 2, {}).build()});
    kelptest::feed(parser, head, head.size());
    std::vector<kelp::MoofParser::InbandEvent> events;
    // The v1 event is placed, but waits behind the v0 one.
    EXPECT_EQ(0u, parser.takeEvents(&events));
    // Feeding the fragment is enough to place the waiting event; parseFragment() is not called
    // here. The decode time of 51200 ticks is 4 s, or 4000 on the event's timescale.
    kelptest::feed(parser, kelptest::mediaFragment({videoTraf(12800 * 4, 1, 1)}), 1 << 20);
    ASSERT_EQ(2u, parser.takeEvents(&events));
    EXPECT_EQ("urn:a", events[0].message.schemeIdUri);
    EXPECT_EQ(4000 + 10, events[0].presentationTime);
    // The second event's time is far below the first one's 4010, and it still comes second.
    EXPECT_EQ(77, events[1].presentationTime);
}

// A waiting event is not held for ever: the start of the next segment settles it, and it comes out
// marked as unplaced.
TEST(MoofEventsTest, SegmentWithoutFragmentHandsTheEventOutUnplaced) {
    kelptest::InitOptions init;
    init.audio = false;
    kelp::MoofParser parser;
    kelptest::feed(parser, kelptest::avcInit(init), 1 << 20);
    parser.beginSegment();
    const Bytes lone = emsgV0("urn:a", "", 1000, 10, 0, 1, {}).build();
    kelptest::feed(parser, lone, lone.size());
    parser.beginSegment();  // the next segment starts: the first one had no fragment
    std::vector<kelp::MoofParser::InbandEvent> events;
    ASSERT_EQ(1u, parser.takeEvents(&events));
    EXPECT_FALSE(events[0].placed);
    // The raw delta stays in the message, so a caller that knows the segment start by other means
    // can still compute the time.
    EXPECT_EQ(10u, events[0].message.presentationTimeDelta);
}

TEST(MoofEventsTest, FragmentWithoutDecodeTimeCannotPlace) {
    kelptest::InitOptions init;
    init.audio = false;
    kelp::MoofParser parser;
    kelptest::feed(parser, kelptest::avcInit(init), 1 << 20);
    kelptest::TrafLayout traf = videoTraf(0, 2, 1);
    // Without 'tfdt' the fragment gives no start time to add the delta to. The event must come out
    // unplaced rather than be counted from 0 or stay in the queue.
    traf.withDecodeTime = false;
    const Bytes media = concat({emsgV0("urn:a", "", 1000, 10, 0, 1, {}).build(), kelptest::mediaFragment({traf})});
    kelptest::feed(parser, media, media.size());
    std::vector<kelp::MoofParser::InbandEvent> events;
    ASSERT_EQ(1u, parser.takeEvents(&events));
    EXPECT_FALSE(events[0].placed);
}

TEST(MoofEventsTest, CompositionOffsetsAndEditListPlaceTheSegmentStart) {
    // B-frames: the earliest presentation time is the smallest composition
    // time, minus the edit list's media time.
    kelptest::InitOptions init;
    init.audio = false;
    kelp::MoofParser parser;
    kelptest::feed(parser, kelptest::avcInit(init), 1 << 20);
    // The decode times are 10000, 10512 and 11024 at 512 ticks per sample; the offsets below are
    // added to these.
    kelptest::TrafLayout traf = videoTraf(10000, 3, 1);
    traf.sampleFlags = {0, 0x10000, 0x10000};
    traf.compositionOffsets = {1024, 1536, 0};  // times 11024, 12048, 11024 -> earliest 11024
    // With a delta of 0 on the video timescale the event's time is the segment start itself, so
    // the check below reads that value directly.
    const Bytes media = concat({emsgV0("urn:a", "", kVideoTimescale, 0, 0, 1, {}).build(),
                                kelptest::mediaFragment({traf})});
    kelptest::feed(parser, media, media.size());
    std::vector<kelp::MoofParser::InbandEvent> events;
    ASSERT_EQ(1u, parser.takeEvents(&events));
    EXPECT_TRUE(events[0].placed);
    // The decode time alone would give 10000. Composition offsets have to be counted in for the
    // event to line up with what is shown.
    EXPECT_EQ(11024, events[0].presentationTime);
}

// After clearBuf() the next fragment may belong to another place in the stream. Were the old event
// kept, this fragment at time 0 would place it at 10.
TEST(MoofEventsTest, SeekDropsEventsThatWaitForTheirFragment) {
    kelptest::InitOptions init;
    init.audio = false;
    kelp::MoofParser parser;
    kelptest::feed(parser, kelptest::avcInit(init), 1 << 20);
    const Bytes lone = emsgV0("urn:a", "", 1000, 10, 0, 1, {}).build();
    kelptest::feed(parser, lone, lone.size());
    parser.clearBuf();
    kelptest::feed(parser, kelptest::mediaFragment({videoTraf(0, 1, 1)}), 1 << 20);
    std::vector<kelp::MoofParser::InbandEvent> events;
    EXPECT_EQ(0u, parser.takeEvents(&events));
}

TEST(MoofEventsTest, OversizedEventIsSkippedAndTheStreamGoesOn) {
    kelptest::InitOptions init;
    init.audio = false;
    kelp::MoofParser parser;
    kelptest::feed(parser, kelptest::avcInit(init), 1 << 20);
    // The box is well formed but carries 2 MiB of data. In pieces of 65536 bytes it spans more
    // than 32 feeds, and the parser has to find its end to reach the fragment behind it.
    const Bytes media = concat({emsgV1("urn:big", "", 1000, 1, 0, 1, Bytes(2u << 20, 0x5a)).build(),
                                kelptest::mediaFragment({videoTraf(0, 2, 1)})});
    const Parsed parsed = parseAll(parser, media, 65536);
    EXPECT_TRUE(parsed.events.empty());
    EXPECT_EQ(2u, parsed.frames.size());
}

// The box parser's warnings while it lives.
class Warnings {
public:
    // Lowers or raises the log level to WARN and keeps the former one for the destructor. The sink
    // captures this object, so it must not outlive it. Use one instance at a time: the destructor
    // clears the sink and does not bring back an earlier one.
    Warnings() {
        mLevel = android::setLogLevel(android::ANDROID_LOG_WARN);
        android::setLogSink([this](int priority, const char*, const char* message) {
            std::lock_guard<std::mutex> lock(mLock);
            // Messages of other priorities are ignored, errors too. The bar keeps neighbouring
            // messages apart in the failure output.
            if (priority == android::ANDROID_LOG_WARN) mText += std::string(message) + "|";
        });
    }
    ~Warnings() {
        // The sink goes first, while mLock and mText still exist for a message that arrives now.
        android::setLogSink(nullptr);
        android::setLogLevel(mLevel);
    }
    // Returns a copy made under the lock, so the caller's search does not touch text the sink may
    // be extending.
    std::string text() {
        std::lock_guard<std::mutex> lock(mLock);
        return mText;
    }

private:
    int mLevel = 0;
    std::mutex mLock;
    std::string mText;
};

// A segment whose last box is an 'emsg' with a size past the segment's end
// (a download cut short, a damaged size): the event is lost with a warning,
// and the next segment reads as if nothing had happened.
TEST(MoofEventsTest, EventCutShortByTheSegmentEndIsReportedAndTheNextSegmentReads) {
    kelptest::InitOptions init;
    init.audio = false;
    Bytes cut = emsgV1("urn:cut", "", 1000, 10, 0, 7, Bytes(30, 0x11)).build();
    // The real size is 71 bytes, and setting the second lowest size byte to 4 makes it 1024 + 71 =
    // 1095. The parser therefore waits for 1024 bytes that this segment does not have.
    cut[2] = 0x04;  // 1024 + the real size: far past the segment
    const Bytes first = concat({styp(), kelptest::mediaFragment({videoTraf(0, 2, 1)}), cut});
    const Bytes second = concat({styp(), emsgV1("urn:next", "", 1000, 600, 0, 8, {0x42}).build(),
                                 kelptest::mediaFragment({videoTraf(1024, 2, 5)}, false, 2)});
    for (size_t chunk : {size_t(1), size_t(9), first.size()}) {
        // Declared before the parser so that it is destroyed after it, and messages from the
        // parser's own clean-up still find the sink.
        Warnings warnings;
        kelp::MoofParser parser;
        kelptest::feed(parser, kelptest::avcInit(init), 1 << 20);
        // parseAll() ends with endOfInput(), which tells the parser that the missing bytes will
        // not come.
        const Parsed a = parseAll(parser, first, chunk);
        EXPECT_TRUE(a.events.empty()) << "chunk " << chunk;
        EXPECT_EQ(2u, a.frames.size()) << "chunk " << chunk;
        EXPECT_NE(std::string::npos, warnings.text().find("emsg at ")) << "chunk " << chunk << ": " << warnings.text();
        EXPECT_NE(std::string::npos, warnings.text().find("skipped")) << "chunk " << chunk;
        // The same parser goes on. If the unfinished box were still open, it would swallow the
        // head of the second segment as its missing 1024 bytes, and the event with it.
        parser.beginSegment(0);
        const Parsed b = parseAll(parser, second, chunk);
        ASSERT_EQ(1u, b.events.size()) << "chunk " << chunk;
        // Id 8 is the new event; the lost one with id 7 must not turn up late.
        EXPECT_EQ(8u, b.events[0].message.id);
        ASSERT_EQ(2u, b.frames.size()) << "chunk " << chunk;
        EXPECT_EQ(kelptest::startCoded({nalOf(0, 5)}), b.frames[0].data);
    }
}

}  // namespace
