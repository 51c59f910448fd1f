/*
 * Walks nested, length-prefixed descriptors once, in the constructor, and keeps only what the two
 * queries need. readHeader() bounds a payload by its enclosing descriptor, and the offset and size
 * it yields go to the next parser. The outcome lands in mInitCheck, which both queries test before
 * they touch their outputs.
 */
#include "foundation/ESDS.h"

namespace android {

namespace {
constexpr uint8_t kTagESDescriptor = 0x03;
constexpr uint8_t kTagDecoderConfig = 0x04;
constexpr uint8_t kTagDecoderSpecificInfo = 0x05;
}  // namespace

// mInitCheck starts as ERROR_MALFORMED, so the early return leaves the object failed; null data
// gives an empty vector and ends the same way.
ESDS::ESDS(const void* data, size_t size)
    : mData(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (data ? size : 0)),
      mInitCheck(ERROR_MALFORMED) {
    size_t offset = 0;
    uint8_t tag = 0;
    size_t payload = 0;
    if (readHeader(offset, mData.size(), &tag, &payload) != OK || tag != kTagESDescriptor) return;
    mInitCheck = parseESDescriptor(offset, payload);
}

status_t ESDS::readHeader(size_t& offset, size_t end, uint8_t* tag, size_t* size) const {
    if (offset >= end) return ERROR_MALFORMED;
    *tag = mData[offset++];
    // The size is 1 to 4 bytes of 7 bits each; the top bit says "more".
    size_t value = 0;
    // Seven bits arrive per byte, high part first: 0x81 0x05 gives (1 << 7) | 5 = 133. A fifth
    // size byte is refused, so value stays below 2^28.
    for (int i = 0;; ++i) {
        if (i == 4 || offset >= end) return ERROR_MALFORMED;
        uint8_t byte = mData[offset++];
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) break;
    }
    // Written as a subtraction, which cannot wrap because offset <= end here. Passing this test is
    // what lets the parsers add offset and size without leaving the vector.
    if (value > end - offset) return ERROR_MALFORMED;
    *size = value;
    return OK;
}

status_t ESDS::parseESDescriptor(size_t offset, size_t size) {
    const size_t end = offset + size;
    // ES_ID (2 bytes) and the flags byte.
    if (end - offset < 3) return ERROR_MALFORMED;
    offset += 2;
    uint8_t flags = mData[offset++];
    bool streamDependence = flags & 0x80;
    bool url = flags & 0x40;
    bool ocrStream = flags & 0x20;
    // The optional fields come in this fixed order, and those present must be stepped over to
    // reach the next header.
    if (streamDependence) {
        if (end - offset < 2) return ERROR_MALFORMED;
        offset += 2;
    }
    if (url) {
        if (end - offset < 1) return ERROR_MALFORMED;
        size_t urlLength = mData[offset++];
        if (end - offset < urlLength) return ERROR_MALFORMED;
        offset += urlLength;
    }
    if (ocrStream) {
        if (end - offset < 2) return ERROR_MALFORMED;
        offset += 2;
    }
    // The DecoderConfigDescriptor is the first sub-descriptor; others (SL
    // config, ...) may follow and are not needed.
    uint8_t tag = 0;
    size_t payload = 0;
    if (readHeader(offset, end, &tag, &payload) != OK || tag != kTagDecoderConfig) {
        return ERROR_MALFORMED;
    }
    return parseDecoderConfig(offset, payload);
}

status_t ESDS::parseDecoderConfig(size_t offset, size_t size) {
    const size_t end = offset + size;
    // objectTypeIndication, streamType/upStream, bufferSizeDB (3),
    // maxBitrate (4), avgBitrate (4).
    if (end - offset < 13) return ERROR_MALFORMED;
    mObjectTypeIndication = mData[offset];
    offset += 13;
    if (offset == end) return OK;  // no DecoderSpecificInfo: allowed
    uint8_t tag = 0;
    size_t payload = 0;
    if (readHeader(offset, end, &tag, &payload) != OK) return ERROR_MALFORMED;
    // Another descriptor in this place is accepted; the object then passes initCheck(), but
    // getCodecSpecificInfo() fails.
    if (tag != kTagDecoderSpecificInfo) return OK;
    mDecoderSpecificOffset = offset;
    mDecoderSpecificSize = payload;
    mHasDecoderSpecific = true;
    return OK;
}

status_t ESDS::getObjectTypeIndication(uint8_t* objectTypeIndication) const {
    if (mInitCheck != OK) return mInitCheck;
    *objectTypeIndication = mObjectTypeIndication;
    return OK;
}

status_t ESDS::getCodecSpecificInfo(const void** data, size_t* size) const {
    if (mInitCheck != OK) return mInitCheck;
    if (!mHasDecoderSpecific) return ERROR_MALFORMED;
    *data = mData.data() + mDecoderSpecificOffset;
    *size = mDecoderSpecificSize;
    return OK;
}

}  // namespace android
