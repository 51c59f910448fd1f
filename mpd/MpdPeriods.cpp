// Mpd: periods, adaptation sets and representations.
#include <cstring>
#include <strings.h>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/LibxmlUtility.h"
#include "mpd/MediaClassification.h"
#include "mpd/Mpd.h"
#include "mpd/StringUtility.h"

namespace android {

namespace {

// Finds needle anywhere in haystack, ignoring case, so "video/MP4" contains "mp4". Neither pointer
// may be null. The comparison stops at the terminator, so a needle longer than the rest of the
// text does not read past its end.
bool containsCI(const char* haystack, const char* needle) {
    size_t length = strlen(needle);
    for (const char* p = haystack; *p != '\0'; ++p) {
        if (strncasecmp(p, needle, length) == 0) return true;
    }
    return false;
}

// Only a null pointer falls back to the inherited value; an attribute that is present but empty
// still overrides it.
const char* orElse(const char* own, const char* inherited) {
    return own != nullptr ? own : inherited;
}

}  // namespace

// Fills the period and returns whether it is usable. *why is written only on false, and the period
// may be partly filled by then.
bool Mpd::ParsePeriod(Period* period, xmlNode* node, xmlDoc* doc, std::string* why) {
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
    storeEventStreams(node, doc, &period->eventStreams);
    storeServiceDescriptions(node, doc, &period->serviceDescriptions);

    int sets = LibxmlUtility::GetChildCount(node, "AdaptationSet");
    ALOGD("AdaptationSet count %d", sets);
    if (sets == 0) {
        ALOGE("Adaptation tag missing in period from mpd file");
        *why = "no AdaptationSet";
        return false;
    }
    // A period is usable when one of its sets is. A malformed set does not
    // take the others with it: it is dropped (a set keeps the
    // representations read before its fault, as the set alone would) and
    // the warning names it. Sets left without representations (and remote
    // ones) are not kept, so no caller meets an empty set.
    bool usable = false;
    std::string firstWhy;
    // Counts each AdaptationSet element from zero, remote ones included, so the number in a
    // message is the position in the document: the second set is "AdaptationSet 1".
    int index = -1;
    for (xmlNode* child = node->children; child != nullptr && sets > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "AdaptationSet")) continue;
        ++index;
        --sets;
        if (isRemote(child, "AdaptationSet")) {
            // A remote set is not stored but does make the period usable, so true can come back
            // with adaptationSets empty.
            usable = true;
            continue;
        }
        AdaptationSet set;
        std::string setWhy;
        // Only a set that parses without fault makes the period usable. One that fails after some
        // good representations is still stored below, but does not count here.
        if (parseAdaptationSet(&set, child, doc, &setWhy)) {
            usable = true;
        } else {
            std::string name = "AdaptationSet " + std::to_string(index);
            // An id of 0 is taken as no id and left out of the label. The label serves only the
            // log; the reason handed to the caller uses the plain name.
            std::string label = name + (set.id != 0 ? " (id " + std::to_string(set.id) + ")" : "");
            ALOGW("%s of Period %s is malformed (%s): %s", label.c_str(),
                  period->id != nullptr ? period->id : "without id", setWhy.c_str(),
                  set.representations.empty() ? "dropped"
                                              : "only the representations before the fault are kept");
            // Only the first fault is kept for the caller; later ones appear only in the log.
            if (firstWhy.empty()) firstWhy = name + ": " + setWhy;
        }
        // The set is moved from here, so its id and representations have to be used before this
        // line.
        if (!set.representations.empty()) period->adaptationSets.push_back(std::move(set));
        ALOGV("Pushed AdaptationSet now count %d", sets);
    }
    if (!usable) *why = firstWhy;
    return usable;
}

// Without a ContentComponent child the set's list pointer is left as it was, so readers must allow
// for a set that has no list.
void Mpd::readContentComponents(AdaptationSet* set, xmlNode* node, xmlDoc* doc) {
    int count = LibxmlUtility::GetChildCount(node, "ContentComponent");
    if (count == 0) return;
    ALOGV("ContentComponent Present");
    set->contentComponents = store.create<ContentComponentList>();
    for (xmlNode* child = node->children; child != nullptr && count > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "ContentComponent")) continue;
        ALOGV("Record ContentComponent ");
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
        // Decrementing last is enough here, because the only continue above is for children of
        // another name.
        --count;
    }
}

// Reads the set's own attributes first and then its representations, which fall back on them. On
// false, *why names the fault and the set holds the representations read before it. True does not
// promise any representations, as the alignment test below shows.
bool Mpd::parseAdaptationSet(AdaptationSet* set, xmlNode* node, xmlDoc* doc, std::string* why) {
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
        // Leaving with no representations makes ParsePeriod skip the set without a warning, while
        // the period still counts as usable.
        return true;
    }
    set->subsegmentAlignment = attr(node, "subsegmentAlignment");
    set->subsegmentStartsWithSAP = attr(node, "subsegmentStartsWithSAP");
    set->bitstreamSwitching = attr(node, "bitstreamSwitching");
    // Has to come before the representation loop, since parseRepresentation takes a missing
    // mimeType or codecs from these attributes.
    parseCommonAttributes(node, doc, &set->commonAttributes);
    noteMimeFormat(set->commonAttributes.mimeType);
    // A first classification from the set's attributes alone; the first representation may replace
    // it below.
    set->classification =
            classifyMedia(set->contentType, set->commonAttributes.codecs, set->commonAttributes.mimeType);
    storeBaseURLElement(node, doc, &set->baseURLs);
    readContentComponents(set, node, doc);
    storeDescriptorType(node, doc, &set->accessibility, "Accessibility");
    storeDescriptorType(node, doc, &set->roles, "Role");
    storeDescriptorType(node, doc, &set->ratings, "Rating");
    storeDescriptorType(node, doc, &set->viewpoints, "Viewpoint");
    storeSegmentBaseElement(node, doc, &set->segmentBase);
    storeSegmentListElement(node, doc, &set->segmentList);
    storeSegmentTemplateElement(node, doc, &set->segmentTemplate);

    int reps = LibxmlUtility::GetChildCount(node, "Representation");
    ALOGD("Representation count in Adaptation %d", reps);
    if (reps == 0) {
        ALOGE("representation  tag missing in AdaptationSet");
        ALOGV("*******************parseAdaptationSet: END **************************");
        *why = "no Representation";
        return false;
    }
    for (xmlNode* child = node->children; child != nullptr && reps > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "Representation")) continue;
        Representation rep;
        bool ok = parseRepresentation(&rep, child, doc, *set);
        // Without an id the name uses the number of representations stored so far. Each earlier
        // one was stored, or the loop would have ended, so the third is "Representation 2".
        std::string name = rep.id != nullptr ? std::string("Representation \"") + rep.id + "\"" :
                                               "Representation " + std::to_string(set->representations.size());
        // A missing bandwidth is the only reason parseRepresentation returns false. Another
        // failure there would need its own text here.
        if (!ok) *why = name + " lacks the mandatory attribute bandwidth";
        // Subtitles, thumbnails and other media the session does not play
        // are kept with stream type 3: they get no fetcher, and the rest of
        // the presentation plays.
        if (rep.classification.kind == KIND_UNKNOWN && set->classification.kind != KIND_UNKNOWN) {
            // The set's classification may already come from its first representation. If that one
            // was classified as video, a later one that tells nothing about itself becomes video
            // too. The BY_ADAPTATION_SET mark lets the test below see that the kind was borrowed.
            rep.classification = {set->classification.kind, BY_ADAPTATION_SET};
        }
        const int repClass = streamTypeOfKind(rep.classification.kind);
        if (repClass == MIME_UNKNOWN) {
            ALOGD("%s: %s, not played by the session", name.c_str(), mediaKindName(rep.classification.kind));
        }
        if (!ok) {
            ALOGE("ERROR: RepresentationParse parsing error");
            ALOGV("*******************parseAdaptationSet: END **************************");
            // The faulty representation is not stored and those after it are not read. With three
            // representations and a fault in the second, only the first is kept.
            return false;
        }
        rep.streamType = repClass;
        // The set is what its first representation is (the set's attributes
        // completed by the representation's), unless that one only took
        // the set's own classification.
        if (set->representations.empty() && rep.classification.classifiedBy != BY_ADAPTATION_SET) {
            set->classification = rep.classification;
        }
        // Indexed by stream type, so the order must match the values from MIME_VIDEO to
        // MIME_VIDEO_AUDIO. The range test below keeps MIME_UNKNOWN from reading past the end.
        static const char* const kKinds[] = {
                "Representation Video. <- Representation Mime Type.",
                "Representation Audio. <- Representation Mime Type.",
                "Representation Video and Audio. <- Representation Mime Type."};
        if (repClass >= MIME_VIDEO && repClass <= MIME_VIDEO_AUDIO) ALOGD("%s", kKinds[repClass]);
        set->representations.push_back(rep);
        --reps;
        ALOGV("Added Representation: current count %d", reps);
    }
    ALOGV("*******************parseAdaptationSet: END **************************");
    return true;
}

// Reads the whole element even when bandwidth is missing, so that the caller has an id for its
// message, and reports the fault only at the end.
bool Mpd::parseRepresentation(Representation* rep, xmlNode* node, xmlDoc* doc, const AdaptationSet& set) {
    rep->id = attr(node, "id");
    rep->bandwidth = attr(node, "bandwidth");
    rep->qualityRanking = attrU32(node, "qualityRanking");
    rep->depid = attr(node, "depid");
    rep->mediaStreamStructureId = attr(node, "mediaStreamStructureId");
    if (rep->bandwidth == nullptr) ALOGE("no bandwidth is present in mpd file");
    parseCommonAttributes(node, doc, &rep->commonAttributes);
    if (rep->commonAttributes.mimeType == nullptr) {
        ALOGV("mimetype attribute is not present in representation of mpd file");
    }
    // The attributes in effect: the representation's own, else its set's.
    const CommonAttributes& own = rep->commonAttributes;
    // The inherited value is used only here and not written back. With "video/mp4" on the set
    // alone, the representation's own mimeType stays null, so readers of the model must apply the
    // fallback themselves.
    const char* mime = orElse(own.mimeType, set.commonAttributes.mimeType);
    noteMimeFormat(mime);
    // Codecs and mimeType fall back separately, so a representation's own codecs can be combined
    // with its set's mimeType. The contentType comes from the set alone.
    rep->classification = classifyMedia(set.contentType, orElse(own.codecs, set.commonAttributes.codecs), mime);
    storeBaseURLElement(node, doc, &rep->baseURLs);
    storeSegmentBaseElement(node, doc, &rep->segmentBase);
    storeSegmentListElement(node, doc, &rep->segmentList);
    storeSegmentTemplateElement(node, doc, &rep->segmentTemplate);
    storeSubRepresentationInfo(node, doc, &rep->subRepresentations);
    // Tests only that the attribute is there; its text is not checked as a number here.
    return rep->bandwidth != nullptr;
}

// Shared by adaptation sets and representations. It records just what this one element says, with
// no inheritance.
void Mpd::parseCommonAttributes(xmlNode* node, xmlDoc* doc, CommonAttributes* common) {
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
    // Takes the descriptor list filled by the line before, so the two calls must stay in this
    // order.
    storeContentProtection(node, doc, common->contentProtection, &common->protectionData);
    storeDescriptorType(node, doc, &common->inbandEventStreams, "InbandEventStream");
    storeLabels(node, doc, &common->labels);
    storeProducerReferenceTimes(node, doc, &common->producerReferenceTimes);
}

// Called for each set and each representation, and only ever raises flags, so a presentation that
// mixes both formats ends with both set. "video/mp4" raises the MP4 flag, "video/MP2T" the TS flag
// and "text/vtt" neither.
void Mpd::noteMimeFormat(const char* mime) {
    if (mime == nullptr) return;
    ALOGV("mimeType is :%s", mime);
    if (containsCI(mime, "mp4")) {
        ALOGV("mimeType states its a MP4 format type");
        isMP4Format = true;
    } else if (containsCI(mime, "mp2t")) {
        isTSFormat = true;
    }
}

}  // namespace android
