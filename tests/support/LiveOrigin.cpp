/*
 * Plays a live DASH origin in-process: one stored segment per medium is served as an endless
 * timeline by rewriting its times. The MPD and the availability of segments are computed per
 * request from one adjustable clock. Each availability start opens an epoch, whose index is part
 * of the URLs, and the newest one shapes the MPD. Test calls change clock, epochs, outages, faults
 * and events under mLock while the server's threads answer; the lock is not recursive, so nowUtc()
 * and liveSeconds() must be called before taking it.
 */
#include "support/LiveOrigin.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/LiveMedia.h"
#include "support/NginxServer.h"

namespace dashtest {

namespace {

int64_t steadyUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

std::string seconds(double s) {
    char text[64];
    snprintf(text, sizeof(text), "PT%.3fS", s);
    return text;
}

std::string attribute(const char* name, const std::string& value) {
    // An empty value yields no attribute, which is how an option left empty stays out of the MPD.
    return value.empty() ? "" : std::string(" ") + name + "=\"" + value + "\"";
}

// "/e3/p1-42.m4s" -> 3, 1, 42.
bool parseSegmentPath(const std::string& path, size_t* epoch, size_t* period, uint64_t* number) {
    unsigned long e = 0, p = 0;
    unsigned long long n = 0;
    char tail[8] = {};
    // Four conversions must succeed, the last being the one character after ".m4". The outputs are
    // written only on success.
    if (sscanf(path.c_str(), "/e%lu/p%lu-%llu.m4%1s", &e, &p, &n, tail) != 4 || tail[0] != 's') return false;
    *epoch = e;
    *period = p;
    *number = n;
    return true;
}

void putBE(std::string* out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// An 'emsg' version 1, timescale 1000.
std::string emsgBox(const LiveOrigin::TimedEvent& event) {
    std::string body;
    putBE(&body, 1u << 24, 4);  // version 1, flags 0
    putBE(&body, 1000, 4);
    putBE(&body, static_cast<uint64_t>(std::llround(event.timeSecs * 1000)), 8);
    // A negative duration stands for unknown, which 'emsg' writes as all ones.
    putBE(&body, event.durationSecs < 0 ? 0xffffffffu : static_cast<uint64_t>(std::llround(event.durationSecs * 1000)), 4);
    putBE(&body, event.id, 4);
    body += event.schemeIdUri;
    // The two strings end in a zero byte; the data needs no length, as it runs to the end of the
    // box.
    body.push_back('\0');
    body += event.value;
    body.push_back('\0');
    body += event.data;
    std::string box;
    putBE(&box, body.size() + 8, 4);
    box += "emsg";
    return box + body;
}

// Where the first 'moof' of `segment` starts (its end when there is none).
size_t firstMoof(const std::string& segment) {
    size_t pos = 0;
    // `pos` never passes the end, since a size larger than the rest stops the walk, so the
    // subtraction cannot wrap.
    while (segment.size() - pos >= 8) {
        const auto* p = reinterpret_cast<const uint8_t*>(segment.data() + pos);
        const uint64_t size = (uint64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        // A size below 8 cannot cover the box header, and 0 would loop forever. A bad box ends the
        // walk, and its start is returned.
        if (segment.compare(pos + 4, 4, "moof") == 0 || size < 8 || size > segment.size() - pos) break;
        pos += size;
    }
    return pos;
}

}  // namespace

std::string xsDateTime(double utcSeconds) {
    double whole = std::floor(utcSeconds);
    time_t t = static_cast<time_t>(whole);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char text[64];
    snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
             tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
             static_cast<int>(std::floor((utcSeconds - whole) * 1000)));
    return text;
}

// `nowUtc` is paired with a steady reading to form the clock. mTimescale is read out of mInit, so
// mInit has to be initialized first.
LiveOrigin::LiveOrigin(const Options& options, double availabilityStartUtc, double nowUtc)
    : mOptions(options),
      mInit(readFile(liveFixtureDir() + "/init.m4s")),
      mSegment(readFile(liveFixtureDir() + "/segment.m4s")),
      mTimescale(mediaTimescale(mInit)),
      mServer(std::make_unique<httplib::Server>()),
      mClockBaseUtc(nowUtc),
      mClockBaseUs(steadyUs()) {
    mEpochs.push_back({availabilityStartUtc});
    if (mOptions.audio) {
        mAudioInit = readFile(liveFixtureDir() + "/audio-init.m4s");
        mAudioSegment = readFile(liveFixtureDir() + "/audio-segment.m4s");
        mAudioTimescale = mediaTimescale(mAudioInit);
    }
    if (mTimescale == 0 || (mOptions.audio && (mAudioTimescale == 0 || mAudioSegment.empty()))) {
        mSegment.clear();  // not ok()
    }
    mServer->set_tcp_nodelay(true);
    mServer->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        // The arrival time decides segment availability and the logged time; a held MPD is written
        // for a later time.
        const double now = this->nowUtc();
        int status = 200;
        std::string body;
        std::string type = "video/mp4";
        if (req.path == "/time") {
            body = xsDateTime(now);
            type = "text/plain";
        } else if (req.path == "/live.mpd") {
            type = "application/dash+xml";
            // A unique_lock, because the wait below has to release mLock: other requests,
            // stalledNow() and the destructor go on meanwhile.
            std::unique_lock<std::mutex> lock(mLock);
            if (mStallsLeft > 0) {
                --mStallsLeft;
                ++mStalledNow;
                const auto until = std::chrono::steady_clock::now() +
                                   std::chrono::microseconds(static_cast<int64_t>(mStallSecs * 1e6));
                mStallEnd.wait_until(lock, until, [this] { return mStopping; });
                --mStalledNow;
            }
            // Written for the time it is answered (after a hold).
            const double answerUtc = mClockBaseUtc + (steadyUs() - mClockBaseUs) / 1e6;
            body = manifestLocked(answerUtc);
            // Judged by arrival, so a request held past the end of the fault still gets it.
            if (now < mFaultUntilUtc) {
                switch (mFault) {
                    case ManifestFault::kUnavailable:
                        status = 503;
                        body = "busy";
                        break;
                    case ManifestFault::kTruncated:
                        body.resize(body.size() / 2);
                        break;
                    case ManifestFault::kReset: {
                        // Half the MPD, then the connection goes.
                        auto text = std::make_shared<std::string>(body);
                        res.set_content_provider(text->size(), type,
                                                 [text](size_t offset, size_t, httplib::DataSink& sink) {
                                                     // The full size was announced, so stopping at half
                                                     // makes the transfer fail at the client.
                                                     if (offset >= text->size() / 2) return false;
                                                     return sink.write(text->data() + offset,
                                                                       text->size() / 2 - offset);
                                                 });
                        status = -1;  // answered
                        break;
                    }
                }
            }
        } else {
            serveSegment(req.path, now, &status, &body);
        }
        // mLock is taken in its own scope because note() takes it again.
        double availabilityStart;
        {
            std::lock_guard<std::mutex> lock(mLock);
            availabilityStart = mEpochs.back().availabilityStart;
        }
        // Logged as seconds since the newest availability start; a broken-off answer is logged as
        // status 0. A held request appears only after its hold.
        note(req.path, now - availabilityStart, status < 0 ? 0 : status);
        if (status < 0) return;
        res.status = status;
        // The init test is needed because "/audio-init.m4s" also contains "/a".
        const bool audioSegment = req.path.find("/a") != std::string::npos && req.path.find("init") == std::string::npos;
        const bool videoSegment = req.path.find("/p") != std::string::npos;
        const int64_t rate = audioSegment ? mOptions.audioBytesPerSecond
                                          : videoSegment ? mOptions.videoBytesPerSecond : 0;
        if (status == 200 && rate > 0) {
            // A slow path: a piece at a time, each after its share of time.
            auto text = std::make_shared<std::string>(std::move(body));
            res.set_content_provider(text->size(), type, [this, text, rate](size_t offset, size_t, httplib::DataSink& sink) {
                // At 5120 bytes per second each 512-byte piece waits 100 ms. Waiting on mStallEnd
                // lets the destructor cut it short.
                const size_t piece = std::min<size_t>(512, text->size() - offset);
                std::unique_lock<std::mutex> lock(mLock);
                mStallEnd.wait_for(lock, std::chrono::microseconds(static_cast<int64_t>(piece) * 1000000 / rate),
                                   [this] { return mStopping; });
                if (mStopping) return false;
                // Released before writing, or a slow client would block every other user of mLock.
                lock.unlock();
                return sink.write(text->data() + offset, piece);
            });
            return;
        }
        res.set_content(body, type.c_str());
    });
    mPort = mServer->bind_to_any_port("127.0.0.1");
    if (mPort <= 0) return;
    mThread = std::thread([this] { mServer->listen_after_bind(); });
    while (!mServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LiveOrigin::~LiveOrigin() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Set under the lock so that a waiter cannot test mStopping, miss the notify and sleep on.
        // Without the wake-up, shutting down would have to wait out the holds.
        mStopping = true;
    }
    mStallEnd.notify_all();
    if (mServer != nullptr) mServer->stop();
    if (mThread.joinable()) mThread.join();
}

std::string LiveOrigin::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

// Takes mLock, so code already holding it repeats the formula instead, as the MPD handler does.
double LiveOrigin::nowUtc() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mClockBaseUtc + (steadyUs() - mClockBaseUs) / 1e6;
}

void LiveOrigin::shiftClock(double seconds) {
    std::lock_guard<std::mutex> lock(mLock);
    // Moves availability, the MPD and /time together, while epoch starts stay put. Shifting by 10
    // makes five more 2 s segments complete.
    mClockBaseUtc += seconds;
}

double LiveOrigin::liveSeconds() const {
    const double now = nowUtc();
    std::lock_guard<std::mutex> lock(mLock);
    return now - mEpochs.back().availabilityStart;
}

void LiveOrigin::setAvailabilityStart(double utc) {
    std::lock_guard<std::mutex> lock(mLock);
    // Opens a new epoch for the MPD, but mFirstLiveEpoch stays, so epochs still served before this
    // call remain so.
    mEpochs.push_back({utc});
}

void LiveOrigin::restartEncoder() {
    const double now = nowUtc();
    std::lock_guard<std::mutex> lock(mLock);
    mEpochs.push_back({now});
    // Earlier epochs now answer 404 for init and media alike, as if the encoder had started over
    // with nothing kept.
    mFirstLiveEpoch = mEpochs.size() - 1;
}

void LiveOrigin::pauseWriter(double fromSecs, double toSecs) {
    std::lock_guard<std::mutex> lock(mLock);
    // Bound to the newest epoch, in seconds since its start; an epoch opened later is not
    // affected.
    mOutages.push_back({mEpochs.size() - 1, fromSecs, toSecs});
}

void LiveOrigin::failManifests(ManifestFault fault, double secs) {
    const double now = nowUtc();
    std::lock_guard<std::mutex> lock(mLock);
    mFault = fault;
    mFaultUntilUtc = now + secs;
}

void LiveOrigin::stallManifests(double secs, int count) {
    std::lock_guard<std::mutex> lock(mLock);
    mStallSecs = secs;
    mStallsLeft = count;
}

int LiveOrigin::stalledNow() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mStalledNow;
}

std::vector<OriginRequest> LiveOrigin::requests() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRequests;
}

std::vector<OriginRequest> LiveOrigin::requestsFor(const std::string& part) const {
    std::vector<OriginRequest> found;
    for (const OriginRequest& r : requests()) {
        if (r.path.find(part) != std::string::npos) found.push_back(r);
    }
    return found;
}

void LiveOrigin::addMpdEvent(const TimedEvent& event) {
    std::lock_guard<std::mutex> lock(mLock);
    mMpdEvents.push_back(event);
}

void LiveOrigin::addInbandEvent(uint64_t number, const TimedEvent& event) {
    std::lock_guard<std::mutex> lock(mLock);
    // `number` is the number in the URL, counting from startNumber. The box is encoded now, so
    // later requests only insert its bytes.
    mInbandBoxes.emplace_back(number, emsgBox(event));
}

void LiveOrigin::note(const std::string& path, double at, int status) {
    std::lock_guard<std::mutex> lock(mLock);
    mRequests.push_back({path, at, status});
}

std::string LiveOrigin::manifest() const {
    const double now = nowUtc();
    std::lock_guard<std::mutex> lock(mLock);
    return manifestLocked(now);
}

double LiveOrigin::periodEnd(size_t p) const {
    // The last period ends at mEndSecs, infinite while the stream is live. Callers hold mLock.
    return p + 1 < mOptions.periodStarts.size() ? mOptions.periodStarts[p + 1] : mEndSecs;
}

double LiveOrigin::endPresentation() {
    const double live = liveSeconds();
    std::lock_guard<std::mutex> lock(mLock);
    // Rounds down to a whole segment: ending at 13.7 s with 2 s segments gives 12. A finite
    // mEndSecs turns the MPD static and limits the last period.
    mEndSecs = std::floor(live / segmentSeconds()) * segmentSeconds();
    return mEndSecs;
}

int64_t LiveOrigin::segmentsOf(size_t p) const {
    const double end = periodEnd(p);
    if (std::isinf(end)) return INT64_MAX;
    // A period of 5 s holds three 2 s segments, the last running past its end. The 1e-9 keeps
    // rounding noise from adding one more.
    return static_cast<int64_t>(std::ceil((end - mOptions.periodStarts[p]) / segmentSeconds() - 1e-9));
}

std::string LiveOrigin::manifestLocked(double nowUtc) const {
    const size_t epoch = mEpochs.size() - 1;
    const double live = nowUtc - mEpochs[epoch].availabilityStart;
    const bool ended = !std::isinf(mEndSecs);
    std::string mpd = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                      "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\"";
    if (ended) {
        mpd += " type=\"static\"" + attribute("mediaPresentationDuration", seconds(mEndSecs));
    } else {
        mpd += " type=\"dynamic\"" +
               attribute("availabilityStartTime", xsDateTime(mEpochs[epoch].availabilityStart));
        // A timeline changes with every segment; a template's MPD never does.
        if (mOptions.timeline) mpd += attribute("publishTime", xsDateTime(nowUtc));
        mpd += attribute("minimumUpdatePeriod", mOptions.minimumUpdatePeriod);
    }
    mpd += attribute("suggestedPresentationDelay", mOptions.suggestedPresentationDelay);
    mpd += attribute("timeShiftBufferDepth", mOptions.timeShiftBufferDepth);
    mpd += attribute("minBufferTime", mOptions.minBufferTime);
    mpd += ">\n";
    mpd += mOptions.serviceDescription;
    for (size_t p = 0; p < mOptions.periodStarts.size(); ++p) {
        // With a limit of 10 and live at 35, a period that ended at 20 goes. The last period of a
        // live stream ends at infinity and stays. Ids come from the index, so the remaining
        // periods keep theirs.
        if (mOptions.dropPeriodsAfterSecs >= 0 && periodEnd(p) < live - mOptions.dropPeriodsAfterSecs) continue;
        mpd += periodXml(epoch, p, live);
    }
    if (mOptions.utcTiming) {
        mpd += "  <UTCTiming schemeIdUri=\"urn:mpeg:dash:utc:http-xsdate:2014\" value=\"" + url("/time") +
               "\"/>\n";
    }
    mpd += "</MPD>\n";
    return mpd;
}

std::string LiveOrigin::periodXml(size_t epoch, size_t p, double live) const {
    const double start = mOptions.periodStarts[p];
    const double end = periodEnd(p);
    // The epoch in the path makes the URLs new after a restart or a moved start.
    const std::string e = "/e" + std::to_string(epoch);
    // The window: segments complete now, no older than the time-shift
    // depth (8 s unless the options name another).
    const int64_t complete = std::min<int64_t>(
            segmentsOf(p), static_cast<int64_t>(std::floor((live - start) / segmentSeconds() + 1e-9)));
    // Counts in segments, eight at most: with 2 s segments and live 30 s into the period, 15 are
    // complete and the window is indexes 7 to 14. A period not begun gives a `complete` of zero or
    // less, and `first` stays 0.
    const int64_t first = std::max<int64_t>(0, complete - 8);
    // Without a timeline the period is written early, as its segments follow from the clock.
    if (mOptions.timeline && complete <= 0) return "";  // nothing to announce yet
    // The SegmentTemplate of a set whose media has `timescale`.
    auto segmentTemplate = [&](uint32_t timescale, const std::string& init, const std::string& media) {
        const uint64_t ticks = static_cast<uint64_t>(segmentSeconds() * timescale);
        std::string timing = " timescale=\"" + std::to_string(timescale) + "\"";
        if (mOptions.availabilityTimeOffset > 0) {
            char offset[64];
            snprintf(offset, sizeof(offset), " availabilityTimeOffset=\"%.3f\"", mOptions.availabilityTimeOffset);
            timing += offset;
        }
        timing += " startNumber=\"";
        std::string timeline;
        if (mOptions.timeline) {
            // With a timeline the number belongs to the first listed segment: startNumber 1 and
            // first 7 give 8, with t at 7 times `ticks`. Times count from the period's start, as
            // in serveSegment().
            timing += std::to_string(mOptions.startNumber + first) + "\"";
            // r counts the repeats after the first segment, hence the - 1: eight segments give
            // r="7". An r of -1 leaves the run open.
            const std::string repeat = mOptions.openRepeat ? "-1" : std::to_string(complete - first - 1);
            timeline = "          <SegmentTimeline><S t=\"" + std::to_string(first * ticks) + "\" d=\"" +
                       std::to_string(ticks) + "\" r=\"" + repeat + "\"/></SegmentTimeline>\n";
        } else {
            // Here the number belongs to the period's first segment, so the text stays the same as
            // time passes.
            timing += std::to_string(mOptions.startNumber) + "\" duration=\"" + std::to_string(ticks) + "\"";
        }
        return "        <SegmentTemplate" + timing + " initialization=\"" + init + "\" media=\"" + media + "\"" +
               (timeline.empty() ? "/>\n" : ">\n" + timeline + "        </SegmentTemplate>\n");
    };
    std::string xml = "  <Period id=\"p" + std::to_string(p) + "\" start=\"" + seconds(start) + "\"";
    if (!std::isinf(end)) xml += " duration=\"" + seconds(end - start) + "\"";
    xml += ">\n";
    // Events are written in the first period only and leave the MPD when it is dropped.
    if (p == 0) xml += eventStreamsXmlLocked();
    xml += "    <AdaptationSet id=\"0\" contentType=\"video\" mimeType=\"video/mp4\" segmentAlignment=\"true\" "
           "startWithSAP=\"1\">\n";
    for (const auto& declared : mOptions.inbandEventStreams) {
        xml += "      <InbandEventStream schemeIdUri=\"" + xmlEscaped(declared.first) + "\"" +
               attribute("value", xmlEscaped(declared.second)) + "/>\n";
    }
    xml += "      <Representation id=\"v\" codecs=\"avc1.42c00b\" bandwidth=\"60000\" width=\"160\" "
           "height=\"90\">\n" +
           segmentTemplate(mTimescale, e + "/init.m4s", e + "/p" + std::to_string(p) + "-$Number$.m4s") +
           "      </Representation>\n";
    // Uses the same URLs as "v", so both give the same bytes and the request log cannot tell them
    // apart.
    if (mOptions.secondVideoBandwidth > 0) {
        xml += "      <Representation id=\"v2\" codecs=\"avc1.42c00b\" bandwidth=\"" +
               std::to_string(mOptions.secondVideoBandwidth) + "\" width=\"160\" height=\"90\">\n" +
               segmentTemplate(mTimescale, e + "/init.m4s", e + "/p" + std::to_string(p) + "-$Number$.m4s") +
               "      </Representation>\n";
    }
    xml += "    </AdaptationSet>\n";
    if (mOptions.audio) {
        xml += "    <AdaptationSet id=\"1\" contentType=\"audio\" mimeType=\"audio/mp4\" lang=\"en\" "
               "segmentAlignment=\"true\">\n"
               "      <Representation id=\"a\" codecs=\"mp4a.40.2\" bandwidth=\"32000\" "
               "audioSamplingRate=\"48000\">\n" +
               segmentTemplate(mAudioTimescale, e + "/audio-init.m4s",
                               e + "/a" + std::to_string(p) + "-$Number$.m4s") +
               "      </Representation>\n"
               "    </AdaptationSet>\n";
    }
    xml += "  </Period>\n";
    return xml;
}

std::string LiveOrigin::eventStreamsXmlLocked() const {
    std::string xml;
    // Marks events already written, so those of one scheme and value share one stream at the place
    // of the first: A, B, A gives a stream with both As, then one with B.
    std::vector<bool> written(mMpdEvents.size(), false);
    for (size_t i = 0; i < mMpdEvents.size(); ++i) {
        if (written[i]) continue;
        const TimedEvent& first = mMpdEvents[i];
        xml += "    <EventStream schemeIdUri=\"" + xmlEscaped(first.schemeIdUri) + "\"" +
               attribute("value", xmlEscaped(first.value)) + " timescale=\"1000\">\n";
        for (size_t k = i; k < mMpdEvents.size(); ++k) {
            const TimedEvent& e = mMpdEvents[k];
            if (e.schemeIdUri != first.schemeIdUri || e.value != first.value) continue;
            written[k] = true;
            xml += "      <Event presentationTime=\"" + std::to_string(std::llround(e.timeSecs * 1000)) + "\"";
            if (e.durationSecs >= 0) xml += " duration=\"" + std::to_string(std::llround(e.durationSecs * 1000)) + "\"";
            xml += " id=\"" + std::to_string(e.id) + "\">" + xmlEscaped(e.data) + "</Event>\n";
        }
        xml += "    </EventStream>\n";
    }
    return xml;
}

void LiveOrigin::serveSegment(const std::string& path, double nowUtc, int* status, std::string* body) const {
    *status = 404;
    size_t epoch = 0, p = 0;
    uint64_t number = 0;
    auto endsWith = [&path](const char* tail) {
        const size_t n = strlen(tail);
        return path.size() > n && path.compare(path.size() - n, n, tail) == 0;
    };
    // Needs its own test, since "/audio-init.m4s" does not end in "/init.m4s".
    const bool audioInit = mOptions.audio && endsWith("/audio-init.m4s");
    const bool init = audioInit || endsWith("/init.m4s");
    // "/e3/a1-42.m4s": the audio set's.
    unsigned long audioEpoch = 0;
    unsigned int audioPeriod = 0;
    const bool audio = mOptions.audio && !init && sscanf(path.c_str(), "/e%lu/a%u-", &audioEpoch, &audioPeriod) == 2;
    std::lock_guard<std::mutex> lock(mLock);
    if (init) {
        if (sscanf(path.c_str(), "/e%zu/", &epoch) == 1 && epoch < mEpochs.size() && epoch >= mFirstLiveEpoch) {
            *status = 200;
            *body = audioInit ? mAudioInit : mInit;
        }
        return;
    }
    std::string segmentPath = path;
    // Turns "/e3/a1-42.m4s" into "/e3/p1-42.m4s", so one parser and the same checks serve both
    // media.
    if (audio) segmentPath[segmentPath.find("/a") + 1] = 'p';
    // Numbers below startNumber are refused before the subtraction, which would wrap.
    if (!parseSegmentPath(segmentPath, &epoch, &p, &number) || epoch >= mEpochs.size() || epoch < mFirstLiveEpoch ||
        p >= mOptions.periodStarts.size() || number < mOptions.startNumber) {
        return;
    }
    const uint64_t k = number - mOptions.startNumber;
    if (static_cast<int64_t>(k) >= segmentsOf(p)) return;
    const double live = nowUtc - mEpochs[epoch].availabilityStart;
    // When the segment is complete, in seconds of its epoch: startNumber 1, number 5 and 2 s
    // segments from 0 give k 4 and an end of 10.
    const double end = mOptions.periodStarts[p] + (k + 1) * segmentSeconds();
    // The offset moves that moment earlier and lateSecs moves it later: an end of 10 with 1.5 and
    // 0 is served from 8.5.
    if (live < end - mOptions.availabilityTimeOffset + mOptions.lateSecs) return;  // not complete yet
    // For an outage from 10 to 20 and 2 s segments, the one ending at 10 exists, while those
    // ending at 12 to 20 stay missing for good.
    for (const Outage& outage : mOutages) {
        // Never written: complete while the writer was away.
        if (outage.epoch == epoch && end > outage.from && end <= outage.to) return;
    }
    // A copy, because retimeSegment() changes it in place and the stored one serves later
    // requests.
    std::string segment = audio ? mAudioSegment : mSegment;
    const uint32_t timescale = audio ? mAudioTimescale : mTimescale;
    // k 4 with 2 s segments and a timescale of 12800 gives 102400. Audio uses its own timescale
    // for the same moment.
    const uint64_t decodeTime = static_cast<uint64_t>(std::llround(k * segmentSeconds() * timescale));
    if (!retimeSegment(&segment, decodeTime, static_cast<uint32_t>(k + 1))) {
        *status = 500;
        return;
    }
    if (p == 0 && !audio) {
        // Boxes for one number keep the order they were added in, as firstMoof() steps over those
        // inserted before.
        for (const auto& inband : mInbandBoxes) {
            if (inband.first == number) segment.insert(firstMoof(segment), inband.second);
        }
    }
    *status = 200;
    *body = std::move(segment);
}

}  // namespace dashtest
