// Drives the download of a representation's initialization and segment index and ends with a table
// of media segments. start() and onRequestComplete() lead into readAll(), which runs the index,
// expansion and initialization steps over the bytes in mBytes; a step that lacks bytes leaves a
// want there and reports STEP_WAITING. The wants become the request in mRequest and a queue behind
// it, onData() collects the answer, and another pass follows once the queue is empty. A step may
// run in several passes, so it keeps a result only when the bytes for it are here.
#define LOG_TAG "DASHPlaylistFetcher"
#include "dash/ondemand/SegmentIndexLoader.h"

#include <algorithm>

#include "foundation/ALog.h"
#include "kelp/BoxHeader.h"

namespace android {

namespace {

using kelp::FOURCC;

// Enough for any box header: 64-bit size and a 'uuid' user type.
constexpr uint64_t kHeaderBytes = 32;

// A box header and the box's whole size, from `got` bytes at its start.
bool readHeader(const uint8_t* data, uint64_t got, kelp::BoxHeader* header, uint64_t* boxSize) {
    kelp::MemoryReader reader;
    // The header is parsed from at most kHeaderBytes, which also keeps the length within an int.
    if (reader.open(reinterpret_cast<const char*>(data), static_cast<int>(std::min(got, kHeaderBytes))) != 0 ||
        kelp::readBoxHeader(*header, reader) != 0) {
        return false;
    }
    // With the payload at 2^63 or less, adding the header length cannot wrap 64 bits. probeHead()
    // and scanIndexRange() then test the size against their position before they add the two.
    if (header->payloadSize > kMaxIndexOffset) return false;
    *boxSize = header->headerLength() + header->payloadSize;
    return true;
}

// Boxes an ISO base media file may begin with; anything else at byte 0 is
// not such a file (a transport stream, say), which is then played whole.
bool isLeadingBox(uint32_t type) {
    static const uint32_t kTypes[] = {
            FOURCC('f', 't', 'y', 'p'), FOURCC('s', 't', 'y', 'p'), FOURCC('m', 'o', 'o', 'v'),
            FOURCC('s', 'i', 'd', 'x'), FOURCC('m', 'o', 'o', 'f'), FOURCC('m', 'd', 'a', 't'),
            FOURCC('f', 'r', 'e', 'e'), FOURCC('s', 'k', 'i', 'p'), FOURCC('p', 'd', 'i', 'n'),
            FOURCC('u', 'u', 'i', 'd'), FOURCC('e', 'm', 's', 'g'), FOURCC('p', 'r', 'f', 't'),
            FOURCC('m', 'e', 't', 'a'),
    };
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

std::string typeText(uint32_t type) {
    // Four characters and the terminating null.
    char text[5];
    kelp::fourccToString(type, text);
    return text;
}

// uint64_t is not the same type on every platform; the cast makes it match %llu.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

status_t SegmentIndexLoader::start(const SegmentIndexPlan& plan) {
    // A second start() is refused, also after the loading has ended: the results and the visited
    // boxes of the first plan are still in the members.
    if (mState != IDLE) return INVALID_OPERATION;
    mPlan = plan;
    mState = LOADING;
    if (plan.mediaUrl.empty()) return fail(BAD_VALUE, "the representation has no media URL");
    return advance();
}

// Records the failure but leaves the downloaded bytes alone: the step that fails may still be
// walking mEntries or hold a pointer into mBytes. The entry points release them later.
status_t SegmentIndexLoader::fail(status_t err, std::string reason) {
    mState = FAILED;
    mError = err;
    mErrorText = std::move(reason);
    ALOGE("[SegmentIndex] %s: %s (%d)", mPlan.mediaUrl.c_str(), mErrorText.c_str(), err);
    return err;
}

// The downloaded bytes are not needed once the loader has ended. Called by
// the entry points only, never while a step walks the entries.
void SegmentIndexLoader::release() {
    // Assigning and swapping with empty objects gives the memory back, which clear() need not do.
    // The initialization and the table are not touched, as they are the result.
    mBytes = SegmentIndexBytes();
    mQueue.clear();
    std::vector<uint8_t>().swap(mReceived);
    std::vector<IndexEntry>().swap(mEntries);
}

SegmentIndexLoader::Step SegmentIndexLoader::failStep(status_t err, std::string reason) {
    fail(err, std::move(reason));
    return STEP_FAILED;
}

// STEP_DONE can come with fewer than `length` bytes when the resource ends first, so a caller that
// needs them all compares `*got`. The pointer stays valid for the rest of the pass, because
// lookups add wants but do not change the stored bytes. An offset past the end fails the loading,
// with `what` naming the part in the reason.
SegmentIndexLoader::Step SegmentIndexLoader::lookup(const std::string& url, uint64_t offset, uint64_t length,
                                                    uint64_t fetchLength, const uint8_t** data, uint64_t* got,
                                                    const char* what) {
    switch (mBytes.find(url, offset, length, fetchLength, data, got)) {
        case SegmentIndexBytes::HAVE:
            return STEP_DONE;
        case SegmentIndexBytes::MISSING:
            return STEP_WAITING;
        default:
            return failStep(ERROR_OUT_OF_RANGE, AStringPrintf("%s (byte %llu) lies past the end of %s", what,
                                                              ull(offset), url.c_str()).str());
    }
}

status_t SegmentIndexLoader::advance() {
    const status_t err = readAll();
    // The state is still LOADING when a request was issued, and the bytes are then needed by the
    // next pass.
    if (mState != LOADING) release();
    return err;
}

// Each pass reads what the bytes at hand allow; the independent steps all
// record what they miss before the first request goes out, so that the
// initialization and the index come in one.
status_t SegmentIndexLoader::readAll() {
    // The index comes first: the expansion works on the entries it yields, and the initialization
    // may end where the index begins.
    const Step index = mIndexLocated ? STEP_DONE : locateIndex();
    if (index == STEP_FAILED) return mError;
    const Step entries = index == STEP_DONE ? expandIndex() : STEP_WAITING;
    if (entries == STEP_FAILED) return mError;
    const Step init = mInitRead ? STEP_DONE : readInit();
    if (init == STEP_FAILED) return mError;
    if (index == STEP_DONE && entries == STEP_DONE && init == STEP_DONE) return finish();
    mQueue = mBytes.takeWants();
    // A step waits but has left no want. Without a request to make, nothing would bring the next
    // pass and the loading would hang, so it ends here.
    if (mQueue.empty()) return fail(UNKNOWN_ERROR, "the index reader waits for nothing");
    return issueNext();
}

status_t SegmentIndexLoader::issueNext() {
    const SegmentIndexBytes::Window w = mQueue.front();
    mQueue.erase(mQueue.begin());
    mRequest = SegmentIndexRequest();
    mRequest.url = w.url;
    mRequest.first = w.first;
    // A length of 0 marks an open end: onData() does not cut the answer, and onRequestComplete()
    // takes its end for the end of the resource. From byte 0 the range stays empty, which asks for
    // the whole resource.
    if (w.end == SegmentIndexBytes::kToEnd) {
        mRequest.length = 0;
        if (w.first > 0) mRequest.range = AStringPrintf("%llu-", ull(w.first));
    } else {
        mRequest.length = w.end - w.first;
        // Window ends are exclusive and HTTP ranges inclusive: [800, 1200) becomes "800-1199" with
        // a length of 400.
        mRequest.range = AStringPrintf("%llu-%llu", ull(w.first), ull(w.end - 1));
    }
    mReceived.clear();
    ++mRequestCount;
    ALOGV("[SegmentIndex] request %d: %s range %s", mRequestCount, mRequest.url.c_str(), mRequest.range.c_str());
    return OK;
}

status_t SegmentIndexLoader::onData(const void* data, size_t size) {
    if (mState != LOADING) return INVALID_OPERATION;
    if (data == nullptr || size == 0) return OK;
    uint64_t take = size;
    // Bytes beyond the requested length are dropped. mReceived therefore never outgrows a nonzero
    // length, and the subtraction cannot wrap.
    if (mRequest.length != 0) take = std::min<uint64_t>(take, mRequest.length - mReceived.size());
    // The budget covers stored and incoming bytes together. The inner min makes the remainder 0
    // once the budget is used up, where a plain subtraction would wrap to a huge number.
    if (take > kMaxBytes - std::min(kMaxBytes, mBytes.storedBytes() + mReceived.size())) {
        fail(ERROR_MALFORMED, AStringPrintf("the initialization and index of the representation exceed %llu bytes",
                                            ull(kMaxBytes)).str());
        release();
        return mError;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mReceived.insert(mReceived.end(), bytes, bytes + take);
    return OK;
}

status_t SegmentIndexLoader::onRequestComplete() {
    if (mState != LOADING) return INVALID_OPERATION;
    const std::string url = mRequest.url.str();
    mBytes.add(url, mRequest.first, mReceived);
    // A short answer: the resource ends there.
    if (mRequest.length == 0 || mReceived.size() < mRequest.length) {
        // 300 bytes in answer to a request for 400 from byte 800 set the length to 1100. This also
        // counts for an empty answer, which add() ignores: the next lookup there finds the end
        // instead of wanting the same bytes again.
        mBytes.setLength(url, mRequest.first + mReceived.size());
    }
    std::vector<uint8_t>().swap(mReceived);
    // The queued windows belong to the same pass. Reading before they are all here would record
    // wants for bytes that are about to be requested anyway.
    if (!mQueue.empty()) return issueNext();
    return advance();
}

void SegmentIndexLoader::setResourceLength(uint64_t bytes) {
    // Once the length is known, wants are cut at it and finish() can refuse segments beyond it.
    // The smallest length reported so far counts, so a later, larger one has no effect.
    mBytes.setLength(mPlan.mediaUrl.str(), bytes);
}

SegmentIndexLoader::Step SegmentIndexLoader::locateIndex() {
    return mPlan.hasIndex ? scanIndexRange() : probeHead();
}

// No index in the MPD: the leading boxes of the file up to a 'sidx' (the
// index), or up to the first fragment (no index: the file is played whole).
SegmentIndexLoader::Step SegmentIndexLoader::probeHead() {
    const std::string& url = mPlan.mediaUrl.str();
    // A pass that follows a wait walks again from byte 0 over the boxes already held, so no
    // position has to be kept between passes.
    uint64_t pos = 0;
    for (;;) {
        uint64_t length = 0;
        // Tested ahead of the lookup, which would report the same end as out of range rather than
        // as a malformed file.
        if (mBytes.lengthOf(url, &length) && pos >= length) {
            return failStep(ERROR_MALFORMED, pos == 0 ? "the media file is empty"
                                                      : "the media file ends before its first fragment");
        }
        if (pos > kMaxBytes) {
            return failStep(ERROR_MALFORMED, "no fragment in the first 16 MiB of the media file");
        }
        const uint8_t* data = nullptr;
        uint64_t got = 0;
        // Needs a header but fetches kProbeBytes, so that small boxes after this one tend to come
        // in the same answer.
        Step s = lookup(url, pos, kHeaderBytes, kProbeBytes, &data, &got, "the head of the media file");
        if (s != STEP_DONE) return s;
        kelp::BoxHeader header;
        uint64_t boxSize = 0;
        const bool parsed = readHeader(data, got, &header, &boxSize);
        // Only at byte 0 does an unreadable or unlisted box mean another format. Further in, an
        // unreadable box is an error, and a type that is not handled below is stepped over as part
        // of the initialization.
        if (pos == 0 && (!parsed || !isLeadingBox(header.type))) {
            ALOGI("[SegmentIndex] %s is not an ISO base media file: played whole", url.c_str());
            mWholeResource = mIndexLocated = true;
            return STEP_DONE;
        }
        // Keeps pos + boxSize from passing 2^63 in the additions below.
        if (!parsed || boxSize > kMaxIndexOffset - pos) {
            return failStep(ERROR_MALFORMED, AStringPrintf("malformed box at byte %llu of the media file",
                                                           ull(pos)).str());
        }
        // A 'sidx' of 400 bytes at byte 800 gets the anchor 1200. If its body is not here yet, the
        // next pass walks back to this point.
        if (header.type == FOURCC('s', 'i', 'd', 'x')) return readRoot(url, pos, boxSize, pos + boxSize);
        if (header.type == FOURCC('m', 'o', 'o', 'f') || header.type == FOURCC('m', 'd', 'a', 't')) {
            ALOGI("[SegmentIndex] %s has no segment index: played whole from byte %llu", url.c_str(), ull(pos));
            mWholeResource = mIndexLocated = true;
            // Splits the file for the later steps: readInit() can take the bytes before it as the
            // initialization, and finish() starts the single segment at it.
            mMediaStart = pos;
            return STEP_DONE;
        }
        // A box of the initialization: all of it, and the next header.
        s = lookup(url, pos, boxSize, boxSize + kProbeBytes, &data, &got, "the head of the media file");
        if (s != STEP_DONE) return s;
        // The lookup succeeds with a short count when the known end of the file falls inside the
        // box.
        if (got < boxSize) {
            return failStep(ERROR_MALFORMED, AStringPrintf("the media file ends inside its '%s' box",
                                                           typeText(header.type).c_str()).str());
        }
        pos += boxSize;
    }
}

// The index the MPD names: its first 'sidx', at the start of an exact
// range, or the first one from the start of a range that is not exact.
SegmentIndexLoader::Step SegmentIndexLoader::scanIndexRange() {
    const std::string& url = mPlan.indexUrl.str();
    const uint64_t first = mPlan.indexWhole ? 0 : mPlan.indexRange.first;
    // The last byte of the range is inclusive and `end` is not: 800-1199 gives 1200.
    const uint64_t end = mPlan.indexWhole ? SegmentIndexBytes::kToEnd : mPlan.indexRange.last + 1;
    const std::string rangeText = mPlan.indexWhole ? "the index resource"
                                                   : "the index range " + mPlan.indexRange.text().str();
    uint64_t pos = first;
    for (;;) {
        uint64_t length = 0;
        // Running out after at least one box means that none of them was a 'sidx'. At the first
        // position the lookup itself reports the end.
        if (pos > first && mBytes.lengthOf(url, &length) && pos >= length) {
            return failStep(ERROR_MALFORMED, AStringPrintf("%s holds no 'sidx'", rangeText.c_str()).str());
        }
        const uint8_t* data = nullptr;
        uint64_t got = 0;
        // Asks for a header but fetches up to the end of the range, so the index normally arrives
        // with the first answer.
        Step s = lookup(url, pos, kHeaderBytes, end - pos, &data, &got, rangeText.c_str());
        if (s != STEP_DONE) return s;
        kelp::BoxHeader header;
        uint64_t boxSize = 0;
        if (!readHeader(data, got, &header, &boxSize) || boxSize > kMaxIndexOffset - pos) {
            return failStep(ERROR_MALFORMED, AStringPrintf("%s does not hold a 'sidx': no box at byte %llu",
                                                           rangeText.c_str(), ull(pos)).str());
        }
        if (header.type == FOURCC('s', 'i', 'd', 'x')) {
            // When the range is not exact, a 'sidx' may reach beyond it, and readRoot() asks for
            // the rest.
            if (mPlan.indexRangeExact && boxSize > end - pos) {
                return failStep(ERROR_MALFORMED, AStringPrintf("the 'sidx' at byte %llu is longer than %s, which is "
                                                               "exact", ull(pos), rangeText.c_str()).str());
            }
            const uint64_t anchor = mPlan.indexInMediaFile() ? pos + boxSize : 0;
            return readRoot(url, pos, boxSize, anchor);
        }
        if (mPlan.indexRangeExact) {
            return failStep(ERROR_MALFORMED, AStringPrintf("%s does not start with a 'sidx' but a '%s'",
                                                           rangeText.c_str(), typeText(header.type).c_str()).str());
        }
        pos += boxSize;
        // A box may end beyond the range; `pos` must not go on from there, or `end - pos` above
        // would wrap.
        if (pos >= end) {
            return failStep(ERROR_MALFORMED, AStringPrintf("%s holds no 'sidx'", rangeText.c_str()).str());
        }
    }
}

SegmentIndexLoader::Step SegmentIndexLoader::readRoot(const std::string& url, uint64_t offset, uint64_t boxSize,
                                                      uint64_t anchor) {
    // The size is what the box claims. It is tested before the lookup, so that no request goes out
    // for a box that could not fit the byte budget.
    if (boxSize > kMaxBytes) {
        return failStep(ERROR_MALFORMED, AStringPrintf("the 'sidx' at byte %llu claims %llu bytes", ull(offset),
                                                       ull(boxSize)).str());
    }
    const uint8_t* data = nullptr;
    uint64_t got = 0;
    Step s = lookup(url, offset, boxSize, boxSize, &data, &got, "the 'sidx'");
    if (s != STEP_DONE) return s;
    // A truncated box must not reach readIndexBox(), which is told that boxSize bytes can be read
    // at `data`.
    if (got < boxSize) {
        return failStep(ERROR_MALFORMED, AStringPrintf("%s ends inside the 'sidx' at byte %llu", url.c_str(),
                                                       ull(offset)).str());
    }
    const IndexTimeOrigin origin{mPlan.timescale, mPlan.presentationTimeOffset};
    std::string why;
    if (readIndexBox(data, boxSize, offset, anchor, origin, &mEntries, &mTimescale, &why) != OK) {
        return failStep(ERROR_MALFORMED, why);
    }
    mIndexBoxes.insert(offset);
    mIndexOffset = offset;
    // Set once the entries are in: a later pass that read the root again would append them a
    // second time. The offset noted above tells readInit() where the initialization stops, and the
    // visited set lets expandEntry() notice a reference back to the root.
    mIndexLocated = true;
    return STEP_DONE;
}

// Replaces every reference to a further 'sidx' by the entries of that box,
// level by level, until only media segments are left.
SegmentIndexLoader::Step SegmentIndexLoader::expandIndex() {
    // After a box has to wait, the rest of the level is still tried, so that the wants of its
    // siblings are collected in the same pass.
    bool waiting = false;
    auto isIndex = [](const IndexEntry& e) { return e.isIndex; };
    // One round replaces one level, in place: [A, ref, B] becomes [A, a1, a2, B], which keeps the
    // segments in file order for finish(). If a1 is itself a reference, the next round takes it.
    while (!waiting && std::any_of(mEntries.begin(), mEntries.end(), isIndex)) {
        std::vector<IndexEntry> next;
        next.reserve(mEntries.size());
        for (const IndexEntry& entry : mEntries) {
            if (!entry.isIndex) {
                next.push_back(entry);
                continue;
            }
            const Step s = expandEntry(entry, &next);
            if (s == STEP_FAILED) return s;
            if (s == STEP_WAITING) {
                waiting = true;
                // Kept as a reference in its old place, to be tried again at the next pass.
                next.push_back(entry);
            }
            // Tested after each reference rather than after the level, so that a level with many
            // references cannot grow the list far past the limit.
            if (next.size() > kMaxSegments) {
                return failStep(ERROR_MALFORMED, AStringPrintf("the index lists more than %zu segments",
                                                               kMaxSegments).str());
            }
        }
        // Done even when a box is missing: what was expanded is kept, and the next pass goes on
        // with the references that are left.
        mEntries.swap(next);
    }
    return waiting ? STEP_WAITING : STEP_DONE;
}

SegmentIndexLoader::Step SegmentIndexLoader::expandEntry(const IndexEntry& entry, std::vector<IndexEntry>* out) {
    if (mPlan.hasIndex && !mPlan.indexInMediaFile()) {
        return failStep(ERROR_UNSUPPORTED, "a hierarchical index kept apart from the media file");
    }
    const std::string& url = mPlan.mediaUrl.str();
    const uint64_t offset = entry.segment.offset;
    const uint64_t size = entry.segment.size;
    // Every reference points forward, past the box that makes it; a box met
    // again can only come from offsets that were made to wrap.
    if (mIndexBoxes.count(offset) != 0) {
        return failStep(ERROR_MALFORMED, AStringPrintf("a loop of 'sidx' references: the 'sidx' at byte %llu is "
                                                       "referenced again", ull(offset)).str());
    }
    // mIndexBoxes holds the boxes read so far, the root included, so this bounds the total number
    // of boxes, not the depth alone.
    if (mIndexBoxes.size() >= kMaxIndexBoxes) {
        return failStep(ERROR_MALFORMED, AStringPrintf("the index nests more than %zu 'sidx' boxes",
                                                       kMaxIndexBoxes).str());
    }
    const uint8_t* data = nullptr;
    uint64_t got = 0;
    // Fetches more than the header in the hope of getting the whole box at once, but nothing
    // beyond the bytes that the reference spans.
    Step s = lookup(url, offset, kHeaderBytes, std::min(size, kSubIndexBytes), &data, &got,
                    "a referenced 'sidx'");
    if (s != STEP_DONE) return s;
    kelp::BoxHeader header;
    uint64_t boxSize = 0;
    if (!readHeader(data, got, &header, &boxSize) || header.type != FOURCC('s', 'i', 'd', 'x')) {
        return failStep(ERROR_MALFORMED, AStringPrintf("the index references a 'sidx' at byte %llu, which holds "
                                                       "none", ull(offset)).str());
    }
    // The span of a reference begins with the 'sidx' itself, so a box longer than its span
    // contradicts the reference.
    if (boxSize > size) {
        return failStep(ERROR_MALFORMED, AStringPrintf("the 'sidx' at byte %llu is longer than the %llu bytes its "
                                                       "reference spans", ull(offset), ull(size)).str());
    }
    // Answered at once if the first fetch covered the box; otherwise the missing rest is wanted
    // and the entry waits again.
    s = lookup(url, offset, boxSize, boxSize, &data, &got, "a referenced 'sidx'");
    if (s != STEP_DONE) return s;
    if (got < boxSize) {
        return failStep(ERROR_MALFORMED, AStringPrintf("the media file ends inside the 'sidx' at byte %llu",
                                                       ull(offset)).str());
    }
    const IndexTimeOrigin origin{mPlan.timescale, mPlan.presentationTimeOffset};
    // Kept local: the start times leave readIndexBox() in seconds, worked out with this box's own
    // timescale, and mTimescale stays that of the root.
    uint32_t timescale = 0;
    std::string why;
    if (readIndexBox(data, boxSize, offset, offset + boxSize, origin, out, &timescale, &why) != OK) {
        return failStep(ERROR_MALFORMED, why);
    }
    // Noted after the box was read, not when it was first asked for. A reference that had to wait
    // comes through here again and would otherwise be taken for a loop.
    mIndexBoxes.insert(offset);
    return STEP_DONE;
}

SegmentIndexLoader::Step SegmentIndexLoader::readInit() {
    const std::string& media = mPlan.mediaUrl.str();
    switch (mPlan.initKind) {
        case SegmentIndexPlan::INIT_NONE:
            mInitRead = true;
            return STEP_DONE;
        case SegmentIndexPlan::INIT_WHOLE:
            // An open-ended lookup succeeds once the length of the resource is known, which the
            // end of the open-ended request provides.
            return sliceInit(mPlan.initUrl.str(), 0, SegmentIndexBytes::kToEnd);
        case SegmentIndexPlan::INIT_RANGE: {
            const ByteSpan& range = mPlan.initRange;
            uint64_t length = range.length();
            // Fetched with the index; cut where the index begins, once
            // that is known.
            if (mPlan.initUrl == mPlan.mediaUrl && (!mPlan.hasIndex || mPlan.indexInMediaFile())) {
                if (!mIndexLocated) {
                    const uint8_t* data = nullptr;
                    uint64_t got = 0;
                    const Step s = lookup(media, range.first, length, length, &data, &got, "the Initialization");
                    // Waits even if the bytes are already here, because the cut below depends on
                    // where the index turns out to be. The lookup serves to record the want early.
                    return s == STEP_FAILED ? s : STEP_WAITING;
                }
                const uint64_t indexAt = mWholeResource ? mMediaStart : mIndexOffset;
                // An Initialization of 0-1199 with the index at byte 800 is cut to 800 bytes. An
                // index outside the range, or right at its first byte, leaves the length as it is.
                if (range.first < indexAt && indexAt <= range.last) length = indexAt - range.first;
            }
            return sliceInit(mPlan.initUrl.str(), range.first, length);
        }
        case SegmentIndexPlan::INIT_SELF:
        default:
            break;
    }
    // The file initialises itself: its bytes before the index, or before its
    // first fragment. Asked for early, at the MPD's index range, so that
    // they come with the index.
    if (!mIndexLocated) {
        // With an index range of 800-1199 this wants [0, 800) while the index step wants [800,
        // 1200), and takeWants() joins them into one request for 0-1199. A range that starts at
        // byte 0 has nothing before it to ask for.
        if (mPlan.hasIndex && mPlan.indexInMediaFile() && !mPlan.indexWhole && mPlan.indexRange.first > 0) {
            const uint8_t* data = nullptr;
            uint64_t got = 0;
            const uint64_t length = mPlan.indexRange.first;
            const Step s = lookup(media, 0, length, length, &data, &got, "the initialization");
            if (s == STEP_FAILED) return s;
        }
        return STEP_WAITING;
    }
    // A file that opens with a fragment gives a length of 0 and so an empty initialization.
    if (mWholeResource) return sliceInit(media, 0, mMediaStart);
    if (!mPlan.hasIndex || mPlan.indexInMediaFile()) return sliceInit(media, 0, mIndexOffset);
    // An index of its own: the media file starts with its initialization.
    // (An index without entries fails when the table is made.)
    if (!mEntries.empty() && mEntries.front().isIndex) return STEP_WAITING;
    // With the first segment at byte 600, the initialization is bytes 0-599.
    return sliceInit(media, 0, mEntries.empty() ? 0 : mEntries.front().segment.offset);
}

SegmentIndexLoader::Step SegmentIndexLoader::sliceInit(const std::string& url, uint64_t first, uint64_t length) {
    // A length of 0 needs no bytes: the lookup is skipped and the step is done with mInitData left
    // as it is.
    if (length != 0) {
        const uint8_t* data = nullptr;
        uint64_t got = 0;
        const Step s = lookup(url, first, length, length, &data, &got, "the initialization");
        if (s != STEP_DONE) return s;
        // An open-ended request has no length to fall short of, so whatever the resource holds is
        // taken.
        if (length != SegmentIndexBytes::kToEnd && got < length) {
            return failStep(ERROR_OUT_OF_RANGE, AStringPrintf("the initialization (bytes %llu-%llu) runs past the "
                                                              "end of %s", ull(first), ull(first + length - 1),
                                                              url.c_str()).str());
        }
        // Copied, because release() drops the stored bytes when the loading ends.
        mInitData.assign(data, data + got);
    }
    mInitRead = true;
    return STEP_DONE;
}

status_t SegmentIndexLoader::finish() {
    std::vector<IndexedSegment> segments;
    SegmentIndexTable::Kind kind = SegmentIndexTable::INDEXED;
    // No 'sidx' was read, so there are no entries to take times or sizes from: one segment starts
    // at mMediaStart, and the timescale is 0.
    if (mWholeResource) {
        kind = SegmentIndexTable::WHOLE_RESOURCE;
        IndexedSegment whole;
        whole.offset = mMediaStart;
        whole.startsWithSAP = true;
        segments.push_back(whole);
        mTimescale = 0;
    } else {
        if (mEntries.empty()) return fail(ERROR_MALFORMED, "the index lists no media segments");
        uint64_t length = 0;
        const bool lengthKnown = mBytes.lengthOf(mPlan.mediaUrl.str(), &length);
        uint64_t previousEnd = 0;
        for (size_t i = 0; i < mEntries.size(); ++i) {
            const IndexedSegment& s = mEntries[i].segment;
            // Gaps between segments pass, steps back do not: after 500 bytes at 800 the next
            // segment must start at 1300 or later.
            if (s.offset < previousEnd) {
                return fail(ERROR_MALFORMED, AStringPrintf("segment %zu (bytes %s) overlaps the one before it", i,
                                                           s.rangeText().c_str()).str());
            }
            // The sum cannot wrap, since readIndexBox() lets no reference end past 2^63. While the
            // length is unknown the segments are accepted as listed.
            if (lengthKnown && s.offset + s.size > length) {
                return fail(ERROR_OUT_OF_RANGE, AStringPrintf("segment %zu (bytes %s) runs past the end of the "
                                                              "media file (%llu bytes)", i, s.rangeText().c_str(),
                                                              ull(length)).str());
            }
            previousEnd = s.offset + s.size;
            segments.push_back(s);
        }
    }
    // Logged before the table is made, as the moves below take the contents of both vectors.
    ALOGI("[SegmentIndex] %s: %zu segments%s, %zu bytes of initialization, %d requests", mPlan.mediaUrl.c_str(),
          segments.size(), mWholeResource ? " (the whole file, no index)" : "", mInitData.size(), mRequestCount);
    mTable = std::make_shared<const SegmentIndexTable>(kind, mPlan.mediaUrl, std::move(mInitData),
                                                       std::move(segments), mTimescale);
    // Leaving LOADING makes advance() release the working data, and makes onData() and
    // onRequestComplete() refuse further calls.
    mState = DONE;
    return OK;
}

}  // namespace android
