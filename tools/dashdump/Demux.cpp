#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "tools/dashdump/Commands.h"

namespace dashdump {

namespace {

// An MPEG-2 transport stream starts with a sync byte every 188 bytes.
bool looksLikeTransportStream(const std::string& head) {
    if (head.empty() || static_cast<unsigned char>(head[0]) != 0x47) return false;
    return head.size() < 189 || static_cast<unsigned char>(head[188]) == 0x47;
}

// Up to `size` bytes from the start of `fd` (fewer only at its end); false
// on a read error.
bool readHead(int fd, size_t size, std::string* head) {
    head->resize(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, &(*head)[got], size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    head->resize(got);
    return true;
}

}  // namespace

int runDemux(const DemuxOptions& options) {
    const std::string& first = options.files.front();
    int fd = open(first.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "dashdump: cannot open %s\n", first.c_str());
        return 1;
    }
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { close(*f); });
    std::string head;
    if (!readHead(fd, 189, &head)) {
        fprintf(stderr, "dashdump: read error on %s\n", first.c_str());
        return 1;
    }
    DemuxOptions run = options;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A stream cannot be read again from its start: the demuxer goes on
        // from here, with the bytes the probe took.
        run.firstFd = fd;
        run.firstHead = head;
    }
    const bool ts = looksLikeTransportStream(head);
    return ts ? runTsDemux(run) : runMp4Demux(run);
}

}  // namespace dashdump
