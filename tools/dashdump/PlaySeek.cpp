// dashdump play --seek-at T:S: the text of one seek.
#include <cmath>
#include <cstdlib>
#include <string>

#include "tools/dashdump/Commands.h"

namespace dashdump {

namespace {

// A whole decimal number of seconds, nothing before or after it.
bool parseSeconds(const std::string& text, double* seconds) {
    if (text.empty()) return false;
    char* end = nullptr;
    *seconds = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(*seconds);
}

}  // namespace

bool parseSeekAt(const std::string& text, std::pair<double, double>* at) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    return parseSeconds(text.substr(0, colon), &at->first) && parseSeconds(text.substr(colon + 1), &at->second) &&
           at->second >= 0;
}

}  // namespace dashdump
