#pragma once
// A random-access byte source: a local file or one HTTP resource. The
// session downloads manifests and segments through this interface.
//
// Results of readAt: the number of bytes copied (> 0), 0 at the end of the
// data, or a negative status of foundation/Errors.h. HTTP sources also return
// 404 when the server answers "not found" and ERROR_OUT_OF_RANGE (-1008) for
// "412 Precondition Failed"; their connect reports the same two (see
// HTTPDataSource).
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "foundation/Errors.h"
#include "foundation/RefBase.h"

namespace android {

class DataSource : public RefBase {
public:
    // OK when the source can be read; otherwise the reason it cannot.
    virtual status_t initCheck() const = 0;

    // Copies up to `size` bytes from `offset` into `data` (not owned, at
    // least `size` bytes). A short count is only returned at the end of the
    // data or before an error, which the next call then reports.
    virtual ssize_t readAt(int64_t offset, void* data, size_t size) = 0;

    // OK and the size in bytes, or ERROR_UNSUPPORTED (and -1) when the size
    // is not known.
    virtual status_t getSize(int64_t* size) = 0;

    // Releases the connection or file; later reads fail. Default: nothing.
    virtual void disconnect() {}

    // Recent transfer rate in bits per second. False while nothing has been
    // transferred yet, and always for sources that do not measure.
    virtual bool estimateBandwidth(int32_t* bandwidthBps);

protected:
    DataSource() = default;
    ~DataSource() override = default;
};

}  // namespace android
