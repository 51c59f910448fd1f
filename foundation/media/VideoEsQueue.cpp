#define LOG_TAG "ATSParser"
#include "foundation/media/VideoEsQueue.h"

#include <algorithm>
#include <cstring>

#include "foundation/ALog.h"
#include "foundation/AMessage.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/NalUnits.h"
#include "foundation/media/PesHeader.h"
#include "foundation/media/VideoSps.h"

namespace android {

namespace {

// A start code and the NAL unit bytes that decide its role.
constexpr size_t kDecidingBytes = 3 + kNalRoleBytes;
constexpr size_t kMinCapacity = 4096;
constexpr size_t kScanBatch = 8192;

enum NalClass { kOther, kParameterSet, kSps, kSlice, kSyncSlice };

NalClass classifyAvc(uint8_t header) {
    unsigned type = header & 0x1f;
    if (type == 7) return kSps;
    if (type == 8) return kParameterSet;
    if (type == 5) return kSyncSlice;
    if (type >= 1 && type <= 4) return kSlice;
    return kOther;
}

NalClass classifyHevc(uint8_t header) {
    unsigned type = (header >> 1) & 0x3f;
    if (type == 33) return kSps;
    if (type == 32 || type == 34) return kParameterSet;
    if (type >= 16 && type <= 23) return kSyncSlice;  // IRAP pictures
    if (type <= 31) return kSlice;
    return kOther;
}

}  // namespace

// ---------------------------------------------------------------------------
// Formats

void VideoEsQueue::scanPrefix(const uint8_t* data, size_t size, Prefix* prefix) const {
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    size_t start = findStartCode(data, size, 0);
    while (start < size) {
        size_t begin = start + 3;
        if (begin >= size) return;
        NalClass kind = mHevc ? classifyHevc(data[begin]) : classifyAvc(data[begin]);
        if (kind == kSlice || kind == kSyncSlice) {
            prefix->isSync = kind == kSyncSlice;
            return;
        }
        size_t next = findStartCode(data, size, begin);
        size_t end = next;
        while (end > begin && data[end - 1] == 0) --end;
        if (kind == kSps && !prefix->sawSps) {
            prefix->sawSps = true;
            VideoSize videoSize;
            bool ok = mHevc ? parseHevcSps(data + begin, end - begin, &videoSize)
                            : parseAvcSps(data + begin, end - begin, &videoSize);
            if (ok) {
                prefix->haveSize = true;
                prefix->width = videoSize.width;
                prefix->height = videoSize.height;
            } else {
                ALOGW("cannot read the sequence parameter set (%zu bytes)", end - begin);
            }
        }
        if (kind == kSps || kind == kParameterSet) {
            prefix->parameterSets.insert(prefix->parameterSets.end(), kStartCode, kStartCode + 4);
            prefix->parameterSets.insert(prefix->parameterSets.end(), data + begin, data + end);
        }
        start = next;
    }
}

sp<MetaData> VideoEsQueue::makeFormat(const Prefix& prefix) const {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, mHevc ? MEDIA_MIMETYPE_VIDEO_HEVC : MEDIA_MIMETYPE_VIDEO_AVC);
    meta->setData(kKeyCodecConfig, kKeyCodecConfig, prefix.parameterSets.data(),
                  prefix.parameterSets.size());
    // An SPS we cannot read still configures the decoder, which knows the
    // size better than we do: the format then goes without one.
    if (prefix.haveSize) {
        meta->setInt32(kKeyWidth, prefix.width);
        meta->setInt32(kKeyHeight, prefix.height);
        meta->setInt32(kKeyDisplayWidth, prefix.width);
        meta->setInt32(kKeyDisplayHeight, prefix.height);
    }
    return meta;
}

void VideoEsQueue::emit(sp<ABuffer> unit, bool damaged, std::vector<EsUnit>* out) {
    Prefix prefix;
    scanPrefix(unit->data(), unit->size(), &prefix);
    EsUnit esUnit;
    if (prefix.sawSps && prefix.parameterSets != mParameterSets) {
        mParameterSets = prefix.parameterSets;
        mFormat = makeFormat(prefix);
        esUnit.format = mFormat;
        ALOGI("video format %s %dx%d", mHevc ? "HEVC" : "AVC", prefix.width, prefix.height);
    }
    if (mFormat == nullptr) {
        ALOGV("dropping a video unit before the first sequence parameter set");
        return;
    }
    if (!mUnitHasTime && !mHaveTime) {
        ALOGW("dropping a video unit without a timestamp");
        return;
    }
    if (mUnitHasTime) {
        mLastTimeUs = mUnitTimeUs;
        mHaveTime = true;
    }
    // A buffer much larger than its unit would stay allocated as long as
    // the unit is queued.
    if (unit->capacity() > 2 * unit->size() && unit->capacity() - unit->size() > (64u << 10)) {
        unit = ABuffer::CreateAsCopy(unit->data(), unit->size());
    }
    sp<AMessage> meta = unit->meta();
    meta->setInt64("timeUs", mLastTimeUs);
    if (prefix.isSync) meta->setInt32("isSync", 1);
    if (damaged) meta->setInt32("damaged", 1);
    esUnit.buffer = std::move(unit);
    out->push_back(std::move(esUnit));
}

// ---------------------------------------------------------------------------
// Input

void VideoEsQueue::startPes(bool hasTime, int64_t pts) {
    // Units still to open start at or after the scan position: of the marks
    // before it only the last can be theirs.
    auto it = std::upper_bound(mPesMarks.begin(), mPesMarks.end(), mScanPos,
                               [](size_t pos, const PesMark& mark) { return pos < mark.start; });
    if (it != mPesMarks.begin()) mPesMarks.erase(mPesMarks.begin(), std::prev(it));
    mPesMarks.push_back({mFill, hasTime, hasTime ? timestampTicksToUs(pts) : 0});
    // Most streams begin a unit with each PES: judge its first bytes soon.
    mScanSoon = true;
}

void VideoEsQueue::markDamaged() {
    if (mFill > 0 && (mLosses.empty() || mLosses.back() != mFill)) mLosses.push_back(mFill);
}

size_t VideoEsQueue::capacityHint(size_t atLeast) const {
    return std::max({kMinCapacity, mLastUnitSize + mLastUnitSize / 4, atLeast});
}

void VideoEsQueue::ensureRoom(size_t size) {
    if (mBuffer == nullptr) {
        mBuffer = new ABuffer(capacityHint(size));
        return;
    }
    if (mBuffer->capacity() - mFill >= size) return;
    sp<ABuffer> bigger = new ABuffer(std::max(mBuffer->capacity() * 2, mFill + size));
    memcpy(bigger->base(), mBuffer->base(), mFill);
    mBuffer = std::move(bigger);
}

void VideoEsQueue::appendPayload(const uint8_t* data, size_t size, std::vector<EsUnit>* out) {
    if (size == 0) return;
    ensureRoom(size);
    memcpy(mBuffer->base() + mFill, data, size);
    mFill += size;
    // Scanning a transport packet's worth at a time would cost more in
    // calls than in bytes: batch, except where a unit most likely begins.
    if (mScanSoon || mFill - mScanPos >= kScanBatch) {
        mScanSoon = false;
        scan(false, out);
    }
    if (mUnitOpen && mFill > kMaxUnitSize) {
        ALOGW("video access unit larger than %zu bytes, dropped", kMaxUnitSize);
        mUnitOpen = false;
        shiftOut(mFill, false);
    }
}

void VideoEsQueue::scan(bool final, std::vector<EsUnit>* out) {
    while (mFill > 0) {
        size_t pos = findStartCode(mBuffer->base(), mFill, mScanPos);
        if (pos >= mFill) {
            // Up to two zeros at the end may begin a start code.
            mScanPos = std::max(mScanPos, mFill >= 2 ? mFill - 2 : 0);
            break;
        }
        size_t available = mFill - pos;
        if (available < (final ? 4 : kDecidingBytes)) {
            mScanPos = final ? mFill : pos;  // judged when more bytes come
            break;
        }
        NalRole role = classifyNal(mHevc, mBuffer->base() + pos + 3, available - 3);
        pos = onStartCode(pos, role, out);
        mScanPos = pos + 3;
    }
    if (!mUnitOpen && mScanPos > 1) {
        // Bytes that open no unit (the stream joined mid-picture, or after
        // a loss): keep only the byte that may be the zero of a start code.
        shiftOut(mScanPos - 1, false);
    }
}

size_t VideoEsQueue::cutBefore(size_t pos) const {
    return pos > 0 && mBuffer->base()[pos - 1] == 0 ? pos - 1 : pos;
}

size_t VideoEsQueue::onStartCode(size_t pos, NalRole role, std::vector<EsUnit>* out) {
    bool opens = role == NalRole::kOpensUnit || role == NalRole::kFirstSlice;
    if (opens && (!mUnitOpen || mUnitHasSlice)) {
        size_t cut = cutBefore(pos);
        if (mUnitOpen) {
            finishUnit(cut, out);
        } else {
            shiftOut(cut, false);
        }
        pos -= cut;
        openUnit(pos + 3);
    }
    if (mUnitOpen && isSliceRole(role)) mUnitHasSlice = true;
    return pos;
}

void VideoEsQueue::openUnit(size_t headerPos) {
    mUnitOpen = true;
    mUnitHasSlice = false;
    mUnitHasTime = false;
    // The PES in which the unit's first NAL unit starts; its PTS, if no
    // earlier unit took it, is this unit's.
    auto it = std::upper_bound(mPesMarks.begin(), mPesMarks.end(), headerPos,
                               [](size_t pos, const PesMark& mark) { return pos < mark.start; });
    if (it == mPesMarks.begin()) return;
    PesMark& mark = *std::prev(it);
    if (mark.hasTime) {
        mUnitHasTime = true;
        mUnitTimeUs = mark.timeUs;
        mark.hasTime = false;
    }
    mPesMarks.erase(mPesMarks.begin(), std::prev(it));
}

bool VideoEsQueue::damagedUpTo(size_t end) const {
    return std::any_of(mLosses.begin(), mLosses.end(),
                       [end](size_t loss) { return loss > 0 && loss <= end; });
}

void VideoEsQueue::finishUnit(size_t end, std::vector<EsUnit>* out) {
    sp<ABuffer> unit = mBuffer;
    bool damaged = damagedUpTo(end);
    mLastUnitSize = end;
    shiftOut(end, true);
    mUnitOpen = false;
    unit->setRange(0, end);
    emit(std::move(unit), damaged, out);
}

void VideoEsQueue::shiftOut(size_t count, bool fresh) {
    size_t rest = mFill - count;
    if (fresh) {
        sp<ABuffer> next = new ABuffer(capacityHint(rest));
        if (rest > 0) memcpy(next->base(), mBuffer->base() + count, rest);
        mBuffer = std::move(next);
    } else if (rest > 0 && count > 0) {
        memmove(mBuffer->base(), mBuffer->base() + count, rest);
    }
    mFill = rest;
    mScanPos = mScanPos > count ? mScanPos - count : 0;
    // Marks at or before the new front collapse into the last of them.
    size_t firstKept = 0;
    for (size_t i = 0; i < mPesMarks.size(); ++i) {
        if (mPesMarks[i].start <= count) firstKept = i;
    }
    if (!mPesMarks.empty()) mPesMarks.erase(mPesMarks.begin(), mPesMarks.begin() + firstKept);
    for (PesMark& mark : mPesMarks) mark.start = mark.start > count ? mark.start - count : 0;
    std::vector<size_t> losses;
    for (size_t loss : mLosses) {
        if (loss > count) losses.push_back(loss - count);
    }
    mLosses.swap(losses);
}

void VideoEsQueue::flush(std::vector<EsUnit>* out) {
    scan(true, out);
    if (mUnitOpen && mUnitHasSlice && mFill > 0) {
        finishUnit(mFill, out);
    }
    reset();
}

void VideoEsQueue::reset() {
    mBuffer.clear();
    mFill = 0;
    mScanPos = 0;
    mPesMarks.clear();
    mLosses.clear();
    mUnitOpen = false;
    mUnitHasSlice = false;
    mUnitHasTime = false;
    mScanSoon = false;
}

}  // namespace android
