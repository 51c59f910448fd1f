/*
 * Parses a segment's byte range, moves its start past bytes already received, and serves the range
 * as a source of its own. Reads shift by the first byte and stop at the last. A negative last
 * leaves the end open.
 */
#include "dash/download/ByteRangeSource.h"

#include <algorithm>

namespace android {

bool parseSegmentRange(const std::string& text, ByteRange* range) {
    return parseRangeRequest("bytes=" + text, range);
}

bool resumedRange(const std::string& range, int64_t received, std::string* resumed) {
    ByteRange r;
    if (range.empty()) {
        r.first = 0;
    } else if (!parseSegmentRange(range, &r)) {
        return false;
    }
    // Tested before the addition, which could overflow; "100-499" with 150 received becomes
    // "250-499".
    if (received < 0 || r.first > INT64_MAX - received) return false;
    r.first += received;
    *resumed = std::to_string(r.first) + "-" + (r.last >= 0 ? std::to_string(r.last) : "");
    return true;
}

ByteRangeSource::ByteRangeSource(const sp<DataSource>& source, const ByteRange& range)
    : mSource(source), mRange(range) {}

ssize_t ByteRangeSource::readAt(int64_t offset, void* data, size_t size) {
    if (offset < 0) return BAD_VALUE;
    if (offset > INT64_MAX - mRange.first) return 0;
    if (mRange.last >= 0) {
        // Both ends are included: 100-499 is 400 bytes, so 64 asked for at offset 390 become 10.
        int64_t length = mRange.last - mRange.first + 1;
        if (offset >= length) return 0;
        size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), length - offset));
    }
    return mSource->readAt(mRange.first + offset, data, size);
}

status_t ByteRangeSource::getSize(int64_t* size) {
    int64_t total = -1;
    status_t err = mSource->getSize(&total);
    if (err != OK || total < 0) {
        if (mRange.last < 0) {
            *size = -1;
            return ERROR_UNSUPPORTED;
        }
        *size = mRange.last - mRange.first + 1;
        return OK;
    }
    // A 300-byte source leaves 100-499 with 200 bytes; a start past the end gives 0.
    int64_t end = mRange.last >= 0 ? std::min(total, mRange.last + 1) : total;
    *size = std::max<int64_t>(0, end - mRange.first);
    return OK;
}

}  // namespace android
