#pragma once
// The pull interface of a stream of access units: a consumer starts the
// source, reads buffers one at a time and stops it. Implementations say on
// which threads their operations may be called.
#include <cstdint>

#include "foundation/Errors.h"
#include "foundation/RefBase.h"
#include "foundation/media/MediaBuffer.h"
#include "foundation/media/MetaData.h"

namespace android {

class MediaSource : public virtual RefBase {
public:
    // Options of a read. A seek request asks the source to continue from
    // the given time; sources that cannot seek ignore it.
    struct ReadOptions {
        enum SeekMode { SEEK_PREVIOUS_SYNC, SEEK_NEXT_SYNC, SEEK_CLOSEST_SYNC, SEEK_CLOSEST };
        void setSeekTo(int64_t timeUs, SeekMode mode = SEEK_CLOSEST_SYNC) {
            mSeekTimeUs = timeUs;
            mSeekMode = mode;
            mHasSeek = true;
        }
        void clearSeekTo() { mHasSeek = false; }
        bool getSeekTo(int64_t* timeUs, SeekMode* mode) const {
            if (!mHasSeek) return false;
            *timeUs = mSeekTimeUs;
            *mode = mSeekMode;
            return true;
        }

    private:
        bool mHasSeek = false;
        int64_t mSeekTimeUs = 0;
        SeekMode mSeekMode = SEEK_CLOSEST_SYNC;
    };

    // `params` may be null.
    virtual status_t start(MetaData* params = nullptr) = 0;
    virtual status_t stop() = 0;
    // The current format; may be null before the stream is known.
    virtual sp<MetaData> getFormat() = 0;
    // Returns OK with a new buffer in *buffer, INFO_DISCONTINUITY, or the
    // stream's final result (ERROR_END_OF_STREAM or an error) with *buffer
    // null. May block until data arrives.
    virtual status_t read(sp<MediaBuffer>* buffer, const ReadOptions* options = nullptr) = 0;
    virtual status_t pause() { return ERROR_UNSUPPORTED; }

protected:
    MediaSource() = default;
    ~MediaSource() override = default;
};

}  // namespace android
