// The ranges that resume a broken download.
#include <gtest/gtest.h>

#include "dash/download/ByteRangeSource.h"

using namespace android;

namespace {

struct Resume {
    const char* range;
    int64_t received;
    const char* resumed;  // nullptr: cannot be resumed
};

const Resume kResumes[] = {
    {"", 0, "0-"},
    {"", 70000, "70000-"},
    {"1000-99999", 130848, "131848-99999"},
    {"1000-", 5, "1005-"},
    {"abc", 1, nullptr},
    {"5", 1, nullptr},
};

TEST(ByteRangeTest, ResumedRanges) {
    for (const Resume& r : kResumes) {
        std::string resumed;
        bool ok = resumedRange(r.range, r.received, &resumed);
        EXPECT_EQ(ok, r.resumed != nullptr) << r.range;
        if (ok && r.resumed != nullptr) {
            EXPECT_EQ(resumed, r.resumed) << r.range;
        }
    }
}

}  // namespace
