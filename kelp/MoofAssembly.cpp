// MoofParser: the movie box (tracks, 'pssh', 'mvex'), the published track
// parameters, and the sorting of a fragment buffer's track fragments.
#include <cstring>

#include "foundation/AMessage.h"
#include "kelp/AacConfig.h"
#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"
#include "kelp/MoofParser.h"

namespace kelp {

namespace {

// Formats whose samples are length-prefixed NAL units.
bool isNalFormat(uint32_t format) {
    // scanInBandConfig() gives up on a format not listed here, since it cuts samples into units by
    // their length prefixes.
    return format == FOURCC('a', 'v', 'c', '3') || format == FOURCC('a', 'v', 'c', '4') ||
           format == FOURCC('a', 'v', 'c', '2') || format == FOURCC('h', 'e', 'v', '1') ||
           format == FOURCC('a', 'v', 'c', '1') || format == FOURCC('h', 'v', 'c', '1');
}

// Chooses between the HEVC and AVC layout of the NAL header byte. What is not HEVC is read as AVC,
// so isNalFormat() has to have passed first.
bool isHevcFormat(uint32_t format) {
    return format == FOURCC('h', 'v', 'c', '1') || format == FOURCC('h', 'e', 'v', '1');
}

}  // namespace

int MoofParser::parseMovie(unsigned long payload) {
    // A new movie box brings its own protection headers.
    iPsshBoxes.clear();
    // The callback runs with the reader at the child's payload. It answers CHILD_SKIP for a child
    // it left unread, otherwise the result of the reader it called. Tracks and 'mvex' end up in
    // members that later fragments depend on: storeTraf() matches track IDs against them and
    // defaultsFor() looks up the sample defaults.
    return walkChildren(iReader, payload, [this](const BoxHeader& child, uint64_t size) {
        switch (child.type) {
            case FOURCC('p', 's', 's', 'h'):
                return parsePssh(child, size);
            case FOURCC('m', 'v', 'h', 'd'):
                return iMovieHeader.read(iReader, size);
            case FOURCC('t', 'r', 'a', 'k'):
                return parseTrack(size);
            case FOURCC('m', 'v', 'e', 'x'):
                return iMovieExtends.read(iReader, size);
            default:
                return int(CHILD_SKIP);
        }
    });
}

// Keeps a 'pssh' in two forms: the raw box is appended to iPsshBoxes and the parsed header
// replaces iPssh, so raw copies add up while only the latest parsed one stays. The raw copy is
// made first and remains even when parsing fails.
int MoofParser::parsePssh(const BoxHeader& header, unsigned long payload) {
    long pos = 0;
    if (iReader.getPos(pos) != 0) return -1;
    // Kept whole for DRM clients, header included.
    const long start = pos - static_cast<long>(header.headerLength());
    // `start` lies headerLength() before the payload: a payload at 108 behind an 8-byte header
    // gives 100. The copy is left out when the box would reach past the reader's bytes.
    if (start >= 0 && payload <= static_cast<unsigned long>(iReader.size() - pos)) {
        const uint8_t* box = iReader.base() + start;
        iPsshBoxes.emplace_back(box, box + header.headerLength() + payload);
    }
    if (iPssh) {
        ALOGE("read new iPssh\n");
        iPssh.reset();
    }
    // Parsed into a local first, so that iPssh holds either nothing or a header whose read
    // succeeded; the DRM flags change only after that.
    auto pssh = std::make_unique<ProtectionSystemSpecificHeader>();
    if (pssh->read(iReader, payload) != 0) return -1;
    iPssh = std::move(pssh);
    iFlagDRM = 1;
    iPsshKnown = iPssh->knownSystem;
    return 0;
}

// Sorts a track into the video, audio or text slot, where a later track of the same kind replaces
// the earlier one. iTrackCount grows only when the video or audio slot was empty, so text tracks
// are not counted and a repeated movie box does not count its tracks twice. Tracks of other media
// types are dropped.
int MoofParser::parseTrack(unsigned long payload) {
    auto track = std::make_unique<Track>();
    const int result = track->read(iReader, payload);
    if (track->isText()) {
        if (iTextTrack) ALOGE("MoofParser::parseTrack() text track's level change\n");
        iTextTrack = std::move(track);
        return result;
    }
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

// Publishes what the movie box gave in SegmentSummary and the two parameter records. The summary
// is rebuilt on each call, but a parameter record is reset only when its track exists, so hasVideo
// and hasAudio must be checked before the records are used.
int MoofParser::setmoovdata() {
    SegmentSummary = SegmentSummaryRecord();
    SegmentSummary.trackCount = iTrackCount;
    SegmentSummary.hasVideo = iVideoTrack ? 1 : 0;
    SegmentSummary.hasAudio = iAudioTrack ? 1 : 0;
    if (iPssh) {
        SegmentSummary.hasPssh = 1;
        // Borrowed from iPssh, not copied: parsePssh() frees these bytes when a new 'pssh'
        // arrives.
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
    if (iTextTrack) {
        SegmentSummary.hasText = 1;
        SegmentSummary.textTrackID = static_cast<int32_t>(iTextTrack->trackID());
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
            // Sample rate and channel count are settled in up to three steps, a later one
            // overriding an earlier: sample entry, AAC configuration, then audioConfig(). A
            // channel count of 0 in the last two leaves the earlier value, so an entry saying 2
            // with an AAC configuration saying 6 gives 6.
            AudioTrackParams.sampleRate = static_cast<uint64_t>(entry.sampleRate);
            AudioTrackParams.channelCount = static_cast<uint8_t>(entry.channelCount & 0xff);
            // The configuration is what the decoder goes by; the sample
            // entry's fields are often template values (2 channels).
            AacConfig aac;
            if (stsd->format() == FOURCC('m', 'p', '4', 'a') && stsd->codecData() != nullptr &&
                parseAudioSpecificConfig(stsd->codecData(), stsd->getCodecDataSize(), &aac)) {
                AudioTrackParams.audioObjectType = aac.objectType;
                AudioTrackParams.sbr = aac.sbr;
                AudioTrackParams.ps = aac.ps;
                AudioTrackParams.sampleRate = aac.outputSampleRate;
                if (aac.channels != 0) AudioTrackParams.channelCount = aac.channels;
            }
            const AudioConfigFacts& config = stsd->audioConfig();
            AudioTrackParams.config = config;
            if (config.sampleRate != 0) AudioTrackParams.sampleRate = config.sampleRate;
            if (config.channels != 0) AudioTrackParams.channelCount = static_cast<uint8_t>(config.channels);
            iAudioTrack->setTenc(stsd->tencPtr());
        }
    }
    return 0;
}

// Drops what the last fragment left but keeps the tracks. Each cursor's useTfdt and iCurTimeStamp
// are left alone, so they carry over to the next fragment. iCurTraf has to be cleared together
// with the track fragments it may point to; for iPiff that is iTraf.
void MoofParser::resetFragmentState() {
    for (TrackCursor* cursor : {&iVideo, &iAudio, &iText, &iPiff}) {
        cursor->trafs.clear();
        cursor->next = 0;
        cursor->iCurTraf = nullptr;
        cursor->iCurSampleIdx = 0;
        cursor->sampleTotal = 0;
    }
    iTraf.reset();
    iFragmentPsshBoxes.clear();
    iMoofCount = 0;
    iMoofSeen = 0;
}

// Takes iParseLock before iBufferLock; code that needs both must keep this order or risk a
// deadlock. The inner lock covers only the lookup and is released before parsing starts.
int MoofParser::parseFragment(void const* data, int size) {
    std::lock_guard<std::mutex> lock(iParseLock);
    // A buffer handed out by getFragmentBuffer() knows where its 'moof'
    // sat in its segment; another one is taken to start the segment.
    int64_t offset = 0;
    {
        std::lock_guard<std::mutex> buffers(iBufferLock);
        if (data != nullptr && data == iTakenData) offset = iTakenMoofOffset;
    }
    return parseFragmentLocked(data, size, offset);
}

int MoofParser::parseFragment(const android::sp<android::ABuffer>& buffer) {
    if (buffer == nullptr) return -1;
    int64_t offset = 0;
    buffer->meta()->findInt64("moofOffset", &offset);
    int32_t readOnly = 0;
    buffer->meta()->findInt32("readOnly", &readOnly);
    std::lock_guard<std::mutex> lock(iParseLock);
    const int result = parseFragmentLocked(buffer->data(), static_cast<int>(buffer->size()), offset);
    // Set after the parse, because parseFragmentLocked() clears both members at its start. The
    // reference keeps the parsed bytes alive while it is held.
    iParsedFragment = buffer;
    iParsedWritable = readOnly == 0;
    return result;
}

// Walks the top-level boxes of a fragment buffer, recording the payload range of each 'mdat' and
// handing each 'moof' to parseMovieFragment(), whose track fragments end up in the cursors or in
// iTraf. The caller must hold iParseLock. `segmentOffset` is added to positions in the buffer:
// with 5000, a 'moof' at position 100 is placed at 5100 of the segment.
int MoofParser::parseFragmentLocked(const void* data, int size, int64_t segmentOffset) {
    resetFragmentState();
    iParsedFragment.clear();
    iParsedWritable = false;
    iParsedDisjoint = -1;
    iParsedMdats.clear();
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
        // be located (a cut 'mdat' still has its samples placed).
        if (header.payloadSize > static_cast<uint64_t>(size - payloadPos)) break;
        const long end = payloadPos + static_cast<long>(header.payloadSize);
        // A half-open range: a payload of 1000 bytes at 508 is stored as 508 to 1508.
        if (header.type == FOURCC('m', 'd', 'a', 't')) iParsedMdats.emplace_back(payloadPos, end);
        if (header.type == FOURCC('m', 'o', 'o', 'f')) {
            if (iMoofSeen) ALOGE("moof aleady added\n");
            iMoofSeen = 1;
            parseMovieFragment(header.payloadSize, pos, segmentOffset + pos);
            ++iMoofCount;
        }
        long next = end;
        // Jumps to the box's end whatever was consumed, so an unread box or a 'moof' that failed
        // halfway does not shift the boxes after it.
        iReader.setPos(next);
    }
    return -1;
}

int MoofParser::parseMovieFragment(unsigned long payload, int64_t moofPos, int64_t moofSegmentOffset) {
    return readMoof(iReader, payload, moofPos, moofSegmentOffset, &iMovieFragmentHeader,
                    [this](std::unique_ptr<TrackFragment> traf) { return storeTraf(std::move(traf)); },
                    &iFragmentPsshBoxes);
}

// Shared by parseMovieFragment() and scanInBandConfig(): the reader and the receiver of the track
// fragments are passed in, so a scan can run without touching the parsed fragment. Each 'traf' is
// read, resolved with its track's defaults and handed to `take`, in box order; a failure in one of
// these steps answers -1. `mfhd` and `pssh` may be null, and those boxes are then skipped.
int MoofParser::readMoof(MemoryReader& reader, unsigned long payload, int64_t moofPos, int64_t moofSegmentOffset,
                         MovieFragmentHeader* mfhd,
                         const std::function<int(std::unique_ptr<TrackFragment>)>& take,
                         std::vector<std::vector<uint8_t>>* pssh) {
    FragmentPlacement placement;
    placement.moofPosition = moofPos;
    placement.moofSegmentOffset = moofSegmentOffset;
    return walkChildren(reader, payload, [&](const BoxHeader& child, uint64_t size) {
        if (child.type == FOURCC('m', 'f', 'h', 'd')) {
            return mfhd ? mfhd->read(reader, size) : int(CHILD_SKIP);
        }
        if (child.type == FOURCC('p', 's', 's', 'h') && pssh != nullptr) {
            // Kept whole, header included, for DRM clients.
            long at = 0;
            if (reader.getPos(at) != 0) return -1;
            const long start = at - static_cast<long>(child.headerLength());
            if (start >= 0 && size <= static_cast<uint64_t>(reader.size() - at)) {
                const uint8_t* box = reader.base() + start;
                pssh->emplace_back(box, box + child.headerLength() + size);
            }
            return int(CHILD_SKIP);
        }
        if (child.type != FOURCC('t', 'r', 'a', 'f')) return int(CHILD_SKIP);
        auto traf = std::make_unique<TrackFragment>(static_cast<uint32_t>(moofPos));
        if (traf->read(reader, size) != 0) return -1;
        // Order matters here: dataEnd() is asked after resolve() has placed the samples, and
        // before `take`, which gets ownership and leaves `traf` empty.
        if (traf->resolve(defaultsFor(traf->tfhd().trackID), placement) != 0) return -1;
        // The next track fragment's data may follow this one's.
        placement.previousDataEnd = traf->dataEnd();
        return take(std::move(traf)) == 0 ? 0 : -1;
    });
}

// Collects the 'mvex' defaults of one track. The flags are looked up separately in the two 'trex'
// slots; without a match they keep the value TrackDefaults starts with.
TrackDefaults MoofParser::defaultsFor(uint32_t trackID) const {
    TrackDefaults defaults;
    const int id = static_cast<int>(trackID);
    defaults.duration = iMovieExtends.getDefautSampleDuration(id);
    defaults.size = iMovieExtends.getDefaultSampleSize(id);
    for (int slot = 0; slot < 2; ++slot) {
        const TrackExtends* trex = iMovieExtends.trackExtends(slot);
        if (trex && trex->getTrackID() == trackID) {
            defaults.flags = trex->getDefaultSampleFlags();
            break;
        }
    }
    return defaults;
}

// Gives a track fragment to the cursor of the track with its ID, tried as video, audio, then text.
// The track's protection facts are set before setcenc() runs, and a failure there drops the
// fragment before it is counted. A fragment that matches no track goes to iTraf, which the
// setFragmentBaseTime() without a track ID serves.
int MoofParser::storeTraf(std::unique_ptr<TrackFragment> traf) {
    const uint32_t id = traf->tfhd().trackID;
    Track* track = nullptr;
    TrackCursor* cursor = nullptr;
    if (iVideoTrack && iVideoTrack->trackID() == id) {
        track = iVideoTrack.get();
        cursor = &iVideo;
    } else if (iAudioTrack && iAudioTrack->trackID() == id) {
        track = iAudioTrack.get();
        cursor = &iAudio;
    } else if (iTextTrack && iTextTrack->trackID() == id) {
        track = iTextTrack.get();
        cursor = &iText;
    }
    if (cursor != nullptr) {
        // Static, so that the pointer stays good should the fragment keep it.
        static const TENC kClear;
        SampleDescriptionBox* stsd = track->sampleDescription();
        traf->setDefault_tenc(stsd ? stsd->tencPtr() : &kClear, stsd && stsd->isProtectedEntry());
        if (stsd != nullptr && stsd->isProtectedEntry()) {
            const MediaInformation* minf = track->media().information.get();
            static const std::vector<SeigEntry> kNoGroups;
            const std::vector<SeigEntry>& groups =
                    minf && minf->sampleTable ? minf->sampleTable->seigEntries() : kNoGroups;
            traf->setTrackProtection(stsd->schemeType(), stsd->hasTenc(), groups);
        }
        if (traf->setcenc(iReader) != 0) return -1;
        // Counted before the move, after which `traf` is null.
        cursor->sampleTotal += static_cast<uint32_t>(traf->getTrunSampleCount());
        cursor->trafs.push_back(std::move(traf));
        return 0;
    }
    // A track fragment of no stored track: a PIFF stream keeps the first.
    // Without a track, nothing can say the IV size its PIFF box needs.
    if (traf->hasUnreadPiff()) return -1;
    if (iTraf) {
        ALOGE("MoofParser::parseMovieFragment iTraf already exist");
        // 0 rather than -1, so the extra fragment is dropped without failing the 'moof'.
        return 0;
    }
    iTraf = std::move(traf);
    return 0;
}

// Tests the slots in the same order as storeTraf(), so an ID shared by two tracks leads to the
// cursor that was filled. Null for an ID of no stored track.
MoofParser::TrackCursor* MoofParser::cursorFor(int trackID) {
    if (iVideoTrack && static_cast<uint32_t>(trackID) == iVideoTrack->trackID()) return &iVideo;
    if (iAudioTrack && static_cast<uint32_t>(trackID) == iAudioTrack->trackID()) return &iAudio;
    if (iTextTrack && static_cast<uint32_t>(trackID) == iTextTrack->trackID()) return &iText;
    return nullptr;
}

// Same order as cursorFor(), which keeps a track and its cursor paired. The pointer is good until
// parseTrack() replaces the track.
const Track* MoofParser::trackFor(int trackID) const {
    if (iVideoTrack && static_cast<uint32_t>(trackID) == iVideoTrack->trackID()) return iVideoTrack.get();
    if (iAudioTrack && static_cast<uint32_t>(trackID) == iAudioTrack->trackID()) return iAudioTrack.get();
    if (iTextTrack && static_cast<uint32_t>(trackID) == iTextTrack->trackID()) return iTextTrack.get();
    return nullptr;
}

// Sets the clock of one track's cursor. A negative baseTime leaves the clock as it was. When asked
// for, the 'tfdt' of the track fragment at `next` then overrides it: baseTime 9000 with a 'tfdt'
// of 12000 starts at 12000. An unknown track ID changes nothing.
void MoofParser::setFragmentBaseTime(bool useTfdt, long long baseTime, int trackID) {
    std::lock_guard<std::mutex> lock(iParseLock);
    TrackCursor* cursor = cursorFor(trackID);
    if (cursor == nullptr) return;
    cursor->useTfdt = useTfdt;
    if (baseTime >= 0) cursor->iCurTimeStamp = static_cast<uint64_t>(baseTime);
    // useTfdt is stored by now, so the choice holds for later fragments even when no track
    // fragment is waiting.
    if (!useTfdt || cursor->next >= cursor->trafs.size()) return;
    const TrackFragment& candidate = *cursor->trafs[cursor->next];
    if (candidate.hasDecodeTime()) {
        cursor->iCurTimeStamp = candidate.getBaseMediaDecodeTime();
        ALOGE("setFragmentBaseTime  - iCurTimeStamp(iTfdt)=%lld trackID=%d",
              static_cast<long long>(cursor->iCurTimeStamp), trackID);
    }
}

// The same steps for iTraf, the track fragment without a stored track, on the iPiff cursor. With
// no iTraf the clock takes the offset alone.
void MoofParser::setFragmentBaseTime(bool useTfdt, long long aTimeOffset) {
    std::lock_guard<std::mutex> lock(iParseLock);
    ALOGE("setFragmentBaseTime  - aTimeOffset=%lld ", aTimeOffset);
    iPiff.useTfdt = useTfdt;
    if (aTimeOffset >= 0) iPiff.iCurTimeStamp = static_cast<uint64_t>(aTimeOffset);
    if (useTfdt && iTraf && iTraf->hasDecodeTime()) iPiff.iCurTimeStamp = iTraf->getBaseMediaDecodeTime();
    // The clock is set: the fragment's own 'tfdt' is not applied again.
    iPiff.iCurTraf = iTraf.get();
}

// Looks into the first video sample of a fragment for parameter sets and, when they are complete,
// stores them as the track's codec data. It uses its own reader and throws its track fragments
// away, so iReader and the cursors stay as they were. Leaving early at any step changes nothing.
void MoofParser::scanInBandConfig(const android::sp<android::ABuffer>& buffer) {
    // Only for a video track whose configuration record had no parameter
    // sets ('avc3', 'hev1' and their like carry them in the samples).
    SampleDescriptionBox* stsd = iVideoTrack ? iVideoTrack->sampleDescription() : nullptr;
    if (stsd == nullptr || stsd->getCodecDataSize() != 0 || stsd->nalLengthSize() == 0 ||
        !isNalFormat(stsd->format())) {
        return;
    }
    MemoryReader reader;
    if (buffer->size() > static_cast<size_t>(INT32_MAX) ||
        reader.open(reinterpret_cast<const char*>(buffer->data()), static_cast<int>(buffer->size())) != 0) {
        return;
    }
    BoxHeader header;
    if (readBoxHeader(header, reader) != 0 || header.type != FOURCC('m', 'o', 'o', 'f')) return;
    FragmentSample first;
    bool found = false;
    const uint32_t videoID = iVideoTrack->trackID();
    int64_t moofOffset = 0;
    buffer->meta()->findInt64("moofOffset", &moofOffset);
    // The moof position is 0 because the check above requires the 'moof' to open the buffer; the
    // sample offset is then applied to buffer->data().
    readMoof(reader, header.payloadSize, 0, moofOffset, nullptr, [&](std::unique_ptr<TrackFragment> traf) {
        // Answers 0 for other tracks too, so they do not count as failures. While `found` is
        // false, a further video track fragment gets its turn.
        if (!found && traf->tfhd().trackID == videoID) found = traf->sampleAt(0, &first);
        return 0;
    });
    // The end is summed in 64 bits, so a large offset plus size cannot wrap past the check.
    if (!found || first.offset < 0 || first.size == 0 ||
        static_cast<uint64_t>(first.offset) + first.size > buffer->size()) {
        return;
    }
    const uint8_t* sample = buffer->data() + first.offset;
    std::vector<NalUnit> units;
    if (!splitNalUnits(sample, first.size, stsd->nalLengthSize(), true, &units)) return;
    const bool hevc = isHevcFormat(stsd->format());
    // First VPS (HEVC), SPS and PPS, in that order, behind start codes.
    const NalUnit* picked[3] = {nullptr, nullptr, nullptr};
    // `picked` points into `units`, which must not change until the configuration is built. The
    // first unit of a kind wins; repeats are passed over.
    for (const NalUnit& unit : units) {
        if (unit.length == 0) continue;
        const uint8_t head = sample[unit.offset];
        // HEVC keeps the type in bits 1 to 6, so 0x40, 0x42 and 0x44 give 32, 33 and 34, for slots
        // 0 to 2. AVC keeps it in the low five bits: 0x67 gives 7 for slot 1 and 0x68 gives 8 for
        // slot 2.
        const int type = hevc ? (head >> 1) & 63 : head & 31;
        const int slot = hevc ? (type >= 32 && type <= 34 ? type - 32 : -1) : (type == 7 ? 1 : type == 8 ? 2 : -1);
        if (slot >= 0 && picked[slot] == nullptr) picked[slot] = &unit;
    }
    // A partial set is not stored. AVC has no VPS and leaves slot 0 null, hence the extra test for
    // HEVC alone and the null check in the loop below.
    if (picked[1] == nullptr || picked[2] == nullptr || (hevc && picked[0] == nullptr)) return;
    std::vector<uint8_t> config;
    for (const NalUnit* unit : picked) {
        if (unit == nullptr) continue;
        // A 20-byte SPS and a 4-byte PPS make 4 + 20 + 4 + 4 = 32 bytes.
        config.insert(config.end(), {0, 0, 0, 1});
        config.insert(config.end(), sample + unit->offset, sample + unit->offset + unit->length);
    }
    ALOGI("codec configuration taken from the samples (%zu bytes)", config.size());
    stsd->setCodecData(std::move(config));
    ++iMovieGeneration;  // the track's description changed
}

}  // namespace kelp
