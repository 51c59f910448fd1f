#define LOG_TAG "ATSParser"
#include "foundation/media/VideoEsQueue.h"

#include "foundation/ALog.h"
#include "foundation/AMessage.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/NalUnits.h"
#include "foundation/media/PesHeader.h"
#include "foundation/media/VideoSps.h"

namespace android {

namespace {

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

void VideoEsQueue::appendPes(const sp<ABuffer>& pes, size_t payloadOffset, bool hasTime,
                             int64_t pts, bool damaged, std::vector<EsUnit>* out) {
    CHECK_LE(payloadOffset, pes->size());
    const uint8_t* data = pes->data() + payloadOffset;
    size_t size = pes->size() - payloadOffset;
    if (size == 0) return;

    Prefix prefix;
    scanPrefix(data, size, &prefix);
    EsUnit unit;
    if (prefix.sawSps && prefix.parameterSets != mParameterSets) {
        mParameterSets = prefix.parameterSets;
        mFormat = makeFormat(prefix);
        unit.format = mFormat;
        ALOGI("video format %s %dx%d", mHevc ? "HEVC" : "AVC", prefix.width, prefix.height);
    }
    if (mFormat == nullptr) {
        ALOGV("dropping a video unit before the first sequence parameter set");
        return;
    }
    if (!hasTime && !mHaveTime) {
        ALOGW("dropping a video unit without a timestamp");
        return;
    }
    if (hasTime) {
        mLastTimeUs = timestampTicksToUs(pts);
        mHaveTime = true;
    }
    pes->setRange(pes->offset() + payloadOffset, size);
    unit.buffer = pes;
    sp<AMessage> meta = pes->meta();
    meta->setInt64("timeUs", mLastTimeUs);
    if (prefix.isSync) meta->setInt32("isSync", 1);
    if (damaged) meta->setInt32("damaged", 1);
    out->push_back(std::move(unit));
}

}  // namespace android
