// Mpd construction: the document parse and the MPD element.
#include "mpd/Mpd.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/LibxmlUtility.h"
#include "mpd/MpdDump.h"
#include "mpd/MpdTreeBuilder.h"
#include "mpd/StringUtility.h"
#include "mpd/UriReference.h"

namespace android {

namespace {

constexpr const char* kLiveProfile = "urn:mpeg:dash:profile:isoff-live:2011";
constexpr const char* kDynamic = "dynamic";
constexpr const char* kStatic = "static";

// No network access, no DTD loading, no entity substitution: an MPD from
// the network must not make the parser fetch or read anything else.
// The model reads the tree once and never changes it, and the white space
// between elements means nothing in an MPD: dropping those text nodes and
// keeping short texts inside their nodes spares a large manifest most of
// its small allocations (a 100,000-entry one parses about 15 % faster).
constexpr int kXmlOptions =
        XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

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

namespace {

// The system clock as UTC seconds with their fraction.
double systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// libxml2's message of the error that stopped a parse, with its line.
std::string xmlFailure(xmlParserCtxt* context) {
    const xmlError* error = context != nullptr ? xmlCtxtGetLastError(context) : nullptr;
    if (error == nullptr || error->message == nullptr) return "the document is not well-formed XML";
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return "XML error at line " + std::to_string(error->line) + ": " + message;
}

struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
using ParserContext = std::unique_ptr<xmlParserCtxt, ParserContextDeleter>;

}  // namespace

Mpd::Mpd(const void* data, int size, const char* documentUrl, double wallClockNow)
    : mDocumentUrl(documentUrl != nullptr ? documentUrl : ""),
      mWallClockNow(std::isfinite(wallClockNow) ? wallClockNow : systemNow()) {
    parsingOK = parse(data, size);
    if (parsingOK) {
        retrievingOK = getStreamInfo();
    } else {
        ALOGE("ERROR: Make sure all xml allocated buffers are freed in destructor");
    }
}

Mpd::Mpd(const char* path)
    : mDocumentUrl(path != nullptr ? fileUrlFromPath(path) : ""), mWallClockNow(systemNow()) {
    parsingOK = parse(path);
    if (parsingOK) {
        retrievingOK = getStreamInfo();
        if (!retrievingOK) ALOGE("error occured in MPD file while reteriving");
    }
}

// libxml2's process-wide state is left alone: cleaning it up here would
// pull it from under any other parser alive in the process.
Mpd::~Mpd() = default;

void Mpd::fail(const std::string& reason) {
    if (mFailure.empty()) mFailure = reason;
}

std::string Mpd::failureReason() const {
    if (parsingOK && retrievingOK) return "";
    return mFailure.empty() ? "the MPD could not be read" : mFailure;
}

bool Mpd::parse(const char* path) {
    initLibxml();
    if (path == nullptr) {
        fail("no file name given");
        ALOGE("error in opening xmlfile");
        return false;
    }
    if (FILE* probe = fopen(path, "rb")) {
        fclose(probe);
    } else {
        fail(std::string("cannot open the file: ") + strerror(errno));
        ALOGE("error in opening xmlfile");
        return false;
    }
    ParserContext context(xmlNewParserCtxt());
    MpdTreeBuilder builder(&store);
    std::unique_ptr<xmlDoc, XmlDocDeleter> document;
    if (context != nullptr) {
        builder.attach(context.get());
        QuietLibxml quiet;
        document.reset(xmlCtxtReadFile(context.get(), path, nullptr, kXmlOptions));
    }
    if (!document) {
        fail(context != nullptr ? xmlFailure(context.get()) : "out of memory");
        ALOGE("error in opening xmlfile");
        return false;
    }
    // The model holds copies of everything it reads: the tree (most of the
    // memory of a large MPD) goes as soon as it has been read.
    return parseDocument(document.get(), builder);
}

bool Mpd::parse(const void* data, int size) {
    ALOGV("size of dataptr is %d", size);
    if (data == nullptr || size < 0) size = 0;
    dumpMpd(data, static_cast<size_t>(size));
    initLibxml();
    ParserContext context;
    MpdTreeBuilder builder(&store);
    std::unique_ptr<xmlDoc, XmlDocDeleter> document;
    if (size > 0) {
        context.reset(xmlNewParserCtxt());
        if (context != nullptr) {
            builder.attach(context.get());
            QuietLibxml quiet;
            document.reset(xmlCtxtReadMemory(context.get(), static_cast<const char*>(data), size, nullptr,
                                             nullptr, kXmlOptions));
        }
    }
    if (!document) {
        fail(size == 0 ? "the document is empty" : context != nullptr ? xmlFailure(context.get()) : "out of memory");
        ALOGE("error in parsing the memory");
        return false;
    }
    return parseDocument(document.get(), builder);  // released on return, as above
}

bool Mpd::parseDocument(xmlDoc* document, const MpdTreeBuilder& builder) {
    xmlNode* root = xmlDocGetRootElement(document);
    if (root == nullptr) {
        fail("the document has no root element");
        return false;
    }
    mBulk = &builder;
    bool parsed = ParseMpd(root, &mpdInfo, document);
    mBulk = nullptr;
    return parsed;
}

namespace {

// Calls `use` with the text of attribute `name` of `node` (null when it is
// absent), without a copy when the value is one text node, as most are.
template <typename F>
auto withAttribute(xmlNode* node, const char* name, F use) {
    const xmlAttr* found = LibxmlUtility::findPropCI(node, name);
    if (found == nullptr) return use(nullptr);
    const xmlNode* value = found->children;
    if (value == nullptr) return use("");
    if (value->type == XML_TEXT_NODE && value->next == nullptr && value->content != nullptr) {
        return use(reinterpret_cast<const char*>(value->content));
    }
    XmlString joined = LibxmlUtility::xmlGetPropCI(node, name);
    return use(joined != nullptr ? reinterpret_cast<const char*>(joined.get()) : "");
}

}  // namespace

const char* Mpd::attr(xmlNode* node, const char* name) {
    return withAttribute(node, name, [this](const char* value) { return store.keep(value); });
}

uint32_t Mpd::attrU32(xmlNode* node, const char* name, bool* present) {
    return withAttribute(node, name, [present](const char* value) {
        if (present != nullptr) *present = value != nullptr;
        return StringUtility::extractNumToUnsignedLong(value);
    });
}

bool Mpd::attrU64(xmlNode* node, const char* name, uint64_t* out) {
    return withAttribute(node, name,
                         [out](const char* value) { return StringUtility::parseUnsigned64(value, out); });
}

bool Mpd::attrS64(xmlNode* node, const char* name, int64_t* out) {
    return withAttribute(node, name,
                         [out](const char* value) { return StringUtility::parseSigned64(value, out); });
}

bool Mpd::attrDouble(xmlNode* node, const char* name, double* out, bool* malformed) {
    *malformed = false;
    return withAttribute(node, name, [out, malformed](const char* value) {
        if (value == nullptr) return false;
        std::string text(value);
        while (!text.empty() && isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        size_t begin = 0;
        while (begin < text.size() && isspace(static_cast<unsigned char>(text[begin]))) ++begin;
        text.erase(0, begin);
        if (text == "INF" || text == "+INF") {
            *out = INFINITY;
            return true;
        }
        if (!text.empty() && text[0] == '+') text.erase(0, 1);
        double parsed = 0;
        const char* end = text.data() + text.size();
        auto result = std::from_chars(text.data(), end, parsed);
        // Digits only: from_chars also reads "inf" and "nan", which
        // xs:double writes differently (and NaN means nothing here).
        bool digits = !text.empty() && (isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.' ||
                                        (text[0] == '-' && text.size() > 1));
        if (result.ec != std::errc() || result.ptr != end || !digits || !std::isfinite(parsed)) {
            *malformed = true;
            return false;
        }
        *out = parsed;
        return true;
    });
}

const uint8_t* Mpd::keepBytes(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    return reinterpret_cast<const uint8_t*>(store.keep(bytes.data(), bytes.size()));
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
    info->profiles = attr(root, "profiles");
    if (info->profiles == nullptr) {
        ALOGE("ERROR: Mandatory field Profiles is missing");
        fail("MPD lacks the mandatory attribute profiles");
        return false;
    }
    info->minBufferTime = attr(root, "minBufferTime");
    if (info->minBufferTime == nullptr) {
        ALOGE("ERROR: Mandatory field minBufferTime is missing");
        fail("MPD lacks the mandatory attribute minBufferTime");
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
        ALOGD("MPD is type Static");
        if (info->mediaPresentationDuration == nullptr) {
            ALOGE("ERROR: mediaPresenationDuration must be present for static MPD");
            fail("a static MPD lacks the mandatory attribute mediaPresentationDuration");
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
    storeDescriptorType(root, doc, &info->utcTimings, "UTCTiming");
    storeServiceDescriptions(root, doc, &info->serviceDescriptions);

    bool result = true;
    readPeriods(root, doc, &result);
    // Metrics are read even after a failed period.
    storeMetricsElement(root, doc, &info->metrics);
    ALOGV("*******************ParseMpd: END **************************");
    return result;
}

// True, with a notice, when `node` refers to a remote element: such an
// element is not resolved and is dropped with its local content, so that
// its siblings stay playable (ISO/IEC 23009-1 section 5.5).
bool Mpd::isRemote(xmlNode* node, const char* what) {
    const char* href = attr(node, "xlink:href");
    if (href == nullptr) return false;
    ALOGI("%s refers to the remote element %s, which is not resolved: dropped", what, href);
    return true;
}

void Mpd::readPeriods(xmlNode* root, xmlDoc* doc, bool* result) {
    int periods = LibxmlUtility::GetChildCount(root, "Period");
    if (periods == 0) {
        ALOGE("Period tag missing from mpd file");
        fail("MPD has no Period");
        *result = false;
        return;
    }
    for (xmlNode* child = root->children; child != nullptr && periods > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "Period")) continue;
        --periods;
        if (isRemote(child, "Period")) continue;
        Period period;
        std::string why;
        if (!ParsePeriod(&period, child, doc, &why)) {
            fail("Period " + std::to_string(mpdInfo.periods.size()) + ": " + why);
            *result = false;
            return;
        }
        mpdInfo.periods.push_back(std::move(period));
    }
    if (mpdInfo.periods.empty()) {
        ALOGE("Period tag missing from mpd file");
        fail("MPD has no Period that is not a remote element");
        *result = false;
    }
}

}  // namespace android
