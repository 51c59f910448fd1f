#pragma once
// Parser of an MPEG-4 elementary stream descriptor (ES_Descriptor, tag 3),
// as carried in the payload of an 'esds' box after its version/flags word.
// It finds the object type indication of the DecoderConfigDescriptor (tag 4)
// and the bytes of its DecoderSpecificInfo (tag 5), for AAC the
// AudioSpecificConfig.
//
// The parser keeps a private copy of the bytes, so the caller's block may go
// away after construction. Every length is checked against the bytes that
// remain in its enclosing descriptor; a malformed or truncated descriptor
// makes initCheck() report ERROR_MALFORMED and every query fail.
// Not thread-safe; immutable after construction.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Errors.h"

namespace android {

class ESDS {
public:
    ESDS(const void* data, size_t size);

    ESDS(const ESDS&) = delete;
    ESDS& operator=(const ESDS&) = delete;

    // OK when the descriptor was parsed, ERROR_MALFORMED otherwise.
    status_t initCheck() const { return mInitCheck; }

    // The DecoderConfigDescriptor's objectTypeIndication.
    status_t getObjectTypeIndication(uint8_t* objectTypeIndication) const;

    // Points *data into this object's copy (valid while it lives) at the
    // DecoderSpecificInfo bytes; ERROR_MALFORMED when the descriptor had no
    // such info.
    status_t getCodecSpecificInfo(const void** data, size_t* size) const;

private:
    // Reads one descriptor header at `offset` within [offset, end): tag and
    // the variable-length size. On success `offset` is moved to the payload.
    status_t readHeader(size_t& offset, size_t end, uint8_t* tag, size_t* size) const;
    status_t parseESDescriptor(size_t offset, size_t size);
    status_t parseDecoderConfig(size_t offset, size_t size);

    std::vector<uint8_t> mData;
    status_t mInitCheck;
    uint8_t mObjectTypeIndication = 0;
    size_t mDecoderSpecificOffset = 0;
    size_t mDecoderSpecificSize = 0;
    bool mHasDecoderSpecific = false;
};

}  // namespace android
