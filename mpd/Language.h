#pragma once
// Language tags as MPDs write them (AdaptationSet@lang, Label@lang): BCP 47
// tags ("en", "pt-BR", "zh-Hant-TW") whose primary subtag may be an ISO 639-1
// code ("fr") or, as many packagers write it, an ISO 639-2 code, in its
// terminology ("fra") or bibliographic ("fre") form. All three name the same
// language here. No state; safe on any thread.
#include <string>

namespace android {

class Language {
public:
    // The primary subtag of `tag` (the text before the first '-' or '_'),
    // lower-cased; "" for null or empty text.
    static std::string primarySubtag(const char* tag);

    // The primary subtag in one form per language: the ISO 639-1 code when
    // the language has one ("fre", "fra" and "FR-ca" all give "fr"), else the
    // lower-cased subtag itself ("und", "yue"). "" for null or empty text.
    static std::string canonicalPrimary(const char* tag);

    // True when both tags are given and their primary subtags name the same
    // language: sameLanguage("fr", "fre-CA") and sameLanguage("en-US", "eng")
    // are true, sameLanguage("en", "") is false.
    static bool sameLanguage(const char* a, const char* b);

    // The ISO 639-2/T code of a language given by any of its codes ("fr",
    // "fre" and "fra" give "fra"); null when the table has no such code.
    static const char* alpha3(const char* code);
};

}  // namespace android
