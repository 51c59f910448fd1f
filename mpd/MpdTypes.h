#pragma once
// The records of a parsed MPD and the metadata derived from them.
//
// The raw records mirror the XML: field names follow the element and
// attribute names, and most attribute values are kept as the text found in
// the document. Text fields are NUL-terminated strings, null when the
// attribute or element is absent. Numbers marked u32 are converted with
// StringUtility::extractNumToUnsignedLong (0 when absent).
//
// Ownership: every string, list and element record reachable from these
// records belongs to the Mpd that parsed them (its MpdStore) and lives until
// that Mpd is destroyed. Copies of records are shallow: they share the text,
// lists and element records and never release them. Keep the Mpd (or its
// MpdParser) alive for as long as any copy is used.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mpd/SegParamsView.h"

namespace android {

struct DescriptorType {
    const char* schemeIdUri = nullptr;
    const char* value = nullptr;
    // Text of the scheme-specific DRM header child; null for other schemes.
    const char* drmHeader = nullptr;
};
using DescriptorList = std::vector<DescriptorType>;

// The low-latency availability attributes of a BaseURL, SegmentBase,
// SegmentList or SegmentTemplate as written on that one element (their
// inheritance is in RepParams).
struct AvailabilityTimeAttributes {
    bool hasAvailabilityTimeOffset = false;
    double availabilityTimeOffset = 0;  // seconds; INFINITY for "INF"
    const char* availabilityTimeComplete = nullptr;  // "true" / "false" as written
};

// One ContentProtection element with what Common Encryption and ClearKey
// put in it. The same elements, in the same order, as the descriptor list
// CommonAttributes::contentProtection.
struct ContentProtection {
    const char* schemeIdUri = nullptr;
    const char* value = nullptr;
    const char* drmHeader = nullptr;  // as in DescriptorType
    // cenc:default_KID as written, and its 16 bytes when it is a valid UUID.
    const char* defaultKIDText = nullptr;
    bool hasDefaultKID = false;
    uint8_t defaultKID[16] = {};
    // cenc:pssh decoded from base64: one whole 'pssh' box; null when absent
    // or malformed.
    const uint8_t* pssh = nullptr;
    size_t psshSize = 0;
    // The license server: dashif:laurl or clearkey:Laurl (by namespace URI,
    // whatever the prefix); null when none.
    const char* licenseUrl = nullptr;
};
using ContentProtectionList = std::vector<ContentProtection>;

// A Label element: its text with its id and lang attributes.
struct Label {
    uint32_t id = 0;
    const char* lang = nullptr;
    const char* text = nullptr;
};

// A ProducerReferenceTime element. Elements without a valid id,
// wallClockTime or presentationTime are not kept.
struct ProducerReferenceTime {
    uint32_t id = 0;
    const char* inband = nullptr;             // "true" / "false" as written
    const char* type = nullptr;               // "encoder" (the default), "captured", "application"
    const char* applicationScheme = nullptr;
    const char* wallClockTime = nullptr;      // as written
    double wallClockUtc = 0;                  // wallClockTime in UTC seconds since 1970
    uint64_t presentationTime = 0;            // ticks of the representation's timescale
    const DescriptorType* utcTiming = nullptr;  // its UTCTiming child; null without one
};

// Attributes shared by adaptation sets, representations and
// sub-representations.
struct CommonAttributes {
    const char* profile = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    const char* sampleAspectRatio = nullptr;
    const char* frameRate = nullptr;
    const char* audioSamplingRate = nullptr;
    const char* mimeType = nullptr;
    const char* segmentProfiles = nullptr;
    const char* codecs = nullptr;
    const char* maximumSAPPeriod = nullptr;
    const char* startWithSAP = nullptr;
    const char* maxPlayoutRate = nullptr;
    const char* codingDependency = nullptr;
    const char* scanType = nullptr;
    DescriptorList* framePacking = nullptr;
    DescriptorList* audioChannelConfiguration = nullptr;
    DescriptorList* contentProtection = nullptr;
    // The ContentProtection children with their key and license data.
    ContentProtectionList* protectionData = nullptr;
    DescriptorList* inbandEventStreams = nullptr;  // "InbandEventStream" children
    std::vector<Label>* labels = nullptr;          // "Label" children
    std::vector<ProducerReferenceTime>* producerReferenceTimes = nullptr;
};

struct BaseURL {
    const char* url = nullptr;  // element text; "" when the element is empty
    const char* serviceLocation = nullptr;
    const char* byteRange = nullptr;
    AvailabilityTimeAttributes availability;
};
using BaseURLList = std::vector<BaseURL>;

struct ProgramInformation {
    const char* lang = nullptr;
    const char* moreInformationURL = nullptr;
    const char* title = nullptr;
    const char* source = nullptr;
    const char* copyright = nullptr;
};

struct SubSet {
    const char* Contains = nullptr;
};

struct SubRepresentation {
    uint32_t level = 0;
    const char* Bandwidth = nullptr;
    const char* dependencyLevel = nullptr;
    const char* contentComponent = nullptr;
    CommonAttributes commonAttributes;  // left empty by the parser
};

struct ContentComponent {
    uint32_t id = 0;
    const char* contentType = nullptr;
    const char* lang = nullptr;
    const char* par = nullptr;
    DescriptorList* accessibility = nullptr;
    DescriptorList* role = nullptr;
    DescriptorList* rating = nullptr;
    DescriptorList* viewpoint = nullptr;
};
using ContentComponentList = std::vector<ContentComponent>;

struct RangeType {
    const char* starttime = nullptr;
    const char* duration = nullptr;
};

struct Metrics {
    const char* metrics = nullptr;
    std::vector<RangeType> ranges;
    DescriptorList* reporting = nullptr;
};

// Initialization, RepresentationIndex and BitstreamSwitching elements.
struct URLType {
    const char* sourceURL = nullptr;
    const char* range = nullptr;
};

struct SegmentBase {
    uint32_t timescale = 0;
    const char* presentationTimeOffset = nullptr;
    const char* indexRange = nullptr;
    const char* indexRangeExact = nullptr;
    URLType* initialization = nullptr;
    URLType* representationIndex = nullptr;
    AvailabilityTimeAttributes availability;
};

// One "S" entry of a SegmentTimeline. t and d are xs:unsignedLong ticks;
// values beyond 64 bits saturate. r is the repeat count: the entry stands
// for r + 1 segments, and a negative r (the live form r="-1") repeats it up
// to the next entry's t, the end of the period or the live edge.
struct Segment {
    uint64_t t = 0;
    uint64_t d = 0;
    int64_t r = 0;
    bool hasT = false;  // the entry carries a "t" attribute
};
using SegmentTimeline = std::vector<Segment>;

// The part shared by SegmentList and SegmentTemplate.
struct MultipleSegBaseInfo {
    uint64_t duration = 0;     // ticks; 0 when absent
    uint64_t startNumber = 0;  // as written; 0 when absent or not a number
    bool hasStartNumber = false;  // a number was written
    uint32_t timescale = 0;    // 0 when absent
    const char* presentationTimeOffset = nullptr;
    const char* indexRange = nullptr;
    const char* indexRangeExact = nullptr;
    URLType* initialization = nullptr;
    URLType* representationIndex = nullptr;
    SegmentTimeline* segmentTimeline = nullptr;
    URLType* bitstreamSwitching = nullptr;
    AvailabilityTimeAttributes availability;
};

struct SegmentURL {
    const char* media = nullptr;
    const char* mediaRange = nullptr;
    const char* index = nullptr;
    const char* indexRange = nullptr;
};

struct SegmentList {
    MultipleSegBaseInfo multiSegInfo;
    std::vector<SegmentURL>* vecSegURL = nullptr;
};

struct SegmentTemplate {
    const char* media = nullptr;
    const char* index = nullptr;
    const char* initialization = nullptr;
    const char* bitstreamSwitching = nullptr;
    MultipleSegBaseInfo multiSegInfo;
};

// Values of Representation::streamType: the streams the session plays.
// Text, images and anything unclassified are MIME_UNKNOWN here (the session
// gives them no fetcher); their kind is in the MediaClassification.
enum MimeClass : int32_t {
    MIME_VIDEO = 0,
    MIME_AUDIO = 1,
    MIME_VIDEO_AUDIO = 2,
    MIME_UNKNOWN = 3,
};

// What an adaptation set or representation carries (see
// MediaClassification.h for the rules).
enum MediaKind : int32_t {
    KIND_UNKNOWN = 0,
    KIND_VIDEO = 1,
    KIND_AUDIO = 2,
    KIND_VIDEO_AUDIO = 3,  // both in one stream (muxed)
    KIND_TEXT = 4,
    KIND_IMAGE = 5,
};

// Which rule decided a MediaKind.
enum ClassifiedBy : int32_t {
    BY_NONE = 0,          // nothing said it
    BY_CONTENT_TYPE = 1,  // AdaptationSet@contentType
    BY_CODECS = 2,        // the codecs string
    BY_MIME_TYPE = 3,     // the mimeType
    BY_ADAPTATION_SET = 4,  // a representation that says nothing itself takes its set's
};

struct MediaClassification {
    int32_t kind = KIND_UNKNOWN;
    int32_t classifiedBy = BY_NONE;
};

struct Representation {
    const char* id = nullptr;
    const char* bandwidth = nullptr;
    uint32_t qualityRanking = 0;
    const char* depid = nullptr;
    const char* mediaStreamStructureId = nullptr;
    CommonAttributes commonAttributes;
    BaseURLList* baseURLs = nullptr;
    SegmentBase* segmentBase = nullptr;
    SegmentList* segmentList = nullptr;
    SegmentTemplate* segmentTemplate = nullptr;
    std::vector<SubRepresentation>* subRepresentations = nullptr;
    // Derived once the whole MPD is read, from the segment description in
    // effect after inheritance from the adaptation set and the period (the
    // same values as the representation's RepParams).
    int32_t segmentCount = 0;
    double segmentDuration = 0;  // seconds
    double timescale = 0;        // ticks per second the duration was divided by
    double rawDuration = 0;      // the segment duration in ticks
    int32_t streamType = MIME_UNKNOWN;
    MediaClassification classification;
};

struct AdaptationSet {
    const char* xlinkHref = nullptr;
    const char* xlinkActuate = nullptr;
    uint32_t id = 0;
    uint32_t group = 0;
    const char* lang = nullptr;
    const char* contentType = nullptr;
    const char* par = nullptr;
    uint32_t minBandwidth = 0;
    uint32_t maxBandwidth = 0;
    uint32_t minWidth = 0;
    uint32_t maxWidth = 0;
    uint32_t minHeight = 0;
    uint32_t maxHeight = 0;
    const char* minFrameRate = nullptr;
    const char* maxFrameRate = nullptr;
    const char* segmentAlignment = nullptr;
    const char* subsegmentAlignment = nullptr;
    const char* subsegmentStartsWithSAP = nullptr;
    const char* bitstreamSwitching = nullptr;
    double segmentDuration = 0;  // seconds, from the set's own list or template
    CommonAttributes commonAttributes;
    DescriptorList* accessibility = nullptr;
    DescriptorList* roles = nullptr;
    DescriptorList* ratings = nullptr;
    DescriptorList* viewpoints = nullptr;
    ContentComponentList* contentComponents = nullptr;
    BaseURLList* baseURLs = nullptr;
    SegmentBase* segmentBase = nullptr;
    SegmentList* segmentList = nullptr;
    SegmentTemplate* segmentTemplate = nullptr;
    std::vector<Representation> representations;
    // The first representation's (the set's attributes completed by that
    // representation's own), or the set's alone when that representation
    // adds nothing that classifies it.
    MediaClassification classification;
};

// One Event of an EventStream. Events whose attributes are malformed are
// not kept.
struct Event {
    uint64_t presentationTime = 0;  // ticks of the stream's timescale; 0 when absent
    bool hasDuration = false;
    uint64_t duration = 0;          // ticks
    bool hasId = false;
    uint64_t id = 0;
    const char* contentEncoding = nullptr;  // "base64" or null
    const char* messageData = nullptr;      // the attribute as written
    // The payload: the messageData attribute, else the element's content
    // (text and CDATA as their characters, XML children as serialised),
    // decoded when contentEncoding is "base64". Null and 0 when empty.
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
};

// A Period's EventStream.
struct EventStream {
    const char* xlinkHref = nullptr;
    const char* schemeIdUri = nullptr;
    const char* value = nullptr;
    uint32_t timescale = 1;               // never 0
    uint64_t presentationTimeOffset = 0;  // ticks
    std::vector<Event> events;
};

// The Latency and PlaybackRate of a ServiceDescription. Latencies are
// milliseconds.
struct Latency {
    bool present = false;
    bool hasReferenceId = false, hasTarget = false, hasMin = false, hasMax = false;
    uint32_t referenceId = 0, target = 0, min = 0, max = 0;
};

struct PlaybackRate {
    bool present = false;
    bool hasMin = false, hasMax = false;
    double min = 0, max = 0;
};

struct ServiceDescription {
    uint32_t id = 0;
    DescriptorList* scopes = nullptr;  // "Scope" children
    Latency latency;                   // the first Latency child
    PlaybackRate playbackRate;         // the first PlaybackRate child
};

struct Period {
    const char* xlinkHref = nullptr;
    const char* xlinkActuate = nullptr;
    const char* id = nullptr;
    const char* start = nullptr;
    const char* duration = nullptr;
    const char* bitstreamSwitching = nullptr;
    BaseURLList* baseURLs = nullptr;
    std::vector<AdaptationSet> adaptationSets;
    std::vector<SubSet>* subsets = nullptr;
    SegmentBase* segmentBase = nullptr;
    SegmentList* segmentList = nullptr;
    SegmentTemplate* segmentTemplate = nullptr;
    std::vector<EventStream>* eventStreams = nullptr;  // "EventStream" children
    std::vector<ServiceDescription>* serviceDescriptions = nullptr;
};

// The MPD element.
struct Mpdinfo {
    const char* id = nullptr;
    const char* profiles = nullptr;
    // When the attribute is absent, one of the constants "dynamic" or
    // "static" (not owned by anything, never released).
    const char* type = nullptr;
    const char* availabilityStartTime = nullptr;
    const char* availabilityEndTime = nullptr;
    const char* mediaPresentationDuration = nullptr;
    const char* minimumUpdatePeriod = nullptr;
    const char* minBufferTime = nullptr;
    const char* timeShiftBufferDepth = nullptr;
    const char* suggestedPresentationDelay = nullptr;
    const char* maxSegmentDuration = nullptr;
    const char* maxSubsegmentDuration = nullptr;
    std::vector<ProgramInformation>* programInformation = nullptr;
    BaseURLList* baseURLs = nullptr;
    std::vector<const char*>* locations = nullptr;
    // Periods in document order. A Period that refers to a remote element
    // (xlink:href) is not resolved and not kept.
    std::vector<Period> periods;
    std::vector<Metrics>* metrics = nullptr;
    // "UTCTiming" children: schemeIdUri and value of each, in document order.
    DescriptorList* utcTimings = nullptr;
    std::vector<ServiceDescription>* serviceDescriptions = nullptr;
};

// ---- Derived metadata (built once after a successful parse) ----
//
// Times are double-precision seconds. A period's start is relative to the
// start of the presentation (for a live presentation, to its availability
// start time); a segment's start is relative to the start of its period, so
// its presentation time is PeriodMeta::start + SegParams::startTime. Tick
// values are those of RepParams::timescale.


struct RepParams {
    int32_t id = 0;  // "id" converted with extractNum (non-numeric ids give 0)
    // Media segments described; for a timeline with a repeat of -1 in a live
    // presentation, those available at the wall clock time in use (see
    // MpdParser::setWallClockNow). At most INT32_MAX.
    int32_t segmentCount = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    double segmentDuration = 0;  // seconds
    // Per-segment timing, computed on demand (see SegParamsView.h); empty
    // for templates without a timeline.
    SegParamsView segParams;
    // Where every media segment lies, computed on demand and shared by all
    // copies (see SegmentPositions.h): for lists, timelines and templates
    // with @duration alike. Null when the MPD gives no segment positions
    // (a SegmentBase: they are in the segment index).
    std::shared_ptr<const SegmentPositions> positions;
    double timescale = 0;  // ticks per second, after inheritance (1 when none is given)
    double duration = 0;   // the segment duration in ticks
    int32_t streamType = MIME_UNKNOWN;
    // Index of the representation in its adaptation set's list in the MPD,
    // the index makeURL takes. Wide enough for any number of representations.
    uint32_t repIndex = 0;
    // The number of the first segment ($Number$ of segment index 0); 1 when
    // the MPD gives none.
    uint64_t startNumber = 1;
    // Media time, in ticks of `timescale`, of the start of the period.
    uint64_t presentationTimeOffset = 0;
    // On-demand representations: a SegmentBase with an index range (or a
    // RepresentationIndex) and no segment list or template. Their segments
    // are read from the segment index, so segmentCount is 0 until then; see
    // MpdParser::makeURL and makeIndexURL for the addresses.
    std::string indexRange;        // SegmentBase@indexRange, "" when none
    bool indexRangeExact = false;  // SegmentBase@indexRangeExact
    // Initialization@range; for an indexed file that describes no
    // Initialization, the bytes before the index ("0-861" for an index
    // range "862-1403"); "" when none.
    std::string initRange;
    bool segmentsFromIndex = false;
    // Low latency: the availabilityTimeOffset in effect (seconds, INFINITY
    // for "INF"): the segment description's, inherited from the most
    // specific level that gives one, plus those of the BaseURLs the
    // representation's URLs are built from. Segments are available that
    // much earlier than their end.
    double availabilityTimeOffset = 0;
    // False when the segment description or a BaseURL of the chain says
    // availabilityTimeComplete="false": segments are still being written at
    // their adjusted availability time (fetch them as they grow).
    bool availabilityTimeComplete = true;
    MediaClassification classification;
    // The codecs in effect (the representation's, else its set's) and the
    // mimeType likewise; "" when absent.
    std::string codecs;
    std::string mimeType;
};

struct AdaptationMeta {
    int32_t currentRepIndex = -1;    // kept by the fetcher
    int32_t currentSegmentIndex = 0; // kept by the fetcher
    std::vector<uint32_t> bandwidths;  // ascending
    std::vector<RepParams> repParams;  // same order as bandwidths; never empty
    const DescriptorList* contentProtection = nullptr;        // shared with the model
    const ContentComponentList* contentComponents = nullptr;  // shared with the model
    // The set's contentType; when absent, the top-level type of `mimeType`
    // ("video", "audio", "text", ...).
    std::string contentType;
    std::string lang;      // the set's lang, "" when absent
    std::string role;      // value of the set's first Role descriptor, "" when none
    // The set's mimeType, or its first representation's when the set has
    // none.
    std::string mimeType;
    // What the set carries (text included) and which rule said it.
    MediaClassification classification;
};

struct PeriodMeta {
    double start = 0;     // seconds from the start of the presentation
    double duration = 0;  // seconds; 0 when it cannot be derived
    std::vector<AdaptationMeta> adaptationMetas;
};

}  // namespace android
