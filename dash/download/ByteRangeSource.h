#pragma once
// The byte ranges of segments, as the MPD writes them ("first-last", or
// "first-" for the rest of the resource), and a window of a local file
// that reads like the resource an HTTP range request gives.
#include <cstdint>
#include <string>

#include "foundation/datasource/DataSource.h"
#include "foundation/datasource/HTTPRange.h"

namespace android {

// "first-last" or "first-" (last -1); false for anything else.
bool parseSegmentRange(const std::string& text, ByteRange* range);

// The range that fetches what is left of `range` (empty: the whole
// resource) once `received` bytes of it arrived: "first+received-last",
// or "received-" for the whole resource. False when `range` cannot be
// parsed.
bool resumedRange(const std::string& range, int64_t received, std::string* resumed);

// Bytes [first, last] (or [first, end) when last is -1) of `source`, read
// with offsets counted from `first`. Thread rules are those of `source`.
class ByteRangeSource : public DataSource {
public:
    ByteRangeSource(const sp<DataSource>& source, const ByteRange& range);

    status_t initCheck() const override { return mSource->initCheck(); }
    ssize_t readAt(int64_t offset, void* data, size_t size) override;
    status_t getSize(int64_t* size) override;

protected:
    ~ByteRangeSource() override = default;

private:
    const sp<DataSource> mSource;
    const ByteRange mRange;
};

}  // namespace android
