// text.vtt: the cues of the text stream as a WebVTT file.
#include "tools/dashdump/TextWriter.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace dashdump {

// Turns cues into a WebVTT file through stdio. The factory opens text.vtt in the given folder and
// writes the header; each write then builds one complete cue block, running its fields through the
// static formatting helpers, and appends it. Write failures are not reported at once: they clear a
// shared flag, which closing returns. Destruction closes too, so a caller who wants the result
// must call close() itself.
std::unique_ptr<WebVttWriter> WebVttWriter::create(const std::string& dir, std::string* error) {
    const std::string path = dir + "/text.vtt";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = path + ": " + strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WebVttWriter> writer(new WebVttWriter(file));
    writer->mOk = fputs("WEBVTT\n", file) >= 0;
    return writer;
}

WebVttWriter::~WebVttWriter() {
    close();
}

std::string WebVttWriter::timestamp(int64_t us) {
    if (us < 0) us = 0;
    const int64_t ms = us / 1000;
    char text[48];
    // Hours are not wrapped: 3723004000 us is 3723004 ms and gives 01:02:03.004.
    snprintf(text, sizeof(text), "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000,
             ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

std::string WebVttWriter::escapeText(const std::string& text) {
    std::string out, line;
    auto endLine = [&out, &line] {
        // A blank line would end the cue.
        if (line.find_first_not_of(" \t") != std::string::npos) {
            if (!out.empty()) out += '\n';
            out += line;
        }
        line.clear();
    };
    for (char c : text) {
        switch (c) {
            case '&': line += "&amp;"; break;
            case '<': line += "&lt;"; break;
            case '>': line += "&gt;"; break;
            // Dropped so that CRLF counts as one line break.
            case '\r': break;
            case '\n': endLine(); break;
            default: line += c;
        }
    }
    // The last line may have no newline after it, so it is flushed here.
    endLine();
    return out;
}

std::string WebVttWriter::oneLine(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    for (size_t at; (at = out.find("-->")) != std::string::npos;) out.replace(at, 3, "- >");
    return out;
}

void WebVttWriter::write(const TextCueLine& cue) {
    if (mFile == nullptr) return;
    // This newline makes the blank line that separates the cue from the header or the previous
    // block.
    std::string block = "\n";
    if (!cue.id.empty()) block += oneLine(cue.id) + "\n";
    // A negative duration counts as 0, so the cue never ends before it starts.
    block += timestamp(cue.timeUs) + " --> " + timestamp(cue.timeUs + std::max<int64_t>(cue.durationUs, 0));
    if (!cue.settings.empty()) block += " " + oneLine(cue.settings);
    block += "\n" + escapeText(cue.text) + "\n";
    if (fwrite(block.data(), 1, block.size(), mFile) != block.size()) mOk = false;
}

bool WebVttWriter::close() {
    if (mFile == nullptr) return mOk;
    // fclose flushes what stdio still buffers, so a full disk may show only here.
    if (fclose(mFile) != 0) mOk = false;
    mFile = nullptr;
    return mOk;
}

}  // namespace dashdump
