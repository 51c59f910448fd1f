// Feeds arbitrary bytes to MpdParser and runs every query on the result.
#include <cstddef>
#include <cstdint>

#include "foundation/Properties.h"
#include "mpd/MpdDump.h"
#include "mpd/MpdParser.h"
#include "tests/mpd/QueryEverything.h"

using namespace android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    property_set(kMpdDumpPathKey, "");
    sp<MpdParser> parser = make_sp<MpdParser>(data, static_cast<int>(size));
    mpdtest::queryEverything(parser);
    return 0;
}
