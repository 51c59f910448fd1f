// dashdump demux for MPEG-2 transport streams: the files are read in large
// blocks as one stream (segments in order), cut into packets in place and
// demultiplexed by ATSParser; every access unit is printed as delivered.
#include <cstdio>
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
#include "tools/dashdump/SamplePrinter.h"

using namespace android;

namespace dashdump {

namespace {

// Large reads keep the cost of the file system out of the measurement;
// the parser sees the same 188-byte packets whatever the block size.
constexpr size_t kReadBlock = 4 << 20;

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
    if (format->findData(kKeyCodecConfig, &type, &data, &size)) params["codecConfig"] = hex(data, size);
    return params;
}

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

class TsDumper {
public:
    TsDumper(const DemuxOptions& options)
        : mParser(new ATSParser(0)), mSync(mParser.get()),
          mPrinter(std::cout, options.json, options.summary) {}

    int run(const std::vector<std::string>& files) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[kReadBlock]);
        for (const std::string& path : files) {
            std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
            if (!file) {
                fprintf(stderr, "dashdump: cannot open %s\n", path.c_str());
                return 1;
            }
            size_t got;
            while ((got = fread(block.get(), 1, kReadBlock, file.get())) > 0) {
                status_t err = mSync.feed(block.get(), got);
                if (err != OK) {
                    fprintf(stderr, "dashdump: %s: transport stream error %d\n", path.c_str(), err);
                    return 1;
                }
                drain();
            }
            if (ferror(file.get())) {
                fprintf(stderr, "dashdump: cannot read %s\n", path.c_str());
                return 1;
            }
        }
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
        return 0;
    }

private:
    struct Track {
        const char* name;
        ATSParser::SourceType type;
        sp<MetaData> printedFormat;
    };

    void drain() {
        for (Track& track : mTracks) drainTrack(&track);
    }

    void drainTrack(Track* track) {
        sp<AnotherPacketSource> source = mParser->getSource(track->type);
        if (source == nullptr) return;
        bool video = track->type == ATSParser::VIDEO;
        status_t finalResult;
        while (source->hasBufferAvailable(&finalResult)) {
            sp<ABuffer> unit;
            status_t err = source->dequeueAccessUnit(&unit);
            if (err == INFO_DISCONTINUITY) {
                int32_t type = 0;
                unit->meta()->findInt32("discontinuity", &type);
                mPrinter.note("discontinuity", {{"track", track->name}, {"discontinuity", type}});
                continue;
            }
            if (err != OK) break;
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
            mPrinter.sample(track->name, fourccOf(format, video), timeUs, timeUs, unit->data(),
                            unit->size(), extra);
        }
    }

    sp<ATSParser> mParser;
    TsPacketSync mSync;
    SamplePrinter mPrinter;
    Track mTracks[2] = {{"video", ATSParser::VIDEO, nullptr}, {"audio", ATSParser::AUDIO, nullptr}};
};

}  // namespace

int runTsDemux(const DemuxOptions& options) {
    TsDumper dumper(options);
    return dumper.run(options.files);
}

}  // namespace dashdump
