// Arbitrary bytes through the transport stream demuxer: the first byte picks
// how the input is cut (whole packets as the fetcher feeds them, or blocks
// through the re-aligning packet reader) and when a seek happens; both
// sources are drained after every block.
#include <cstddef>
#include <cstdint>

#include "foundation/ABuffer.h"
#include "foundation/AMessage.h"
#include "foundation/media/ATSParser.h"
#include "foundation/media/MetaDataUtils.h"
#include "foundation/media/TsPacketSync.h"

using namespace android;

namespace {

void drain(ATSParser* parser) {
    for (ATSParser::SourceType type : {ATSParser::VIDEO, ATSParser::AUDIO}) {
        sp<AnotherPacketSource> source = parser->getSource(type);
        if (source == nullptr) continue;
        status_t finalResult;
        while (source->hasBufferAvailable(&finalResult)) {
            sp<ABuffer> unit;
            if (source->dequeueAccessUnit(&unit) != OK) continue;
            sp<AMessage> format;
            convertMetaDataToMessage(source->getFormat(), &format);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    ++data;
    --size;
    sp<ATSParser> parser = new ATSParser((mode & 0x80) ? uint32_t(ATSParser::DROP_DAMAGED_UNITS) : 0u);
    size_t seekAt = (mode & 0x40) ? size / 2 : size;
    if (mode & 1) {
        TsPacketSync sync(parser.get());
        size_t block = 1 + (mode >> 1) % 61 * 17;
        for (size_t pos = 0; pos < size; pos += block) {
            if (pos >= seekAt && pos < seekAt + block) parser->signalDiscontinuity(1, new AMessage);
            sync.feed(data + pos, block < size - pos ? block : size - pos);
            drain(parser.get());
        }
        sync.flush();
    } else {
        for (size_t pos = 0; size - pos >= ATSParser::kTSPacketSize; pos += ATSParser::kTSPacketSize) {
            if (pos >= seekAt && pos < seekAt + ATSParser::kTSPacketSize) {
                parser->signalDiscontinuity(mode & 0x20 ? 4 : 1, nullptr);
            }
            parser->feedTSPacket(data + pos, ATSParser::kTSPacketSize);
            drain(parser.get());
        }
    }
    parser->signalEOS(ERROR_END_OF_STREAM);
    drain(parser.get());
    return 0;
}
