/*
 * Writes the units of a stream to a file as an elementary stream: AVC and HEVC with their
 * parameter sets in front, AAC with an ADTS header before each frame. makeVideoWriter and
 * makeAudioWriter check the MIME type, open the file and set the first format before they hand out
 * a writer, so write() can follow at once. Later formats go through setFormat(), which affects the
 * units written after it. A failed write is remembered and shows in the result of close().
 */
#include "tools/dashdump/PlayWriters.h"

#include <cerrno>
#include <cstring>

#include "foundation/ABuffer.h"
#include "foundation/AString.h"
#include "foundation/media/MediaDefs.h"

namespace dashdump {

using android::ABuffer;
using android::AMessage;
using android::AString;
using android::sp;

namespace {

// The order matters: a rate's position is the frequency index that goes into the ADTS header, so
// 44100 is index 4.
const int kAdtsRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                          22050, 16000, 12000, 11025, 8000, 7350};

// Reads bits most significant first; past the end it gives zeros and says so.
class BitCursor {
public:
    // Keeps the pointer without copying, so the data must outlive the cursor.
    BitCursor(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint32_t read(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) {
            size_t byte = mPos / 8;
            if (byte >= mSize) {
                // Stays set once raised, so a caller can do all its reads and check overrun() once
                // at the end.
                mOverrun = true;
                v <<= 1;
            } else {
                v = (v << 1) | ((mData[byte] >> (7 - mPos % 8)) & 1);
            }
            ++mPos;
        }
        return v;
    }
    bool overrun() const { return mOverrun; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    bool mOverrun = false;
};

// Five bits hold the type up to 30; the value 31 says that six more bits follow, counted from 32.
// So 31 and then 10 is type 42.
uint32_t objectType(BitCursor* bits) {
    uint32_t type = bits->read(5);
    return type == 31 ? 32 + bits->read(6) : type;
}

// The frequency index, or -1 for an explicit rate that has none.
int frequencyIndex(BitCursor* bits) {
    int index = static_cast<int>(bits->read(4));
    // 15 announces an explicit rate of 24 bits. If that rate is in the table it is turned back
    // into its index. The values 13 and 14 pass through here and are refused by
    // parseAudioSpecificConfig.
    if (index != 15) return index;
    uint32_t rate = bits->read(24);
    for (int i = 0; i < 13; ++i) {
        if (static_cast<uint32_t>(kAdtsRates[i]) == rate) return i;
    }
    return -1;
}

// Owns the FILE it is given. The subclasses decide what bytes go out and send them through put().
class FileWriter : public StreamFileWriter {
public:
    explicit FileWriter(FILE* file) : mFile(file) {}
    ~FileWriter() override {
        if (mFile != nullptr) fclose(mFile);
    }
    // The flush brings out errors in data that stdio still holds, such as a full disk. The file is
    // closed even after an earlier failure, and clearing mFile keeps the destructor from closing
    // it again. A second call returns false.
    bool close() override {
        bool ok = mOk && mFile != nullptr && fflush(mFile) == 0;
        if (mFile != nullptr && fclose(mFile) != 0) ok = false;
        mFile = nullptr;
        return ok;
    }

protected:
    void put(const uint8_t* data, size_t size) {
        if (mFile != nullptr && size > 0 && fwrite(data, 1, size, mFile) != size) mOk = false;
    }

private:
    FILE* mFile;
    bool mOk = true;
};

// Adds no start codes: parameter sets and units go to the file just as they come.
class AnnexBWriter : public FileWriter {
public:
    using FileWriter::FileWriter;
    void setFormat(const sp<AMessage>& format) override {
        // The sets of a new format replace the old ones; csd-0 goes before csd-1. They are held
        // back until the next unit, so a format that no unit follows leaves nothing in the file.
        mParameterSets.clear();
        for (const char* key : {"csd-0", "csd-1"}) {
            sp<ABuffer> csd;
            if (format->findBuffer(key, &csd) && csd != nullptr) {
                mParameterSets.insert(mParameterSets.end(), csd->data(), csd->data() + csd->size());
            }
        }
        mPending = true;
    }
    void write(const uint8_t* data, size_t size) override {
        // The parameter sets go in front of the first unit of each format.
        if (mPending) put(mParameterSets.data(), mParameterSets.size());
        mPending = false;
        put(data, size);
    }

private:
    std::vector<uint8_t> mParameterSets;
    bool mPending = false;
};

class AdtsWriter : public FileWriter {
public:
    using FileWriter::FileWriter;
    void setFormat(const sp<AMessage>& format) override {
        sp<ABuffer> csd;
        mUsable = format->findBuffer("csd-0", &csd) && csd != nullptr &&
                  parseAudioSpecificConfig(csd->data(), csd->size(), &mConfig);
        if (mUsable) return;
        // No config: what the format says, as AAC LC.
        int32_t rate = 0, channels = 0;
        format->findInt32("sample-rate", &rate);
        format->findInt32("channel-count", &channels);
        // Clears what an earlier format may have left in the config.
        mConfig = AdtsConfig();
        for (int i = 0; i < 13; ++i) {
            if (kAdtsRates[i] == rate) mConfig.frequencyIndex = i;
        }
        // The header has three bits for this, so counts from 1 to 7 are taken as they are and
        // others become 2.
        mConfig.channelConfig = channels > 0 && channels < 8 ? channels : 2;
        mUsable = rate > 0;
    }
    void write(const uint8_t* data, size_t size) override {
        // The frame length has 13 bits and includes the 7 header bytes: 8191 - 7 = 8184 is the
        // largest payload. A larger unit is skipped whole, without an error.
        if (!mUsable || size > (1u << 13) - 8) return;  // beyond what a header can say
        std::vector<uint8_t> header = adtsHeader(mConfig, size);
        put(header.data(), header.size());
        put(data, size);
    }

private:
    AdtsConfig mConfig;
    bool mUsable = false;
};

// An existing file of that name is emptied. On failure the result is null and the error holds the
// path and the system's reason.
FILE* openOut(const std::string& path, std::string* error) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) *error = path + ": " + strerror(errno);
    return file;
}

}  // namespace

// The bytes 0x12 0x10 read as type 2, index 4 and channels 2, which gives profile 1, 44100 Hz and
// stereo. On failure the config is left untouched.
bool parseAudioSpecificConfig(const uint8_t* data, size_t size, AdtsConfig* config) {
    BitCursor bits(data, size);
    uint32_t type = objectType(&bits);
    int index = frequencyIndex(&bits);
    uint32_t channels = bits.read(4);
    // The index and channels read above belong to the core stream and are kept. The extension rate
    // is read just to move the cursor on to the core's type.
    if (type == 5 || type == 29) {
        // SBR or PS: the extension rate, then the core's object type.
        frequencyIndex(&bits);
        type = objectType(&bits);
    }
    // The profile is the type less 1 and has two bits in the header, so types 1 to 4 are the ones
    // that fit.
    if (bits.overrun() || type < 1 || type > 4 || index < 0 || index > 12) return false;
    config->profile = static_cast<int>(type) - 1;
    config->frequencyIndex = index;
    config->channelConfig = static_cast<int>(channels);
    return true;
}

// The length is spread over three bytes. A payload of 100 makes a frame of 107: the top two bits
// are 0, the middle byte is 13 and the low three bits are 3, so h[5] is 0x7f.
std::vector<uint8_t> adtsHeader(const AdtsConfig& config, size_t payloadSize) {
    const size_t frameLength = payloadSize + 7;
    std::vector<uint8_t> h(7);
    h[0] = 0xff;
    h[1] = 0xf1;  // MPEG-4, layer 0, no CRC
    h[2] = static_cast<uint8_t>((config.profile << 6) | (config.frequencyIndex << 2) |
                                ((config.channelConfig >> 2) & 1));
    h[3] = static_cast<uint8_t>(((config.channelConfig & 3) << 6) | ((frameLength >> 11) & 3));
    h[4] = static_cast<uint8_t>((frameLength >> 3) & 0xff);
    h[5] = static_cast<uint8_t>(((frameLength & 7) << 5) | 0x1f);  // buffer fullness: VBR
    // The upper six bits finish the buffer fullness; the two zero bits mean one AAC block in the
    // frame.
    h[6] = 0xfc;
    return h;
}

std::unique_ptr<StreamFileWriter> makeVideoWriter(const std::string& dir, const sp<AMessage>& format,
                                                  std::string* error) {
    AString mime;
    format->findString("mime", &mime);
    const char* name = nullptr;
    if (mime == android::MEDIA_MIMETYPE_VIDEO_AVC) name = "video.h264";
    if (mime == android::MEDIA_MIMETYPE_VIDEO_HEVC) name = "video.h265";
    // Refused before the file is opened, so an unsupported type leaves no file behind.
    if (name == nullptr) {
        *error = "no elementary stream file for video of type " + mime.str();
        return nullptr;
    }
    FILE* file = openOut(dir + "/" + name, error);
    if (file == nullptr) return nullptr;
    // From here the writer owns the file and closes it.
    std::unique_ptr<StreamFileWriter> writer = std::make_unique<AnnexBWriter>(file);
    writer->setFormat(format);
    return writer;
}

std::unique_ptr<StreamFileWriter> makeAudioWriter(const std::string& dir, const sp<AMessage>& format,
                                                  std::string* error) {
    AString mime;
    format->findString("mime", &mime);
    if (!(mime == android::MEDIA_MIMETYPE_AUDIO_AAC)) {
        *error = "no elementary stream file for audio of type " + mime.str();
        return nullptr;
    }
    FILE* file = openOut(dir + "/audio.aac", error);
    if (file == nullptr) return nullptr;
    std::unique_ptr<StreamFileWriter> writer = std::make_unique<AdtsWriter>(file);
    writer->setFormat(format);
    return writer;
}

}  // namespace dashdump
