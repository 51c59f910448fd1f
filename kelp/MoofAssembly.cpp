// MoofParser: the movie box (tracks, 'pssh', 'mvex'), the published track
// parameters, and the sorting of a fragment buffer's track fragments.
#include <cstring>

#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"
#include "kelp/MoofParser.h"

namespace kelp {

int MoofParser::parseMovie(unsigned long payload) {
    return walkChildren(iReader, payload, [this](const BoxHeader& child, uint64_t size) {
        switch (child.type) {
            case FOURCC('p', 's', 's', 'h'):
                return parsePssh(size);
            case FOURCC('m', 'v', 'h', 'd'):
                return parseMovieHeader(size);
            case FOURCC('t', 'r', 'a', 'k'):
                return parseTrack(size);
            case FOURCC('m', 'v', 'e', 'x'):
                return parseMovieExtends(size);
            default:
                return int(CHILD_SKIP);
        }
    });
}

int MoofParser::parsePssh(unsigned long payload) {
    if (iPssh) {
        ALOGE("read new iPssh\n");
        iPssh.reset();
    }
    auto pssh = std::make_unique<ProtectionSystemSpecificHeader>();
    if (pssh->read(iReader, payload) != 0) return -1;
    iPssh = std::move(pssh);
    iFlagDRM = 1;
    iPsshKnown = iPssh->knownSystem;
    return 0;
}

int MoofParser::parseMovieHeader(unsigned long payload) { return iMovieHeader.read(iReader, payload); }

int MoofParser::parseMovieExtends(unsigned long payload) { return iMovieExtends.read(iReader, payload); }

int MoofParser::parseTrack(unsigned long payload) {
    auto track = std::make_unique<Track>();
    const int result = track->read(iReader, payload);
    switch (track->mediaType()) {
        case MT_VIDEO:
            if (iVideoTrack) {
                ALOGE("MoofParser::parseTrack() video track's level change\n");
            } else {
                ++iTrackCount;
            }
            iVideoTrack = std::move(track);
            break;
        case MT_AUDIO:
            if (iAudioTrack) {
                ALOGE("MoofParser::parseTrack() audio track's level change\n");
            } else {
                ++iTrackCount;
            }
            iAudioTrack = std::move(track);
            break;
        default:
            break;
    }
    return result;
}

int MoofParser::setmoovdata() {
    SegmentSummary = SegmentSummaryRecord();
    SegmentSummary.trackCount = iTrackCount;
    SegmentSummary.hasVideo = iVideoTrack ? 1 : 0;
    SegmentSummary.hasAudio = iAudioTrack ? 1 : 0;
    if (iPssh) {
        SegmentSummary.hasPssh = 1;
        SegmentSummary.psshData = iPssh->data.empty() ? nullptr : iPssh->data.data();
        SegmentSummary.psshDataSize = static_cast<uint32_t>(iPssh->data.size());
    }
    if (iVideoTrack) {
        SegmentSummary.videoTrackID = static_cast<int32_t>(iVideoTrack->trackID());
        VideoTrackParams = VideoTrackParamsRecord();
        if (SampleDescriptionBox* stsd = iVideoTrack->sampleDescription()) {
            VideoSampleEntry entry;
            stsd->getVideoSampleEntry(&entry);
            VideoTrackParams.width = entry.width;
            VideoTrackParams.height = entry.height;
            VideoTrackParams.fourCC = stsd->format();
            VideoTrackParams.codecData = stsd->codecData();
            VideoTrackParams.codecDataSize = stsd->getCodecDataSize();
            VideoTrackParams.nalLengthSize = stsd->nalLengthSize();
            iNalLengthSize = stsd->nalLengthSize();
            iVideoTrack->setTenc(stsd->tencPtr());
        }
    }
    if (iAudioTrack) {
        SegmentSummary.audioTrackID = static_cast<int32_t>(iAudioTrack->trackID());
        AudioTrackParams = AudioTrackParamsRecord();
        if (SampleDescriptionBox* stsd = iAudioTrack->sampleDescription()) {
            AudioSampleEntry entry;
            stsd->getAudioSampleEntry(&entry);
            AudioTrackParams.fourCC = stsd->format();
            AudioTrackParams.codecData = stsd->codecData();
            AudioTrackParams.codecDataSize = stsd->getCodecDataSize();
            AudioTrackParams.objectTypeIndication = stsd->objectTypeIndication();
            AudioTrackParams.sampleRate = static_cast<uint64_t>(entry.sampleRate);
            AudioTrackParams.channelCount = static_cast<uint8_t>(entry.channelCount & 0xff);
            iAudioTrack->setTenc(stsd->tencPtr());
        }
    }
    return 0;
}

void MoofParser::resetFragmentState() {
    iCurSampleIdx = 0;
    iMoofStart = 0;
    iCurTraf = nullptr;
    iTraf.reset();
    iVideoTrafs = TrafList();
    iAudioTrafs = TrafList();
    iVideoSampleTotal = 0;
    iAudioSampleTotal = 0;
    iMoofCount = 0;
    iMoofSeen = 0;
}

int MoofParser::parseFragment(void const* data, int size) {
    std::lock_guard<std::mutex> lock(iParseLock);
    resetFragmentState();
    if (data == nullptr || size <= 0) return -1;
    if (iReader.open(static_cast<const char*>(data), size) != 0) return -1;
    for (;;) {
        long pos = 0;
        iReader.getPos(pos);
        BoxHeader header;
        if (readBoxHeader(header, iReader) != 0) break;
        long payloadPos = 0;
        iReader.getPos(payloadPos);
        // A box running past the buffer ends the walk: nothing after it can
        // be located.
        if (header.payloadSize > static_cast<uint64_t>(size - payloadPos)) {
            if (header.type == FOURCC('m', 'd', 'a', 't')) iCurPos = static_cast<uint64_t>(payloadPos);
            break;
        }
        const long end = payloadPos + static_cast<long>(header.payloadSize);
        if (header.type == FOURCC('m', 'o', 'o', 'f')) {
            if (iMoofSeen) ALOGE("moof aleady added\n");
            iMoofSeen = 1;
            iMoofStart = pos;
            parseMovieFragment(header.payloadSize);
            ++iMoofCount;
        } else if (header.type == FOURCC('m', 'd', 'a', 't')) {
            iCurPos = static_cast<uint64_t>(payloadPos);
        }
        long next = end;
        iReader.setPos(next);
    }
    return -1;
}

int MoofParser::parseMovieFragment(unsigned long payload) {
    long start = 0;
    if (iReader.getPos(start) != 0) return -1;
    // iMoofStart was set by the caller from the real header length, so a
    // 'moof' with a 64-bit size keeps its offsets right.
    if (iMoofStart < 0 || iMoofStart > start) iMoofStart = start - 8;
    return walkChildren(iReader, payload, [this](const BoxHeader& child, uint64_t size) {
        if (child.type == FOURCC('m', 'f', 'h', 'd')) return iMovieFragmentHeader.read(iReader, size);
        if (child.type != FOURCC('t', 'r', 'a', 'f')) return int(CHILD_SKIP);
        long trafPos = 0;
        iReader.getPos(trafPos);
        auto traf = std::make_unique<TrackFragment>(static_cast<uint32_t>(iMoofStart));
        if (traf->read(iReader, size) != 0) return -1;
        return storeTraf(std::move(traf), trafPos, size);
    });
}

int MoofParser::storeTraf(std::unique_ptr<TrackFragment> traf, long trafPos, uint64_t trafPayload) {
    const uint32_t id = traf->tfhd().trackID;
    Track* track = nullptr;
    TrafList* list = nullptr;
    uint32_t* total = nullptr;
    if (iVideoTrack && iVideoTrack->trackID() == id) {
        track = iVideoTrack.get();
        list = &iVideoTrafs;
        total = &iVideoSampleTotal;
    } else if (iAudioTrack && iAudioTrack->trackID() == id) {
        track = iAudioTrack.get();
        list = &iAudioTrafs;
        total = &iAudioSampleTotal;
    }
    if (track != nullptr) {
        traf->setDefault_tenc(track->tenc());
        if (traf->setcenc(iReader) != 0) return -1;
        *total += static_cast<uint32_t>(traf->getTrunSampleCount());
        // No fixed limit: a buffer's track fragments are bounded by its size.
        list->items.push_back(std::move(traf));
        return 0;
    }
    if (iTraf) {
        ALOGE("MoofParser::parseMovieFragment iTraf already exist");
        return 0;
    }
    long back = trafPos;
    if (iReader.setPos(back) != 0) return -1;
    auto piff = std::make_unique<TrackFragment>(0);
    if (piff->read(iReader, trafPayload) != 0) return -1;
    iTraf = std::move(piff);
    return 0;
}

void MoofParser::setFragmentBaseTime(bool useTfdt, long long baseTime, int trackID) {
    if (baseTime >= 0) iCurTimeStamp = static_cast<uint64_t>(baseTime);
    if (!useTfdt) return;
    const TrackFragment* candidate = nullptr;
    if (iVideoTrack && static_cast<uint32_t>(trackID) == iVideoTrack->trackID() &&
        iVideoTrafs.cursor < iVideoTrafs.items.size()) {
        candidate = iVideoTrafs.items[iVideoTrafs.cursor].get();
    } else if (iAudioTrack && static_cast<uint32_t>(trackID) == iAudioTrack->trackID() &&
               iAudioTrafs.cursor < iAudioTrafs.items.size()) {
        candidate = iAudioTrafs.items[iAudioTrafs.cursor].get();
    }
    if (candidate != nullptr && candidate->hasDecodeTime()) {
        iCurTimeStamp = candidate->getBaseMediaDecodeTime();
        ALOGE("setFragmentBaseTime  - iCurTimeStamp(iTfdt)=%lld trackID=%d",
              static_cast<long long>(iCurTimeStamp), trackID);
    }
}

void MoofParser::setFragmentBaseTime(bool useTfdt, long long aTimeOffset) {
    ALOGE("setFragmentBaseTime  - aTimeOffset=%lld ", aTimeOffset);
    if (aTimeOffset >= 0) iCurTimeStamp = static_cast<uint64_t>(aTimeOffset);
    if (useTfdt && iTraf && iTraf->hasDecodeTime()) iCurTimeStamp = iTraf->getBaseMediaDecodeTime();
}

}  // namespace kelp
