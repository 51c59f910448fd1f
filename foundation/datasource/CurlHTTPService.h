#pragma once
// The default HTTP service: every connection is a CurlHTTPConnection with
// the settings read when it is made.
#include "foundation/datasource/IMediaHTTPService.h"

namespace android {

class CurlHTTPService : public IMediaHTTPService {
public:
    sp<IMediaHTTPConnection> makeHTTPConnection() override;
};

}  // namespace android
