#pragma once
// Runs a record's read() over the payload of a built box.
#include "BoxWriter.h"
#include "kelp/BoxHeader.h"
#include "kelp/Reader.h"

namespace kelptest {

template <typename Record>
int readPayload(Record& record, const Box& box) {
    static Bytes keep;
    keep = box.build();
    kelp::MemoryReader reader;
    reader.open(reinterpret_cast<const char*>(keep.data()), static_cast<int>(keep.size()));
    kelp::BoxHeader header;
    if (kelp::readBoxHeader(header, reader) != 0) return -2;
    int result = record.read(reader, header.payloadSize);
    long pos = 0;
    reader.getPos(pos);
    // A successful read consumes exactly its payload.
    if (result == 0 && static_cast<size_t>(pos) != keep.size()) return -3;
    return result;
}

}  // namespace kelptest
