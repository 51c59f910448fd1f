// Turns transport packets into timed access units in two packet sources. parsePacket routes a
// packet by PID: table sections choose the program and, through applyPmt, rebuild mStreams, while
// other payload goes through a TsStream and its ElementaryStreamQueue, either as whole PES packets
// (handlePes) or piece by piece (feedStreamed). Both paths end in deliver, which creates the
// sources and announces format changes. The streams share one time base, and mCompleted and mUnits
// are scratch lists that must be emptied before each use.
#define LOG_TAG "ATSParser"
#include "foundation/media/ATSParser.h"

#include "foundation/ALog.h"
#include "foundation/media/PesHeader.h"

namespace android {

namespace {

constexpr uint16_t kPatPid = 0;
constexpr uint16_t kNullPid = 0x1fff;
// 2^33 ticks at 90 kHz, about 26.5 hours, after which PES timestamps start again from 0.
constexpr int64_t kTimestampWrap = int64_t(1) << 33;

bool isVideoType(uint8_t type) { return type == kStreamTypeH264 || type == kStreamTypeHevc; }

}  // namespace

ATSParser::ATSParser(uint32_t flags) : mFlags(flags) {
    mCompleted.reserve(4);
    mUnits.reserve(16);
}

uint64_t ATSParser::continuityErrors() const {
    // Streams dropped by applyPmt left their counts here, so the total does not fall when the
    // program's tables change.
    uint64_t total = mRemovedContinuityErrors;
    for (const auto& stream : mStreams) total += stream->continuityErrors();
    return total;
}

status_t ATSParser::feedTSPacket(const void* data, size_t size) {
    if (size != kTSPacketSize) {
        ALOGE("transport packet of %zu bytes, expected %zu", size, kTSPacketSize);
        return BAD_VALUE;
    }
    const uint8_t* packet = static_cast<const uint8_t*>(data);
    if (packet[0] != 0x47) {
        ALOGE("transport packet without sync byte (0x%02x)", packet[0]);
        return ERROR_MALFORMED;
    }
    ++mPacketsParsed;
    parsePacket(packet);
    return OK;
}

void ATSParser::markCut(size_t heldBytes) {
    ALOGW("the input ends %zu bytes into a packet: what is in progress lost its end", heldBytes);
    // This only marks the streams; the data goes out with a later flush, so call it before
    // signalEOS.
    for (const auto& stream : mStreams) stream->markLost();
}

void ATSParser::parsePacket(const uint8_t* packet) {
    bool transportError = packet[1] & 0x80;
    bool unitStart = packet[1] & 0x40;
    // The PID is 13 bits over two bytes: 0x41 0x00 gives unitStart and PID 0x100.
    uint16_t pid = static_cast<uint16_t>(((packet[1] & 0x1f) << 8) | packet[2]);
    unsigned adaptationControl = (packet[3] >> 4) & 3;
    unsigned counter = packet[3] & 0x0f;
    if (pid == kNullPid || adaptationControl == 0) return;

    TsStream* stream = findStream(pid);
    if (transportError) {
        // The packet's bytes cannot be trusted, not even its header fields.
        if (stream != nullptr) stream->markLost();
        return;
    }

    size_t offset = 4;
    bool discontinuity = false;
    if (adaptationControl & 2) {
        size_t length = packet[4];
        // The length byte itself is at index 4, so the field can cover 183 bytes at most. Length
        // 183 gives offset 188 and no payload; length 0 is a lone stuffing byte with no flags byte
        // behind it, so packet[5] is not read as flags.
        if (length > kTSPacketSize - 5) return;  // malformed adaptation field
        if (length > 0) discontinuity = packet[5] & 0x80;
        offset = 5 + length;
    }
    bool hasPayload = (adaptationControl & 1) && offset < kTSPacketSize;
    const uint8_t* payload = packet + offset;
    size_t payloadSize = hasPayload ? kTSPacketSize - offset : 0;

    if (pid == kPatPid) {
        if (hasPayload) {
            mPatAssembler.feed(payload, payloadSize, unitStart,
                               [this](const uint8_t* s, size_t n) { onPatSection(s, n); });
        }
        return;
    }
    // mPmtPid is -1 until a PAT has been read, which no 13-bit PID equals. A new PMT can replace
    // mStreams, so `stream` must not be used after this feed.
    if (int32_t(pid) == mPmtPid) {
        if (hasPayload) {
            mPmtAssembler.feed(payload, payloadSize, unitStart,
                               [this](const uint8_t* s, size_t n) { onPmtSection(s, n); });
        }
        return;
    }
    if (stream == nullptr) return;
    // The continuity check comes first so that it also sees packets without payload, which can
    // still carry the discontinuity flag.
    if (!stream->checkContinuity(counter, hasPayload, discontinuity) || !hasPayload) return;
    if (stream->streamed()) {
        feedStreamed(stream, payload, payloadSize, unitStart);
        return;
    }
    mCompleted.clear();
    stream->feedPayload(payload, payloadSize, unitStart, &mCompleted);
    if (!mCompleted.empty()) handlePes(stream, &mCompleted);
}

void ATSParser::feedStreamed(TsStream* stream, const uint8_t* payload, size_t size, bool unitStart) {
    TsStream::Streamed in;
    stream->feedStreamed(payload, size, unitStart, &in);
    ElementaryStreamQueue* queue = stream->queue();
    // The order matters: the queue hears of the loss before the new PES begins, and gets the time
    // of that PES before its bytes.
    if (in.lost) queue->markDamaged();
    if (in.headerReady) {
        int64_t pts = 0;
        // The result is dropped on purpose: the call moves the time base to the DTS, and the PTS
        // is then unrolled around it.
        if (in.header.hasDts) unrollTimestamp(in.header.dts);
        if (in.header.hasPts) pts = unrollTimestamp(in.header.pts);
        queue->startPes(in.header.hasPts, pts);
    }
    if (in.size == 0) return;
    mUnits.clear();
    queue->appendPayload(in.data, in.size, &mUnits);
    deliver(queue->isVideo(), &mUnits);
}

// Empties the two stages in the order data flows: the PES still in the stream goes to the queue
// first, then the queue gives up its last unit. Flushing the queue first would leave that PES data
// behind in it.
void ATSParser::flushStream(TsStream* stream) {
    ElementaryStreamQueue* queue = stream->queue();
    if (stream->streamed()) {
        if (stream->endStreamed()) queue->markDamaged();
    } else {
        mCompleted.clear();
        stream->flush(&mCompleted);
        if (!mCompleted.empty()) handlePes(stream, &mCompleted);
    }
    mUnits.clear();
    queue->flush(&mUnits);
    deliver(queue->isVideo(), &mUnits);
}

TsStream* ATSParser::findStream(uint16_t pid) {
    for (const auto& stream : mStreams) {
        if (stream->pid() == pid) return stream.get();
    }
    return nullptr;
}

void ATSParser::onPatSection(const uint8_t* section, size_t size) {
    std::vector<PatEntry> entries;
    if (!parsePat(section, size, &entries)) {
        ALOGW("ignoring a malformed program association table");
        return;
    }
    for (const PatEntry& entry : entries) {
        if (entry.programNumber == 0) continue;  // the network information PID
        // Tables repeat all the time; an unchanged entry must not reset a PMT that is only partly
        // assembled.
        if (entry.programNumber == mProgramNumber && entry.pmtPid == mPmtPid) return;
        ALOGI("program %u, PMT on PID %u", entry.programNumber, entry.pmtPid);
        mProgramNumber = entry.programNumber;
        mPmtPid = entry.pmtPid;
        // Forces the next PMT to be applied even if its version equals the old program's. The
        // current streams stay until then.
        mHavePmt = false;
        mPmtAssembler.reset();
        return;
    }
}

void ATSParser::onPmtSection(const uint8_t* section, size_t size) {
    PmtTable table;
    if (!parsePmt(section, size, &table)) {
        ALOGW("ignoring a malformed program map table");
        return;
    }
    if (table.programNumber != mProgramNumber) return;
    // mHavePmt is needed beside the version, because mPmtVersion starts at 0 and 0 is also a valid
    // version.
    if (mHavePmt && table.version == mPmtVersion) return;
    mHavePmt = true;
    mPmtVersion = table.version;
    applyPmt(table);
}

void ATSParser::applyPmt(const PmtTable& table) {
    // The program's first video and first audio stream feed the sources.
    const PmtStream* chosen[2] = {nullptr, nullptr};
    // `chosen` points into this copy, so it must not grow or shrink once the choice has begun.
    std::vector<PmtStream> resolved = table.streams;
    for (PmtStream& entry : resolved) entry.streamType = resolvedStreamType(entry);
    for (const PmtStream& entry : resolved) {
        if (!ElementaryStreamQueue::IsSupported(entry)) {
            // The set insert succeeds once per PID and type, so a repeated table does not log
            // again: PID 0x101 with type 0x06 is stored as 0x10106.
            if (mReportedUnknown.insert((uint32_t(entry.pid) << 8) | entry.streamType).second) {
                ALOGW("ignoring stream type 0x%02x on PID %u", entry.streamType, entry.pid);
            }
            continue;
        }
        int kind = isVideoType(entry.streamType) ? VIDEO : AUDIO;
        if (chosen[kind] == nullptr) chosen[kind] = &entry;
    }

    std::vector<std::unique_ptr<TsStream>> streams;
    for (const PmtStream* entry : chosen) {
        if (entry == nullptr) continue;
        std::unique_ptr<TsStream> kept;
        for (auto& old : mStreams) {
            // A stream with the same PID and type is moved over whole, keeping its partial data
            // and continuity state. The move leaves a null in mStreams, hence the null checks here
            // and in the loop below.
            if (old && old->pid() == entry->pid && old->streamType() == entry->streamType) {
                kept = std::move(old);
            }
        }
        if (!kept) {
            ALOGI("stream type 0x%02x on PID %u", entry->streamType, entry->pid);
            kept = std::make_unique<TsStream>(entry->pid, entry->streamType,
                                              ElementaryStreamQueue::Create(*entry));
        }
        streams.push_back(std::move(kept));
    }
    // Streams the new table no longer lists end here; what they hold goes out.
    for (auto& old : mStreams) {
        if (!old) continue;
        mRemovedContinuityErrors += old->continuityErrors();
        // Flushing before mStreams is replaced puts the old stream's last units into the source
        // ahead of anything from its successor.
        flushStream(old.get());
    }
    mStreams = std::move(streams);
}

// All streams share this time base, which keeps audio and video on one timeline;
// signalDiscontinuity does not reset it. With the last value at 2^33 - 100, a timestamp of 50 lies
// more than half a wrap behind and becomes 2^33 + 50.
int64_t ATSParser::unrollTimestamp(uint64_t timestamp) {
    int64_t value = static_cast<int64_t>(timestamp);
    if (mHaveTimeBase) {
        // Same epoch as the last timestamp, then the wrap that brings it
        // closest to it.
        int64_t epoch = mLastTimestamp - (((mLastTimestamp % kTimestampWrap) + kTimestampWrap) % kTimestampWrap);
        value += epoch;
        if (value - mLastTimestamp > kTimestampWrap / 2) value -= kTimestampWrap;
        else if (mLastTimestamp - value > kTimestampWrap / 2) value += kTimestampWrap;
    }
    mHaveTimeBase = true;
    mLastTimestamp = value;
    return value;
}

void ATSParser::handlePes(TsStream* stream, std::vector<TsStream::Pes>* completed) {
    for (TsStream::Pes& pes : *completed) {
        PesHeader header;
        PesParse result = parsePesHeader(pes.buffer->data(), pes.buffer->size(), &header);
        if (result != PesParse::kOk) {
            ALOGW("PID %u: dropping a PES packet with a malformed header", stream->pid());
            // Without a readable header the payload cannot be located, so the queue starts over
            // rather than joining later data to what it held.
            stream->queue()->reset();
            continue;
        }
        int64_t pts = 0;
        if (header.hasDts) unrollTimestamp(header.dts);
        if (header.hasPts) pts = unrollTimestamp(header.pts);
        mUnits.clear();
        stream->queue()->appendPes(pes.buffer, header.payloadOffset, header.hasPts, pts,
                                   pes.damaged, &mUnits);
        deliver(stream->queue()->isVideo(), &mUnits);
    }
    completed->clear();
}

void ATSParser::deliver(bool video, std::vector<EsUnit>* units) {
    // A reference, so that the source created below is stored in mSources.
    sp<AnotherPacketSource>& source = mSources[video ? VIDEO : AUDIO];
    for (EsUnit& unit : *units) {
        // A stream that starts again (a new PID, a new table) announces its
        // format again; only a real change makes a marker.
        sp<MetaData>& lastFormat = mLastFormats[video ? VIDEO : AUDIO];
        if (unit.format != nullptr && lastFormat != nullptr && unit.format->equals(*lastFormat)) {
            unit.format.clear();
        }
        if (unit.format != nullptr) {
            lastFormat = unit.format;
            if (source == nullptr) {
                source = new AnotherPacketSource(unit.format);
            } else {
                // The marker must be queued before setFormat: the source then ties the new format
                // to it, and units already queued keep the old format until the consumer reaches
                // the marker.
                source->queueDiscontinuity(video ? DISCONTINUITY_VIDEO_FORMAT : DISCONTINUITY_AUDIO_FORMAT,
                                           nullptr, false);
                source->setFormat(unit.format);
            }
        }
        // Units that arrive before the first format have no source to go to and are dropped.
        if (source == nullptr) continue;
        int32_t damaged = 0;
        // This comes after the format handling, so a format carried by a dropped unit still takes
        // effect for the units that follow.
        if ((mFlags & DROP_DAMAGED_UNITS) && unit.buffer->meta()->findInt32("damaged", &damaged) &&
            damaged) {
            continue;
        }
        source->queueAccessUnit(unit.buffer);
    }
}

void ATSParser::signalDiscontinuity(int32_t type, const sp<AMessage>& extra) {
    // The time bit decides, whatever else is set: type 5 (time and video format) also drops held
    // data and discards the queues. The tables and mLastFormats are kept, so parsing resumes
    // without a new PAT or PMT.
    bool seek = type & DISCONTINUITY_TIME;
    for (const auto& stream : mStreams) {
        if (seek) {
            stream->reset();
            continue;
        }
        flushStream(stream.get());
        stream->reset();
    }
    for (const sp<AnotherPacketSource>& source : mSources) {
        if (source != nullptr) source->queueDiscontinuity(type, extra, seek);
    }
}

void ATSParser::signalEOS(status_t finalResult) {
    // The sources assert that the result is not OK, since OK means to them that the stream goes
    // on.
    if (finalResult == OK) finalResult = ERROR_END_OF_STREAM;
    // The flush must precede the end signal, so that the last units are queued ahead of it. It can
    // also create a source, which then gets its end below.
    for (const auto& stream : mStreams) flushStream(stream.get());
    for (const sp<AnotherPacketSource>& source : mSources) {
        if (source != nullptr) source->signalEOS(finalResult);
    }
}

sp<AnotherPacketSource> ATSParser::getSource(SourceType type) {
    if (type != VIDEO && type != AUDIO) return nullptr;
    return mSources[type];
}

}  // namespace android
