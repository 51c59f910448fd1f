#pragma once
// The byte sources every box reader pulls from: a memory block (the only
// source the library uses: a downloaded chunk, the carry-over, a fragment
// buffer) or a file.
#include <cstdint>
#include <cstdio>

namespace kelp {

class Reader {
public:
    virtual ~Reader() {}
    virtual int open(char* /*path*/) { return -1; }
    virtual int open(char* /*data*/, int /*size*/) { return -1; }
    virtual int open(char const* /*data*/, int /*size*/) { return -1; }
    virtual int close() = 0;
    // Bytes delivered (possibly fewer than n), or a negative value.
    virtual int read(unsigned char* buf, int n) = 0;
    virtual int setPos(long& pos) = 0;
    virtual int getPos(long& pos) = 0;
    virtual int64_t size() = 0;
    // Relative move; 0 on success.
    virtual int skip(long n) = 0;
};

// Reads a block it does not own: the caller keeps the block alive and
// unchanged while positions into it are used. Positions may be moved past
// the end (skip, setPos); reads there fail with -1.
class MemoryReader : public Reader {
public:
    int open(char* data, int size) override { return open(static_cast<char const*>(data), size); }
    int open(char const* data, int size) override;
    int close() override { return -1; }
    int read(unsigned char* buf, int n) override;
    int setPos(long& pos) override {
        iPos = pos;
        return 0;
    }
    int getPos(long& pos) override {
        pos = iPos;
        return 0;
    }
    int64_t size() override { return iSize; }
    int skip(long n) override {
        iPos += n;
        return 0;
    }

    // The byte at the current position; only meaningful while the position
    // is inside the block.
    const uint8_t* data() const { return iData + iPos; }
    const uint8_t* base() const { return iData; }
    // Bytes between the position and the end (0 when past it).
    long remaining() const { return (iPos >= 0 && iPos < iSize) ? iSize - iPos : 0; }

private:
    const uint8_t* iData = nullptr;
    long iPos = 0;
    int iSize = 0;
};

// Reads a file through stdio; owns the handle.
class FileReader : public Reader {
public:
    ~FileReader() override { close(); }
    int open(char* path) override;
    int close() override;
    int read(unsigned char* buf, int n) override;
    int setPos(long& pos) override;
    int getPos(long& pos) override;
    int64_t size() override { return iFileSize; }
    int skip(long n) override;

private:
    FILE* iFile = nullptr;
    int64_t iFileSize = 0;
};

}  // namespace kelp
