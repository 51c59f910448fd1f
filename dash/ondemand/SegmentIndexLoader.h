#pragma once
// Builds the segment table of a single-file representation (see
// SegmentIndexPlan.h) from the bytes of its initialization and its segment
// index. The loader does no I/O: it names the byte ranges it needs, one
// request at a time, and the caller (the fetcher's download loop) downloads
// each and feeds the bytes back, in whatever chunks they arrive.
//
//   SegmentIndexLoader loader;
//   status_t err = loader.start(plan);
//   while (err == OK && loader.state() == SegmentIndexLoader::LOADING) {
//       const SegmentIndexRequest& req = loader.request();
//       // GET req.url, with "Range: bytes=" + req.range unless it is empty;
//       // for every chunk of the body:
//       //     err = loader.onData(chunk, chunkSize);
//       // and once the body has ended normally:
//       err = loader.onRequestComplete();
//   }
//   if (err != OK) ...   // the representation cannot be played: err and
//                        // loader.errorText() say why
//   std::shared_ptr<const SegmentIndexTable> table = loader.table();
//
// States:
//   IDLE     start() -> LOADING, or FAILED for a plan it cannot follow.
//   LOADING  onData() collects the body of request(); onRequestComplete()
//            reads what has arrived and moves to the next request (still
//            LOADING), to DONE, or to FAILED.
//   DONE     table() holds the result (INDEXED, or WHOLE_RESOURCE when the
//            file has no index).
//   FAILED   error() and errorText() say why; nothing else changes.
//
// Request budget, per representation:
//   - one request for the initialization and the index together when both
//     are ranges of the media file less than 64 KiB apart (the usual layout:
//     they are adjacent); two when they are further apart or in different
//     resources;
//   - without an index in the MPD, one request for the first 64 KiB of the
//     file, which finds the initialization and a 'sidx' that follows it,
//     or shows that there is none; a larger head costs one more request;
//   - one more when SegmentBase@indexRangeExact is false and the 'sidx'
//     runs past the index range;
//   - a hierarchical or daisy-chained index: one request per level of
//     nested 'sidx' boxes, for the first 8 KiB of each (plus one for a box
//     longer than that); boxes less than 64 KiB apart share a request, and
//     boxes among bytes already fetched cost none. Sub-indexes spread
//     through the file, each at the head of the segments it lists, cost one
//     request each.
// After that the table gives one ranged request per media segment.
//
// Bytes of a request: the body of the answer, from its first byte
// (request().first). A body shorter than asked for means the resource ends
// there. A broken download may be resumed: ask for the rest from
// request().first + bytesReceived() and go on feeding; or abandon the
// loader and start a new one. Bytes beyond what was asked for are ignored.
//
// Hostile input fails the representation with ERROR_MALFORMED (or
// ERROR_OUT_OF_RANGE for a segment past the end of the file, ERROR_
// UNSUPPORTED for a layout not handled) and a reason; it is never read past
// what was downloaded. At most kMaxBytes are held, kMaxSegments segments
// and kMaxIndexBoxes 'sidx' boxes read.
//
// Threads: one thread at a time (the session's looper); no locking.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dash/ondemand/SegmentIndexBox.h"
#include "dash/ondemand/SegmentIndexBytes.h"
#include "dash/ondemand/SegmentIndexPlan.h"
#include "dash/ondemand/SegmentIndexTable.h"
#include "foundation/AString.h"
#include "foundation/Errors.h"

namespace android {

struct SegmentIndexRequest {
    AString url;
    // "first-last" or "first-" for the Range header, or empty: no Range
    // header, the whole resource.
    AString range;
    uint64_t first = 0;
    uint64_t length = 0;  // bytes asked for; 0: up to the end of the resource
};

class SegmentIndexLoader {
public:
    enum State { IDLE, LOADING, DONE, FAILED };

    static constexpr uint64_t kMaxBytes = 16 * 1024 * 1024;
    static constexpr size_t kMaxSegments = 1 << 20;
    static constexpr size_t kMaxIndexBoxes = 4096;
    // The head of a file probed for its index; the part of a sub-index
    // fetched before its size is known.
    static constexpr uint64_t kProbeBytes = 64 * 1024;
    static constexpr uint64_t kSubIndexBytes = 8 * 1024;

    SegmentIndexLoader() = default;
    SegmentIndexLoader(const SegmentIndexLoader&) = delete;
    SegmentIndexLoader& operator=(const SegmentIndexLoader&) = delete;

    // Begins with the first request. OK (LOADING), or the failure (FAILED).
    status_t start(const SegmentIndexPlan& plan);

    State state() const { return mState; }
    // The download to make now; meaningful while LOADING.
    const SegmentIndexRequest& request() const { return mRequest; }
    // Bytes of request() received so far.
    uint64_t bytesReceived() const { return mReceived.size(); }
    // Requests handed out since start(), the current one included.
    int requestCount() const { return mRequestCount; }

    // The next bytes of request()'s body. OK, or ERROR_MALFORMED when the
    // loader would hold more than kMaxBytes (FAILED), INVALID_OPERATION
    // when not LOADING.
    status_t onData(const void* data, size_t size);
    // The body of request() has ended normally. Reads it; OK when the
    // loader goes on (LOADING) or is DONE, otherwise the failure.
    status_t onRequestComplete();
    // The size of the media file in bytes, when the caller learns it (the
    // total of a Content-Range, the size of a local file): a segment that
    // runs past it fails the index. Call before the last onRequestComplete.
    void setResourceLength(uint64_t bytes);

    status_t error() const { return mError; }
    const std::string& errorText() const { return mErrorText; }
    // The table, once DONE; null before.
    std::shared_ptr<const SegmentIndexTable> table() const { return mTable; }

private:
    // What a reading step made of the bytes it has.
    enum Step { STEP_DONE, STEP_WAITING, STEP_FAILED };

    status_t fail(status_t err, std::string reason);
    void release();
    status_t advance();
    status_t readAll();
    status_t issueNext();

    Step locateIndex();
    Step probeHead();
    Step scanIndexRange();
    Step readRoot(const std::string& url, uint64_t offset, uint64_t boxSize, uint64_t anchor);
    Step expandIndex();
    Step expandEntry(const IndexEntry& entry, std::vector<IndexEntry>* out);
    Step readInit();
    Step sliceInit(const std::string& url, uint64_t first, uint64_t length);
    status_t finish();

    Step lookup(const std::string& url, uint64_t offset, uint64_t length, uint64_t fetchLength,
                const uint8_t** data, uint64_t* got, const char* what);
    Step failStep(status_t err, std::string reason);

    SegmentIndexPlan mPlan;
    State mState = IDLE;
    status_t mError = OK;
    std::string mErrorText;

    SegmentIndexBytes mBytes;
    std::vector<SegmentIndexBytes::Window> mQueue;  // requests still to make
    SegmentIndexRequest mRequest;
    std::vector<uint8_t> mReceived;
    int mRequestCount = 0;

    // Where the index stands: found (its entries), or the file has none.
    bool mIndexLocated = false;
    bool mWholeResource = false;
    uint64_t mMediaStart = 0;   // whole resource: the first byte of media
    uint64_t mIndexOffset = 0;  // the top 'sidx' in the media file
    uint32_t mTimescale = 0;
    std::vector<IndexEntry> mEntries;
    std::set<uint64_t> mIndexBoxes;  // offsets of the 'sidx' boxes read

    bool mInitRead = false;
    std::vector<uint8_t> mInitData;

    std::shared_ptr<const SegmentIndexTable> mTable;
};

}  // namespace android
