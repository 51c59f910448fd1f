// Mpd: periods, adaptation sets and representations.
#include <cstring>
#include <strings.h>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/LibxmlUtility.h"
#include "mpd/Mpd.h"
#include "mpd/SegmentInfo.h"
#include "mpd/StringUtility.h"

namespace android {

namespace {

bool containsCI(const char* haystack, const char* needle) {
    size_t length = strlen(needle);
    for (const char* p = haystack; *p != '\0'; ++p) {
        if (strncasecmp(p, needle, length) == 0) return true;
    }
    return false;
}

}  // namespace

bool Mpd::ParsePeriod(Period* period, xmlNode* node, xmlDoc* doc) {
    ALOGV("*******************ParsePeriod: BEGIN **************************");
    period->xlinkHref = attr(node, "xlink:href");
    period->xlinkActuate = attr(node, "xlink:actuate");
    period->id = attr(node, "id");
    period->start = attr(node, "start");
    period->duration = attr(node, "duration");
    period->bitstreamSwitching = attr(node, "bitstreamSwitching");

    storeBaseURLElement(node, doc, &period->baseURLs);
    storeSegmentBaseElement(node, doc, &period->segmentBase);
    storeSegmentListElement(node, doc, &period->segmentList);
    storeSegmentTemplateElement(node, doc, &period->segmentTemplate);
    if (!liveProfileInferred) storeSubSetInfo(node, doc, &period->subsets);

    float duration = 0;
    if (period->duration != nullptr) {
        duration = StringUtility::extractDuration(period->duration);
        ALOGV("Perid Duration: %f", duration);
    } else if (mpdInfo.periods.empty() && mpdInfo.mediaPresentationDuration != nullptr) {
        ALOGE("Only one Period should be present, use mediaPresentationDuration for full duration");
        duration = StringUtility::extractDuration(mpdInfo.mediaPresentationDuration);
    } else {
        ALOGE("ERROR: no way to get Period duration");
    }

    int sets = LibxmlUtility::GetChildCount(node, "AdaptationSet");
    ALOGE("AdaptationSet count %d", sets);
    if (sets == 0) {
        ALOGE("Adaptation tag missing in period from mpd file");
        return false;
    }
    bool result = false;
    for (xmlNode* child = node->children; child != nullptr && sets > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "AdaptationSet")) continue;
        AdaptationSet set;
        result = parseAdaptationSet(&set, child, doc, duration);
        period->adaptationSets.push_back(std::move(set));
        --sets;
        ALOGV("Pushed AdaptationSet now count %d", sets);
    }
    return result;
}

void Mpd::readContentComponents(AdaptationSet* set, xmlNode* node, xmlDoc* doc) {
    int count = LibxmlUtility::GetChildCount(node, "ContentComponent");
    if (count == 0) return;
    ALOGE("ContentComponent Present");
    set->contentComponents = store.create<ContentComponentList>();
    for (xmlNode* child = node->children; child != nullptr && count > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "ContentComponent")) continue;
        ALOGE("Record ContentComponent ");
        ContentComponent component;
        component.id = attrU32(child, "id");
        component.contentType = attr(child, "contentType");
        component.lang = attr(child, "lang");
        component.par = attr(child, "par");
        storeDescriptorType(child, doc, &component.accessibility, "Accessibility");
        storeDescriptorType(child, doc, &component.role, "Role");
        storeDescriptorType(child, doc, &component.rating, "Rating");
        storeDescriptorType(child, doc, &component.viewpoint, "Viewpoint");
        set->contentComponents->push_back(component);
        --count;
    }
}

bool Mpd::parseAdaptationSet(AdaptationSet* set, xmlNode* node, xmlDoc* doc, float periodDuration) {
    int setClass = MIME_UNKNOWN;
    ALOGV("*******************parseAdaptationSet: BEGIN **************************");
    set->xlinkHref = attr(node, "xlink:href");
    set->xlinkActuate = attr(node, "xlink:actuate");
    set->id = attrU32(node, "id");
    set->group = attrU32(node, "group");
    set->minBandwidth = attrU32(node, "minBandwidth");
    set->maxBandwidth = attrU32(node, "maxBandwidth");
    set->minWidth = attrU32(node, "minWidth");
    set->maxWidth = attrU32(node, "maxWidth");
    set->minHeight = attrU32(node, "minHeight");
    set->maxHeight = attrU32(node, "maxHeight");
    set->lang = attr(node, "lang");
    set->contentType = attr(node, "contentType");
    set->par = attr(node, "par");
    set->minFrameRate = attr(node, "minFrameRate");
    set->maxFrameRate = attr(node, "maxFrameRate");
    set->segmentAlignment = attr(node, "segmentAlignment");
    // A live-profile MPD without a type keeps only aligned adaptation sets.
    if (liveProfileInferred &&
        (set->segmentAlignment == nullptr || strcmp(set->segmentAlignment, "false") == 0)) {
        return true;
    }
    set->subsegmentAlignment = attr(node, "subsegmentAlignment");
    set->subsegmentStartsWithSAP = attr(node, "subsegmentStartsWithSAP");
    set->bitstreamSwitching = attr(node, "bitstreamSwitching");
    parseCommonAttributes(node, doc, &set->commonAttributes, &setClass);
    storeBaseURLElement(node, doc, &set->baseURLs);
    readContentComponents(set, node, doc);
    storeDescriptorType(node, doc, &set->accessibility, "Accessibility");
    storeDescriptorType(node, doc, &set->roles, "Role");
    storeDescriptorType(node, doc, &set->ratings, "Rating");
    storeDescriptorType(node, doc, &set->viewpoints, "Viewpoint");
    storeSegmentBaseElement(node, doc, &set->segmentBase);
    storeSegmentListElement(node, doc, &set->segmentList);
    storeSegmentTemplateElement(node, doc, &set->segmentTemplate);
    uint32_t baseTimescale = set->segmentBase != nullptr ? set->segmentBase->timescale : 0;
    set->segmentDuration =
            computeSegmentInfo(set->segmentList, set->segmentTemplate, baseTimescale, periodDuration)
                    .duration;

    int reps = LibxmlUtility::GetChildCount(node, "Representation");
    ALOGE("Representation count in Adaptation %d", reps);
    if (reps == 0) {
        ALOGE("representation  tag missing in AdaptationSet");
        ALOGV("*******************parseAdaptationSet: END **************************");
        return false;
    }
    for (xmlNode* child = node->children; child != nullptr && reps > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "Representation")) continue;
        Representation rep;
        int repClass = MIME_UNKNOWN;
        bool ok = parseRepresentation(&rep, child, doc, periodDuration, &repClass);
        if (repClass == MIME_UNKNOWN) {
            if (setClass == MIME_UNKNOWN) {
                ALOGE(" Mimetype Unknown ");
                ok = false;
            } else {
                repClass = setClass;
            }
        }
        if (!ok) {
            ALOGE("ERROR: RepresentationParse parsing error");
            ALOGV("*******************parseAdaptationSet: END **************************");
            return false;
        }
        if (rep.segmentCount == 0) fillCountFromAdaptationSet(*set, &rep, periodDuration);
        rep.streamType = repClass;
        static const char* const kKinds[] = {
                "Representation Video. <- Representation Mime Type.",
                "Representation Audio. <- Representation Mime Type.",
                "Representation Video and Audio. <- Representation Mime Type."};
        if (repClass >= MIME_VIDEO && repClass <= MIME_VIDEO_AUDIO) ALOGI("%s", kKinds[repClass]);
        set->representations.push_back(rep);
        --reps;
        ALOGV("Added Representation: current count %d", reps);
    }
    ALOGV("*******************parseAdaptationSet: END **************************");
    return true;
}

// A representation that describes no segments of its own takes the count
// from its adaptation set's list or template.
void Mpd::fillCountFromAdaptationSet(const AdaptationSet& set, Representation* rep,
                                     float periodDuration) const {
    if (set.segmentList != nullptr) {
        const std::vector<SegmentURL>* urls = set.segmentList->vecSegURL;
        if (urls != nullptr && !urls->empty()) {
            rep->segmentCount = urls->size() >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(urls->size());
        }
        return;
    }
    const SegmentTemplate* tmpl = set.segmentTemplate;
    if (tmpl == nullptr) return;
    const MultipleSegBaseInfo& m = tmpl->multiSegInfo;
    if (m.segmentTimeline != nullptr) {
        rep->segmentCount = timelineSegmentCount(*m.segmentTimeline);
        ALOGI("[MPDParser] Timeline Type Count %d, Duration %d", rep->segmentCount,
              static_cast<int>(m.duration));
    } else if (m.duration != 0) {
        rep->segmentDuration = ticksToSeconds(m.duration, m.timescale);
        rep->segmentCount = segmentCountFor(periodDuration, rep->segmentDuration);
        ALOGI("[MPDParser] Template Type Count %d, Duration %d Duration_f %f", rep->segmentCount,
              static_cast<int>(m.duration), rep->segmentDuration);
    }
}

bool Mpd::parseRepresentation(Representation* rep, xmlNode* node, xmlDoc* doc, float periodDuration,
                              int* mimeClass) {
    rep->id = attr(node, "id");
    rep->bandwidth = attr(node, "bandwidth");
    rep->qualityRanking = attrU32(node, "qualityRanking");
    rep->depid = attr(node, "depid");
    rep->mediaStreamStructureId = attr(node, "mediaStreamStructureId");
    if (rep->bandwidth == nullptr) ALOGE("no bandwidth is present in mpd file");
    parseCommonAttributes(node, doc, &rep->commonAttributes, mimeClass);
    if (rep->commonAttributes.mimeType == nullptr) {
        ALOGE("mimetype attribute is not present in representation of mpd file");
    }
    storeBaseURLElement(node, doc, &rep->baseURLs);
    storeSegmentBaseElement(node, doc, &rep->segmentBase);
    storeSegmentListElement(node, doc, &rep->segmentList);
    storeSegmentTemplateElement(node, doc, &rep->segmentTemplate);
    storeSubRepresentationInfo(node, doc, &rep->subRepresentations);

    uint32_t baseTimescale = rep->segmentBase != nullptr ? rep->segmentBase->timescale : 0;
    SegmentInfo info = computeSegmentInfo(rep->segmentList, rep->segmentTemplate, baseTimescale,
                                          periodDuration);
    switch (info.source) {
        case SegmentInfo::LIST:
            ALOGI("[MPDParser] List Type Count %d, Duration %d Duration_f %f  timescale = %d",
                  info.count, static_cast<int>(info.rawDuration), info.duration,
                  static_cast<int>(info.timescale));
            break;
        case SegmentInfo::TEMPLATE_DURATION:
            ALOGI("[MPDParser] Template Type Count %d, Duration %d Duration_f %f", info.count,
                  static_cast<int>(info.rawDuration), info.duration);
            break;
        case SegmentInfo::TEMPLATE_TIMELINE:
            ALOGI("[MPDParser] Timeline Type Count %d, Duration %d Duration_f %f", info.count, 0,
                  info.duration);
            break;
        default:
            break;
    }
    rep->segmentCount = info.count;
    rep->segmentDuration = info.duration;
    rep->rawDuration = static_cast<float>(info.rawDuration);
    rep->timescale = static_cast<float>(info.timescale);
    ALOGI("[MPDParser] Segment Information : Count : %d, Duration : %f, Time Scale : %lf, Duration : %lf ",
          rep->segmentCount, rep->segmentDuration, static_cast<double>(rep->timescale),
          static_cast<double>(rep->rawDuration));
    ALOGV("Segment count %d and Segment duration %f", rep->segmentCount, rep->segmentDuration);
    return rep->bandwidth != nullptr;
}

void Mpd::parseCommonAttributes(xmlNode* node, xmlDoc* doc, CommonAttributes* common, int* mimeClass) {
    common->width = attrU32(node, "width");
    common->height = attrU32(node, "height");
    common->profile = attr(node, "profile");
    common->audioSamplingRate = attr(node, "audioSamplingRate");
    common->mimeType = attr(node, "mimeType");
    common->segmentProfiles = attr(node, "segmentProfiles");
    common->codecs = attr(node, "codecs");
    common->frameRate = attr(node, "frameRate");
    common->sampleAspectRatio = attr(node, "sampleAspectRatio");
    common->scanType = attr(node, "scanType");
    common->codingDependency = attr(node, "codingDependency");
    common->startWithSAP = attr(node, "startWithSAP");
    common->maximumSAPPeriod = attr(node, "maximumSAPPeriod");
    common->maxPlayoutRate = attr(node, "maxPlayoutRate");
    storeDescriptorType(node, doc, &common->framePacking, "FramePacking");
    storeDescriptorType(node, doc, &common->audioChannelConfiguration, "AudioChannelConfiguration");
    storeDescriptorType(node, doc, &common->contentProtection, "ContentProtection");
    if (mimeClass == nullptr) return;
    *mimeClass = MIME_UNKNOWN;
    const char* mime = common->mimeType;
    if (mime == nullptr) return;
    ALOGI("mimeType is :%s", mime);
    if (containsCI(mime, "video")) {
        bool twoCodecs = common->codecs != nullptr && strchr(common->codecs, ',') != nullptr;
        *mimeClass = twoCodecs ? MIME_VIDEO_AUDIO : MIME_VIDEO;
    } else if (containsCI(mime, "audio")) {
        *mimeClass = MIME_AUDIO;
    }
    if (containsCI(mime, "mp4")) {
        ALOGI("mimeType states its a MP4 format type");
        isMP4Format = true;
    } else if (containsCI(mime, "mp2t")) {
        isTSFormat = true;
    }
}

}  // namespace android
