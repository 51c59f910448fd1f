#pragma once
// Measures how fast one transfer's body arrives, leaving out the time spent
// waiting for an origin that is still writing the resource.
//
// A body of known length is sent as fast as the path allows, so all of its
// time counts, from the response head to the last byte. A body of unknown
// length (chunked) may be a segment that grows while we read it: its bytes
// come in bursts with the origin's pauses between them, so a gap longer
// than `idleGapUs` ends the measured interval, and the bytes that end the
// gap are not counted either (their transfer time is unknown).
#include <cstddef>
#include <cstdint>

namespace android {

// The steady clock of every time the transfer engine takes or gives, in
// microseconds (the same clock as ALooper::GetNowUs).
int64_t transferClockUs();

class TransferMeter {
public:
    explicit TransferMeter(int64_t idleGapUs) : mIdleGapUs(idleGapUs) {}

    // The head of an attempt's answer arrived at `nowUs`.
    void startInterval(int64_t nowUs, bool lengthKnown);
    // `size` body bytes arrived at `nowUs`.
    void addBytes(int64_t nowUs, size_t size);
    // The attempt ended; a later one starts from its own head.
    void stopInterval() { mLastUs = -1; }

    int64_t activeUs() const { return mActiveUs; }
    int64_t activeBytes() const { return mActiveBytes; }

    // Bytes per second, -1 until `minActiveUs` of receiving were measured.
    double bytesPerSecond(int64_t minActiveUs) const;

private:
    const int64_t mIdleGapUs;
    bool mLengthKnown = true;
    int64_t mLastUs = -1;
    int64_t mActiveUs = 0;
    int64_t mActiveBytes = 0;
};

}  // namespace android
