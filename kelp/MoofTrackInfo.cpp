// MoofParser: what the tracks of the movie box say (timescale, codec
// configuration, edit list, protection) and the published records.
#include <cstring>

#include "kelp/MoofParser.h"

namespace kelp {

uint64_t MoofParser::getTimeScale(int trackID) const {
    std::lock_guard<std::mutex> lock(iParseLock);
    const Track* track = trackFor(trackID);
    // The fallback of 1000 covers an unknown track and a timescale of 0, so a caller can divide by
    // the result.
    if (track == nullptr || track->timescale() == 0) return 1000;
    return track->timescale();
}

int MoofParser::getCodecSpecInfo(int trackID, void* out, int* size) const {
    std::lock_guard<std::mutex> lock(iParseLock);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    const Track* track = trackFor(trackID);
    if (track == nullptr) return 0;
    if (track == iTextTrack.get()) {
        // Text samples need no decoder configuration.
    } else if (track == iVideoTrack.get()) {
        data = VideoTrackParams.codecData;
        length = VideoTrackParams.codecDataSize;
    } else {
        data = AudioTrackParams.codecData;
        length = AudioTrackParams.codecDataSize;
    }
    if (size) *size = static_cast<int>(length);
    if (out && data && length) memcpy(out, data, length);
    return 0;
}

int64_t MoofParser::getEditMediaTime(int trackID) const {
    std::lock_guard<std::mutex> lock(iParseLock);
    return editMediaTimeLocked(trackID);
}

int64_t MoofParser::editMediaTimeLocked(int trackID) const {
    const Track* track = trackFor(trackID);
    const EditListBox* elst = track ? track->editList() : nullptr;
    if (elst == nullptr) return 0;
    const auto& entries = elst->entries;
    auto normal = [](const EditListBox::Entry& e) {
        return e.mediaTime >= 0 && e.rateInteger == 1 && e.rateFraction == 0;
    };
    if (entries.size() == 1 && normal(entries[0])) return entries[0].mediaTime;
    if (entries.size() == 2 && entries[0].mediaTime == -1 && normal(entries[1])) {
        // An empty edit delays the track: its duration is in the movie's
        // timescale, the media time in the track's.
        const uint32_t movieScale = iMovieHeader.timescale;
        const uint32_t trackScale = track->timescale();
        if (movieScale == 0 || trackScale == 0) return 0;
        const __int128 delay = static_cast<__int128>(entries[0].segmentDuration) * trackScale / movieScale;
        const __int128 shift = static_cast<__int128>(entries[1].mediaTime) - delay;
        if (shift < INT64_MIN || shift > INT64_MAX) return 0;
        return static_cast<int64_t>(shift);
    }
    return 0;
}

bool MoofParser::getProtectionInfo(int trackID, ProtectionInfo* out) const {
    std::lock_guard<std::mutex> lock(iParseLock);
    const Track* track = trackFor(trackID);
    const SampleDescriptionBox* stsd = track ? track->sampleDescription() : nullptr;
    // Every false return happens here, before `out` is written, so the caller's record keeps its
    // old content.
    if (stsd == nullptr || !stsd->isProtectedEntry() || out == nullptr) return false;
    const TENC& tenc = stsd->tenc();
    *out = ProtectionInfo();
    out->schemeType = stsd->schemeType();
    memcpy(out->defaultKID, tenc.defaultKID, 16);
    out->defaultPerSampleIVSize = tenc.defaultIVSize;
    out->defaultConstantIV.assign(tenc.constantIV, tenc.constantIV + tenc.constantIVSize);
    // An entry of a protected type without a 'tenc' still counts as protected; only a 'tenc' that
    // is present can say otherwise.
    out->isProtected = stsd->hasTenc() ? tenc.isProtected() : true;
    out->cryptByteBlock = tenc.cryptByteBlock();
    out->skipByteBlock = tenc.skipByteBlock();
    return true;
}

std::vector<std::vector<uint8_t>> MoofParser::psshBoxes() const {
    std::lock_guard<std::mutex> lock(iParseLock);
    // Returns a copy made under the lock, so it outlives a later movie box.
    return iPsshBoxes;
}

std::vector<std::vector<uint8_t>> MoofParser::fragmentPsshBoxes() const {
    std::lock_guard<std::mutex> lock(iParseLock);
    return iFragmentPsshBoxes;
}

MoofParser::SegmentSummaryRecord MoofParser::segmentSummary() const {
    std::lock_guard<std::mutex> lock(iParseLock);
    // The copy is shallow: psshData still points into iPssh.
    return SegmentSummary;
}

MoofParser::VideoTrackParamsRecord MoofParser::videoTrackParams() const {
    std::lock_guard<std::mutex> lock(iParseLock);
    // codecData in the copy still points into the track, so it lasts only as long as that track
    // does.
    return VideoTrackParams;
}

MoofParser::AudioTrackParamsRecord MoofParser::audioTrackParams() const {
    std::lock_guard<std::mutex> lock(iParseLock);
    return AudioTrackParams;
}

uint64_t MoofParser::currentTimeStamp(int trackID) const {
    std::lock_guard<std::mutex> lock(iParseLock);
    if (iVideoTrack && static_cast<uint32_t>(trackID) == iVideoTrack->trackID()) return iVideo.iCurTimeStamp;
    if (iAudioTrack && static_cast<uint32_t>(trackID) == iAudioTrack->trackID()) return iAudio.iCurTimeStamp;
    if (iTextTrack && static_cast<uint32_t>(trackID) == iTextTrack->trackID()) return iText.iCurTimeStamp;
    return iPiff.iCurTimeStamp;
}

uint64_t MoofParser::currentTimeStamp() const {
    std::lock_guard<std::mutex> lock(iParseLock);
    return iPiff.iCurTimeStamp;
}

}  // namespace kelp
