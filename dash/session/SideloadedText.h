#pragma once
// SideloadedText: the text stream of a presentation whose text set is a
// whole subtitle file per representation (a WebVTT or TTML document named
// by its BaseURL, no segments). Each period's file is fetched once through
// the session's downloader, parsed into cues, and the cues are queued on
// the text packet source on the presentation timeline (the period's start
// added), in time order. A live refresh that names another file fetches
// that one; cues already queued are not queued again.
//
// Faults cost only the text stream: a file that cannot be fetched or read
// is reported (the owner's kWhatStreamError, through `onFault`) and the
// text stream ends with its status once the cues of the other files are
// out; malformed cues are skipped, and reported once per file.
//
// Thread: the session's looper.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/ABuffer.h"
#include "foundation/Errors.h"
#include "foundation/media/AnotherPacketSource.h"
#include "foundation/media/TextCue.h"
#include "mpd/MpdParser.h"
#include "mpd/MpdTypes.h"

namespace android {

class Downloader;

class SideloadedText {
public:
    using FaultCallback = std::function<void(status_t err, const std::string& message)>;

    SideloadedText(const sp<Downloader>& downloader, const sp<AnotherPacketSource>& source,
                   FaultCallback onFault);

    // Takes the text files of `parser`'s periods (`metas`): for each period
    // the set `choose` names, when it is sideloaded. True when the
    // presentation has any. `live`: the stream does not end after the last
    // file, a refresh may add more.
    bool configure(const sp<MpdParser>& parser, const std::vector<PeriodMeta>& metas,
                   const std::function<int32_t(const PeriodMeta&)>& choose, bool live);
    // Fetches the files not fetched yet and queues their new cues; the end
    // of the stream after the last one (static presentations). False when
    // the session wants the looper back first (the rest comes next time).
    bool load();
    // A seek: the source (emptied by the session) gets a time marker with
    // "seekTimeUs", then the cues that end after the target, then the end.
    void seek(int64_t timeUs);

private:
    struct File {
        std::string url;
        std::string mime;  // "text/vtt" or "application/ttml+xml"
        std::string lang;
        int64_t periodStartUs = 0;
        int64_t periodEndUs = INT64_MAX;
        bool fetched = false;
    };
    struct Cue {
        int64_t startUs = 0;
        TextCue cue;  // times still those of its file
        int64_t offsetUs = 0;
    };

    // Fetches and parses one file: OK with its cues, or the failure
    // (reported here).
    status_t fetch(const File& file, std::vector<TextCue>* cues);
    void queueCue(const Cue& cue);
    void setFormat(const File& file);
    void endIfDone();

    const sp<Downloader> mDownloader;
    const sp<AnotherPacketSource> mSource;
    const FaultCallback mOnFault;
    std::vector<File> mFiles;
    bool mLive = false;
    bool mFormatSet = false;
    // Every cue queued, in time order (a seek queues them again from the
    // target); the keys of those queued, so that a refresh adds nothing
    // twice.
    std::vector<Cue> mCues;
    std::set<std::tuple<int64_t, int64_t, std::string>> mQueued;
    // The first fault, with which the stream ends.
    status_t mFinalStatus = ERROR_END_OF_STREAM;
};

}  // namespace android
