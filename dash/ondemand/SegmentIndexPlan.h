#pragma once
// Where the pieces of a single-file representation are: the media file, its
// initialization and its segment index. A representation of the on-demand
// profile is one file (its BaseURL) described by a SegmentBase: the
// Initialization and the 'sidx' are byte ranges of that file (or resources
// of their own), and the media segments are found by reading the 'sidx'.
// SegmentIndexLoader turns a plan into the representation's segment table.
//
// How the MPD's elements map onto a plan (ISO/IEC 23009-1, SegmentBase and
// URLType):
//   SegmentBase@indexRange               the index, a range of the media file
//   RepresentationIndex sourceURL/range  the index, in that resource or range
//                                        (a range alone: of the media file);
//                                        the references of an index kept in
//                                        a resource of its own count from
//                                        the first byte of the media file,
//                                        and it may not nest
//   neither                              no index described: the head of
//                                        the media file is probed for one
//   Initialization range                 a range of the media file
//   Initialization sourceURL [range]     that resource (whole, or the range)
//   no Initialization, or one naming     the file initialises itself: its
//     neither a resource nor a range     bytes before the index (probed
//                                        files: before the first fragment;
//                                        an index kept apart: before the
//                                        first segment)
//   SegmentBase@timescale and            the MPD time of the period start,
//     @presentationTimeOffset            subtracted from the index's times
//
// Threads: plain data; fromMpd only reads the parser.
#include <cstdint>
#include <string>

#include "foundation/AString.h"
#include "foundation/Errors.h"

namespace android {

class MpdParser;

// Bytes first..last of a resource, both included; `open` ranges run to the
// end of the resource and have no `last`.
struct ByteSpan {
    uint64_t first = 0;
    uint64_t last = 0;
    bool open = false;

    // Bytes in the span; 0 for an open span (unknown).
    uint64_t length() const { return open ? 0 : last - first + 1; }
    // The text of an HTTP byte-range-spec without "bytes=": "first-last" or
    // "first-".
    AString text() const;
};

// Parses the byte range of an MPD attribute ("833-6822": an RFC 7233
// byte-range-spec with both ends, first <= last < 2^63; blanks around the
// numbers are allowed). False for anything else: null or empty text, open
// ("833-") and suffix ("-500") ranges, lists, signs, garbage.
bool parseByteSpan(const char* text, ByteSpan* out);

struct SegmentIndexPlan {
    enum InitKind {
        INIT_NONE,          // the media needs no initialization from us
        INIT_RANGE,         // `initRange` of `initUrl`
        INIT_WHOLE,         // all of `initUrl`
        INIT_SELF,          // the media file's bytes before its index
                            // (probed: before its first fragment; with an
                            // index kept apart: before its first segment)
    };

    AString mediaUrl;  // the single media file; segment ranges refer to it

    InitKind initKind = INIT_SELF;
    AString initUrl;   // INIT_RANGE, INIT_WHOLE
    ByteSpan initRange;  // INIT_RANGE

    // False: no index is described and the head of the media file is
    // probed for a 'sidx'; without one, the file is played whole.
    bool hasIndex = false;
    AString indexUrl;       // equal to mediaUrl when the index is in the file
    bool indexWhole = false;  // the index is all of indexUrl (no range)
    ByteSpan indexRange;    // unless indexWhole
    // SegmentBase@indexRangeExact: the range holds the index boxes and
    // nothing else. Otherwise the 'sidx' is looked for from the start of
    // the range and read past its end when it is longer.
    bool indexRangeExact = false;

    // The period start in MPD media time: presentationTimeOffset ticks of
    // `timescale` (never 0).
    uint32_t timescale = 1;
    uint64_t presentationTimeOffset = 0;

    // True when the index lives in the media file itself.
    bool indexInMediaFile() const { return indexUrl == mediaUrl; }

    // The plan of representation `repIndex` (RepParams::repIndex) of
    // adaptation set `adaptation` of period `period`, with its URLs as
    // makeURL and makeIndexURL give them.
    //   OK                 `out` filled
    //   ERROR_UNSUPPORTED  the segments are described by a SegmentList or
    //                      a SegmentTemplate: this is not a single-file
    //                      representation (fetch it the ordinary way)
    //   BAD_VALUE          the indices name no representation
    //   ERROR_MALFORMED    a range text of the MPD is malformed, or the MPD
    //                      gives no media URL; `why` says which
    static status_t fromMpd(const MpdParser& parser, int period, int adaptation, int repIndex,
                            SegmentIndexPlan* out, std::string* why = nullptr);
};

}  // namespace android
