// MoofParser: the chunked input, carry-over and resynchronisation.
//
// The input is one stream of top-level boxes cut into chunks at arbitrary
// places. Each box is handled as soon as its header is complete:
//  - 'moof' starts the pending fragment; every byte from there up to the end
//    of the 'mdat' after it belongs to the fragment buffer (boxes between
//    them included, since the sample offsets count them). While a chunk is
//    being consumed those bytes are only marked (the span) and copied once,
//    when the fragment completes or the chunk ends;
//  - 'moov', 'sidx' and 'ftyp' are parsed whole: in place when the chunk
//    holds them, else gathered in mRemainBuffer first;
//  - other known boxes are skipped by counting their bytes;
//  - an unknown type or an impossible size starts a search for the next box
//    that can be trusted (resync).
#include "kelp/MoofParser.h"

#include <algorithm>
#include <cstring>

#include "foundation/AMessage.h"
#include "foundation/CopyCount.h"
#include "kelp/BoxHeader.h"
#include "kelp/KelpLog.h"

using android::ABuffer;
using android::sp;

namespace kelp {

namespace {


// Buffers never reserve more than this (or 7 times what arrived) ahead of
// the bytes actually received, whatever a declared size says.
constexpr uint64_t kReserveAhead = 4u << 20;
// "need-size" reported for a box whose header is still incomplete.
constexpr int kHeaderNeed = 30;
// Sizes beyond these cannot be right for a box held in memory whole.
constexpr uint64_t kMaxMoovBox = 256u << 20;
constexpr uint64_t kMaxMoofBox = 64u << 20;
constexpr uint64_t kMaxIndexBox = 64u << 20;
constexpr uint64_t kMaxTypeBox = 4096;
// An event message larger than this is skipped, not held in memory.
constexpr uint64_t kMaxEventBox = 1u << 20;
// An 'mdat' this much larger than the data its 'moof' describes (twice it,
// plus this) is not believed: the fragment ends where the samples end.
constexpr uint64_t kMdatSlack = 1u << 20;

bool isKnownTopLevel(uint32_t type) {
    switch (type) {
        case FOURCC('f', 't', 'y', 'p'): case FOURCC('s', 't', 'y', 'p'): case FOURCC('m', 'o', 'o', 'v'):
        case FOURCC('m', 'o', 'o', 'f'): case FOURCC('m', 'd', 'a', 't'): case FOURCC('s', 'i', 'd', 'x'):
        case FOURCC('s', 's', 'i', 'x'): case FOURCC('f', 'r', 'e', 'e'): case FOURCC('s', 'k', 'i', 'p'):
        case FOURCC('e', 'm', 's', 'g'): case FOURCC('p', 'r', 'f', 't'): case FOURCC('u', 'u', 'i', 'd'):
        case FOURCC('m', 'f', 'r', 'a'): case FOURCC('m', 'e', 't', 'a'): case FOURCC('p', 'd', 'i', 'n'):
        case FOURCC('u', 'd', 't', 'a'): case FOURCC('w', 'i', 'd', 'e'): case FOURCC('m', 'e', 'c', 'o'):
        case FOURCC('b', 'l', 'o', 'c'): case FOURCC('a', 'i', 'n', 'f'):
            return true;
        default:
            return false;
    }
}

// Boxes that cannot stand between a 'moof' and its 'mdat': one of them ends
// a fragment that never got its data.
bool endsPendingFragment(uint32_t type) {
    return type == FOURCC('m', 'o', 'o', 'f') || type == FOURCC('m', 'o', 'o', 'v') ||
           type == FOURCC('f', 't', 'y', 'p') || type == FOURCC('s', 't', 'y', 'p');
}

// Bytes still missing before the box header at `p` can be decoded.
size_t headerBytesNeeded(const uint8_t* p, size_t n) {
    if (n < 8) return 8 - n;
    const size_t length = 8 + (U32_AT(p) == 1 ? 8 : 0) + (U32_AT(p + 4) == FOURCC('u', 'u', 'i', 'd') ? 16 : 0);
    return length > n ? length - n : 0;
}

// Capacity for `required` bytes of something expected to grow to
// `expected` (0: unknown): geometric growth, plus what is still expected as
// far as the reserve allowance goes.
size_t capacityFor(size_t current, size_t required, uint64_t expected) {
    size_t capacity = std::max(required, current * 2);
    if (expected > required) {
        const uint64_t ahead = std::min<uint64_t>(expected - required, std::max<uint64_t>(kReserveAhead, 7ull * required));
        capacity = std::max<size_t>(capacity, required + static_cast<size_t>(ahead));
    }
    if (expected >= required) capacity = std::min<size_t>(capacity, static_cast<size_t>(expected));
    return capacity;
}

enum Verdict { NO_BOX, BOX_HERE, NEED_MORE };

bool printable(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7e) return false;
    }
    return true;
}

// Whether a box that can be trusted after damage starts at `p`: a known
// starting box with a plausible size and, where it has one, the start of
// its first child.
Verdict boxStartsAt(const uint8_t* p, size_t n) {
    if (n < 8) return NEED_MORE;
    const uint32_t type = U32_AT(p + 4);
    const bool moof = type == FOURCC('m', 'o', 'o', 'f');
    const bool moov = type == FOURCC('m', 'o', 'o', 'v');
    const bool brands = type == FOURCC('s', 't', 'y', 'p') || type == FOURCC('f', 't', 'y', 'p');
    const bool sidx = type == FOURCC('s', 'i', 'd', 'x');
    if (!moof && !moov && !brands && !sidx) return NO_BOX;
    uint64_t size = U32_AT(p);
    size_t header = 8;
    if (size == 1) {
        if (n < 16) return NEED_MORE;
        size = U64_AT(p + 8);
        header = 16;
    }
    if (size < header + 8) return NO_BOX;
    const uint64_t cap = moof ? kMaxMoofBox : moov ? kMaxMoovBox : sidx ? kMaxIndexBox : kMaxTypeBox;
    if (size > cap) return NO_BOX;
    if (n < header + 8) return NEED_MORE;
    const uint8_t* child = p + header;
    if (brands) return ((size - header) % 4 == 0 && printable(child)) ? BOX_HERE : NO_BOX;
    if (sidx) return child[0] <= 1 && size >= header + 24 ? BOX_HERE : NO_BOX;
    const uint32_t childSize = U32_AT(child);
    const uint32_t childType = U32_AT(child + 4);
    if (childSize < 8 || childSize > size - header) return NO_BOX;
    if (moof) {
        return childType == FOURCC('m', 'f', 'h', 'd') || childType == FOURCC('t', 'r', 'a', 'f') ? BOX_HERE : NO_BOX;
    }
    switch (childType) {
        case FOURCC('m', 'v', 'h', 'd'): case FOURCC('t', 'r', 'a', 'k'): case FOURCC('m', 'v', 'e', 'x'):
        case FOURCC('p', 's', 's', 'h'): case FOURCC('u', 'd', 't', 'a'): case FOURCC('m', 'e', 't', 'a'):
        case FOURCC('i', 'o', 'd', 's'):
            return BOX_HERE;
        default:
            return NO_BOX;
    }
}

}  // namespace

// The chunk being consumed: bytes [pos, size) are still to be looked at;
// `span`, when set, is where the pending fragment's bytes not yet copied
// begin (they run up to `pos`). `start` is the segment position of data[0].
struct MoofParser::Chunk {
    const uint8_t* data;
    size_t size;
    int64_t start;
    size_t pos = 0;
    const uint8_t* span = nullptr;

    size_t left() const { return size - pos; }
    const uint8_t* at() const { return data + pos; }
    int64_t position() const { return start + static_cast<int64_t>(pos); }
};

void MoofParser::consume(const uint8_t* data, size_t size, int64_t start) {
    Chunk chunk{data, size, start};
    while (chunk.left() > 0) {
        switch (iInput) {
            case Input::BOX:
                boxAt(chunk);
                break;
            case Input::RESYNC:
                resync(chunk);
                break;
            default:
                continueBox(chunk);
                break;
        }
    }
    flushSpan(chunk);
}

void MoofParser::boxAt(Chunk& chunk) {
    if (!mRemainBuffer.empty()) {
        // A header cut by the previous chunk: complete it first.
        size_t need = headerBytesNeeded(mRemainBuffer.data(), mRemainBuffer.size());
        while (need > 0 && chunk.left() > 0) {
            const size_t take = std::min(need, chunk.left());
            mRemainBuffer.insert(mRemainBuffer.end(), chunk.at(), chunk.at() + take);
            android::countCopy(android::CopySite::CARRY_OVER, take);
            chunk.pos += take;
            need = headerBytesNeeded(mRemainBuffer.data(), mRemainBuffer.size());
        }
        if (need > 0) return;
        MemoryReader reader;
        reader.open(reinterpret_cast<const char*>(mRemainBuffer.data()), static_cast<int>(mRemainBuffer.size()));
        BoxHeader header;
        if (readBoxHeader(header, reader) != 0) {
            // Not a box after all: look for one from its next byte on.
            startResync(chunk, chunk.pos, "unreadable header of", U32_AT(mRemainBuffer.data() + 4));
            return;
        }
        startBox(chunk, header, mRemainBuffer.data(), mRemainBuffer.size(), false);
        return;
    }
    if (headerBytesNeeded(chunk.at(), chunk.left()) > 0) {
        // The header runs past the chunk: the pending fragment's bytes up to
        // it are copied now, the header bytes are kept for the next chunk.
        flushSpan(chunk);
        iHoldPos = chunk.position();
        mRemainBuffer.assign(chunk.at(), chunk.data + chunk.size);
        android::countCopy(android::CopySite::CARRY_OVER, mRemainBuffer.size());
        chunk.pos = chunk.size;
        return;
    }
    MemoryReader reader;
    reader.open(reinterpret_cast<const char*>(chunk.at()), static_cast<int>(std::min<size_t>(chunk.left(), 32)));
    BoxHeader header;
    iHoldPos = chunk.position();
    if (readBoxHeader(header, reader) != 0) {
        startResync(chunk, chunk.pos + 1, "unreadable header of", U32_AT(chunk.at() + 4));
        return;
    }
    startBox(chunk, header, chunk.at(), header.headerLength(), true);
}

void MoofParser::startBox(Chunk& chunk, const BoxHeader& header, const uint8_t* head, size_t headLength,
                          bool headInChunk) {
    if (isKnownTopLevel(header.type)) ++iSegmentInput.boxes;
    if (mPartialPending) {
        startPendingBox(chunk, header, head, headLength, headInChunk);
        return;
    }
    const uint32_t type = header.type;
    if (!isKnownTopLevel(type)) {
        startResync(chunk, headInChunk ? chunk.pos + 1 : chunk.pos, "unknown box", type);
        return;
    }
    switch (type) {
        case FOURCC('m', 'o', 'o', 'v'):
        case FOURCC('s', 'i', 'd', 'x'):
        case FOURCC('f', 't', 'y', 'p'):
            takeWholeBox(chunk, header, head, headLength, headInChunk);
            return;
        case FOURCC('m', 'o', 'o', 'f'):
            if (header.payloadSize + headLength > kMaxMoofBox) {
                startResync(chunk, headInChunk ? chunk.pos + 1 : chunk.pos, "oversized box", type);
                return;
            }
            mPartialPending = 1;
            iPendingMoofPos = iHoldPos;
            iPendingMoofSize = header.payloadSize + headLength;
            mPartialFragment.clear();
            startPendingBox(chunk, header, head, headLength, headInChunk);
            return;
        case FOURCC('e', 'm', 's', 'g'):
            if (header.payloadSize + headLength <= kMaxEventBox) {
                takeWholeBox(chunk, header, head, headLength, headInChunk);
                return;
            }
            ALOGW("emsg at %lld skipped: %llu bytes", static_cast<long long>(iHoldPos),
                  static_cast<unsigned long long>(header.payloadSize + headLength));
            break;
        case FOURCC('s', 't', 'y', 'p'):
            startEventSegment();
            if (header.payloadSize > kMaxTypeBox) {
                startResync(chunk, headInChunk ? chunk.pos + 1 : chunk.pos, "oversized box", type);
                return;
            }
            break;
        default:
            break;
    }
    // Skipped: its bytes are counted, not kept.
    if (headInChunk) chunk.pos += headLength;
    mRemainBuffer.clear();
    const uint64_t avail = chunk.left();
    if (header.payloadSize <= avail) {
        chunk.pos += static_cast<size_t>(header.payloadSize);
        return;
    }
    chunk.pos = chunk.size;
    iMissing = header.payloadSize - avail;
    iInput = Input::SKIP;
}

// A box while a 'moof' waits for its 'mdat'.
void MoofParser::startPendingBox(Chunk& chunk, const BoxHeader& header, const uint8_t* head, size_t headLength,
                                 bool headInChunk) {
    const uint32_t type = header.type;
    const bool isMoof = type == FOURCC('m', 'o', 'o', 'f') && iHoldPos == iPendingMoofPos;
    if (!isMoof && endsPendingFragment(type)) {
        dropPending(chunk, "a 'moof' without its 'mdat'");
        startBox(chunk, header, head, headLength, headInChunk);
        return;
    }
    if (!isMoof && !isKnownTopLevel(type)) {
        dropPending(chunk, "damaged data after a 'moof'");
        startResync(chunk, headInChunk ? chunk.pos + 1 : chunk.pos, "unknown box", type);
        return;
    }
    const bool isMdat = type == FOURCC('m', 'd', 'a', 't');
    bool cut = false;
    const uint64_t length = isMdat ? mdatLength(chunk, header, headLength, &cut) : header.payloadSize;
    const size_t have = (mPartialFragment ? mPartialFragment->size() : 0) +
                        (chunk.span ? static_cast<size_t>(chunk.at() - chunk.span) : 0);
    const uint64_t total = have + headLength + length;
    if (isMdat && headInChunk && !mPartialFragment && chunk.span && headLength + length <= chunk.left()) {
        // The whole fragment is in this chunk: one exact copy.
        chunk.pos += headLength + static_cast<size_t>(length);
        const size_t n = static_cast<size_t>(chunk.at() - chunk.span);
        sp<ABuffer> buffer = fragmentFrom(chunk.span, n);
        chunk.span = nullptr;
        mPartialPending = 0;
        finishFragment(buffer);
        if (cut) resyncAfterCut(chunk);
        return;
    }
    iKeepStart = have;
    iKeepType = type;
    iCutAfter = cut;
    if (headInChunk) {
        if (!chunk.span) chunk.span = chunk.at();
        chunk.pos += headLength;
    } else {
        // The header came from the previous chunk; the payload continues here.
        flushSpan(chunk);
        appendPartial(head, headLength, total);
        mRemainBuffer.clear();
        chunk.span = chunk.at();
    }
    const uint64_t avail = chunk.left();
    if (length <= avail) {
        chunk.pos += static_cast<size_t>(length);
        if (isMdat) {
            finishPending(chunk);
            if (cut) resyncAfterCut(chunk);
        } else if (type == FOURCC('s', 'i', 'd', 'x')) {
            flushSpan(chunk);
            readSegmentIndex(mPartialFragment->data() + iKeepStart, static_cast<size_t>(headLength + length));
        }
        return;
    }
    // Runs past the chunk: its bytes go straight into the fragment buffer,
    // which reserves what the fragment is expected to need (within limits).
    chunk.pos = chunk.size;
    mPartialExpected = total;
    flushSpan(chunk);
    iMissing = length - avail;
    iInput = Input::KEEP;
}

sp<ABuffer> MoofParser::fragmentFrom(const uint8_t* bytes, size_t n) {
    if (iStableInput) {
        // The chunk's owner keeps these bytes in place: no copy at all.
        sp<ABuffer> view = new ABuffer(const_cast<uint8_t*>(bytes), n);
        view->meta()->setInt32("readOnly", 1);
        if (iStableKeeper != nullptr) view->meta()->setObject("stableBytes", iStableKeeper);
        return view;
    }
    sp<ABuffer> buffer = iPool.take(n);
    memcpy(buffer->base(), bytes, n);
    buffer->setRange(0, n);
    android::countCopy(android::CopySite::FRAGMENT, n);
    return buffer;
}

uint64_t MoofParser::mdatLength(Chunk& chunk, const BoxHeader& header, size_t headLength, bool* cut) {
    // The data the 'moof' describes; a declared size far beyond it is not
    // believed (a damaged size would swallow the segments after it).
    const uint64_t declared = header.payloadSize;
    const int64_t end = pendingDataEnd(chunk);
    const int64_t payloadStart = iHoldPos + static_cast<int64_t>(headLength) - iPendingMoofPos;
    if (end <= payloadStart) return declared;
    const uint64_t needed = static_cast<uint64_t>(end - payloadStart);
    if (declared / 2 <= needed + kMdatSlack / 2) return declared;
    ALOGE("mdat of %llu bytes for %llu bytes of samples: cut there", static_cast<unsigned long long>(declared),
          static_cast<unsigned long long>(needed));
    *cut = true;
    return needed;
}

void MoofParser::takeWholeBox(Chunk& chunk, const BoxHeader& header, const uint8_t* head, size_t headLength,
                              bool headInChunk) {
    const uint32_t type = header.type;
    const uint64_t cap = type == FOURCC('m', 'o', 'o', 'v') ? kMaxMoovBox
                         : type == FOURCC('s', 'i', 'd', 'x') ? kMaxIndexBox
                         : type == FOURCC('e', 'm', 's', 'g') ? kMaxEventBox
                                                              : kMaxTypeBox;
    const uint64_t total = header.payloadSize + headLength;
    const bool badBrands = type == FOURCC('f', 't', 'y', 'p') && header.payloadSize % 4 != 0;
    if (total > cap || badBrands) {
        startResync(chunk, headInChunk ? chunk.pos + 1 : chunk.pos, "implausible box", type);
        return;
    }
    if (headInChunk && total <= chunk.left()) {
        handleWholeBox(header, chunk.at(), static_cast<size_t>(total));
        chunk.pos += static_cast<size_t>(total);
        return;
    }
    if (headInChunk) {
        mRemainBuffer.assign(chunk.at(), chunk.at() + headLength);
        android::countCopy(android::CopySite::CARRY_OVER, headLength);
        chunk.pos += headLength;
    }
    iMissing = header.payloadSize;
    iHoldExpected = total;
    iInput = Input::WHOLE;
}

void MoofParser::continueBox(Chunk& chunk) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(iMissing, chunk.left()));
    if (iInput == Input::WHOLE) {
        const size_t required = mRemainBuffer.size() + take;
        if (mRemainBuffer.capacity() < required) {
            mRemainBuffer.reserve(capacityFor(mRemainBuffer.capacity(), required, iHoldExpected));
        }
        mRemainBuffer.insert(mRemainBuffer.end(), chunk.at(), chunk.at() + take);
        android::countCopy(android::CopySite::CARRY_OVER, take);
    } else if (iInput == Input::KEEP) {
        appendPartial(chunk.at(), take, mPartialExpected);
    }
    chunk.pos += take;
    iMissing -= take;
    if (iMissing > 0) return;
    const Input was = iInput;
    iInput = Input::BOX;
    if (was == Input::WHOLE) {
        MemoryReader reader;
        reader.open(reinterpret_cast<const char*>(mRemainBuffer.data()), static_cast<int>(mRemainBuffer.size()));
        BoxHeader header;
        std::vector<uint8_t> box;
        box.swap(mRemainBuffer);
        if (readBoxHeader(header, reader) == 0) handleWholeBox(header, box.data(), box.size());
        return;
    }
    if (was != Input::KEEP) return;
    if (iKeepType == FOURCC('m', 'd', 'a', 't')) {
        finishPending(chunk);
        if (iCutAfter) resyncAfterCut(chunk);
    } else if (iKeepType == FOURCC('s', 'i', 'd', 'x') && mPartialFragment) {
        readSegmentIndex(mPartialFragment->data() + iKeepStart, mPartialFragment->size() - iKeepStart);
    }
}

void MoofParser::startResync(Chunk& chunk, size_t from, const char* why, uint32_t type) {
    char name[5];
    fourccToString(type, name);
    ALOGE("%s '%s' at %lld: looking for the next box", why, name, static_cast<long long>(iHoldPos));
    // Bytes of a header held from the previous chunk: searched first.
    if (!mRemainBuffer.empty()) {
        mRemainBuffer.erase(mRemainBuffer.begin());
        iHoldPos += 1;
    }
    chunk.pos = std::min(from, chunk.size);
    iInput = Input::RESYNC;
}

void MoofParser::resyncAfterCut(Chunk& chunk) {
    // What follows the samples of a lying 'mdat' is not where its size says.
    iHoldPos = chunk.position();
    startResync(chunk, chunk.pos, "after the samples of", FOURCC('m', 'd', 'a', 't'));
}

void MoofParser::resync(Chunk& chunk) {
    if (!mRemainBuffer.empty()) {
        // Held bytes and the start of this chunk, searched as one.
        std::vector<uint8_t> joined = mRemainBuffer;
        const size_t extra = std::min<size_t>(chunk.left(), 32);
        joined.insert(joined.end(), chunk.at(), chunk.at() + extra);
        for (size_t i = 0; i < mRemainBuffer.size(); ++i) {
            const Verdict verdict = boxStartsAt(joined.data() + i, joined.size() - i);
            if (verdict == NO_BOX) continue;
            if (verdict == NEED_MORE && extra == chunk.left()) {
                // Too little data to decide: keep it all for the next chunk.
                std::vector<uint8_t> keep(mRemainBuffer.begin() + i, mRemainBuffer.end());
                keep.insert(keep.end(), chunk.at(), chunk.at() + extra);
                iHoldPos += static_cast<int64_t>(i);
                mRemainBuffer.swap(keep);
                chunk.pos = chunk.size;
                return;
            }
            // A box starts in the held bytes: they are fed again as a chunk
            // of their own, then this chunk carries on.
            std::vector<uint8_t> again(mRemainBuffer.begin() + i, mRemainBuffer.end());
            const int64_t againPos = iHoldPos + static_cast<int64_t>(i);
            mRemainBuffer.clear();
            iInput = Input::BOX;
            flushSpan(chunk);
            consume(again.data(), again.size(), againPos);
            return;
        }
        mRemainBuffer.clear();
    }
    for (size_t i = chunk.pos; i < chunk.size; ++i) {
        const Verdict verdict = boxStartsAt(chunk.data + i, chunk.size - i);
        if (verdict == NO_BOX) continue;
        if (verdict == NEED_MORE) {
            iHoldPos = chunk.start + static_cast<int64_t>(i);
            mRemainBuffer.assign(chunk.data + i, chunk.data + chunk.size);
            chunk.pos = chunk.size;
            return;
        }
        chunk.pos = i;
        iInput = Input::BOX;
        return;
    }
    chunk.pos = chunk.size;
}

void MoofParser::handleWholeBox(const BoxHeader& header, const uint8_t* box, size_t length) {
    switch (header.type) {
        case FOURCC('m', 'o', 'o', 'v'):
            if (iReader.open(reinterpret_cast<const char*>(box), static_cast<int>(length)) != 0) return;
            iReader.skip(static_cast<long>(length - header.payloadSize));
            ++iMovieGeneration;  // even a failed parse may have replaced tracks
            if (parseMovie(header.payloadSize) == 0) iMoovParsed = 1;
            return;
        case FOURCC('s', 'i', 'd', 'x'):
            readSegmentIndex(box, length);
            return;
        case FOURCC('e', 'm', 's', 'g'):
            readEventMessage(box, length);
            return;
        default:
            return;
    }
}

void MoofParser::flushSpan(Chunk& chunk) {
    if (chunk.span == nullptr) return;
    const size_t n = static_cast<size_t>(chunk.at() - chunk.span);
    appendPartial(chunk.span, n, mPartialExpected);
    chunk.span = nullptr;
}

void MoofParser::appendPartial(const uint8_t* data, size_t n, uint64_t expectedTotal) {
    const size_t length = mPartialFragment ? mPartialFragment->size() : 0;
    const size_t required = length + n;
    const size_t capacity = mPartialFragment ? mPartialFragment->capacity() : 0;
    const size_t wanted = capacityFor(capacity, required, expectedTotal);
    if (!mPartialFragment || capacity < required || (n == 0 && capacity < wanted)) {
        sp<ABuffer> grown = iPool.take(std::max(wanted, required));
        if (length > 0) memcpy(grown->base(), mPartialFragment->data(), length);
        android::countCopy(android::CopySite::FRAGMENT, length);
        grown->setRange(0, length);
        mPartialFragment = grown;
    }
    if (n > 0) memcpy(mPartialFragment->base() + length, data, n);
    android::countCopy(android::CopySite::FRAGMENT, n);
    mPartialFragment->setRange(0, required);
}

int64_t MoofParser::pendingDataEnd(Chunk& chunk) {
    // The 'moof' opens the fragment: in the buffer, or at the span's start.
    if (mPartialFragment && mPartialFragment->size() < iPendingMoofSize) flushSpan(chunk);
    const uint8_t* moof = mPartialFragment ? mPartialFragment->data() : chunk.span;
    const size_t have = mPartialFragment ? mPartialFragment->size()
                                         : (chunk.span ? static_cast<size_t>(chunk.at() - chunk.span) : 0);
    if (moof == nullptr || have < iPendingMoofSize || iPendingMoofSize > static_cast<uint64_t>(INT32_MAX)) return -1;
    MemoryReader reader;
    reader.open(reinterpret_cast<const char*>(moof), static_cast<int>(iPendingMoofSize));
    BoxHeader header;
    if (readBoxHeader(header, reader) != 0) return -1;
    int64_t end = -1;
    const int result = readMoof(reader, header.payloadSize, 0, iPendingMoofPos, nullptr,
                                [&end](std::unique_ptr<TrackFragment> traf) {
                                    if (traf->getTrunSampleCount() > 0) end = std::max(end, traf->dataEnd());
                                    return 0;
                                });
    return result == 0 ? end : -1;
}

void MoofParser::finishPending(Chunk& chunk) {
    flushSpan(chunk);
    sp<ABuffer> buffer = mPartialFragment;
    mPartialFragment.clear();
    mPartialPending = 0;
    mPartialExpected = 0;
    if (buffer) finishFragment(buffer);
}

void MoofParser::dropPending(Chunk& chunk, const char* why) {
    ALOGE("fragment at %lld dropped: %s", static_cast<long long>(iPendingMoofPos), why);
    ++iSegmentInput.droppedFragments;
    chunk.span = nullptr;
    mPartialFragment.clear();
    mPartialPending = 0;
    mPartialExpected = 0;
}

void MoofParser::settleInput() {
    if (mPartialPending && iInput == Input::KEEP && iKeepType == FOURCC('m', 'd', 'a', 't') && mPartialFragment) {
        // Cut short: the samples whose bytes arrived are still good.
        ALOGE("fragment at %lld ends %llu bytes short", static_cast<long long>(iPendingMoofPos),
              static_cast<unsigned long long>(iMissing));
        sp<ABuffer> buffer = mPartialFragment;
        mPartialFragment.clear();
        finishFragment(buffer);
        ++iSegmentInput.cutFragments;
        iSegmentInput.missingBytes += iMissing;
    } else if (mPartialPending) {
        ALOGE("fragment at %lld dropped: no 'mdat'", static_cast<long long>(iPendingMoofPos));
        ++iSegmentInput.droppedFragments;
    }
    if (iInput == Input::WHOLE && mRemainBuffer.size() >= 8) {
        // A box held whole that the input ended inside of (a size past the
        // segment): it is lost, and the log says so.
        const uint32_t type = U32_AT(mRemainBuffer.data() + 4);
        if (type == FOURCC('e', 'm', 's', 'g')) {
            ALOGW("emsg at %lld skipped: the segment ends %llu bytes short of it", static_cast<long long>(iHoldPos),
                  static_cast<unsigned long long>(iMissing));
        } else {
            char name[5];
            fourccToString(type, name);
            ALOGE("'%s' at %lld dropped: the segment ends %llu bytes short of it", name,
                  static_cast<long long>(iHoldPos), static_cast<unsigned long long>(iMissing));
        }
        if (type != FOURCC('e', 'm', 's', 'g')) ++iSegmentInput.droppedBoxes;
    }
    mPartialFragment.clear();
    mPartialPending = 0;
    mPartialExpected = 0;
    mRemainBuffer.clear();
    mRemainBuffer.shrink_to_fit();
    iMissing = 0;
    iInput = Input::BOX;
    // A settling without new bytes (a second endOfInput()) keeps the
    // account of the segment settled before.
    if (iSegmentInput.bytes > 0) iSettledInput = iSegmentInput;
    iSegmentInput = SegmentInput();
}

int MoofParser::remainNeedSize() const {
    std::lock_guard<std::mutex> lock(iParseLock);
    if (iInput == Input::WHOLE || iInput == Input::KEEP || iInput == Input::SKIP) {
        return static_cast<int>(std::min<uint64_t>(iMissing, INT32_MAX));
    }
    return (iInput == Input::BOX && !mRemainBuffer.empty()) ? kHeaderNeed : 0;
}

size_t MoofParser::remainSize() const {
    std::lock_guard<std::mutex> lock(iParseLock);
    return mRemainBuffer.size();
}

}  // namespace kelp
