// Mpd: ContentProtection data (Common Encryption, ClearKey) and Labels.
#include <cstring>
#include <string>

// Turns the ContentProtection and Label children of an MPD element into lists owned by the store.
// storeContentProtection makes one record per child, taking scheme and value from an already
// parsed descriptor where there is one, and readCencData then adds the key ID, the pssh box and
// the license URL. A malformed value is logged and dropped, but its record stays in the list, so
// readers must test hasDefaultKID and the pssh and licenseUrl pointers. Both list builders leave
// the output null when the element has no matching child.
#define LOG_TAG "Mpdparser"
#include "foundation/ALog.h"
#include "mpd/LibxmlUtility.h"
#include "mpd/Mpd.h"
#include "mpd/ProtectionSystems.h"
#include "mpd/TextCodecs.h"

namespace android {

namespace {

// A pssh box holds at least its header, system ID and data size; the
// largest accepted is generous for any DRM system's data (many KIDs, a
// PlayReady object) and keeps a hostile MPD from filling memory.
constexpr size_t kMinPsshBytes = 32;
constexpr size_t kMaxPsshBytes = 64 * 1024;

// Where the license server's URL is written.
struct LicenseElement {
    const char* nsUri;
    const char* qualified;
};
constexpr LicenseElement kLicenseElements[] = {
        {kDashifNamespace, "dashif:laurl"},
        {kClearKeyNamespace, "clearkey:Laurl"},
};

bool isLicenseElement(const xmlNode* node) {
    for (const LicenseElement& element : kLicenseElements) {
        if (LibxmlUtility::namespacedNameIs(node->name, node->ns, element.nsUri, element.qualified)) return true;
    }
    return false;
}

// The caller must make sure that four bytes exist from `at`. Each byte passes through uint8_t
// first, because a signed char of 0x80 or more would sign-extend into the higher bits. The bytes
// 00 00 01 02 give 258.
uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
}

// True when `box` is exactly one 'pssh' box.
bool isWholePsshBox(const std::string& box) {
    // Has to come first: it also guarantees the eight bytes that the size and type checks below
    // read.
    if (box.size() < kMinPsshBytes) return false;
    // The size field must cover the whole string. Two boxes of 52 bytes in a row are refused, as
    // the first says 52 while the string holds 104.
    return bigEndian32(box, 0) == box.size() && box.compare(4, 4, "pssh") == 0;
}

std::string trimmed(const char* text) {
    if (text == nullptr) return "";
    std::string value(text);
    const char* blanks = " \t\r\n";
    size_t first = value.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    // For "\n ab " the first non-blank is at 2 and the last at 3, so the length is 3 - 2 + 1 = 2.
    return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

const char* schemeName(const ContentProtection& cp) {
    return cp.schemeIdUri != nullptr ? cp.schemeIdUri : "without schemeIdUri";
}

}  // namespace

void Mpd::storeContentProtection(xmlNode* node, xmlDoc* doc, const DescriptorList* descriptors,
                                 ContentProtectionList** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "ContentProtection");
    if (count == 0) return;
    *out = store.create<ContentProtectionList>();
    (*out)->reserve(static_cast<size_t>(count));
    // `count` falls with each match, so the walk ends at the last ContentProtection and skips the
    // siblings after it.
    for (xmlNode* child = node->children; child != nullptr && count > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "ContentProtection")) continue;
        --count;
        ContentProtection cp;
        // The number of records stored so far is also this element's position among its
        // ContentProtection siblings. The descriptors must therefore be in document order, with
        // none left out in between.
        const size_t index = (*out)->size();
        if (descriptors != nullptr && index < descriptors->size()) {
            const DescriptorType& descriptor = (*descriptors)[index];
            cp.schemeIdUri = descriptor.schemeIdUri;
            cp.value = descriptor.value;
            cp.drmHeader = descriptor.drmHeader;
        } else {
            cp.schemeIdUri = attr(child, "schemeIdUri");
            cp.value = attr(child, "value");
        }
        readCencData(child, doc, &cp);
        (*out)->push_back(cp);
    }
}

// The first usable pssh and the first non-empty license URL win. Both tests look for a null field,
// so a refused element leaves the field null and a later sibling still gets its chance.
void Mpd::readCencData(xmlNode* element, xmlDoc* doc, ContentProtection* cp) {
    if (const xmlAttr* kid = LibxmlUtility::findPropNS(element, kCencNamespace, "cenc:default_KID")) {
        XmlString value(xmlNodeListGetString(doc, kid->children, 1));
        // The text is kept even when it turns out not to be a UUID; only hasDefaultKID says
        // whether the defaultKID bytes may be used.
        cp->defaultKIDText = store.keep(value != nullptr ? reinterpret_cast<const char*>(value.get()) : "");
        cp->hasDefaultKID = parseUuid(cp->defaultKIDText, cp->defaultKID);
        if (!cp->hasDefaultKID) {
            ALOGW("ContentProtection %s: cenc:default_KID \"%.64s\" is not a UUID: ignored", schemeName(*cp),
                  cp->defaultKIDText);
        }
    }
    for (xmlNode* c = element->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (cp->pssh == nullptr && LibxmlUtility::namespacedNameIs(c->name, c->ns, kCencNamespace, "cenc:pssh")) {
            XmlString value = LibxmlUtility::nodeText(doc, c);
            std::string box;
            if (!decodeBase64(reinterpret_cast<const char*>(value.get()), kMaxPsshBytes, &box)) {
                ALOGW("ContentProtection %s: cenc:pssh is not base64 of at most %zu bytes: ignored",
                      schemeName(*cp), kMaxPsshBytes);
            } else if (!isWholePsshBox(box)) {
                ALOGW("ContentProtection %s: cenc:pssh (%zu bytes) is not one whole 'pssh' box: ignored",
                      schemeName(*cp), box.size());
            } else {
                // The box is binary and may contain zero bytes, so its length has to travel with
                // the pointer.
                cp->pssh = keepBytes(box);
                cp->psshSize = box.size();
            }
        } else if (cp->licenseUrl == nullptr && isLicenseElement(c)) {
            XmlString value = LibxmlUtility::nodeText(doc, c);
            std::string url = trimmed(reinterpret_cast<const char*>(value.get()));
            if (url.empty()) {
                ALOGW("ContentProtection %s: empty license URL: ignored", schemeName(*cp));
            } else {
                cp->licenseUrl = store.keep(url.c_str());
            }
        }
    }
}

void Mpd::storeLabels(xmlNode* node, xmlDoc* doc, std::vector<Label>** out) {
    *out = nullptr;
    int count = LibxmlUtility::GetChildCount(node, "Label");
    if (count == 0) return;
    *out = store.create<std::vector<Label>>();
    for (xmlNode* child = node->children; child != nullptr && count > 0; child = child->next) {
        if (!LibxmlUtility::nameIs(child, "Label")) continue;
        --count;
        Label label;
        label.id = attrU32(child, "id");
        label.lang = attr(child, "lang");
        label.text = text(doc, child);
        // An empty Label still becomes an entry, with "" for its text, so that readers of the list
        // meet no null text.
        if (label.text == nullptr) label.text = store.keep("");
        (*out)->push_back(label);
    }
}

}  // namespace android
