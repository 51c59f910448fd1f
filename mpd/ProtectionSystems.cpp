#include "mpd/ProtectionSystems.h"

#include <strings.h>

#include "mpd/TextCodecs.h"

namespace android {

bool isScheme(const char* schemeIdUri, const char* wanted) {
    return schemeIdUri != nullptr && wanted != nullptr && strcasecmp(schemeIdUri, wanted) == 0;
}

bool systemIdOf(const char* schemeIdUri, uint8_t out[16]) {
    if (schemeIdUri == nullptr || strncasecmp(schemeIdUri, "urn:uuid:", 9) != 0) return false;
    return parseUuid(schemeIdUri + 9, out);
}

std::vector<const ContentProtection*> effectiveContentProtection(const AdaptationSet& set,
                                                                 const Representation& rep) {
    std::vector<const ContentProtection*> effective;
    const ContentProtectionList* own = rep.commonAttributes.protectionData;
    if (own != nullptr) {
        for (const ContentProtection& cp : *own) effective.push_back(&cp);
    }
    const ContentProtectionList* inherited = set.commonAttributes.protectionData;
    if (inherited == nullptr) return effective;
    const size_t ownCount = effective.size();
    for (const ContentProtection& cp : *inherited) {
        bool overridden = false;
        for (size_t i = 0; i < ownCount && !overridden; ++i) {
            const char* scheme = effective[i]->schemeIdUri;
            overridden = (scheme == nullptr && cp.schemeIdUri == nullptr) || isScheme(scheme, cp.schemeIdUri);
        }
        if (!overridden) effective.push_back(&cp);
    }
    return effective;
}

}  // namespace android
