/*
 * Resolves URI references against a base as RFC 3986 describes and turns file paths into file
 * URLs. resolveUri trims both texts, splits each into components, picks every target component
 * from the reference or the base, and joins the result. Paths pass through mergePaths when the
 * reference is relative to the base's directory, and through removeDotSegments once a scheme is
 * known. The functions work on strings and keep no state, though fileUrlFromPath depends on the
 * current directory for a relative path.
 */
#include "mpd/UriReference.h"

#include <filesystem>
#include <system_error>

namespace android {

namespace {

// The five components of RFC 3986 Appendix B. A component can be defined
// and empty ("http://h/p?" has an empty query), which resolution tells
// apart from an undefined one.
struct UriParts {
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
    std::string fragment;
    // The flags tell whether a component is defined; its text alone cannot, since it may be empty.
    // The path has no flag because it is always defined.
    bool hasScheme = false;
    bool hasAuthority = false;
    bool hasQuery = false;
    bool hasFragment = false;
};

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeChar(char c) {
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Length of the scheme at the start of `text` (without the colon), or 0.
size_t schemeLength(const std::string& text) {
    if (text.empty() || !isAlpha(text[0])) return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == ':') return i;
        // A character such as '/' before the first colon means there is no scheme, so "a/b:c" is a
        // relative path.
        if (!isSchemeChar(text[i])) return 0;
    }
    return 0;
}

UriParts split(const std::string& text) {
    UriParts parts;
    size_t at = 0;
    size_t scheme = schemeLength(text);
    if (scheme > 0) {
        parts.hasScheme = true;
        parts.scheme = text.substr(0, scheme);
        at = scheme + 1;
    }
    if (text.compare(at, 2, "//") == 0) {
        size_t end = text.find_first_of("/?#", at + 2);
        if (end == std::string::npos) end = text.size();
        parts.hasAuthority = true;
        parts.authority = text.substr(at + 2, end - at - 2);
        at = end;
    }
    // Whichever of '?' and '#' comes first ends the path, so in "p#a?b" the question mark belongs
    // to the fragment.
    size_t pathEnd = text.find_first_of("?#", at);
    if (pathEnd == std::string::npos) pathEnd = text.size();
    parts.path = text.substr(at, pathEnd - at);
    at = pathEnd;
    if (at < text.size() && text[at] == '?') {
        size_t end = text.find('#', at);
        if (end == std::string::npos) end = text.size();
        parts.hasQuery = true;
        parts.query = text.substr(at + 1, end - at - 1);
        at = end;
    }
    if (at < text.size() && text[at] == '#') {
        parts.hasFragment = true;
        parts.fragment = text.substr(at + 1);
    }
    return parts;
}

std::string join(const UriParts& parts) {
    std::string out;
    if (parts.hasScheme) out += parts.scheme + ":";
    if (parts.hasAuthority) out += "//" + parts.authority;
    out += parts.path;
    if (parts.hasQuery) out += "?" + parts.query;
    if (parts.hasFragment) out += "#" + parts.fragment;
    return out;
}

bool startsWith(const std::string& text, size_t at, const char* prefix) {
    return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Drops the last segment of `output` and its preceding "/", if any.
void popSegment(std::string* output) {
    size_t slash = output->rfind('/');
    // Without a slash the whole output goes. On empty output this does nothing, so ".." cannot
    // climb above the root.
    output->erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4, working through the input from the left with an
// index instead of rewriting the input buffer.
std::string removeDotSegments(const std::string& path) {
    std::string output;
    output.reserve(path.size());
    std::string input = path;
    size_t at = 0;
    while (at < input.size()) {
        if (startsWith(input, at, "../")) {
            at += 3;
        } else if (startsWith(input, at, "./")) {
            at += 2;
        } else if (startsWith(input, at, "/./")) {
            at += 2;  // leaves "/..." in the input
        } else if (input.compare(at, std::string::npos, "/.") == 0) {
            // A closing "/." becomes "/", which the next round copies, so "/a/." gives "/a/" and
            // still names a directory. Such edits are why the input is a copy.
            input.replace(at, 2, "/");
        } else if (startsWith(input, at, "/../")) {
            // Skips "/.." but leaves the slash after it to begin the next segment.
            at += 3;
            popSegment(&output);
        } else if (input.compare(at, std::string::npos, "/..") == 0) {
            input.replace(at, 3, "/");
            popSegment(&output);
        } else if (input.compare(at, std::string::npos, ".") == 0 ||
                   input.compare(at, std::string::npos, "..") == 0) {
            at = input.size();
        } else {
            // A leading slash belongs to its segment, so the search starts behind it; otherwise
            // the segment would be empty and the loop would not advance.
            size_t end = input.find('/', input[at] == '/' ? at + 1 : at);
            if (end == std::string::npos) end = input.size();
            output.append(input, at, end - at);
            at = end;
        }
    }
    return output;
}

// RFC 3986 section 5.2.3.
std::string mergePaths(const UriParts& base, const std::string& referencePath) {
    if (base.hasAuthority && base.path.empty()) return "/" + referencePath;
    size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return referencePath;
    // Replaces what follows the base's last slash: "/a/b" with "c" gives "/a/c", while "/a/b/"
    // gives "/a/b/c".
    return base.path.substr(0, slash + 1) + referencePath;
}

}  // namespace

bool hasUriScheme(const std::string& reference) {
    // A relative name with a colon in its first segment, such as "a:b", counts as having a scheme.
    return schemeLength(trimmed(reference)) > 0;
}

std::string resolveUri(const std::string& baseText, const std::string& referenceText) {
    const std::string baseTrimmed = trimmed(baseText);
    const std::string referenceTrimmed = trimmed(referenceText);
    // With no base the reference is returned trimmed but otherwise unchanged, dot segments
    // included.
    if (baseTrimmed.empty()) return referenceTrimmed;
    const UriParts base = split(baseTrimmed);
    const UriParts reference = split(referenceTrimmed);
    // A relative base keeps its dot segments for the resolution that
    // completes it later.
    auto clean = [&](const std::string& path) {
        return base.hasScheme || reference.hasScheme ? removeDotSegments(path) : path;
    };
    UriParts target;
    if (reference.hasScheme) {
        target = reference;
        target.path = clean(reference.path);
        return join(target);
    }
    target.hasScheme = base.hasScheme;
    target.scheme = base.scheme;
    if (reference.hasAuthority) {
        target.hasAuthority = true;
        target.authority = reference.authority;
        target.path = clean(reference.path);
        target.hasQuery = reference.hasQuery;
        target.query = reference.query;
    } else {
        target.hasAuthority = base.hasAuthority;
        target.authority = base.authority;
        if (reference.path.empty()) {
            target.path = base.path;
            target.hasQuery = reference.hasQuery || base.hasQuery;
            target.query = reference.hasQuery ? reference.query : base.query;
        } else {
            target.path = reference.path[0] == '/' ? clean(reference.path)
                                                   : clean(mergePaths(base, reference.path));
            target.hasQuery = reference.hasQuery;
            target.query = reference.query;
        }
    }
    // The base's fragment is not inherited, even for an empty reference.
    target.hasFragment = reference.hasFragment;
    target.fragment = reference.fragment;
    return join(target);
}

std::string fileUrlFromPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // Normalising works on the text alone, without following symbolic links. If no absolute path
    // can be formed, the given path is encoded as it is.
    const std::string full = error ? path : absolute.lexically_normal().string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    url.reserve(url.size() + full.size());
    // Unsigned, so that bytes from 0x80 up give table indexes from 0 to 15 below.
    for (unsigned char c : full) {
        // Unreserved characters, the sub-delimiters, ':', '@' and '/' stand
        // in a path as they are.
        bool plain = isSchemeChar(static_cast<char>(c)) || c == '_' || c == '~' || c == '/' ||
                     c == ':' || c == '@' || c == '!' || c == '$' || c == '&' || c == '\'' ||
                     c == '(' || c == ')' || c == '*' || c == ',' || c == ';' || c == '=';
        if (plain) {
            url.push_back(static_cast<char>(c));
        } else {
            // A space (0x20) becomes "%20". '%', '?' and '#' are escaped too, so that a file name
            // holding them is not read as an escape, a query or a fragment.
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 15]);
        }
    }
    return url;
}

}  // namespace android
