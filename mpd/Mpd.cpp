// Mpd construction: the document parse and the MPD element.
#include "mpd/Mpd.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <mutex>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/LibxmlUtility.h"
#include "mpd/MpdDump.h"
#include "mpd/StringUtility.h"

namespace android {

namespace {

constexpr const char* kLiveProfile = "urn:mpeg:dash:profile:isoff-live:2011";
constexpr const char* kDynamic = "dynamic";
constexpr const char* kStatic = "static";

// No network access, no DTD loading, no entity substitution: an MPD from
// the network must not make the parser fetch or read anything else.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

// libxml2's own initialisation is not safe to race; do it once.
void initLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Keeps libxml2's own messages (encoding errors and the like) off stderr
// while one document is parsed; the parse result says what went wrong.
// libxml2 keeps this handler per thread.
class QuietLibxml {
public:
    QuietLibxml() : mHandler(xmlGenericError), mContext(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, &QuietLibxml::ignore);
    }
    ~QuietLibxml() { xmlSetGenericErrorFunc(mContext, mHandler); }
    QuietLibxml(const QuietLibxml&) = delete;
    QuietLibxml& operator=(const QuietLibxml&) = delete;

private:
    static void ignore(void*, const char*, ...) {}
    xmlGenericErrorFunc mHandler;
    void* mContext;
};

}  // namespace

void Mpd::XmlDocDeleter::operator()(xmlDoc* doc) const {
    xmlFreeDoc(doc);
}

Mpd::Mpd(const void* data, int size) {
    parsingOK = parse(data, size);
    if (parsingOK) {
        retrievingOK = getStreamInfo();
    } else {
        ALOGE("ERROR: Make sure all xml allocated buffers are freed in destructor");
    }
}

Mpd::Mpd(const char* path) {
    parsingOK = parse(path);
    if (parsingOK) {
        retrievingOK = getStreamInfo();
        if (!retrievingOK) ALOGE("error occured in MPD file while reteriving");
    }
}

// The document goes with its unique_ptr. libxml2's process-wide state is
// left alone: cleaning it up here would pull it from under any other parser
// alive in the process.
Mpd::~Mpd() = default;

bool Mpd::parse(const char* path) {
    initLibxml();
    if (path != nullptr) {
        QuietLibxml quiet;
        xmlDocument.reset(xmlReadFile(path, nullptr, kXmlOptions));
    }
    if (!xmlDocument) {
        ALOGE("error in opening xmlfile");
        return false;
    }
    return ParseMpd(xmlDocGetRootElement(xmlDocument.get()), &mpdInfo, xmlDocument.get());
}

bool Mpd::parse(const void* data, int size) {
    ALOGV("size of dataptr is %d", size);
    if (data == nullptr || size < 0) size = 0;
    dumpMpd(data, static_cast<size_t>(size));
    initLibxml();
    if (size > 0) {
        QuietLibxml quiet;
        xmlDocument.reset(xmlReadMemory(static_cast<const char*>(data), size, nullptr, nullptr,
                                        kXmlOptions));
    }
    if (!xmlDocument) {
        ALOGE("error in parsing the memory");
        return false;
    }
    return ParseMpd(xmlDocGetRootElement(xmlDocument.get()), &mpdInfo, xmlDocument.get());
}

const char* Mpd::attr(xmlNode* node, const char* name) {
    const xmlAttr* found = LibxmlUtility::findPropCI(node, name);
    if (found == nullptr) return nullptr;
    // Most values are one text node: copy it straight into the store.
    const xmlNode* value = found->children;
    if (value == nullptr) return store.keep("");
    if (value->type == XML_TEXT_NODE && value->next == nullptr && value->content != nullptr) {
        return store.keep(reinterpret_cast<const char*>(value->content));
    }
    XmlString joined = LibxmlUtility::xmlGetPropCI(node, name);
    return store.keep(reinterpret_cast<const char*>(joined.get()));
}

uint32_t Mpd::attrU32(xmlNode* node, const char* name, bool* present) {
    const xmlAttr* found = LibxmlUtility::findPropCI(node, name);
    if (present != nullptr) *present = found != nullptr;
    if (found == nullptr) return 0;
    const xmlNode* value = found->children;
    if (value == nullptr) return 0;
    if (value->type == XML_TEXT_NODE && value->next == nullptr && value->content != nullptr) {
        return StringUtility::extractNumToUnsignedLong(reinterpret_cast<const char*>(value->content));
    }
    XmlString joined = LibxmlUtility::xmlGetPropCI(node, name);
    return StringUtility::extractNumToUnsignedLong(reinterpret_cast<const char*>(joined.get()));
}

const char* Mpd::text(xmlDoc* doc, xmlNode* node) {
    XmlString value = LibxmlUtility::nodeText(doc, node);
    return store.keep(reinterpret_cast<const char*>(value.get()));
}

void Mpd::noteFormat(const char* url) {
    if (url == nullptr) return;
    if (strstr(url, ".mp4") != nullptr) isMP4Format = true;
    if (strstr(url, ".ts") != nullptr) isTSFormat = true;
}

bool Mpd::ParseMpd(xmlNode* root, Mpdinfo* info, xmlDoc* doc) {
    ALOGV("*******************ParseMpd: BEGIN**************************");
    if (root == nullptr) {
        ALOGE("ERROR: Mandatory field Profiles is missing");
        return false;
    }
    info->profiles = attr(root, "profiles");
    if (info->profiles == nullptr) {
        ALOGE("ERROR: Mandatory field Profiles is missing");
        return false;
    }
    info->minBufferTime = attr(root, "minBufferTime");
    if (info->minBufferTime == nullptr) {
        ALOGE("ERROR: Mandatory field minBufferTime is missing");
        return false;
    }
    info->type = attr(root, "type");
    if (info->type == nullptr) {
        if (strcmp(info->profiles, kLiveProfile) == 0) {
            info->type = kDynamic;
            liveProfileInferred = true;
        } else {
            info->type = kStatic;
        }
    }
    info->mediaPresentationDuration = attr(root, "mediaPresentationDuration");
    if (strcmp(info->type, kStatic) == 0) {
        ALOGE("MPD is type Static");
        if (info->mediaPresentationDuration == nullptr) {
            ALOGE("ERROR: mediaPresenationDuration must be present for static MPD");
            return false;
        }
    }
    info->id = attr(root, "id");
    info->availabilityStartTime = attr(root, "availabilityStartTime");
    info->availabilityEndTime = attr(root, "availabilityEndTime");
    info->timeShiftBufferDepth = attr(root, "timeShiftBufferDepth");
    info->suggestedPresentationDelay = attr(root, "suggestedPresentationDelay");
    info->maxSegmentDuration = attr(root, "maxSegmentDuration");
    info->maxSubsegmentDuration = attr(root, "maxSubsegmentDuration");
    info->minimumUpdatePeriod = attr(root, "minimumUpdatePeriod");

    storeProgramInformation(root, doc, &info->programInformation);
    if (storeBaseURLElement(root, doc, &info->baseURLs)) {
        ALOGV(" BaseURL in MPD, BASE URL ELEMENT IS %s", info->baseURLs->front().url);
    }

    int locations = LibxmlUtility::GetChildCount(root, "Location");
    if (locations > 0) {
        info->locations = store.create<std::vector<const char*>>();
        for (xmlNode* child = root->children; child != nullptr && locations > 0; child = child->next) {
            if (!LibxmlUtility::nameIs(child, "Location")) continue;
            const char* location = text(doc, child);
            info->locations->push_back(location != nullptr ? location : store.keep(""));
            --locations;
        }
    }

    int periods = LibxmlUtility::GetChildCount(root, "Period");
    if (periods == 0) {
        ALOGE("Period tag missing from mpd file");
        return false;
    }
    bool result = true;
    for (xmlNode* child = root->children; child != nullptr && periods > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "Period")) continue;
        Period period;
        result = ParsePeriod(&period, child, doc);
        if (!result) break;
        info->periods.push_back(std::move(period));
        --periods;
    }
    // Metrics are read even after a failed period.
    storeMetricsElement(root, doc, &info->metrics);
    ALOGV("*******************ParseMpd: END **************************");
    return result;
}

}  // namespace android
