#pragma once
// Growable byte string with the operations the media code uses; a thin
// wrapper over std::string that converts to and from it freely.
#include <cstddef>
#include <string>

namespace android {

class AString {
public:
    AString() = default;
    AString(const char* s) : mData(s ? s : "") {}
    AString(const char* s, size_t size) : mData(s, size) {}
    AString(const std::string& s) : mData(s) {}
    AString(std::string&& s) : mData(std::move(s)) {}

    void setTo(const char* s) { mData = s ? s : ""; }
    void setTo(const char* s, size_t size) { mData.assign(s, size); }
    void setTo(const AString& s) { mData = s.mData; }

    AString& append(const char* s) { if (s) mData += s; return *this; }
    AString& append(const char* s, size_t size) { mData.append(s, size); return *this; }
    AString& append(const AString& s) { mData += s.mData; return *this; }
    AString& append(int n) { mData += std::to_string(n); return *this; }
    AString& append(unsigned int n) { mData += std::to_string(n); return *this; }
    AString& append(long n) { mData += std::to_string(n); return *this; }
    AString& append(unsigned long n) { mData += std::to_string(n); return *this; }
    AString& append(long long n) { mData += std::to_string(n); return *this; }
    AString& append(unsigned long long n) { mData += std::to_string(n); return *this; }
    AString& append(float f) { mData += std::to_string(f); return *this; }
    AString& append(double d) { mData += std::to_string(d); return *this; }

    // Inserts at `pos`; a position past the end appends.
    void insert(const AString& s, size_t pos) { mData.insert(clampPos(pos), s.mData); }
    void insert(const char* s, size_t size, size_t pos) { mData.insert(clampPos(pos), s, size); }
    // Erases up to `n` characters from `start`; out-of-range starts do nothing.
    void erase(size_t start, size_t n) { if (start < mData.size()) mData.erase(start, n); }
    // Returns the index of `substring` at or after `start`, or -1.
    ssize_t find(const char* substring, size_t start = 0) const {
        size_t at = mData.find(substring ? substring : "", start);
        return at == std::string::npos ? -1 : static_cast<ssize_t>(at);
    }
    bool startsWith(const char* prefix) const { return mData.rfind(prefix, 0) == 0; }
    bool endsWith(const char* suffix) const;
    void clear() { mData.clear(); }
    void tolower();

    const char* c_str() const { return mData.c_str(); }
    size_t size() const { return mData.size(); }
    bool empty() const { return mData.empty(); }
    const std::string& str() const { return mData; }
    operator const std::string&() const { return mData; }

    bool operator<(const AString& o) const { return mData < o.mData; }
    bool operator==(const AString& o) const { return mData == o.mData; }
    bool operator!=(const AString& o) const { return mData != o.mData; }
    bool operator==(const char* o) const { return o != nullptr && mData == o; }
    AString& operator+=(const AString& o) { mData += o.mData; return *this; }

private:
    size_t clampPos(size_t pos) const { return pos > mData.size() ? mData.size() : pos; }
    std::string mData;
};

// printf-style formatting into an AString.
AString AStringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace android
