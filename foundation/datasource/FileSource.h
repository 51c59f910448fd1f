#pragma once
// A DataSource on a local regular file. readAt may be called from several
// threads at once (positioned reads, no shared file offset).
#include <string>

#include "foundation/datasource/DataSource.h"

namespace android {

class FileSource : public DataSource {
public:
    // Opens `path` for reading. Anything but a regular file (a directory, a
    // FIFO that would block, a device) is refused.
    explicit FileSource(const std::string& path);

    // OK; NAME_NOT_FOUND when the file does not exist; ERROR_UNSUPPORTED
    // for a path that is not a regular file; ERROR_IO when it cannot be
    // opened.
    status_t initCheck() const override;
    ssize_t readAt(int64_t offset, void* data, size_t size) override;
    status_t getSize(int64_t* size) override;
    void disconnect() override {}

protected:
    ~FileSource() override;

private:
    int mFd = -1;
    status_t mInitCheck = OK;
};

}  // namespace android
