#include "tools/dashdump/PlayLines.h"

#include <string>

namespace dashdump {

namespace {
// One lock for every PlayLines: they share the process's stdout.
std::mutex& outputLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

PlayLines::PlayLines(FILE* out, int index) : mOut(out), mIndex(index) {}

PlayLines::~PlayLines() {
    // A last line without its newline still goes out.
    if (!mPending.empty()) {
        mPending += '\n';
        emitLines();
    }
}

PlayLines::int_type PlayLines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    mPending += traits_type::to_char_type(c);
    if (c == '\n') emitLines();
    return c;
}

std::streamsize PlayLines::xsputn(const char* data, std::streamsize size) {
    mPending.append(data, static_cast<size_t>(size));
    if (mPending.find('\n') != std::string::npos) emitLines();
    return size;
}

int PlayLines::sync() {
    // Only whole lines go out; what follows waits for its newline.
    return 0;
}

void PlayLines::emitLines() {
    size_t start = 0;
    for (size_t end; (end = mPending.find('\n', start)) != std::string::npos; start = end + 1) {
        emit(mPending.data() + start, end + 1 - start);
    }
    mPending.erase(0, start);
}

void PlayLines::emit(const char* line, size_t size) {
    std::lock_guard<std::mutex> lock(outputLock());
    if (mIndex >= 0 && size > 1 && line[0] == '{') {
        // A JSON object: "url" first, then its own keys (none when it is "{}").
        const std::string tag = "{\"url\":" + std::to_string(mIndex) + (line[1] == '}' ? "" : ",");
        fwrite(tag.data(), 1, tag.size(), mOut);
        fwrite(line + 1, 1, size - 1, mOut);
    } else {
        fwrite(line, 1, size, mOut);
    }
    // Each line as it comes, as a monitoring reader expects.
    fflush(mOut);
}

}  // namespace dashdump
