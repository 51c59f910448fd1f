#include "mpd/Language.h"

#include <cctype>
#include <cstring>

namespace android {

namespace {

// Every language with an ISO 639-1 code: that code, its ISO 639-2/T code
// and its ISO 639-2/B code (the same as /T for most). Sorted by the first
// column.
struct Codes {
    const char* alpha2;
    const char* terminology;
    const char* bibliographic;
};

constexpr Codes kLanguages[] = {
        {"aa", "aar", "aar"},  // Afar
        {"ab", "abk", "abk"},  // Abkhazian
        {"ae", "ave", "ave"},  // Avestan
        {"af", "afr", "afr"},  // Afrikaans
        {"ak", "aka", "aka"},  // Akan
        {"am", "amh", "amh"},  // Amharic
        {"an", "arg", "arg"},  // Aragonese
        {"ar", "ara", "ara"},  // Arabic
        {"as", "asm", "asm"},  // Assamese
        {"av", "ava", "ava"},  // Avaric
        {"ay", "aym", "aym"},  // Aymara
        {"az", "aze", "aze"},  // Azerbaijani
        {"ba", "bak", "bak"},  // Bashkir
        {"be", "bel", "bel"},  // Belarusian
        {"bg", "bul", "bul"},  // Bulgarian
        {"bh", "bih", "bih"},  // Bihari languages
        {"bi", "bis", "bis"},  // Bislama
        {"bm", "bam", "bam"},  // Bambara
        {"bn", "ben", "ben"},  // Bengali
        {"bo", "bod", "tib"},  // Tibetan
        {"br", "bre", "bre"},  // Breton
        {"bs", "bos", "bos"},  // Bosnian
        {"ca", "cat", "cat"},  // Catalan
        {"ce", "che", "che"},  // Chechen
        {"ch", "cha", "cha"},  // Chamorro
        {"co", "cos", "cos"},  // Corsican
        {"cr", "cre", "cre"},  // Cree
        {"cs", "ces", "cze"},  // Czech
        {"cu", "chu", "chu"},  // Church Slavic
        {"cv", "chv", "chv"},  // Chuvash
        {"cy", "cym", "wel"},  // Welsh
        {"da", "dan", "dan"},  // Danish
        {"de", "deu", "ger"},  // German
        {"dv", "div", "div"},  // Divehi
        {"dz", "dzo", "dzo"},  // Dzongkha
        {"ee", "ewe", "ewe"},  // Ewe
        {"el", "ell", "gre"},  // Greek, Modern (1453-)
        {"en", "eng", "eng"},  // English
        {"eo", "epo", "epo"},  // Esperanto
        {"es", "spa", "spa"},  // Spanish
        {"et", "est", "est"},  // Estonian
        {"eu", "eus", "baq"},  // Basque
        {"fa", "fas", "per"},  // Persian
        {"ff", "ful", "ful"},  // Fulah
        {"fi", "fin", "fin"},  // Finnish
        {"fj", "fij", "fij"},  // Fijian
        {"fo", "fao", "fao"},  // Faroese
        {"fr", "fra", "fre"},  // French
        {"fy", "fry", "fry"},  // Western Frisian
        {"ga", "gle", "gle"},  // Irish
        {"gd", "gla", "gla"},  // Gaelic
        {"gl", "glg", "glg"},  // Galician
        {"gn", "grn", "grn"},  // Guarani
        {"gu", "guj", "guj"},  // Gujarati
        {"gv", "glv", "glv"},  // Manx
        {"ha", "hau", "hau"},  // Hausa
        {"he", "heb", "heb"},  // Hebrew
        {"hi", "hin", "hin"},  // Hindi
        {"ho", "hmo", "hmo"},  // Hiri Motu
        {"hr", "hrv", "hrv"},  // Croatian
        {"ht", "hat", "hat"},  // Haitian
        {"hu", "hun", "hun"},  // Hungarian
        {"hy", "hye", "arm"},  // Armenian
        {"hz", "her", "her"},  // Herero
        {"ia", "ina", "ina"},  // Interlingua (International Auxiliary Language Association)
        {"id", "ind", "ind"},  // Indonesian
        {"ie", "ile", "ile"},  // Interlingue
        {"ig", "ibo", "ibo"},  // Igbo
        {"ii", "iii", "iii"},  // Sichuan Yi
        {"ik", "ipk", "ipk"},  // Inupiaq
        {"io", "ido", "ido"},  // Ido
        {"is", "isl", "ice"},  // Icelandic
        {"it", "ita", "ita"},  // Italian
        {"iu", "iku", "iku"},  // Inuktitut
        {"ja", "jpn", "jpn"},  // Japanese
        {"jv", "jav", "jav"},  // Javanese
        {"ka", "kat", "geo"},  // Georgian
        {"kg", "kon", "kon"},  // Kongo
        {"ki", "kik", "kik"},  // Kikuyu
        {"kj", "kua", "kua"},  // Kuanyama
        {"kk", "kaz", "kaz"},  // Kazakh
        {"kl", "kal", "kal"},  // Kalaallisut
        {"km", "khm", "khm"},  // Central Khmer
        {"kn", "kan", "kan"},  // Kannada
        {"ko", "kor", "kor"},  // Korean
        {"kr", "kau", "kau"},  // Kanuri
        {"ks", "kas", "kas"},  // Kashmiri
        {"ku", "kur", "kur"},  // Kurdish
        {"kv", "kom", "kom"},  // Komi
        {"kw", "cor", "cor"},  // Cornish
        {"ky", "kir", "kir"},  // Kirghiz
        {"la", "lat", "lat"},  // Latin
        {"lb", "ltz", "ltz"},  // Luxembourgish
        {"lg", "lug", "lug"},  // Ganda
        {"li", "lim", "lim"},  // Limburgan
        {"ln", "lin", "lin"},  // Lingala
        {"lo", "lao", "lao"},  // Lao
        {"lt", "lit", "lit"},  // Lithuanian
        {"lu", "lub", "lub"},  // Luba-Katanga
        {"lv", "lav", "lav"},  // Latvian
        {"mg", "mlg", "mlg"},  // Malagasy
        {"mh", "mah", "mah"},  // Marshallese
        {"mi", "mri", "mao"},  // Maori
        {"mk", "mkd", "mac"},  // Macedonian
        {"ml", "mal", "mal"},  // Malayalam
        {"mn", "mon", "mon"},  // Mongolian
        {"mr", "mar", "mar"},  // Marathi
        {"ms", "msa", "may"},  // Malay
        {"mt", "mlt", "mlt"},  // Maltese
        {"my", "mya", "bur"},  // Burmese
        {"na", "nau", "nau"},  // Nauru
        {"nb", "nob", "nob"},  // Bokmål, Norwegian
        {"nd", "nde", "nde"},  // Ndebele, North
        {"ne", "nep", "nep"},  // Nepali
        {"ng", "ndo", "ndo"},  // Ndonga
        {"nl", "nld", "dut"},  // Dutch
        {"nn", "nno", "nno"},  // Norwegian Nynorsk
        {"no", "nor", "nor"},  // Norwegian
        {"nr", "nbl", "nbl"},  // Ndebele, South
        {"nv", "nav", "nav"},  // Navajo
        {"ny", "nya", "nya"},  // Chichewa
        {"oc", "oci", "oci"},  // Occitan (post 1500)
        {"oj", "oji", "oji"},  // Ojibwa
        {"om", "orm", "orm"},  // Oromo
        {"or", "ori", "ori"},  // Oriya
        {"os", "oss", "oss"},  // Ossetian
        {"pa", "pan", "pan"},  // Panjabi
        {"pi", "pli", "pli"},  // Pali
        {"pl", "pol", "pol"},  // Polish
        {"ps", "pus", "pus"},  // Pushto
        {"pt", "por", "por"},  // Portuguese
        {"qu", "que", "que"},  // Quechua
        {"rm", "roh", "roh"},  // Romansh
        {"rn", "run", "run"},  // Rundi
        {"ro", "ron", "rum"},  // Romanian
        {"ru", "rus", "rus"},  // Russian
        {"rw", "kin", "kin"},  // Kinyarwanda
        {"sa", "san", "san"},  // Sanskrit
        {"sc", "srd", "srd"},  // Sardinian
        {"sd", "snd", "snd"},  // Sindhi
        {"se", "sme", "sme"},  // Northern Sami
        {"sg", "sag", "sag"},  // Sango
        {"si", "sin", "sin"},  // Sinhala
        {"sk", "slk", "slo"},  // Slovak
        {"sl", "slv", "slv"},  // Slovenian
        {"sm", "smo", "smo"},  // Samoan
        {"sn", "sna", "sna"},  // Shona
        {"so", "som", "som"},  // Somali
        {"sq", "sqi", "alb"},  // Albanian
        {"sr", "srp", "srp"},  // Serbian
        {"ss", "ssw", "ssw"},  // Swati
        {"st", "sot", "sot"},  // Sotho, Southern
        {"su", "sun", "sun"},  // Sundanese
        {"sv", "swe", "swe"},  // Swedish
        {"sw", "swa", "swa"},  // Swahili
        {"ta", "tam", "tam"},  // Tamil
        {"te", "tel", "tel"},  // Telugu
        {"tg", "tgk", "tgk"},  // Tajik
        {"th", "tha", "tha"},  // Thai
        {"ti", "tir", "tir"},  // Tigrinya
        {"tk", "tuk", "tuk"},  // Turkmen
        {"tl", "tgl", "tgl"},  // Tagalog
        {"tn", "tsn", "tsn"},  // Tswana
        {"to", "ton", "ton"},  // Tonga (Tonga Islands)
        {"tr", "tur", "tur"},  // Turkish
        {"ts", "tso", "tso"},  // Tsonga
        {"tt", "tat", "tat"},  // Tatar
        {"tw", "twi", "twi"},  // Twi
        {"ty", "tah", "tah"},  // Tahitian
        {"ug", "uig", "uig"},  // Uighur
        {"uk", "ukr", "ukr"},  // Ukrainian
        {"ur", "urd", "urd"},  // Urdu
        {"uz", "uzb", "uzb"},  // Uzbek
        {"ve", "ven", "ven"},  // Venda
        {"vi", "vie", "vie"},  // Vietnamese
        {"vo", "vol", "vol"},  // Volapük
        {"wa", "wln", "wln"},  // Walloon
        {"wo", "wol", "wol"},  // Wolof
        {"xh", "xho", "xho"},  // Xhosa
        {"yi", "yid", "yid"},  // Yiddish
        {"yo", "yor", "yor"},  // Yoruba
        {"za", "zha", "zha"},  // Zhuang
        {"zh", "zho", "chi"},  // Chinese
        {"zu", "zul", "zul"},  // Zulu
};

// Two-letter codes withdrawn from ISO 639-1 that older documents still use.
struct Alias {
    const char* old;
    const char* alpha2;
};
constexpr Alias kWithdrawn[] = {{"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};

const Codes* find(const std::string& code) {
    if (code.size() == 2) {
        std::string two = code;
        for (const Alias& alias : kWithdrawn) {
            if (two == alias.old) two = alias.alpha2;
        }
        size_t low = 0, high = sizeof(kLanguages) / sizeof(kLanguages[0]);
        while (low < high) {
            size_t mid = low + (high - low) / 2;
            int order = strcmp(kLanguages[mid].alpha2, two.c_str());
            if (order == 0) return &kLanguages[mid];
            if (order < 0) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return nullptr;
    }
    if (code.size() == 3) {
        for (const Codes& entry : kLanguages) {
            if (code == entry.terminology || code == entry.bibliographic) return &entry;
        }
    }
    return nullptr;
}

}  // namespace

std::string Language::primarySubtag(const char* tag) {
    std::string subtag;
    if (tag == nullptr) return subtag;
    for (const char* p = tag; *p != '\0' && *p != '-' && *p != '_'; ++p) {
        subtag.push_back(static_cast<char>(tolower(static_cast<unsigned char>(*p))));
    }
    return subtag;
}

std::string Language::canonicalPrimary(const char* tag) {
    std::string subtag = primarySubtag(tag);
    const Codes* codes = find(subtag);
    return codes != nullptr ? codes->alpha2 : subtag;
}

bool Language::sameLanguage(const char* a, const char* b) {
    std::string first = canonicalPrimary(a);
    return !first.empty() && first == canonicalPrimary(b);
}

const char* Language::alpha3(const char* code) {
    const Codes* codes = find(primarySubtag(code));
    return codes != nullptr ? codes->terminology : nullptr;
}

}  // namespace android
