/*
 * Resolves a segment reference against a base URL by splitting both into components, choosing each
 * component from one or the other, and joining the result again. The presence flags travel with
 * the components, so an empty query or fragment survives the round trip. Paths taken from the
 * reference lose their dot segments on the way; a path inherited unchanged from the base does not.
 */
#include "dash/SegmentURL.h"

#include <cctype>

namespace android {

namespace {

// The five components of RFC 3986, section 3; `has*` tells an empty
// component from an absent one.
struct UriParts {
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

// Accepts the text before the colon as a scheme only if it starts with a letter and goes on with
// letters, digits, plus, minus or dot.
bool isSchemeStart(const std::string& s, size_t colon) {
    if (colon == 0 || !isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (!isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

UriParts split(const std::string& s) {
    UriParts p;
    size_t pos = 0;
    size_t colon = s.find(':');
    // A colon counts only before the first slash, question mark or hash, so "video/a:b.mp4" stays
    // a relative path.
    if (colon != std::string::npos && colon < s.find_first_of("/?#") && isSchemeStart(s, colon)) {
        p.scheme = s.substr(0, colon);
        p.hasScheme = true;
        pos = colon + 1;
    }
    if (s.compare(pos, 2, "//") == 0) {
        size_t end = s.find_first_of("/?#", pos + 2);
        if (end == std::string::npos) end = s.size();
        p.authority = s.substr(pos + 2, end - pos - 2);
        p.hasAuthority = true;
        pos = end;
    }
    // The path ends at the first of either mark; a question mark after the hash therefore belongs
    // to the fragment.
    size_t pathEnd = s.find_first_of("?#", pos);
    if (pathEnd == std::string::npos) pathEnd = s.size();
    p.path = s.substr(pos, pathEnd - pos);
    pos = pathEnd;
    if (pos < s.size() && s[pos] == '?') {
        size_t end = s.find('#', pos);
        if (end == std::string::npos) end = s.size();
        p.query = s.substr(pos + 1, end - pos - 1);
        p.hasQuery = true;
        pos = end;
    }
    if (pos < s.size() && s[pos] == '#') {
        p.fragment = s.substr(pos + 1);
        p.hasFragment = true;
    }
    return p;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string in) {
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? "/" : in.substr(3);
            // Going up drops the last segment already written: for "/a/b/../c" the output shrinks
            // from "/a/b" to "/a" before "/c" is added. At the root there is nothing to drop and
            // the output stays empty.
            size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // Moves one segment together with its leading slash. Searching from index 1 skips that
            // slash, so each pass consumes something and the loop ends.
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string::npos) next = in.size();
            out.append(in, 0, next);
            in.erase(0, next);
        }
    }
    return out;
}

// RFC 3986, section 5.2.3.
std::string merge(const UriParts& base, const std::string& path) {
    if (base.hasAuthority && base.path.empty()) return "/" + path;
    size_t slash = base.path.rfind('/');
    // Replaces what follows the last slash: "/live/main.mpd" with "seg1.m4s" gives
    // "/live/seg1.m4s".
    return slash == std::string::npos ? path : base.path.substr(0, slash + 1) + path;
}

std::string join(const UriParts& p) {
    std::string s;
    if (p.hasScheme) s += p.scheme + ":";
    if (p.hasAuthority) s += "//" + p.authority;
    s += p.path;
    if (p.hasQuery) s += "?" + p.query;
    if (p.hasFragment) s += "#" + p.fragment;
    return s;
}

}  // namespace

std::string resolveSegmentURL(const std::string& base, const std::string& reference) {
    UriParts r = split(reference);
    UriParts b = split(base);
    UriParts t;
    if (r.hasScheme) {
        t = r;
        t.path = removeDotSegments(r.path);
        return join(t);
    }
    t.scheme = b.scheme;
    t.hasScheme = b.hasScheme;
    if (r.hasAuthority) {
        t.authority = r.authority;
        t.hasAuthority = true;
        t.path = removeDotSegments(r.path);
        t.query = r.query;
        t.hasQuery = r.hasQuery;
    } else {
        t.authority = b.authority;
        t.hasAuthority = b.hasAuthority;
        // A reference without a path keeps the base's full path, file name included, and its query
        // unless it brings one: "?t=5" against "/main.mpd?k=1" gives "/main.mpd?t=5".
        if (r.path.empty()) {
            t.path = b.path;
            t.query = r.hasQuery ? r.query : b.query;
            t.hasQuery = r.hasQuery || b.hasQuery;
        } else {
            t.path = removeDotSegments(r.path[0] == '/' ? r.path : merge(b, r.path));
            t.query = r.query;
            t.hasQuery = r.hasQuery;
        }
    }
    // The base's fragment is never inherited.
    t.fragment = r.fragment;
    t.hasFragment = r.hasFragment;
    return join(t);
}

}  // namespace android
