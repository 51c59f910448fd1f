#pragma once
// Byte helpers the fixture tests share: the MD5 that ffprobe prints for a
// packet, and start codes turned back into the 4-byte length fields an MP4
// file stores (the form whose MD5 ffprobe reports).
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testbytes {

inline std::string md5Hex(const uint8_t* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// NAL units never contain 00 00 01, so the start codes are unambiguous.
inline std::vector<uint8_t> toLengthPrefixed(const std::vector<uint8_t>& in) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 <= in.size(); ++i) {
        if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 0 && in[i + 3] == 1) starts.push_back(i);
    }
    std::vector<uint8_t> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t begin = starts[k] + 4;
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : in.size();
        const uint32_t n = static_cast<uint32_t>(end - begin);
        out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        out.insert(out.end(), in.begin() + begin, in.begin() + end);
    }
    return out;
}

}  // namespace testbytes
