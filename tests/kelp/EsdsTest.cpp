// The elementary stream descriptor parser.
#include <gtest/gtest.h>

#include "BoxWriter.h"
#include "foundation/ESDS.h"

using android::ESDS;
using android::OK;
using kelptest::Bytes;

namespace {

// payload() already leaves out the box header, so only four bytes remain to skip and the result
// starts at tag 0x03.
Bytes descriptorOf(const Bytes& asc, uint8_t objectType = 0x40) {
    Bytes payload = kelptest::esds(asc, objectType).payload();
    return Bytes(payload.begin() + 4, payload.end());  // after version/flags
}

}  // namespace

TEST(ESDS, ObjectTypeAndDecoderSpecificInfo) {
    const Bytes asc = {0x12, 0x10};
    Bytes d = descriptorOf(asc);
    ESDS esds(d.data(), d.size());
    ASSERT_EQ(esds.initCheck(), OK);
    uint8_t objectType = 0;
    ASSERT_EQ(esds.getObjectTypeIndication(&objectType), OK);
    EXPECT_EQ(objectType, 0x40);
    const void* info = nullptr;
    size_t size = 0;
    ASSERT_EQ(esds.getCodecSpecificInfo(&info, &size), OK);
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(memcmp(info, asc.data(), 2), 0);
}

TEST(ESDS, MultiByteSizesAndOptionalFields) {
    // ES_Descriptor with 4-byte sizes and the dependence and URL flags set.
    Bytes d = {0x03, 0x80, 0x80, 0x80, 30, 0, 1, 0xC0, 0, 7, 2, 'a', 'b',
               0x04, 0x80, 0x80, 0x80, 20, 0x40, 0x15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               0x05, 0x80, 0x80, 0x80, 2, 0x11, 0x90};
    // The size leaves out the tag and its own four bytes: 38 - 5 = 33 replaces the 30 above. The
    // 0x80 bytes before it only say that more size bytes follow.
    d[4] = static_cast<uint8_t>(d.size() - 5);
    ESDS esds(d.data(), d.size());
    ASSERT_EQ(esds.initCheck(), OK);
    const void* info = nullptr;
    size_t size = 0;
    ASSERT_EQ(esds.getCodecSpecificInfo(&info, &size), OK);
    EXPECT_EQ(size, 2u);
}

TEST(ESDS, MalformedAndTruncatedDescriptorsFail) {
    Bytes good = descriptorOf({0x12, 0x10});
    // Every truncation of a good descriptor fails cleanly (ASan watches).
    for (size_t n = 0; n < good.size(); ++n) {
        // An exact-size copy puts the end of the allocation at the cut, where ASan can catch an
        // overread.
        Bytes cut(good.begin(), good.begin() + n);
        ESDS esds(cut.data(), cut.size());
        const void* info = nullptr;
        size_t size = 0;
        EXPECT_NE(esds.getCodecSpecificInfo(&info, &size), OK) << "length " << n;
    }
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Each entry breaks one rule. In the last, the outer size 7 is right (3 + 2 + 2), but the
    // decoder config holds 2 bytes where its fixed fields need 13.
    const Case cases[] = {
        {"wrong first tag", {0x04, 0x02, 0, 0}},
        {"size longer than the data", {0x03, 0x7f, 0, 1, 0}},
        {"size field of five bytes", {0x03, 0x80, 0x80, 0x80, 0x80, 0x01}},
        {"decoder config missing", {0x03, 0x03, 0, 1, 0}},
        {"decoder config too short", {0x03, 0x07, 0, 1, 0, 0x04, 0x02, 0x40, 0x15}},
    };
    for (const Case& c : cases) {
        ESDS esds(c.bytes.data(), c.bytes.size());
        EXPECT_NE(esds.initCheck(), OK) << c.name;
        uint8_t objectType = 0;
        // The getter must report the failure too, not just initCheck.
        EXPECT_NE(esds.getObjectTypeIndication(&objectType), OK) << c.name;
    }
    ESDS empty(nullptr, 0);
    EXPECT_NE(empty.initCheck(), OK);
}
