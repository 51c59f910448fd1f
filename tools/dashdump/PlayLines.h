#pragma once
// Standard output shared by the presentations `dashdump play URL URL...`
// plays at once: each player prints into a PlayLines of its own, which
// hands every complete line to stdout whole (one writer at a time), so
// that lines of different players never mix within a line. With an index,
// every JSON line (an object) also gets "url": index as its first key, to
// tell whose line it is.
#include <cstdio>
#include <mutex>
#include <streambuf>
#include <string>

namespace dashdump {

class PlayLines : public std::streambuf {
public:
    // `index` < 0: lines pass unchanged (a single presentation).
    PlayLines(FILE* out, int index);
    ~PlayLines() override;
    PlayLines(const PlayLines&) = delete;
    PlayLines& operator=(const PlayLines&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    // Hands the complete lines gathered so far to the output.
    void emitLines();
    void emit(const char* line, size_t size);

    FILE* const mOut;
    const int mIndex;
    std::string mPending;
};

}  // namespace dashdump
