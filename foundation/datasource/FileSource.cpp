// Serves reads of a regular file through one descriptor that the constructor opens and the
// destructor closes. The outcome of the open stays in mInitCheck, and readAt and getSize return it
// when there is no descriptor. Reads pass their position to pread and change no member.
#define LOG_TAG "FileSource"
#include "foundation/datasource/FileSource.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/ALog.h"

namespace android {

FileSource::FileSource(const std::string& path) {
    // O_NONBLOCK so that opening a FIFO does not wait for a writer; the
    // type check below refuses it anyway.
    mFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (mFd < 0) {
        int e = errno;
        mInitCheck = (e == ENOENT || e == ENOTDIR) ? NAME_NOT_FOUND : ERROR_IO;
        ALOGE("cannot open '%s': %s", path.c_str(), strerror(e));
        return;
    }
    struct stat st;
    // A failing fstat is reported like a wrong file type, since the type is then unknown.
    if (fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ALOGE("'%s' is not a regular file", path.c_str());
        mInitCheck = ERROR_UNSUPPORTED;
        ::close(mFd);
        // The -1 keeps the destructor from closing the descriptor twice and makes later calls
        // return mInitCheck.
        mFd = -1;
    }
}

FileSource::~FileSource() {
    if (mFd >= 0) ::close(mFd);
}

status_t FileSource::initCheck() const {
    return mInitCheck;
}

ssize_t FileSource::readAt(int64_t offset, void* data, size_t size) {
    if (mFd < 0) return mInitCheck;
    if (offset < 0 || data == nullptr) return BAD_VALUE;
    // The count comes back as ssize_t, so a larger request could not be reported.
    size = std::min<size_t>(size, SSIZE_MAX);
    // Keep offset + size representable.
    size = static_cast<size_t>(std::min<uint64_t>(size, static_cast<uint64_t>(INT64_MAX - offset)));
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(data);
    while (done < size) {
        // pread may deliver less than asked, so the loop asks for the rest. A short result
        // therefore means the end of the file or an error after some bytes.
        ssize_t n = ::pread(mFd, out + done, size - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (done > 0) break;  // the error comes back on the next call
            ALOGE("read failed: %s", strerror(errno));
            return ERROR_IO;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

status_t FileSource::getSize(int64_t* size) {
    struct stat st;
    if (mFd < 0 || fstat(mFd, &st) != 0) {
        *size = -1;
        return mFd < 0 ? mInitCheck : ERROR_IO;
    }
    *size = st.st_size;
    return OK;
}

}  // namespace android
