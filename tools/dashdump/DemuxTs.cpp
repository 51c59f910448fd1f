// dashdump demux for MPEG-2 transport streams: the files are read in large
// blocks as one stream (segments in order), cut into packets in place and
// demultiplexed by ATSParser; every access unit is printed as delivered.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/Errors.h"
#include "foundation/media/ATSParser.h"
#include "foundation/media/MetaData.h"
#include "foundation/media/TsPacketSync.h"
#include "tools/dashdump/Commands.h"
#include "tools/dashdump/FdOutput.h"
#include "tools/dashdump/SamplePrinter.h"

using namespace android;

namespace dashdump {

namespace {

// The parser sees the same 188-byte packets whatever the block size; the
// sources are drained after each block, which bounds what is queued.
constexpr size_t kBlock = 1 << 20;

// Two lower-case digits per byte, high half first: the bytes 0x01 0x64 give "0164". A size of zero
// gives an empty string and data is not read.
std::string hex(const void* data, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 15];
    }
    return text;
}

// Holds just the keys the format has: a missing one is left out, not printed as zero, and a null
// format gives an empty object. `value` is read only after its find succeeded.
nlohmann::json describeFormat(const sp<MetaData>& format) {
    nlohmann::json params = nlohmann::json::object();
    if (format == nullptr) return params;
    const char* mime = nullptr;
    if (format->findCString(kKeyMIMEType, &mime)) params["mime"] = mime;
    int32_t value;
    if (format->findInt32(kKeyWidth, &value)) params["width"] = value;
    if (format->findInt32(kKeyHeight, &value)) params["height"] = value;
    if (format->findInt32(kKeySampleRate, &value)) params["sampleRate"] = value;
    if (format->findInt32(kKeyChannelCount, &value)) params["channels"] = value;
    uint32_t type;
    const void* data;
    size_t size;
    // The configuration is binary, and a JSON string must be valid UTF-8, hence the hex text.
    if (format->findData(kKeyCodecConfig, &type, &data, &size)) params["codecConfig"] = hex(data, size);
    return params;
}

// The comparison is exact. A MIME type outside this list, or no format at all, falls back to the
// handler type of the track.
std::string fourccOf(const sp<MetaData>& format, bool video) {
    const char* mime = nullptr;
    if (format != nullptr && format->findCString(kKeyMIMEType, &mime)) {
        std::string m = mime;
        if (m == "video/avc") return "avc1";
        if (m == "video/hevc") return "hvc1";
        if (m == "audio/mp4a-latm") return "mp4a";
    }
    return video ? "vide" : "soun";
}

// Holds the state of one run. The members are declared in the order they depend on each other:
// mSync keeps a pointer to the parser, mStream writes into mOutput and mPrinter into mStream, so
// each is built after what it uses and destroyed before it. mOptions is a reference, so the
// options must outlive the dumper.
class TsDumper {
public:
    TsDumper(const DemuxOptions& options)
        : mOptions(options), mParser(new ATSParser(0)), mSync(mParser.get()),
          mOutput(STDOUT_FILENO), mStream(&mOutput), mPrinter(mStream, options.json, options.summary) {}

    // Gives the exit code. The sync and the parser are carried over from file to file, so the
    // order of the files matters. On an early return the destructor of mOutput still writes what
    // was printed so far.
    int run(const std::vector<std::string>& files) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (!feedFile(files[i], i == 0)) return 1;
        }
        // The sync is flushed before the end is signalled, and the last drain follows both, so
        // that units released by either step are still printed.
        if (mSync.flush() != OK) {
            fprintf(stderr, "dashdump: transport stream error at the end\n");
            return 1;
        }
        mParser->signalEOS(ERROR_END_OF_STREAM);
        drain();
        mPrinter.note("transport", {{"packets", mParser->packetsParsed()},
                                    {"continuityErrors", mParser->continuityErrors()},
                                    {"bytesSkipped", mSync.bytesSkipped()},
                                    {"bytesCut", mSync.pendingBytes()}});
        mPrinter.finish();
        mStream.flush();
        // The stream has already pushed the buffer out. This second flush finds it empty and
        // returns the kept result, so a failure in any earlier write ends the run with 1.
        if (!mOutput.flush()) {
            fprintf(stderr, "dashdump: cannot write the output\n");
            return 1;
        }
        return 0;
    }

private:
    struct Track {
        const char* name;
        ATSParser::SourceType type;
        // Null at first and compared by pointer: a new format object is printed, the same one is
        // not printed twice.
        sp<MetaData> printedFormat;
    };

    // Maps the file and feeds it in place: the packets reach the parser
    // straight from the page cache. A file that cannot be mapped (a pipe)
    // is read instead.
    bool feedFile(const std::string& path, bool first) {
        // The descriptor was opened by the caller and is not closed here. The head was already
        // consumed from it, so it has to be fed before reading on.
        if (first && mOptions.firstFd >= 0) {
            // A stream the container probe read from: its head, then on.
            const std::string& head = mOptions.firstHead;
            if (!head.empty() && !feedBlock(path, reinterpret_cast<const uint8_t*>(head.data()), head.size())) {
                return false;
            }
            return readStream(path, mOptions.firstFd);
        }
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "dashdump: cannot open %s\n", path.c_str());
            return false;
        }
        std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { close(*f); });
        struct stat st;
        // mmap refuses a length of zero, so an empty file goes to readStream, which meets the end
        // at once and succeeds.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            size_t size = static_cast<size_t>(st.st_size);
            void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (map != MAP_FAILED) {
                // The blocks fed below point into the mapping, which ends when this function
                // returns.
                std::unique_ptr<void, std::function<void(void*)>> unmapper(
                        map, [size](void* p) { munmap(p, size); });
                madvise(map, size, MADV_SEQUENTIAL);
                const uint8_t* bytes = static_cast<const uint8_t*>(map);
                // 1048576 bytes are 5577 packets of 188 bytes and 100 bytes more, so a block can
                // end inside a packet. The blocks must go through the same mSync in order.
                for (size_t pos = 0; pos < size; pos += kBlock) {
                    if (!feedBlock(path, bytes + pos, std::min(kBlock, size - pos))) return false;
                }
                return true;
            }
        }
        return readStream(path, fd);
    }

    bool readStream(const std::string& path, int fd) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
        ssize_t got;
        while ((got = read(fd, block.get(), kBlock)) > 0 || (got < 0 && errno == EINTR)) {
            // An interrupted read gives -1, which must not reach the cast to size_t below.
            if (got < 0) continue;
            if (!feedBlock(path, block.get(), static_cast<size_t>(got))) return false;
        }
        if (got < 0) {
            fprintf(stderr, "dashdump: cannot read %s\n", path.c_str());
            return false;
        }
        return true;
    }

    bool feedBlock(const std::string& path, const uint8_t* data, size_t size) {
        status_t err = mSync.feed(data, size);
        if (err != OK) {
            fprintf(stderr, "dashdump: %s: transport stream error %d\n", path.c_str(), err);
            return false;
        }
        drain();
        return true;
    }

    // Video is emptied before audio, so the printed order follows the blocks and not the time
    // stamps across tracks.
    void drain() {
        for (Track& track : mTracks) drainTrack(&track);
    }

    void drainTrack(Track* track) {
        sp<AnotherPacketSource> source = mParser->getSource(track->type);
        // There is no source for this type at this point; the next drain asks again.
        if (source == nullptr) return;
        bool video = track->type == ATSParser::VIDEO;
        status_t finalResult;
        while (source->hasBufferAvailable(&finalResult)) {
            sp<ABuffer> unit;
            status_t err = source->dequeueAccessUnit(&unit);
            // Discontinuities come through the same queue as the units, so the note lands between
            // the samples it separates.
            if (err == INFO_DISCONTINUITY) {
                int32_t type = 0;
                unit->meta()->findInt32("discontinuity", &type);
                mPrinter.note("discontinuity", {{"track", track->name}, {"discontinuity", type}});
                continue;
            }
            if (err != OK) break;
            // Asked for after the unit is taken and before it is printed, so that a new format
            // appears ahead of its first sample.
            sp<MetaData> format = source->getFormat();
            if (format != track->printedFormat) {
                track->printedFormat = format;
                mPrinter.trackInfo(track->name, describeFormat(format));
            }
            int64_t timeUs = 0;
            unit->meta()->findInt64("timeUs", &timeUs);
            nlohmann::json extra = nlohmann::json::object();
            int32_t flag = 0;
            if (unit->meta()->findInt32("isSync", &flag) && flag) extra["keyframe"] = true;
            if (unit->meta()->findInt32("damaged", &flag) && flag) extra["damaged"] = true;
            // The one time read from the unit fills both time arguments.
            mPrinter.sample(track->name, fourccOf(format, video), timeUs, timeUs, unit->data(),
                            unit->size(), extra);
        }
    }

    const DemuxOptions& mOptions;
    sp<ATSParser> mParser;
    TsPacketSync mSync;
    FdOutput mOutput;
    std::ostream mStream;
    SamplePrinter mPrinter;
    Track mTracks[2] = {{"video", ATSParser::VIDEO, nullptr}, {"audio", ATSParser::AUDIO, nullptr}};
};

}  // namespace

int runTsDemux(const DemuxOptions& options) {
    TsDumper dumper(options);
    return dumper.run(options.files);
}

}  // namespace dashdump
