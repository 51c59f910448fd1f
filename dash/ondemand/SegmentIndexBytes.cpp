/*
 * Holds downloaded bytes as sorted spans per URL and answers lookups from them. A lookup that
 * cannot be served in full queues a window for the missing part; takeWants() hands the windows
 * over, the owner fetches them and passes the bytes to add(), and the same lookup can then
 * succeed. A pointer from find() leads into a stored span, so it must not be used after an add()
 * to that resource.
 */
#include "dash/ondemand/SegmentIndexBytes.h"

#include <algorithm>
#include <cstring>

namespace android {

namespace {

// offset + length, saturated at kToEnd.
uint64_t endOf(uint64_t offset, uint64_t length) {
    // Tested by subtraction because the sum itself could wrap: a length of kToEnd from offset 10
    // gives kToEnd.
    return length > SegmentIndexBytes::kToEnd - offset ? SegmentIndexBytes::kToEnd : offset + length;
}

}  // namespace

SegmentIndexBytes::Lookup SegmentIndexBytes::find(const std::string& url, uint64_t offset, uint64_t length,
                                                  uint64_t fetchLength, const uint8_t** data, uint64_t* got) {
    Resource& resource = mResources[url];
    if (offset >= resource.length) return PAST_END;
    // What can exist of the request: the resource may end before it does.
    const uint64_t end = std::min(endOf(offset, length), resource.length);
    uint64_t firstMissing = offset;
    // Spans do not overlap, so the last one that starts at or before `offset` is the one that can
    // hold that byte.
    auto span = resource.spans.upper_bound(offset);
    if (span != resource.spans.begin()) {
        --span;
        const uint64_t spanEnd = span->first + span->second.size();
        if (spanEnd > offset) {
            if (spanEnd >= end) {
                *data = span->second.data() + (offset - span->first);
                *got = end - offset;
                return HAVE;
            }
            // With bytes 0-99 held, a request for 150 bytes from 0 wants byte 100 onwards.
            firstMissing = spanEnd;
        }
    }
    Window want;
    want.url = url;
    want.first = firstMissing;
    want.end = std::max(endOf(offset, length), endOf(offset, fetchLength));
    if (resource.length != kToEnd) want.end = std::min(want.end, resource.length);
    mWants.push_back(want);
    return MISSING;
}

void SegmentIndexBytes::add(const std::string& url, uint64_t offset, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    Resource& resource = mResources[url];
    uint64_t first = offset;
    uint64_t end = endOf(offset, bytes.size());
    // Every span that overlaps or touches the new bytes joins them.
    auto from = resource.spans.upper_bound(offset);
    if (from != resource.spans.begin()) {
        auto before = std::prev(from);
        // `>=` also joins a span that ends right at `offset`. find() looks into a single span, so
        // two spans left side by side would make it report bytes as missing that are here.
        if (before->first + before->second.size() >= offset) from = before;
    }
    auto to = from;
    while (to != resource.spans.end() && to->first <= end) {
        first = std::min(first, to->first);
        end = std::max(end, to->first + to->second.size());
        ++to;
    }
    std::vector<uint8_t> merged(end - first);
    for (auto it = from; it != to; ++it) {
        memcpy(merged.data() + (it->first - first), it->second.data(), it->second.size());
        // The old sizes go off and the merged size goes on, so overlapping bytes count once.
        mStored -= it->second.size();
    }
    memcpy(merged.data() + (offset - first), bytes.data(), bytes.size());
    resource.spans.erase(from, to);
    mStored += merged.size();
    resource.spans.emplace(first, std::move(merged));
}

void SegmentIndexBytes::setLength(const std::string& url, uint64_t length) {
    Resource& resource = mResources[url];
    resource.length = std::min(resource.length, length);
}

bool SegmentIndexBytes::lengthOf(const std::string& url, uint64_t* length) const {
    auto it = mResources.find(url);
    if (it == mResources.end() || it->second.length == kToEnd) return false;
    *length = it->second.length;
    return true;
}

std::vector<SegmentIndexBytes::Window> SegmentIndexBytes::takeWants() {
    std::vector<Window> wants;
    wants.swap(mWants);
    // The loop below compares a window with the last merged one alone, which works on sorted
    // windows: [0, 800) and [800, 1200) become [0, 1200).
    std::sort(wants.begin(), wants.end(), [](const Window& a, const Window& b) {
        return a.url != b.url ? a.url < b.url : a.first < b.first;
    });
    std::vector<Window> merged;
    for (const Window& w : wants) {
        if (!merged.empty() && merged.back().url == w.url && w.first <= endOf(merged.back().end, kMergeGap)) {
            merged.back().end = std::max(merged.back().end, w.end);
        } else {
            merged.push_back(w);
        }
    }
    return merged;
}

}  // namespace android
