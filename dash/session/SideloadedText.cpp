// SideloadedText: whole subtitle files, fetched once and queued as cues.
#define LOG_TAG "DASHLiveSession"
#include "dash/session/SideloadedText.h"

#include <algorithm>
#include <cmath>

#include "dash/download/Downloader.h"
#include "dash/download/StatusText.h"
#include "dash/extract/TextUnits.h"
#include "dash/session/TextChoice.h"
#include "foundation/ALog.h"
#include "foundation/media/ATSParser.h"
#include "foundation/media/MediaDefs.h"
#include "foundation/media/MetaData.h"
#include "foundation/media/TtmlParser.h"
#include "foundation/media/WebVttParser.h"

namespace android {

namespace {

// The negated test catches NaN along with zero and negative values. From 9.2e12 seconds on, the
// product would come close to the int64_t limit of about 9.22e18, so it is capped; 1.5 gives
// 1500000.
int64_t secondsToUs(double secs) {
    if (!(secs > 0)) return 0;
    if (secs >= 9.2e12) return INT64_MAX;
    return std::llround(secs * 1e6);
}

}  // namespace

SideloadedText::SideloadedText(const sp<Downloader>& downloader, const sp<AnotherPacketSource>& source,
                               FaultCallback onFault)
    : mDownloader(downloader), mSource(source), mOnFault(std::move(onFault)) {}

// May be called again for each new MPD: files add up in mFiles and none is removed. Returns
// whether this MPD names a usable file, be it new or known, and downloads nothing; load() does
// that.
bool SideloadedText::configure(const sp<MpdParser>& parser, const std::vector<PeriodMeta>& metas,
                               const std::function<int32_t(const PeriodMeta&)>& choose, bool live) {
    // Taken anew each time, so that once a presentation is no longer live, endIfDone() can end the
    // stream.
    mLive = live;
    bool any = false;
    for (size_t p = 0; p < metas.size() && p <= INT32_MAX; ++p) {
        const PeriodMeta& period = metas[p];
        const int32_t index = choose(period);
        if (index < 0) continue;
        const AdaptationMeta& set = period.adaptationMetas[static_cast<size_t>(index)];
        if (!TextChoice::isSideloaded(set) || set.repParams.empty()) continue;
        AString url;
        // A whole file: the representation's own URL (its BaseURL).
        if (!parser->makeURL(static_cast<int>(p), index, static_cast<int>(set.repParams[0].repIndex), 0, &url,
                             nullptr)) {
            ALOGE("the subtitle file of period %zu has no URL", p);
            continue;
        }
        any = true;
        File file;
        file.url = url.c_str();
        file.mime = TextChoice::sideloadedMime(set);
        file.lang = set.lang;
        file.periodStartUs = secondsToUs(period.start);
        if (period.duration > 0) file.periodEndUs = secondsToUs(period.start + period.duration);
        // A file already known (the same period of an earlier MPD) is not
        // fetched again; another URL for it is a new file.
        const bool known = std::any_of(mFiles.begin(), mFiles.end(), [&file](const File& f) {
            return f.url == file.url && f.periodStartUs == file.periodStartUs;
        });
        if (!known) mFiles.push_back(file);
    }
    return any;
}

// False means call again: the work was interrupted and resumes at the first file not yet fetched.
// True means every known file has been tried.
bool SideloadedText::load() {
    for (File& file : mFiles) {
        if (file.fetched) continue;
        if (mDownloader->quitRequested()) return false;
        std::vector<TextCue> cues;
        const status_t err = fetch(file, &cues);
        if (err == WOULD_BLOCK) return false;
        // Set before the error is looked at, so a file that failed is not tried again. Only
        // WOULD_BLOCK, handled above, leaves it open.
        file.fetched = true;
        if (err != OK) {
            // Keeps the first failure as the status the stream ends with; later ones do not
            // replace it.
            if (mFinalStatus == ERROR_END_OF_STREAM) mFinalStatus = err;
            continue;
        }
        // The first file that loads sets the format for the whole stream, before any of its cues
        // is queued.
        if (!mFormatSet) setFormat(file);
        std::stable_sort(cues.begin(), cues.end(),
                         [](const TextCue& a, const TextCue& b) { return a.startUs < b.startUs; });
        size_t added = 0;
        for (const TextCue& text : cues) {
            Cue cue;
            cue.cue = text;
            cue.offsetUs = file.periodStartUs;
            // Cue times count from the period's start: a cue at 2 s in a period that starts at 60
            // s is due at 62 s.
            cue.startUs = text.startUs + file.periodStartUs;
            // What the period does not present is not shown.
            if (cue.startUs >= file.periodEndUs) continue;
            // A cue with the same start, duration and text as one already queued, from this file
            // or an earlier one, is dropped.
            if (!mQueued.insert({cue.startUs, text.endUs - text.startUs, text.text}).second) continue;
            // Kept after queueing, so that seek() can queue it again without another download.
            mCues.push_back(cue);
            queueCue(cue);
            ++added;
        }
        ALOGI("subtitle file %s: %zu cues queued", file.url.c_str(), added);
    }
    endIfDone();
    return true;
}

// Reports each failure through mOnFault, except WOULD_BLOCK, which is an interruption and not a
// fault.
status_t SideloadedText::fetch(const File& file, std::vector<TextCue>* cues) {
    sp<ABuffer> body;
    std::string documentUrl;
    status_t err = mDownloader->fetchWhole(file.url.c_str(), &body, &documentUrl);
    if (err == WOULD_BLOCK) return err;
    if (err != OK) {
        ALOGE("the subtitle file %s could not be downloaded: %s (%d)", file.url.c_str(), statusText(err), err);
        mOnFault(err, "the subtitle file " + file.url + " could not be downloaded: " + statusText(err));
        return err;
    }
    const char* data = reinterpret_cast<const char*>(body->data());
    size_t skipped = 0;
    // Any other type is parsed as TTML.
    if (file.mime == "text/vtt") {
        WebVttDocument doc;
        err = parseWebVtt(data, body->size(), &doc);
        *cues = std::move(doc.cues);
        skipped = doc.skippedCues;
    } else {
        TtmlDocument doc;
        err = parseTtml(data, body->size(), &doc);
        *cues = std::move(doc.cues);
        skipped = doc.skippedCues;
    }
    if (err != OK) {
        ALOGE("the subtitle file %s is no %s document", file.url.c_str(), file.mime.c_str());
        mOnFault(ERROR_MALFORMED, "the subtitle file " + file.url + " is no " + file.mime + " document");
        return ERROR_MALFORMED;
    }
    // Malformed cues cost only themselves: the fault is reported, yet the file counts as loaded
    // and its good cues are used.
    if (skipped > 0) {
        ALOGE("the subtitle file %s: %zu malformed cues skipped", file.url.c_str(), skipped);
        mOnFault(ERROR_MALFORMED,
                 "the subtitle file " + file.url + ": " + std::to_string(skipped) + " malformed cues skipped");
    }
    return OK;
}

void SideloadedText::setFormat(const File& file) {
    sp<MetaData> meta = new MetaData;
    meta->setCString(kKeyMIMEType, file.mime == "text/vtt" ? MEDIA_MIMETYPE_TEXT_VTT : MEDIA_MIMETYPE_TEXT_TTML);
    if (!file.lang.empty()) meta->setCString(kKeyMediaLanguage, file.lang.c_str());
    mSource->setFormat(meta);
    mFormatSet = true;
}

void SideloadedText::queueCue(const Cue& cue) {
    mSource->queueAccessUnit(makeCueUnit(cue.cue, cue.offsetUs));
}

// A live stream is left open, since a later MPD may bring more files; otherwise the end waits
// until the last file has been tried.
void SideloadedText::endIfDone() {
    if (mLive) return;
    for (const File& file : mFiles) {
        if (!file.fetched) return;
    }
    mSource->signalEOS(mFinalStatus);
}

// Queues the discontinuity first, then the cues from the new position on, so that the reader meets
// the time jump before them.
void SideloadedText::seek(int64_t timeUs) {
    sp<AMessage> extra = new AMessage;
    extra->setInt64("seekTimeUs", timeUs);
    mSource->queueDiscontinuity(ATSParser::DISCONTINUITY_TIME, extra, true);
    for (const Cue& cue : mCues) {
        const int64_t endUs = cue.cue.endUs + cue.offsetUs;
        // Compares the end, not the start, so a cue still showing at the target is kept: seeking
        // to 60 s keeps one from 58 s to 62 s and drops one that ends at 60 s.
        if (endUs > timeUs) queueCue(cue);
    }
    // The end must follow the cues queued again. If files are still outstanding, nothing happens
    // here and load() signals it later.
    endIfDone();
}

}  // namespace android
