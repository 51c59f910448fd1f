#pragma once
// Mpd: one parsed MPD document, the implementation behind MpdParser.
//
// Construction does all the work: the XML is parsed with libxml2 (network
// access, DTD loading and entity substitution disabled), the MPD element and
// everything below it is read into the model of MpdTypes.h, and the derived
// per-period metadata is built. Afterwards only two things change: the
// availability start time copy (see getAvailabilityStartTime) and, when
// setWallClockNow is called, the metadata that depends on the time.
//
// Threads: constructed on one thread; the queries may then be called from
// any thread concurrently, also with setWallClockNow: the derived state is
// an immutable snapshot that a query takes a reference to, and that
// setWallClockNow replaces with one built beside it. The references info()
// and metas() hand out are not covered: do not read them while
// setWallClockNow runs.
// Ownership: the Mpd owns every record, string and list of its model;
// pointers handed out stay valid while it lives. The libxml2 document lives
// only while it is read: everything the queries need is copied out of it.
// The bulk of a large MPD, the S entries of its SegmentTimelines and the
// SegmentURL entries of its SegmentLists, never becomes tree nodes: they
// are read into the model while the document is parsed (MpdTreeBuilder.h).
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AString.h"
#include "foundation/RefBase.h"
#include "mpd/MpdStore.h"
#include "mpd/MpdTracks.h"
#include "mpd/MpdTypes.h"
#include "mpd/SegmentDescription.h"
#include "mpd/SegmentPositions.h"
#include "mpd/SegmentTimes.h"

// libxml2's document and node, declared as libxml2 itself declares them:
// users of MpdParser include this header and must not need libxml2's.
struct _xmlDoc;
struct _xmlNode;
typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace android {

class MpdTreeBuilder;

class Mpd : public RefBase {
public:
    // Parses `size` bytes of MPD text (appending them to the debug dump
    // first, see MpdDump.h). `documentUrl` is the URL the bytes came from,
    // after redirects: BaseURLs and segment URLs resolve against it. Null or
    // empty when unknown; the URLs are then relative where the MPD's are.
    // `wallClockNow`: as setWallClockNow, from the start (NaN: the system
    // clock), so that a live timeline is not first counted to a clock
    // that is about to be replaced.
    Mpd(const void* data, int size, const char* documentUrl = nullptr, double wallClockNow = NAN);
    // Parses the MPD file at `path`; its document URL is the file:// URL of
    // the absolute path. No dump is written.
    explicit Mpd(const char* path);
    ~Mpd() override;

    bool isParsingOK() const { return parsingOK; }
    bool isRetervingOk() const { return retrievingOK; }
    // Why the MPD is not complete: the first fatal reason, for example "MPD
    // lacks the mandatory attribute minBufferTime" or the XML parser's
    // message with its line. Empty when it is complete.
    std::string failureReason() const;
    const std::string& documentUrl() const { return mDocumentUrl; }

    // The parsed model (valid while the Mpd lives) and the derived metadata
    // (valid until the next setWallClockNow); see the note on threads above.
    const Mpdinfo& info() const { return mpdInfo; }
    const std::vector<PeriodMeta>& metas() const { return snapshot()->metas; }
    bool isLiveProfileInferred() const { return liveProfileInferred; }

    // Copies the derived metadata into `periods` (when not null), the
    // presentation duration in microseconds into `durationUs` and whether
    // the presentation is live into `isLive`.
    void getMetaData(std::vector<PeriodMeta>* periods, long long* durationUs, bool* isLive) const;

    // The "now" (UTC seconds) up to which a timeline entry with r = -1 of a
    // live presentation repeats when nothing else bounds it; re-derives the
    // metadata that depends on it. Until called, the system clock at parse
    // time.
    void setWallClockNow(double utcSeconds);

    // Builds the URL (appended to `url`) and byte range (into `range`, left
    // untouched when there is none) of one segment. Index -1 leaves a level
    // out (the URL is then the base URL of the levels given); aSegmentIndex
    // -1 asks for the initialization segment. False when the indices name
    // nothing, when no initialization segment is described, or when nothing
    // at all results. Relative BaseURLs and segment URLs are resolved
    // against the levels above and the document URL (RFC 3986), so the URL
    // is absolute when the document URL is known.
    //
    // On-demand representations (RepParams::segmentsFromIndex): -1 gives the
    // Initialization (when the MPD describes none, the bytes before the
    // index range: "0-(first index byte - 1)"); any media segment index
    // gives the URL of the single media file without a range.
    bool makeURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, int aSegmentIndex,
                 AString* url, AString* range) const;
    // The URL and byte range of a representation's segment index: its
    // RepresentationIndex, else the media file with SegmentBase@indexRange.
    // False when the representation has neither.
    bool makeIndexURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, AString* url,
                      AString* range) const;

    // Timing queries.
    bool getAvailabilityStartTime();
    bool parseAvailabilityStartTime(struct tm* out) const;
    bool getTimeShiftBufferDepth(int* out) const;
    // Microseconds of minimumUpdatePeriod, at most kMaxUpdatePeriodUs; -1
    // when the MPD has none (it does not change).
    void getMinUpdatePeriod(float* out) const;
    void getMinimumBufferingTime(long long* out) const;
    bool getSuggestedPresentationDelay(double* seconds) const;
    void getFormat(bool* isMP4, bool* isTS) const;
    std::vector<std::pair<std::string, std::string>> getUTCTimings() const;

    // The tracks of period `aPeriodIndex` (see MpdTracks.h); empty for an
    // index that names no period.
    std::vector<TrackInfo> getTracks(int aPeriodIndex) const;

    // The times of Event `aEventIndex` of EventStream `aStreamIndex` of
    // period `aPeriodIndex`, in microseconds on the presentation timeline
    // (see eventTimesUs in EventTiming.h). False for indices that name no
    // event and for times beyond the 64-bit range.
    bool getEventTimesUs(int aPeriodIndex, int aStreamIndex, int aEventIndex, int64_t* presentationTimeUs,
                         int64_t* durationUs) const;

    // The shared positions of the media segments of one representation
    // (see SegmentPositions.h): the object the metadata's RepParams hold,
    // handed out by pointer. Null for indices that name no representation
    // and for representations whose segments are in a segment index.
    std::shared_ptr<const SegmentPositions> getSegmentPositions(int aPeriodIndex, int aAdaptationIndex,
                                                                int aRepresentationIndex) const;
    // Live presentations: the media segments of a representation available
    // at `utcNow` (UTC seconds), computed from the timeline at that time,
    // not at the time of parsing: segments [*first, *available) are
    // complete by then (less the availabilityTimeOffset) and still within
    // the timeShiftBufferDepth. False without an availabilityStartTime, for
    // indices that name no representation, and for segments in an index.
    bool getLiveSegments(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, double utcNow,
                         uint64_t* first, uint64_t* available) const;

    // The largest update period reported: 2^62 microseconds, which a looper
    // delay holds and a float represents exactly.
    static constexpr double kMaxUpdatePeriodUs = 4611686018427387904.0;

    // The substitution step of segment URLs; public for the tool and tests.
    // $Number$ is startNumber + aSegmentIndex; `time` is used only when
    // `withTime` is set.
    static std::string substituteTemplate(const char* pattern, const Representation* rep,
                                          uint64_t startNumber, int aSegmentIndex, bool withTime,
                                          uint64_t time);

private:
    // What makeURL needs of one representation, derived with the metadata.
    struct RepAddress {
        SegmentDescription segments;
        std::shared_ptr<const SegmentTimes> times;  // null without a timeline
        int32_t segmentCount = 0;
        std::string baseUrl;        // the resolved BaseURL chain
        std::string baseDirectory;  // baseUrl up to its last '/', for plain names
    };
    struct SetAddress {
        std::string baseUrl;
        std::vector<RepAddress> reps;
    };
    struct PeriodAddress {
        std::string baseUrl;
        std::vector<SetAddress> sets;
    };
    // Everything derived from the model; never changed once published.
    struct DerivedState {
        std::vector<PeriodMeta> metas;
        std::string mpdBaseUrl;
        std::vector<PeriodAddress> addresses;
    };
    struct Derived;
    std::shared_ptr<const DerivedState> snapshot() const;

    bool parse(const char* path);
    bool parse(const void* data, int size);
    bool parseDocument(xmlDoc* document, const MpdTreeBuilder& builder);
    bool ParseMpd(xmlNode* root, Mpdinfo* info, xmlDoc* doc);
    void readPeriods(xmlNode* root, xmlDoc* doc, bool* result);
    // Keeps the first fatal reason.
    void fail(const std::string& reason);

    // Periods, adaptation sets and representations. `why` receives the
    // reason when the call fails.
    bool ParsePeriod(Period* period, xmlNode* node, xmlDoc* doc, std::string* why);
    bool parseAdaptationSet(AdaptationSet* set, xmlNode* node, xmlDoc* doc, std::string* why);
    bool parseRepresentation(Representation* rep, xmlNode* node, xmlDoc* doc, const AdaptationSet& set);
    void parseCommonAttributes(xmlNode* node, xmlDoc* doc, CommonAttributes* common);
    // Notes the container a MIME type names (isMP4Format, isTSFormat).
    void noteMimeFormat(const char* mimeType);
    void readContentComponents(AdaptationSet* set, xmlNode* node, xmlDoc* doc);
    bool isRemote(xmlNode* node, const char* what);

    // Element readers.
    bool storeProgramInformation(xmlNode* node, xmlDoc* doc, std::vector<ProgramInformation>** out);
    bool storeBaseURLElement(xmlNode* node, xmlDoc* doc, BaseURLList** out);
    bool storeSubSetInfo(xmlNode* node, xmlDoc* doc, std::vector<SubSet>** out);
    bool storeSubRepresentationInfo(xmlNode* node, xmlDoc* doc, std::vector<SubRepresentation>** out);
    bool storeSegmentBaseElement(xmlNode* node, xmlDoc* doc, SegmentBase** out);
    void storeMultipleSegBaseInfo(xmlNode* node, xmlDoc* doc, MultipleSegBaseInfo* out);
    bool storeSegmentListElement(xmlNode* node, xmlDoc* doc, SegmentList** out);
    bool storeSegmentTemplateElement(xmlNode* node, xmlDoc* doc, SegmentTemplate** out);
    bool storeDescriptorType(xmlNode* node, xmlDoc* doc, DescriptorList** out, const char* name);
    void storeMetricsElement(xmlNode* node, xmlDoc* doc, std::vector<Metrics>** out);
    void storeTimeline(xmlNode* timeline, SegmentTimeline* out);
    void storeContentProtection(xmlNode* node, xmlDoc* doc, const DescriptorList* descriptors,
                                ContentProtectionList** out);
    void readCencData(xmlNode* element, xmlDoc* doc, ContentProtection* out);
    void storeLabels(xmlNode* node, xmlDoc* doc, std::vector<Label>** out);
    void storeProducerReferenceTimes(xmlNode* node, xmlDoc* doc, std::vector<ProducerReferenceTime>** out);
    void storeServiceDescriptions(xmlNode* node, xmlDoc* doc, std::vector<ServiceDescription>** out);
    void storeEventStreams(xmlNode* node, xmlDoc* doc, std::vector<EventStream>** out);
    bool readEvent(xmlNode* node, xmlDoc* doc, Event* out, std::string* why);
    bool readEventPayload(xmlNode* node, xmlDoc* doc, Event* out, std::string* why);
    void readAvailability(xmlNode* node, AvailabilityTimeAttributes* out);
    URLType* readURLType(xmlNode* node, bool scan);

    // Attribute and text reading into the store.
    const char* attr(xmlNode* node, const char* name);
    uint32_t attrU32(xmlNode* node, const char* name, bool* present = nullptr);
    // xs:unsignedLong / xs:long attributes; false when absent or not a number.
    bool attrU64(xmlNode* node, const char* name, uint64_t* out);
    bool attrS64(xmlNode* node, const char* name, int64_t* out);
    // xs:double attributes ("INF" included; NaN and -INF refused). False
    // when absent; `malformed` is set when present but not such a number.
    bool attrDouble(xmlNode* node, const char* name, double* out, bool* malformed);
    // Bytes kept in the store (NUL-terminated beyond `size`); null for none.
    const uint8_t* keepBytes(const std::string& bytes);
    const char* text(xmlDoc* doc, xmlNode* node);
    void noteFormat(const char* url);

    // Derived metadata (MpdStreamInfo.cpp).
    bool getStreamInfo();
    void derive(Derived* out);
    void deriveRepresentation(Derived* derived, size_t p, const AdaptationSet& set,
                              const std::string& setBaseUrl, Representation* rep, uint32_t r,
                              RepAddress* address, RepParams* params);
    bool isDynamic() const;

    // URL construction (MpdUrl.cpp).
    static const RepAddress* addressOf(const DerivedState& state, int p, int a, int r);
    bool appendSegmentURL(const RepAddress& address, const Representation& rep, int aSegmentIndex,
                          AString* url, AString* range) const;
    bool appendInitURL(const RepAddress& address, const Representation& rep, AString* url,
                       AString* range) const;

    // The entries the tree builder took out of the tree being read; null
    // outside parsing.
    const MpdTreeBuilder* mBulk = nullptr;

    struct XmlDocDeleter {
        void operator()(xmlDoc* doc) const;
    };

    MpdStore store;
    Mpdinfo mpdInfo;
    bool parsingOK = false;
    bool retrievingOK = false;
    bool isTSFormat = false;
    bool isMP4Format = false;
    bool liveProfileInferred = false;
    std::string mDocumentUrl;
    std::string mFailure;
    // Written by getAvailabilityStartTime, read by parseAvailabilityStartTime.
    mutable std::mutex availabilityLock;
    std::string availabilityStartTimeText;
    // The derived state, replaced whole by setWallClockNow. mDerivedLock
    // guards only the pointer; mDeriveLock serialises derivations, which
    // also write the model's derived fields.
    mutable std::mutex mDerivedLock;
    std::shared_ptr<const DerivedState> mDerived;
    std::mutex mDeriveLock;
    double mWallClockNow = 0;
};

}  // namespace android
