#pragma once
// Drives APiffParser the way the segment fetcher does - chunks of each
// segment through feedFragment(data, 2), the first with the segment's start,
// a drain at the end of each segment - and collects what reaches the
// sources, on a consumer thread of its own as a player would.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/media/MetaData.h"
#include "kelp/BoxWriter.h"
#include "piffss/APiffParser.h"

namespace piffstest {

using kelptest::Bytes;
using android::sp;

struct Segment {
    Bytes bytes;
    double startSeconds = 0;  // the segment table's start, seconds
    int64_t timeOffsetUs = 0;
};

inline android::PiffData chunkOf(const Bytes& bytes, size_t at, size_t n, double segTimeOffset,
                                  int64_t timeOffsetUs) {
    android::PiffData data;
    data.data = bytes.data() + at;
    data.size = static_cast<int32_t>(n);
    data.segTimeOffset = segTimeOffset;
    data.timeOffsetUs = timeOffsetUs;
    return data;
}

// Feeds one segment in chunks of `chunk` bytes (0: whole).
inline void feedSegment(android::APiffParser& parser, const Segment& segment, size_t chunk, bool drain = true) {
    const size_t step = chunk == 0 ? std::max<size_t>(segment.bytes.size(), 1) : chunk;
    for (size_t at = 0; at < segment.bytes.size(); at += step) {
        const size_t n = std::min(step, segment.bytes.size() - at);
        const double offset = at == 0 ? segment.startSeconds : -1.0;
        ASSERT_EQ(android::OK, parser.feedFragment(chunkOf(segment.bytes, at, n, offset, segment.timeOffsetUs), 2));
    }
    if (drain) {
        ASSERT_EQ(android::OK, parser.drain(5000000));
    }
}

// One entry that came out of a source.
struct Unit {
    android::status_t status = android::OK;  // OK unit, INFO_DISCONTINUITY marker
    Bytes data;
    int64_t timeUs = 0;
    int64_t decodeTimeUs = 0;
    int32_t isSync = -1;
    int32_t discontinuity = -1;
    sp<android::MetaData> format;  // the unit's "format"
    size_t prefixSize = 0;         // bytes of "codec_private" in front
    Bytes prefix;                  // those bytes
    sp<android::AMessage> extra;   // a marker's "extra"
    // The sample itself, without the parameter sets in front.
    Bytes sample() const { return Bytes(data.begin() + static_cast<long>(prefixSize), data.end()); }
    // Text units: the sample's duration, a WebVTT cue's id and settings.
    int64_t durationUs = -1;
    std::string cueId, cueSettings;
};

inline Unit toUnit(android::status_t status, const sp<android::ABuffer>& buffer) {
    Unit unit;
    unit.status = status;
    if (buffer == nullptr) return unit;
    unit.data.assign(buffer->data(), buffer->data() + buffer->size());
    sp<android::AMessage> meta = buffer->meta();
    meta->findInt64("timeUs", &unit.timeUs);
    meta->findInt64("decodeTimeUs", &unit.decodeTimeUs);
    meta->findInt32("isSync", &unit.isSync);
    meta->findInt32("discontinuity", &unit.discontinuity);
    meta->findMessage("extra", &unit.extra);
    meta->findInt64("durationUs", &unit.durationUs);
    android::AString text;
    if (meta->findString("cueId", &text)) unit.cueId = text.str();
    if (meta->findString("cueSettings", &text)) unit.cueSettings = text.str();
    sp<android::RefBase> object;
    if (meta->findObject("format", &object)) unit.format = static_cast<android::MetaData*>(object.get());
    if (meta->findObject("codec_private", &object) && object != nullptr) {
        const auto* prefix = static_cast<android::ABuffer*>(object.get());
        unit.prefixSize = prefix->size();
        unit.prefix.assign(prefix->data(), prefix->data() + prefix->size());
    }
    return unit;
}

// Takes everything queued on `source` without blocking.
inline std::vector<Unit> takeQueued(const sp<android::APiffSource>& source) {
    std::vector<Unit> units;
    android::status_t final = android::OK;
    while (source != nullptr && source->hasBufferAvailable(&final)) {
        sp<android::ABuffer> buffer;
        const android::status_t status = source->dequeueAccessUnit(&buffer);
        units.push_back(toUnit(status, buffer));
    }
    return units;
}

// Pulls one stream's units on its own thread until the stream ends: it
// waits for the parser to create the source, then blocks in
// dequeueAccessUnit as a player does.
class Consumer {
public:
    Consumer(const sp<android::APiffParser>& parser, int32_t type) : mParser(parser), mType(type) {
        mThread = std::thread([this] { run(); });
    }
    ~Consumer() { finish(); }

    // Waits for the end of the stream (the test signals it) and returns
    // what came out.
    std::vector<Unit> finish() {
        if (mThread.joinable()) {
            // A failed test may never end the stream: end it here so that
            // the thread cannot hang the suite.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!mDone && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (!mDone) {
                ADD_FAILURE() << "stream " << mType << " never ended";
                mQuit = true;
                sp<android::APiffSource> source = mParser->getSource(mType);
                if (source != nullptr) source->signalEOS(android::ERROR_IO);
            }
            mThread.join();
        }
        std::lock_guard<std::mutex> lock(mLock);
        return mUnits;
    }
    android::status_t finalResult() const { return mFinal; }

private:
    void run() {
        sp<android::APiffSource> source;
        while (!mQuit && (source = mParser->getSource(mType)) == nullptr) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        while (source != nullptr) {
            sp<android::ABuffer> buffer;
            const android::status_t status = source->dequeueAccessUnit(&buffer);
            if (status != android::OK && status != android::INFO_DISCONTINUITY) {
                mFinal = status;
                break;
            }
            std::lock_guard<std::mutex> lock(mLock);
            mUnits.push_back(toUnit(status, buffer));
        }
        mDone = true;
    }

    sp<android::APiffParser> mParser;
    int32_t mType;
    std::mutex mLock;
    std::vector<Unit> mUnits;
    std::atomic<bool> mDone{false};
    std::atomic<bool> mQuit{false};
    std::atomic<android::status_t> mFinal{android::OK};
    std::thread mThread;
};

inline int32_t formatInt32(const sp<android::MetaData>& format, uint32_t key) {
    int32_t value = -1;
    if (format != nullptr) format->findInt32(key, &value);
    return value;
}

inline std::string formatMime(const sp<android::MetaData>& format) {
    const char* mime = nullptr;
    if (format == nullptr || !format->findCString(android::kKeyMIMEType, &mime)) return std::string();
    return mime;
}

inline Bytes formatData(const sp<android::MetaData>& format, uint32_t key) {
    uint32_t type;
    const void* data = nullptr;
    size_t size = 0;
    if (format == nullptr || !format->findData(key, &type, &data, &size)) return Bytes();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return Bytes(bytes, bytes + size);
}

}  // namespace piffstest
