#pragma once
// Mpd: one parsed MPD document, the implementation behind MpdParser.
//
// Construction does all the work: the XML is parsed with libxml2 (network
// access, DTD loading and entity substitution disabled), the MPD element and
// everything below it is read into the model of MpdTypes.h, and the derived
// per-period metadata is built. The object never changes afterwards, except
// for the availability start time copy (see getAvailabilityStartTime).
//
// Threads: constructed on one thread; the queries may then be called from
// any thread concurrently (they only read, and the one writer is locked).
// Ownership: the Mpd owns its libxml2 document and every record, string and
// list of its model; pointers handed out stay valid while it lives.
#include <libxml/tree.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/AString.h"
#include "foundation/RefBase.h"
#include "mpd/MpdStore.h"
#include "mpd/MpdTypes.h"
#include "mpd/SegmentTimes.h"

namespace android {

class Mpd : public RefBase {
public:
    // Parses `size` bytes of MPD text (appending them to the debug dump
    // first, see MpdDump.h).
    Mpd(const void* data, int size);
    // Parses the MPD file at `path`. No dump is written.
    explicit Mpd(const char* path);
    ~Mpd() override;

    bool isParsingOK() const { return parsingOK; }
    bool isRetervingOk() const { return retrievingOK; }

    // The parsed model and the derived metadata (valid while the Mpd lives).
    const Mpdinfo& info() const { return mpdInfo; }
    const std::vector<PeriodMeta>& metas() const { return periodMetas; }
    bool isLiveProfileInferred() const { return liveProfileInferred; }

    // Copies the derived metadata into `periods` (when not null), the
    // presentation duration in microseconds into `durationUs` and whether
    // the presentation is live into `isLive`.
    void getMetaData(std::vector<PeriodMeta>* periods, long long* durationUs, bool* isLive) const;

    // Builds the URL (appended to `url`) and byte range (into `range`, left
    // untouched when there is none) of one segment. Index -1 leaves a level
    // out; aSegmentIndex -1 asks for the initialization segment. Indices
    // beyond their lists leave that level out. True when `url` is not
    // empty afterwards.
    bool makeURL(int aPeriodIndex, int aAdaptationIndex, int aRepresentationIndex, int aSegmentIndex,
                 AString* url, AString* range) const;

    // Timing queries.
    bool getAvailabilityStartTime();
    bool parseAvailabilityStartTime(struct tm* out) const;
    bool getTimeShiftBufferDepth(int* out) const;
    void getMinUpdatePeriod(float* out) const;
    void getMinimumBufferingTime(long long* out) const;
    void getFormat(bool* isMP4, bool* isTS) const;

    // The substitution step of segment URLs; public for the tool and tests.
    // `time` is used only when `withTime` is set.
    static std::string substituteTemplate(const char* pattern, const Representation* rep,
                                          uint32_t startNumber, int aSegmentIndex, bool withTime,
                                          int64_t time);

private:
    bool parse(const char* path);
    bool parse(const void* data, int size);
    bool ParseMpd(xmlNode* root, Mpdinfo* info, xmlDoc* doc);

    // Periods, adaptation sets and representations.
    bool ParsePeriod(Period* period, xmlNode* node, xmlDoc* doc);
    bool parseAdaptationSet(AdaptationSet* set, xmlNode* node, xmlDoc* doc, float periodDuration);
    bool parseRepresentation(Representation* rep, xmlNode* node, xmlDoc* doc, float periodDuration,
                             int* mimeClass);
    void parseCommonAttributes(xmlNode* node, xmlDoc* doc, CommonAttributes* common, int* mimeClass);
    void readContentComponents(AdaptationSet* set, xmlNode* node, xmlDoc* doc);
    void fillCountFromAdaptationSet(const AdaptationSet& set, Representation* rep,
                                    float periodDuration) const;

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
    URLType* readURLType(xmlNode* node, bool scan);

    // Attribute and text reading into the store.
    const char* attr(xmlNode* node, const char* name);
    uint32_t attrU32(xmlNode* node, const char* name, bool* present = nullptr);
    const char* text(xmlDoc* doc, xmlNode* node);
    void noteFormat(const char* url);

    // Derived metadata.
    bool getStreamInfo();
    bool FillSegmentVector(const AdaptationSet& set, const Representation& rep, const Period& period,
                           float* runningStart, uint32_t* runningWhole, int periodIndex,
                           RepParams* params) const;
    void buildSegmentTimes();

    // URL construction.
    void appendSegmentURL(AString* part, const SegmentBase* base, const SegmentList* list,
                          const SegmentTemplate* tmpl, int aSegmentIndex, AString* range,
                          const Representation* rep) const;
    void appendInitURL(AString* part, const SegmentBase* base, const SegmentList* list,
                       const SegmentTemplate* tmpl, int aSegmentIndex, AString* range,
                       const Representation* rep) const;

    struct XmlDocDeleter {
        void operator()(xmlDoc* doc) const;
    };

    MpdStore store;
    std::vector<PeriodMeta> periodMetas;
    Mpdinfo mpdInfo;
    bool parsingOK = false;
    bool retrievingOK = false;
    std::unique_ptr<xmlDoc, XmlDocDeleter> xmlDocument;
    bool isTSFormat = false;
    bool isMP4Format = false;
    bool liveProfileInferred = false;
    // Written by getAvailabilityStartTime, read by parseAvailabilityStartTime.
    mutable std::mutex availabilityLock;
    std::string availabilityStartTimeText;
    // Start times of the segments of every timeline, built once after
    // parsing so that $Time$ needs no walk over the timeline per segment.
    std::unordered_map<const SegmentTimeline*, SegmentTimes> timelineTimes;
};

}  // namespace android
