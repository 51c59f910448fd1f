/*
 * Charges each chunk the time since the previous event, keeps the sums across attempts, and
 * derives rates from them.
 */
#include "foundation/datasource/TransferMeter.h"

#include <chrono>

#include "foundation/datasource/TransferRequest.h"

namespace android {

int64_t transferClockUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void TransferMeter::startInterval(int64_t nowUs, bool lengthKnown) {
    mLengthKnown = lengthKnown;
    mLastUs = nowUs;
}

void TransferMeter::addBytes(int64_t nowUs, size_t size) {
    if (mLastUs < 0) mLastUs = nowUs;
    int64_t gap = nowUs - mLastUs;
    // Moves on before the early returns, so a skipped gap is not charged to the next chunk.
    mLastUs = nowUs;
    if (gap < 0) return;
    if (!mLengthKnown && gap > mIdleGapUs) return;  // the origin was writing
    mActiveUs += gap;
    mActiveBytes += static_cast<int64_t>(size);
}

double TransferMeter::bytesPerSecond(int64_t minActiveUs) const {
    // The second test prevents a division by zero when `minActiveUs` is 0.
    if (mActiveUs < minActiveUs || mActiveUs <= 0) return -1;
    return static_cast<double>(mActiveBytes) * 1e6 / static_cast<double>(mActiveUs);
}

int64_t TransferStats::bitsPerSecond() const {
    // Below a millisecond the clock's granularity dominates.
    if (activeUs < 1000 || activeBytes <= 0) return -1;
    // Eight bits times 1e6 microseconds: 125000 bytes in 1000000 us give 1000000 bits per second.
    return static_cast<int64_t>(static_cast<double>(activeBytes) * 8e6 / static_cast<double>(activeUs));
}

}  // namespace android
