// MoofParser: construction, chunked input, carry-over, fragment queue and
// the segment index.
#include "kelp/MoofParser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/AMessage.h"
#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"

using android::ABuffer;
using android::sp;

namespace kelp {

namespace {

constexpr size_t kRemainStep = 65536;
// Declared sizes are outside input: never reserve more than this ahead of
// the bytes actually received; beyond it buffers grow geometrically.
constexpr uint64_t kMaxReserveAhead = 64u << 20;
// Largest box kept whole in the carry-over to be parsed ('moov', 'moof',
// 'sidx', 'ftyp'); sample data never goes through it.
constexpr uint64_t kMaxCarriedBox = 256u << 20;
// Placeholder need for a carried-over tail whose box header is incomplete.
constexpr int kHeaderNeed = 30;

int clampNeed(uint64_t need) {
    return need > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                   ? std::numeric_limits<int32_t>::max()
                   : static_cast<int>(need);
}

// Appends `n` bytes (which may lie inside `buffer` itself) to the buffer's
// range, growing it geometrically, or straight to `reserve` bytes when that
// is larger, so that repeated appends cost linear time.
void appendBytes(sp<ABuffer>& buffer, const void* data, size_t n, size_t reserve) {
    const size_t length = buffer ? buffer->size() : 0;
    const size_t required = length + n;
    if (!buffer || buffer->capacity() < required) {
        size_t capacity = buffer ? buffer->capacity() * 2 : 0;
        capacity = std::max({capacity, required, reserve});
        sp<ABuffer> grown = new ABuffer(capacity);
        if (length > 0) memcpy(grown->base(), buffer->data(), length);
        // The source may live in the old buffer, which is still alive here.
        if (n > 0) memmove(grown->base() + length, data, n);
        grown->setRange(0, required);
        buffer = grown;
        return;
    }
    if (n > 0) memmove(buffer->base() + buffer->offset() + length, data, n);
    buffer->setRange(buffer->offset(), required);
}

size_t reserveFor(size_t have, uint64_t missing) {
    return have + static_cast<size_t>(std::min<uint64_t>(missing, kMaxReserveAhead));
}

uint64_t scaleToUs(uint64_t ticks, uint32_t timescale) {
    unsigned __int128 us = static_cast<unsigned __int128>(ticks) * 1000000u / timescale;
    return us > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                     : static_cast<uint64_t>(us);
}

}  // namespace

MoofParser::MoofParser() : mRemainBuffer(new ABuffer(kRemainStep)) {
    mRemainBuffer->setRange(0, 0);
}

MoofParser::~MoofParser() = default;

int MoofParser::open(char const* data, int size, long long timeUs) {
    std::lock_guard<std::mutex> lock(iParseLock);
    SegmentSummary.videoTrafCount = 0;
    SegmentSummary.audioTrafCount = 0;
    SegmentSummary.moofCount = 0;
    iBaseTimeUs = timeUs;
    if (data == nullptr && size > 0) return -1;
    parseRemainBuf(&data, &size);
    if (size > 0) {
        if (iReader.open(data, size) != 0) return -1;
        parse();
    }
    if (iMoovParsed && setmoovdata() != 0) ALOGE("setdata error\n");
    SegmentSummary.videoTrafCount = static_cast<int32_t>(iVideoTrafs.items.size());
    SegmentSummary.audioTrafCount = static_cast<int32_t>(iAudioTrafs.items.size());
    SegmentSummary.videoSampleCount = static_cast<int32_t>(iVideoSampleTotal);
    SegmentSummary.audioSampleCount = static_cast<int32_t>(iAudioSampleTotal);
    SegmentSummary.moofCount = iMoofCount;
    return 0;
}

int MoofParser::parse() {
    const char* base = reinterpret_cast<const char*>(iReader.base());
    const long blockSize = static_cast<long>(iReader.size());
    const char* moofPtr = nullptr;
    iMoofStart = -1;
    long pos = 0;
    if (iReader.getPos(pos) != 0) return -1;
    while (blockSize - pos >= 17) {
        BoxHeader header;
        if (readBoxHeader(header, iReader) != 0) {
            // A 'uuid' or 64-bit header cut by the end of the block is carried
            // over like any short tail; anything else is corrupt.
            const uint8_t* head = reinterpret_cast<const uint8_t*>(base + pos);
            long needed = 8 + (U32_AT(head) == 1 ? 8 : 0) +
                          (U32_AT(head + 4) == FOURCC('u', 'u', 'i', 'd') ? 16 : 0);
            if (blockSize - pos < needed) {
                iReader.setPos(pos);
                break;
            }
            if (moofPtr != nullptr) {
                addFragmentBuf(moofPtr, static_cast<int>(pos - iMoofStart), true);
                mPartialPending = 1;
            }
            return -1;
        }
        long after = 0;
        iReader.getPos(after);
        const uint64_t left = static_cast<uint64_t>(blockSize - after);
        if (left < header.payloadSize) {
            return parseIncompleteBoxAt(header, pos, after, moofPtr);
        }
        long end = after + static_cast<long>(header.payloadSize);
        switch (header.type) {
            case FOURCC('m', 'o', 'o', 'f'):
                iMoofStart = pos;
                moofPtr = base + pos;
                break;
            case FOURCC('m', 'd', 'a', 't'):
                if (moofPtr != nullptr) {
                    // A partial fragment still pending here had no 'mdat' of
                    // its own; this block's 'moof' owns the data.
                    dropPartial();
                    addFragmentBuf(moofPtr, static_cast<int>(end - iMoofStart), false);
                } else if (mPartialPending) {
                    editFragmentBuf(base, static_cast<int>(end));
                    mPartialPending = 0;
                }
                iMoofStart = -1;
                moofPtr = nullptr;
                break;
            case FOURCC('m', 'o', 'o', 'v'):
                if (parseMovie(header.payloadSize) != 0) return -1;
                iMoovParsed = 1;
                break;
            case FOURCC('s', 'i', 'd', 'x'):
                parseSegmentIndex(header.payloadSize);
                break;
            case FOURCC('f', 't', 'y', 'p'):
                if (checkFileSpec(header.payloadSize) != 0) return -1;
                break;
            default:
                break;
        }
        iReader.setPos(end);
        pos = end;
    }
    if (moofPtr != nullptr) {
        addFragmentBuf(moofPtr, static_cast<int>(pos - iMoofStart), true);
        mPartialPending = 1;
    }
    const long tail = blockSize - pos;
    if (tail >= 1) setRemainBuf(base + pos, static_cast<int>(tail), kHeaderNeed);
    return 0;
}

void MoofParser::dropPartial() {
    std::lock_guard<std::mutex> lock(iBufferLock);
    mPartialFragment.clear();
    mPartialPending = 0;
}

int MoofParser::parseIncompleteBoxAt(const BoxHeader& header, long headerStart, long payloadStart,
                                     const char* moofPtr) {
    const char* base = reinterpret_cast<const char*>(iReader.base());
    const long blockSize = static_cast<long>(iReader.size());
    const uint64_t missing = header.payloadSize - static_cast<uint64_t>(blockSize - payloadStart);
    const bool isMdat = header.type == FOURCC('m', 'd', 'a', 't');
    bool needed = header.type == FOURCC('m', 'o', 'o', 'v') || header.type == FOURCC('m', 'o', 'o', 'f') ||
                  header.type == FOURCC('s', 'i', 'd', 'x') || header.type == FOURCC('f', 't', 'y', 'p');
    if (needed && header.payloadSize > kMaxCarriedBox) {
        // Parsed boxes are held whole in memory; one this large is corrupt.
        char name[5];
        fourccToString(header.type, name);
        ALOGE("box '%s' of %llu bytes too large, skipped", name,
              static_cast<unsigned long long>(header.payloadSize));
        needed = false;
    }
    if ((isMdat || !needed) && (moofPtr != nullptr || mPartialPending)) {
        // The fragment's sample data - and any box between its 'moof' and
        // 'mdat', which the sample offsets count - goes straight into its
        // fragment buffer.
        std::lock_guard<std::mutex> lock(iBufferLock);
        if (moofPtr != nullptr) {
            const size_t have = static_cast<size_t>(blockSize - iMoofStart);
            mPartialFragment.clear();
            mPartialPending = 0;
            appendBytes(mPartialFragment, moofPtr, have, reserveFor(have, missing));
        } else {
            const size_t have = (mPartialFragment ? mPartialFragment->size() : 0) + blockSize;
            appendBytes(mPartialFragment, base, static_cast<size_t>(blockSize), reserveFor(have, missing));
        }
        mPartialPending = 1;
        mStreamKeep = true;
        mStreamEndsFragment = isMdat;
    } else if (!needed) {
        // Bytes of a box that is only skipped are counted, not kept.
        mStreamKeep = false;
    } else {
        if (moofPtr != nullptr) {
            addFragmentBuf(moofPtr, static_cast<int>(headerStart - iMoofStart), true);
            mPartialPending = 1;
        }
        iMoofStart = -1;
        iReader.setPos(headerStart);
        setRemainBuf(base + headerStart, static_cast<int>(blockSize - headerStart), clampNeed(missing));
        // The whole declared box will be needed: reserve it once.
        return -2;
    }
    iMoofStart = -1;
    mStreamMissing = missing;
    mRemainBuffer->setRange(0, 0);
    mRemainBuffer->meta()->setInt32("need-size", clampNeed(missing));
    long end = blockSize;
    iReader.setPos(end);
    return -2;
}

int MoofParser::streamInto(char const** data, int* size) {
    if (mStreamMissing == 0 || *size <= 0) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(mStreamMissing, static_cast<uint64_t>(*size)));
    mStreamMissing -= n;
    sp<ABuffer> done;
    {
        std::lock_guard<std::mutex> lock(iBufferLock);
        if (mStreamKeep && mPartialFragment) {
            appendBytes(mPartialFragment, *data, n, 0);
            if (mStreamMissing == 0 && mStreamEndsFragment) {
                done = mPartialFragment;
                mPartialFragment.clear();
                mPartialPending = 0;
                stampFragment(done);
                mFragments.push_back(done);
            }
        }
    }
    *data += n;
    *size -= static_cast<int>(n);
    if (mStreamMissing == 0) {
        mRemainBuffer->meta()->remove("need-size");
    } else {
        mRemainBuffer->meta()->setInt32("need-size", clampNeed(mStreamMissing));
    }
    return 0;
}

int MoofParser::setRemainBuf(char const* data, int size, int needSize) {
    if (size < 0) return 0;
    const size_t length = mRemainBuffer->size();
    const size_t required = length + static_cast<size_t>(size);
    // Reserve the rest of the box at once when its size is known (bounded by
    // kMaxReserveAhead), else grow geometrically: never a copy per chunk.
    const size_t wanted = needSize > 0 ? reserveFor(required, static_cast<uint64_t>(needSize)) : required;
    if (mRemainBuffer->capacity() < wanted) {
        size_t reserve = wanted;
        if (mRemainBuffer->capacity() < required) reserve = std::max(reserve, mRemainBuffer->capacity() * 2);
        reserve = (reserve + kRemainStep - 1) / kRemainStep * kRemainStep;
        ALOGI("resizing buffer to %d bytes", static_cast<int>(std::min<size_t>(reserve, INT32_MAX)));
        sp<ABuffer> grown = new ABuffer(reserve);
        memcpy(grown->base(), mRemainBuffer->data(), length);
        memcpy(grown->base() + length, data, static_cast<size_t>(size));
        grown->setRange(0, required);
        mRemainBuffer = grown;
    } else {
        appendBytes(mRemainBuffer, data, static_cast<size_t>(size), 0);
    }
    if (needSize >= 1) {
        mRemainBuffer->meta()->setInt32("need-size", needSize);
    } else {
        mRemainBuffer->meta()->clear();
    }
    return 0;
}

int MoofParser::parseRemainBuf(char const** data, int* size) {
    if (!mRemainBuffer) {
        ALOGE("mRemainBuffer is NULL");
        return 0;
    }
    int result = 0;
    streamInto(data, size);
    bool missingNeed = false;
    while (mRemainBuffer->size() > 0 && *size >= 1) {
        int32_t need = 0;
        if (!mRemainBuffer->meta()->findInt32("need-size", &need) || need < 1) {
            missingNeed = true;
            break;
        }
        int more = 0;
        if (*size < need) {
            more = need - *size;
            need = *size;
        }
        setRemainBuf(*data, need, more);
        *data += need;
        *size -= need;
        // Still incomplete: nothing to re-examine until more bytes come.
        if (more > 0) break;
        sp<ABuffer> block = mRemainBuffer;
        if (iReader.open(reinterpret_cast<const char*>(block->data()), static_cast<int>(block->size())) != 0) {
            return -1;
        }
        mRemainBuffer->setRange(0, 0);
        mRemainBuffer->meta()->clear();
        result = parse();
        // The carried box may have turned into a streamed 'mdat'.
        streamInto(data, size);
    }
    if (missingNeed) mRemainBuffer->setRange(0, 0);
    return result;
}

void MoofParser::stampFragment(const sp<ABuffer>& buffer) {
    sp<android::AMessage> meta = buffer->meta();
    if (iSegmentCursor < iSegments.size() && iSegments[iSegmentCursor].referencedSize == buffer->size()) {
        const SegmentInfo& info = iSegments[iSegmentCursor];
        meta->setInt64("timeUs", static_cast<int64_t>(info.startTime));
        meta->setInt64("durationUs", static_cast<int64_t>(info.duration));
        ++iSegmentCursor;
        if (iBaseTimeUs >= 0) iBaseTimeUs += info.duration;
        return;
    }
    meta->setInt64("timeUs", iBaseTimeUs);
    iBaseTimeUs = -1;
}

int MoofParser::addFragmentBuf(char const* data, int size, bool partial) {
    if (size < 0) return 0;
    sp<ABuffer> buffer = ABuffer::CreateAsCopy(data, static_cast<size_t>(size));
    std::lock_guard<std::mutex> lock(iBufferLock);
    if (partial) {
        mPartialFragment = buffer;
        return 0;
    }
    stampFragment(buffer);
    mFragments.push_back(buffer);
    return 0;
}

int MoofParser::editFragmentBuf(char const* data, int size) {
    if (size < 0) return 0;
    std::lock_guard<std::mutex> lock(iBufferLock);
    const size_t have = mPartialFragment ? mPartialFragment->size() : 0;
    appendBytes(mPartialFragment, data, static_cast<size_t>(size), have + static_cast<size_t>(size));
    sp<ABuffer> done = mPartialFragment;
    mPartialFragment.clear();
    stampFragment(done);
    mFragments.push_back(done);
    return 0;
}

int MoofParser::getFragmentBuffer(sp<ABuffer>& out) {
    std::lock_guard<std::mutex> lock(iBufferLock);
    if (mFragments.empty()) return -1;
    out = mFragments.front();
    mFragments.pop_front();
    if (!iSegments.empty()) {
        iSegments.erase(iSegments.begin());
        if (iSegmentCursor > 0) --iSegmentCursor;
    }
    return 0;
}

bool MoofParser::IsEmptyFragment() const {
    std::lock_guard<std::mutex> lock(iBufferLock);
    return mFragments.empty();
}

size_t MoofParser::queuedFragmentCount() const {
    std::lock_guard<std::mutex> lock(iBufferLock);
    return mFragments.size();
}

size_t MoofParser::pendingSegmentCount() const {
    std::lock_guard<std::mutex> lock(iBufferLock);
    return iSegments.size();
}

int MoofParser::remainNeedSize() const {
    int32_t need = 0;
    if (!mRemainBuffer->meta()->findInt32("need-size", &need)) return 0;
    return need;
}

size_t MoofParser::remainSize() const { return mRemainBuffer->size(); }

int MoofParser::clearBuf(int) {
    std::lock_guard<std::mutex> lock(iBufferLock);
    iSegments.clear();
    iSegmentCursor = 0;
    mFragments.clear();
    mPartialFragment.clear();
    mPartialPending = 0;
    mStreamMissing = 0;
    mStreamKeep = false;
    mStreamEndsFragment = false;
    mRemainBuffer->setRange(0, 0);
    mRemainBuffer->meta()->clear();
    return 0;
}

int MoofParser::close() {
    iMoofSeen = 0;
    iCurPos = 0;
    iMoovParsed = 0;
    iCurSampleIdx = 0;
    return -1;
}

int MoofParser::checkFileSpec(unsigned long payload) {
    if (payload % 4 != 0 || payload > static_cast<unsigned long>(iReader.remaining())) return -1;
    return 0;
}

int MoofParser::parseSegmentIndex(unsigned long payloadSize) {
    long start = 0;
    iReader.getPos(start);
    const long end = start + static_cast<long>(payloadSize);
    BoxPayload payload(iReader, payloadSize);
    uint32_t versionFlags = 0, referenceID = 0, timescale = 0;
    uint64_t earliest = 0;
    uint16_t count = 0;
    bool ok = payload.u32(&versionFlags) && payload.u32(&referenceID) && payload.u32(&timescale);
    if (ok && (versionFlags >> 24) & 1) {
        ok = payload.u64(&earliest) && payload.skip(8 + 2);
    } else if (ok) {
        uint32_t early32 = 0;
        ok = payload.u32(&early32) && payload.skip(4 + 2);
        earliest = early32;
    }
    ok = ok && payload.u16(&count);
    if (ok && timescale == 0) {
        // No timescale, no times: the references cannot be placed.
        ALOGE("sidx timescale 0: references ignored");
        ok = false;
    }
    std::vector<SegmentInfo> found;
    for (uint32_t i = 0; ok && i < count && payload.left() >= 12; ++i) {
        uint32_t sizeWord = 0, duration = 0, sap = 0;
        if (!payload.u32(&sizeWord) || !payload.u32(&duration) || !payload.u32(&sap)) break;
        SegmentInfo info;
        info.referencedSize = sizeWord & 0x7fffffff;
        info.startTime = scaleToUs(earliest, timescale);
        info.duration = static_cast<uint32_t>(std::min<uint64_t>(scaleToUs(duration, timescale), UINT32_MAX));
        found.push_back(info);
        earliest += duration;
    }
    {
        std::lock_guard<std::mutex> lock(iBufferLock);
        iSegments.insert(iSegments.end(), found.begin(), found.end());
    }
    long back = end;
    iReader.setPos(back);
    return 0;
}

int MoofParser::setFourCC(char const* fourcc) {
    if (fourcc != nullptr) memcpy(iFourCC, fourcc, 4);
    return 0;
}

int MoofParser::setNalLengthSize(unsigned long size) {
    iNalLengthSize = static_cast<uint32_t>(size);
    return 0;
}

int MoofParser::setFlagDRM(bool drm) {
    iFlagDRM = drm ? 1 : 0;
    return 0;
}

int MoofParser::setCodecPrivateData(char const* data, int size) {
    if (data == nullptr || size <= 0) {
        iCodecPrivateData.clear();
    } else {
        iCodecPrivateData.assign(data, data + size);
    }
    return 0;
}

}  // namespace kelp
