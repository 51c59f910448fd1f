/*
 * Collects characters in mBuffer and hands them to write(2) when the room runs out, on flush and
 * on destruction. After a failed write mFailed stays set and later data is dropped.
 */
#include "tools/dashdump/FdOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dashdump {

// At least one byte, because overflow stores its character right after a flush.
FdOutput::FdOutput(int fd, size_t capacity) : mFd(fd), mBuffer(capacity > 0 ? capacity : 1) {
    setp(mBuffer.data(), mBuffer.data() + mBuffer.size());
}

FdOutput::~FdOutput() { flush(); }

bool FdOutput::writeAll(const char* data, size_t size) {
    while (size > 0 && !mFailed) {
        const ssize_t wrote = ::write(mFd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            mFailed = true;
            break;
        }
        // write may take only part of the data; the loop goes on with the rest.
        data += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return !mFailed;
}

bool FdOutput::flush() {
    // Counted before setp moves the pointers back. The bytes themselves stay in mBuffer until
    // writeAll has used them.
    const size_t pending = static_cast<size_t>(pptr() - pbase());
    setp(mBuffer.data(), mBuffer.data() + mBuffer.size());
    return writeAll(mBuffer.data(), pending);
}

FdOutput::int_type FdOutput::overflow(int_type c) {
    if (!flush()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize FdOutput::xsputn(const char* data, std::streamsize size) {
    const size_t n = static_cast<size_t>(size);
    const size_t room = static_cast<size_t>(epptr() - pptr());
    if (n <= room) {
        memcpy(pptr(), data, n);
        pbump(static_cast<int>(n));
        return size;
    }
    // Larger than what is left: out with the buffered part, then either
    // buffer the rest or, when it would fill the buffer anyway, write it.
    if (!flush()) return 0;
    if (n >= mBuffer.size()) return writeAll(data, n) ? size : 0;
    memcpy(pptr(), data, n);
    pbump(static_cast<int>(n));
    return size;
}

}  // namespace dashdump
