#pragma once
// The bytes SegmentIndexLoader has downloaded, per resource, and the bytes
// it still wants. The loader's readers ask for the bytes they need; what is
// missing is recorded as a window to fetch, and takeWants() turns those
// windows into as few requests as reasonable.
//
// Threads: one owner; no locking.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace android {

class SegmentIndexBytes {
public:
    // Marks a window that runs to the end of its resource.
    static constexpr uint64_t kToEnd = UINT64_MAX;
    // Windows of one resource closer than this are fetched together: a few
    // extra bytes cost less than another round trip.
    static constexpr uint64_t kMergeGap = 64 * 1024;

    // Bytes [first, end) of `url`; `end` kToEnd runs to the resource's end.
    struct Window {
        std::string url;
        uint64_t first = 0;
        uint64_t end = 0;
    };

    enum Lookup {
        HAVE,      // the bytes are here (fewer when the resource ends first)
        MISSING,   // a want was recorded for them
        PAST_END,  // the offset is at or beyond the end of the resource
    };

    // Looks up `length` bytes of `url` at `offset` (kToEnd: all that
    // follow). HAVE sets `*data` to them and `*got` to their number, which
    // is below `length` only when the resource is known to end inside.
    // MISSING records a want for what is not here, from the first missing
    // byte to at least `fetchLength` bytes from `offset`, so that a reader
    // that needs a header can fetch what follows it as well.
    Lookup find(const std::string& url, uint64_t offset, uint64_t length, uint64_t fetchLength,
                const uint8_t** data, uint64_t* got);

    // Stores downloaded bytes; they may overlap bytes already held.
    void add(const std::string& url, uint64_t offset, const std::vector<uint8_t>& bytes);
    // The resource ends after `length` bytes (a short answer, a known size).
    void setLength(const std::string& url, uint64_t length);
    // False while the resource's length is unknown.
    bool lengthOf(const std::string& url, uint64_t* length) const;

    // The recorded wants, merged: sorted by resource and offset, windows of
    // one resource that overlap or lie within kMergeGap of one another
    // joined. Clears them.
    std::vector<Window> takeWants();

    uint64_t storedBytes() const { return mStored; }

private:
    struct Resource {
        std::map<uint64_t, std::vector<uint8_t>> spans;  // by first offset; never overlapping
        uint64_t length = kToEnd;                        // kToEnd while unknown
    };
    std::map<std::string, Resource> mResources;
    std::vector<Window> mWants;
    uint64_t mStored = 0;
};

}  // namespace android
