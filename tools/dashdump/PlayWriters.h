#pragma once
// What `dashdump play -o DIR` writes: the video stream as an Annex B
// elementary stream (video.h264 or video.h265), with the parameter sets of
// the stream format in front of the first unit and again after every
// format change, and the audio stream as ADTS (audio.aac), each frame with
// a header built from the AudioSpecificConfig. Both play in any decoder.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AMessage.h"

namespace dashdump {

// An AudioSpecificConfig as ADTS can say it.
struct AdtsConfig {
    int profile = 1;          // ADTS profile: object type - 1 (1 = AAC LC)
    int frequencyIndex = 3;   // 48 kHz
    int channelConfig = 2;
};

// Reads the config (ISO/IEC 14496-3 1.6.2.1); HE-AAC (SBR, PS) is written
// as its AAC core, which decoders extend implicitly. False when ADTS cannot
// carry it (an object type beyond LTP, an explicit rate with no index).
bool parseAudioSpecificConfig(const uint8_t* data, size_t size, AdtsConfig* config);
// The 7-byte header of a frame of `payloadSize` bytes.
std::vector<uint8_t> adtsHeader(const AdtsConfig& config, size_t payloadSize);

class StreamFileWriter {
public:
    virtual ~StreamFileWriter() = default;
    // The stream's format, first and after every change.
    virtual void setFormat(const android::sp<android::AMessage>& format) = 0;
    virtual void write(const uint8_t* data, size_t size) = 0;
    // Everything written reached the file; false with errno set otherwise.
    virtual bool close() = 0;
};

// Null with *error set when the file cannot be made or the format has no
// writer here.
std::unique_ptr<StreamFileWriter> makeVideoWriter(const std::string& dir,
                                                  const android::sp<android::AMessage>& format,
                                                  std::string* error);
std::unique_ptr<StreamFileWriter> makeAudioWriter(const std::string& dir,
                                                  const android::sp<android::AMessage>& format,
                                                  std::string* error);

}  // namespace dashdump
