// Readers, byte-order helpers, box headers and the child walk.
#include <gtest/gtest.h>

#include "BoxWriter.h"
#include "kelp/BoxHeader.h"
#include "kelp/ByteOrder.h"
#include "kelp/Reader.h"

using namespace kelp;
using kelptest::Box;
using kelptest::Bytes;

namespace {

// Returns readBoxHeader's own result, so the table below can check failures as well as sizes.
int headerOf(const Bytes& bytes, BoxHeader* header) {
    MemoryReader reader;
    reader.open(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    return readBoxHeader(*header, reader);
}

}  // namespace

TEST(ByteOrder, BigAndLittleEndian) {
    const uint8_t b[8] = {0x01, 0, 0, 0, 0x02, 0, 0, 0};
    // The byte 0x01 at index 0 counts as 1 and the 0x02 at index 4 as 2 << 32.
    EXPECT_EQ(U64LE_AT(b), 2ull * (1ull << 32) + 1);
    // Read the other way, index 0 is shifted by 56 and index 4 by 24; 2 << 24 is the 1 << 25 here.
    EXPECT_EQ(U64_AT(b), (1ull << 56) + (1ull << 25));
    EXPECT_EQ(U16_AT(b), 0x0100);
    EXPECT_EQ(U16LE_AT(b), 1);
    EXPECT_EQ(U32_AT(b), 0x01000000u);
    EXPECT_EQ(U32LE_AT(b), 1u);
    const uint8_t l[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(readLengthField(l, 1), 0x12u);
    // Only the first three bytes take part, so 0x78 is ignored.
    EXPECT_EQ(readLengthField(l, 3), 0x123456u);
}

TEST(MemoryReader, EndOfBlockAndSkip) {
    const char data[4] = {1, 2, 3, 4};
    MemoryReader reader;
    ASSERT_EQ(reader.open(data, 4), 0);
    EXPECT_EQ(reader.size(), 4);
    unsigned char buf[8];
    EXPECT_EQ(reader.read(buf, 3), 3);
    EXPECT_EQ(reader.read(buf, 8), 1);  // short read only at the end
    EXPECT_EQ(reader.read(buf, 1), -1);  // exactly at the end: -1, not 0
    EXPECT_EQ(reader.read(buf, 0), -1);
    // The rewind matters: it shows that a reader which has reported its end can be positioned
    // again, and the skip below starts from 0.
    long pos = 0;
    reader.setPos(pos);
    // Skipping 10 of 4 bytes succeeds; the overrun only shows in the next read, which returns -1.
    EXPECT_EQ(reader.skip(10), 0);  // past the end is allowed
    EXPECT_EQ(reader.read(buf, 1), -1);
    EXPECT_EQ(reader.close(), -1);
}

TEST(FileReader, ReadsAFile) {
    FileReader reader;
    std::string path = std::string(DASH_SOURCE_DIR) + "/tests/kelp/fixtures/avc_aac.mp4";
    ASSERT_EQ(reader.open(path.data()), 0);
    EXPECT_GT(reader.size(), 1000);
    BoxHeader header;
    ASSERT_EQ(readBoxHeader(header, reader), 0);
    EXPECT_EQ(header.type, FOURCC('f', 't', 'y', 'p'));
    // Passing over the 'ftyp' payload puts the reader exactly on the next box header.
    EXPECT_EQ(reader.skip(static_cast<long>(header.payloadSize)), 0);
    ASSERT_EQ(readBoxHeader(header, reader), 0);
    EXPECT_EQ(header.type, FOURCC('m', 'o', 'o', 'v'));
    std::string missing = "/nonexistent/file";
    FileReader other;
    EXPECT_EQ(other.open(missing.data()), -1);
    // Closing after a failed open still returns 0, unlike the memory reader, whose close gives -1
    // above.
    EXPECT_EQ(other.close(), 0);
}

TEST(BoxHeader, SizesTable) {
    // The payload and large fields are compared only when result is 0; failing rows carry zeros as
    // filler.
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        uint64_t payload;
        uint32_t large;
    };
    const uint8_t ext[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // The header is 8 bytes plus the 16-byte extended type, so 5 payload bytes make a box of 29
    // and 29 - 24 gives 5 back.
    Box uuid32("uuid");
    uuid32.uuid(ext).zeros(5);
    Box uuid64("uuid");
    // The 64-bit size adds 8 more header bytes: 8 + 8 + 16 = 32, and 3 payload bytes make 35.
    uuid64.uuid(ext).large().zeros(3);
    Box large16("free");
    // Nothing but the 16-byte header, the smallest valid largesize; the row with 15 is one below
    // it.
    large16.large();
    const Case cases[] = {
        {"size 0 (to end of file) unsupported", {0, 0, 0, 0, 'f', 'r', 'e', 'e'}, -1, 0, 0},
        {"size 1 without largesize", {0, 0, 0, 1, 'f', 'r', 'e', 'e'}, -1, 0, 0},
        {"size 7", {0, 0, 0, 7, 'f', 'r', 'e', 'e'}, -1, 0, 0},
        {"size 8", {0, 0, 0, 8, 'f', 'r', 'e', 'e'}, 0, 0, 0},
        {"largesize 16: payload 0", large16.build(), 0, 0, 1},
        {"largesize 15", {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 15}, -1, 0, 0},
        {"uuid 32-bit: size - 24", uuid32.build(), 0, 5, 0},
        {"uuid 64-bit: largesize - 32", uuid64.build(), 0, 3, 1},
        {"uuid of size 16 never steps back",
         {0, 0, 0, 16, 'u', 'u', 'i', 'd', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, -1, 0, 0},
        {"truncated header", {0, 0, 0, 8, 'f', 'r'}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        BoxHeader header;
        EXPECT_EQ(headerOf(c.bytes, &header), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(header.payloadSize, c.payload) << c.name;
            EXPECT_EQ(header.largeSize, c.large) << c.name;
        }
    }
}

TEST(BoxHeader, OrdinaryBoxAfterALargeOne) {
    Box big("free");
    big.large().zeros(4);
    Box small("skip");
    small.zeros(2);
    Bytes bytes = kelptest::concat({big.build(), small.build()});
    MemoryReader reader;
    reader.open(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    // One header object serves both reads on purpose: largeSize is 1 after the first box and has
    // to be set back to 0 by the second.
    BoxHeader header;
    ASSERT_EQ(readBoxHeader(header, reader), 0);
    EXPECT_EQ(header.largeSize, 1u);
    reader.skip(4);
    ASSERT_EQ(readBoxHeader(header, reader), 0);
    EXPECT_EQ(header.largeSize, 0u);
    EXPECT_EQ(header.payloadSize, 2u);
    // Four characters and the terminating null.
    char text[5];
    fourccToString(header.type, text);
    EXPECT_STREQ(text, "skip");
}

TEST(WalkChildren, ChildCannotOverrunItsParent) {
    // A child claiming 100 bytes inside a parent of 16.
    Bytes bytes = {0, 0, 0, 100, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0};
    MemoryReader reader;
    reader.open(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    bool called = false;
    // The declared size is checked against the parent before the callback runs, so a visitor is
    // not handed a payload that reaches past the parent.
    EXPECT_EQ(walkChildren(reader, bytes.size(), [&](const BoxHeader&, uint64_t) {
                  called = true;
                  return 0;
              }),
              -1);
    EXPECT_FALSE(called);
}

TEST(WalkChildren, ParentAdvancesByDeclaredSizeWhateverTheChildRead) {
    Box a("aaaa");
    a.zeros(10);
    Box b("bbbb");
    b.zeros(3);
    Bytes bytes = kelptest::concat({a.build(), b.build()});
    MemoryReader reader;
    reader.open(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    std::vector<uint32_t> seen;
    // The first box takes 8 + 10 = 18 bytes. Although the callback consumes none of its payload,
    // the second header must be found at offset 18, so visitors may leave a payload partly or
    // wholly unread.
    ASSERT_EQ(walkChildren(reader, bytes.size(),
                           [&](const BoxHeader& h, uint64_t) {
                               seen.push_back(h.type);
                               return 0;  // reads nothing
                           }),
              0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], FOURCC('b', 'b', 'b', 'b'));
}

TEST(BoxPayload, ReadsStayInsideTheWindow) {
    const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryReader reader;
    reader.open(data, 8);
    // The window covers 4 of the 8 bytes. The reader itself could go on, so the refusals below
    // come from the window's own limit.
    BoxPayload payload(reader, 4);
    uint32_t v = 0;
    EXPECT_TRUE(payload.u32(&v));
    EXPECT_EQ(v, 0x01020304u);
    uint8_t b = 0;
    EXPECT_FALSE(payload.u8(&b));  // byte 5 belongs to the neighbour
    EXPECT_FALSE(payload.skip(1));
}
