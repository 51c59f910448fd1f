// MoofParser: samples handed out as units that are views of their fragment
// buffer, framed in place, so that a sample is not copied on its way to
// the unit.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "kelp/MoofParser.h"

namespace kelp {

namespace {
const uint8_t kStartCode[4] = {0, 0, 0, 1};
}  // namespace

// Every sample of the fragment lies inside one 'mdat' payload and no two
// share a byte: rewriting one cannot change another, nor the boxes the
// track fragments were read from.
bool MoofParser::fragmentSamplesDisjoint() const {
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const TrackCursor* cursor : {&iVideo, &iAudio, &iText, &iPiff}) {
        for (const auto& traf : cursor->trafs) {
            const int count = traf->getTrunSampleCount();
            for (int i = 0; i < count; ++i) {
                FragmentSample sample;
                if (!traf->sampleAt(i, &sample)) return false;
                if (sample.size == 0) continue;
                if (sample.offset < 0) return false;
                spans.emplace_back(sample.offset, sample.offset + static_cast<int64_t>(sample.size));
            }
        }
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i) {
        if (i > 0 && spans[i].first < spans[i - 1].second) return false;
        const bool inside = std::any_of(iParsedMdats.begin(), iParsedMdats.end(), [&](const auto& mdat) {
            return spans[i].first >= mdat.first && spans[i].second <= mdat.second;
        });
        if (!inside) return false;
    }
    return true;
}

bool MoofParser::inPlaceAllowed(const void* data, int dataSize) {
    if (iParsedFragment == nullptr || !iParsedWritable || data != iParsedFragment->data() || dataSize <= 0 ||
        static_cast<size_t>(dataSize) != iParsedFragment->size()) {
        return false;
    }
    if (iParsedDisjoint < 0) iParsedDisjoint = fragmentSamplesDisjoint() ? 1 : 0;
    return iParsedDisjoint == 1;
}

int MoofParser::getFrameInPlace(int trackID, void const* data, int dataSize, android::sp<android::ABuffer>* unit,
                                unsigned long long* time, unsigned long long* nextTime, SampleExtras* extras) {
    if (unit == nullptr) return -1;
    std::lock_guard<std::mutex> lock(iParseLock);
    int size = 0;
    if (!inPlaceAllowed(data, dataSize)) {
        // Whether there is a sample for getFrame() at all (a size query
        // consumes nothing).
        SampleExtras probe = extras != nullptr ? *extras : SampleExtras();
        return getFrameLocked(trackID, data, dataSize, nullptr, 0, &size, time, nextTime, &probe) == 0 ? 1 : -1;
    }
    SampleView view;
    const int result = getFrameLocked(trackID, data, dataSize, nullptr, 0, &size, time, nextTime, extras, &view, true);
    if (result != 0) return result;
    // The fragment buffer is this parser's: the start-code form is written
    // over the length fields, each unit's bytes stay where they are.
    uint8_t* sample = iParsedFragment->data() + (view.data - iParsedFragment->data());
    for (size_t i = 0; i < view.unitCount; ++i) memcpy(sample + view.units[i].offset - 4, kStartCode, 4);
    *unit = android::ABuffer::CreateView(iParsedFragment, sample, view.size);
    return 0;
}

}  // namespace kelp
