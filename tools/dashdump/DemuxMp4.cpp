// dashdump demux for fragmented MP4: feeds the files, in order and in chunks,
// to a kelp::MoofParser and prints every sample it hands out, track by track
// in decode order, after the track parameters. Each file is a segment of its
// own. Times are the parser's own per-track clock, shifted by the track's
// edit list as ffprobe shows them: "dts" and "pts" in track ticks, "timeUs"
// the presentation time.
//
// A regular file is mapped and fed whole as stable input: each fragment
// comes out as a view of the mapping and each sample is read where it lies,
// so no media byte is copied (only the start-code form of a video sample
// is built, and only when its digest is printed). With --chunk the file is
// fed in those chunks, as a stream is, and fragments are copied. The output
// is the same either way; it goes out in large writes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ABuffer.h"
#include "kelp/ByteOrder.h"
#include "kelp/MoofParser.h"
#include "tools/dashdump/Commands.h"
#include "tools/dashdump/FdOutput.h"
#include "tools/dashdump/MappedFile.h"
#include "tools/dashdump/SamplePrinter.h"

namespace dashdump {

namespace {

// Takes the bytes from the highest down, so 0x61766331 gives "avc1". A byte outside printable
// ASCII becomes a dot, which keeps the text four characters long and free of control codes.
std::string fourccText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '.';
    }
    return text;
}

class Mp4Demuxer {
public:
    explicit Mp4Demuxer(const DemuxOptions& options)
        : mOptions(options), mOutput(STDOUT_FILENO), mStream(&mOutput),
          mPrinter(mStream, options.json, options.summary) {}

    int run() {
        for (size_t i = 0; i < mOptions.files.size(); ++i) {
            const std::string& path = mOptions.files[i];
            mParser.beginSegment();
            if (i == 0 && mOptions.firstFd >= 0) {
                // A stream the container probe read from: on from there.
                if (!readStream(path, mOptions.firstFd, mOptions.firstHead)) return 1;
                continue;
            }
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                fprintf(stderr, "dashdump: cannot open %s\n", path.c_str());
                return 1;
            }
            std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
            if (!feedFile(path, fd)) return 1;
        }
        // A last box cut short or a last fragment cut off still counts.
        mParser.endOfInput();
        announceTracks();
        drain();
        mPrinter.finish();
        mStream.flush();
        if (!mOutput.flush()) {
            fprintf(stderr, "dashdump: cannot write the output\n");
            return 1;
        }
        return 0;
    }

private:
    bool feedFile(const std::string& path, int fd) {
        if (!mOptions.chunkGiven) {
            // Mapped and fed whole: every fragment lying in it comes out as
            // a view of the mapping, with no copy of its bytes.
            android::sp<MappedFile> file = MappedFile::map(fd);
            if (file != nullptr) {
                if (mParser.openStable(file->data(), file->size(), -1, file) != 0) {
                    fprintf(stderr, "dashdump: the parser refused %s\n", path.c_str());
                    return false;
                }
                announceTracks();
                drain();
                return true;
            }
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            const size_t size = static_cast<size_t>(st.st_size);
            void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                std::unique_ptr<void, std::function<void(void*)>> unmapper(map,
                                                                            [size](void* p) { munmap(p, size); });
                // Not populated up front: the kernel maps pages ahead as a
                // sequential reader faults them in, which costs less than
                // filling the whole table and tearing it down again.
                madvise(map, size, MADV_SEQUENTIAL);
                const char* bytes = static_cast<const char*>(map);
                for (size_t pos = 0; pos < size; pos += mOptions.chunk) {
                    if (!feedChunk(path, bytes + pos, std::min(mOptions.chunk, size - pos))) return false;
                }
                return true;
            }
        }
        // Not a file that maps (a pipe, a device): read it.
        return readStream(path, fd, std::string());
    }

    // Reads `fd` to its end in whole chunks, `head` (bytes already taken
    // from it) first.
    bool readStream(const std::string& path, int fd, const std::string& head) {
        std::vector<char> chunk(mOptions.chunk);
        size_t headUsed = 0;
        for (;;) {
            size_t got = 0;
            if (headUsed < head.size()) {
                got = std::min(chunk.size(), head.size() - headUsed);
                memcpy(chunk.data(), head.data() + headUsed, got);
                headUsed += got;
            }
            while (got < chunk.size()) {
                const ssize_t n = ::read(fd, chunk.data() + got, chunk.size() - got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    fprintf(stderr, "dashdump: read error on %s\n", path.c_str());
                    return false;
                }
                if (n == 0) break;
                got += static_cast<size_t>(n);
            }
            if (got == 0) return true;
            if (!feedChunk(path, chunk.data(), got)) return false;
            if (got < chunk.size()) return true;
        }
    }

    bool feedChunk(const std::string& path, const char* data, size_t size) {
        if (mParser.open(data, static_cast<int>(size), -1) != 0) {
            fprintf(stderr, "dashdump: the parser refused %s\n", path.c_str());
            return false;
        }
        announceTracks();
        drain();
        return true;
    }

private:
    struct TrackState {
        explicit TrackState(const char* trackName) : name(trackName) {}
        const char* name;
        int id = -1;
        std::string fourcc;
        uint64_t timescale = 1000;
        int64_t editShift = 0;  // media time that presentation starts at, ticks
    };

    // Prints the parameters once per movie box (again after a new one).
    void announceTracks() {
        const auto& summary = mParser.SegmentSummary;
        const void* identity[2] = {mParser.videoTrack(), mParser.audioTrack()};
        // The parser's track pointers serve as the identity of the movie box. Nothing is printed
        // before a box is parsed or while both pointers stay the same; if either changes, both
        // tracks are read and printed again.
        if (!mParser.moovParsed() || (identity[0] == mAnnounced[0] && identity[1] == mAnnounced[1])) return;
        mAnnounced[0] = identity[0];
        mAnnounced[1] = identity[1];
        // An id of -1 marks the track as absent, and extract() then returns at once. This also
        // clears a track that an earlier movie box had and the new one lacks.
        mVideo.id = summary.hasVideo ? summary.videoTrackID : -1;
        mAudio.id = summary.hasAudio ? summary.audioTrackID : -1;
        if (mVideo.id >= 0) {
            const auto& p = mParser.VideoTrackParams;
            mVideo.fourcc = fourccText(p.fourCC);
            mVideo.timescale = mParser.getTimeScale(mVideo.id);
            mVideo.editShift = mParser.getEditMediaTime(mVideo.id);
            mPrinter.trackInfo("video", {{"trackID", mVideo.id},
                                         {"codec", mVideo.fourcc},
                                         {"width", p.width},
                                         {"height", p.height},
                                         {"timescale", mVideo.timescale},
                                         {"nalLengthSize", p.nalLengthSize},
                                         {"codecConfigSize", p.codecDataSize}});
        }
        if (mAudio.id >= 0) {
            const auto& p = mParser.AudioTrackParams;
            mAudio.fourcc = fourccText(p.fourCC);
            mAudio.timescale = mParser.getTimeScale(mAudio.id);
            mAudio.editShift = mParser.getEditMediaTime(mAudio.id);
            mPrinter.trackInfo("audio", {{"trackID", mAudio.id},
                                         {"codec", mAudio.fourcc},
                                         {"sampleRate", p.sampleRate},
                                         {"channels", p.channelCount},
                                         {"objectType", p.objectTypeIndication},
                                         {"timescale", mAudio.timescale},
                                         {"codecConfigSize", p.codecDataSize}});
        }
        mPrinter.note("segment", {{"tracks", summary.trackCount},
                                  {"hasVideo", summary.hasVideo},
                                  {"hasAudio", summary.hasAudio},
                                  {"videoTrackID", summary.videoTrackID},
                                  {"audioTrackID", summary.audioTrackID},
                                  {"hasPssh", summary.hasPssh},
                                  {"psshSize", summary.psshDataSize}});
    }

    void drain() {
        android::sp<android::ABuffer> fragment;
        // Takes complete fragments until the parser has none left. Within a fragment all video
        // samples are printed before the audio ones, so the output is in decode order per track
        // but not across tracks.
        while (mParser.getFragmentBuffer(fragment) == 0) {
            const void* data = fragment->data();
            const int size = static_cast<int>(fragment->size());
            mParser.parseFragment(fragment);
            extract(mVideo, data, size);
            extract(mAudio, data, size);
        }
    }

    void extract(TrackState& track, const void* data, int size) {
        if (track.id < 0) return;
        for (;;) {
            unsigned long long time = 0, next = 0;
            kelp::MoofParser::SampleView view;
            kelp::MoofParser::SampleExtras extras;
            const int viewed = mParser.getFrameView(track.id, data, size, &view, &time, &next, &extras);
            if (viewed < 0) return;
            if (viewed == 0) {
                printSample(track, view, time, extras);
                continue;
            }
            // A sample with a header of its own: copied out whole.
            if (!copySample(track, data, size)) return;
        }
    }

    // The sample where it lies; only the start-code form of one that needs
    // it is built, and only when its bytes are printed (a digest).
    void printSample(TrackState& track, const kelp::MoofParser::SampleView& view, unsigned long long time,
                     const kelp::MoofParser::SampleExtras& extras) {
        static const uint8_t kNothing = 0;
        const uint8_t* bytes = view.data != nullptr ? view.data : &kNothing;
        if (view.units != nullptr && !mOptions.summary) {
            if (mSample.size() < view.size) mSample.resize(view.size);
            static const uint8_t kStartCode[4] = {0, 0, 0, 1};
            uint8_t* place = mSample.data();
            for (size_t i = 0; i < view.unitCount; ++i) {
                memcpy(place, kStartCode, 4);
                memcpy(place + 4, view.data + view.units[i].offset, view.units[i].length);
                place += 4 + view.units[i].length;
            }
            bytes = mSample.data();
        }
        emit(track, time, extras, bytes, view.size);
    }

    void emit(const TrackState& track, unsigned long long time, const kelp::MoofParser::SampleExtras& extras,
              const uint8_t* bytes, size_t size) {
        const int64_t dts = static_cast<int64_t>(time) - track.editShift;
        const int64_t pts = dts + extras.compositionOffset;
        const int64_t timeUs = static_cast<int64_t>(static_cast<__int128>(pts) * 1000000 /
                                                    static_cast<int64_t>(track.timescale));
        mPrinter.sample(track.name, track.fourcc, dts, timeUs, bytes, size, pts, extras.isSync);
    }

    // False when the track has no further sample.
    bool copySample(TrackState& track, const void* data, int size) {
        int needed = 0;
        unsigned long long time = 0, next = 0;
        if (mParser.getFrame(track.id, data, size, nullptr, 0, &needed, &time, &next) != 0) return false;
        // Never a null copy target: that would be another size query.
        if (mSample.size() < static_cast<size_t>(needed) + 1) mSample.resize(static_cast<size_t>(needed) + 1);
        int got = 0;
        kelp::MoofParser::SampleExtras extras;
        if (mParser.getFrame(track.id, data, size, mSample.data(), static_cast<int>(mSample.size()), &got, &time,
                             &next, &extras) != 0) {
            return false;
        }
        emit(track, time, extras, mSample.data(), static_cast<size_t>(got));
        return true;
    }

    const DemuxOptions& mOptions;
    FdOutput mOutput;
    std::ostream mStream;
    SamplePrinter mPrinter;
    kelp::MoofParser mParser;
    TrackState mVideo{"video"};
    TrackState mAudio{"audio"};
    // The track pointers last announced, video then audio; they are compared but never followed.
    const void* mAnnounced[2] = {nullptr, nullptr};
    std::vector<uint8_t> mSample;
};

}  // namespace

int runMp4Demux(const DemuxOptions& options) {
    Mp4Demuxer demuxer(options);
    return demuxer.run();
}

}  // namespace dashdump
