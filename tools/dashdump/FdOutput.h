#pragma once
// Standard output in large writes: a stream buffer that collects what is
// printed and hands it to write(2) a megabyte at a time, instead of one
// stdio call per `<<` (a demux prints a line per sample, thousands a
// second). A failed write (a closed pipe, a full disk) is kept: failed()
// tells the caller, which exits non-zero rather than reporting success.
#include <cstddef>
#include <streambuf>
#include <vector>

namespace dashdump {

class FdOutput : public std::streambuf {
public:
    explicit FdOutput(int fd, size_t capacity = 1 << 20);
    ~FdOutput() override;
    FdOutput(const FdOutput&) = delete;
    FdOutput& operator=(const FdOutput&) = delete;

    // Writes out what is buffered; false once any write failed.
    bool flush();
    bool failed() const { return mFailed; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override { return flush() ? 0 : -1; }

private:
    bool writeAll(const char* data, size_t size);

    const int mFd;
    std::vector<char> mBuffer;
    bool mFailed = false;
};

}  // namespace dashdump
