/*
 * Completes the string wrapper, including a printf-style builder that measures its output before
 * it writes.
 */
#include "foundation/AString.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace android {

bool AString::endsWith(const char* suffix) const {
    size_t n = std::char_traits<char>::length(suffix);
    // The length is checked first, since size() - n would wrap around for a longer suffix.
    return n <= mData.size() && mData.compare(mData.size() - n, n, suffix) == 0;
}

void AString::tolower() {
    for (char& c : mData) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
}

AString AStringPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Counting uses up a va_list, hence the copy; n excludes the NUL, so "%d" with 42 gives 2 and
    // needs 3 bytes.
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        vsnprintf(&out[0], out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return AString(std::move(out));
}

}  // namespace android
