#pragma once
// What `dashdump play -o DIR` writes of the text stream: text.vtt, a
// WebVTT file with every cue played (times on the presentation timeline,
// the cue's id and settings where it has them, its text without markup,
// escaped as WebVTT wants it).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace dashdump {

struct TextCueLine {
    int64_t timeUs = 0;
    int64_t durationUs = 0;
    std::string id, settings, text;
};

class WebVttWriter {
public:
    // Null with *error set when the file cannot be made.
    static std::unique_ptr<WebVttWriter> create(const std::string& dir, std::string* error);
    ~WebVttWriter();

    void write(const TextCueLine& cue);
    // Everything written reached the file.
    bool close();

    // "hh:mm:ss.ttt" of `us` (0 for a negative time).
    static std::string timestamp(int64_t us);
    // Cue text as WebVTT carries it: '&', '<' and '>' escaped, and blank
    // lines (which would end the cue) dropped.
    static std::string escapeText(const std::string& text);
    // An id or settings line: no line breaks, no "-->".
    static std::string oneLine(const std::string& text);

private:
    explicit WebVttWriter(FILE* file) : mFile(file) {}
    FILE* mFile;
    bool mOk = true;
};

}  // namespace dashdump
