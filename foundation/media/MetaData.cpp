/*
 * Keeps each value as a type code plus raw bytes in one map. The setters all go through set(), and
 * the finders for a fixed type go through find(), which checks the type before any bytes are read;
 * findData looks in the map itself because it reports whatever type is there. Numbers are copied
 * out, while strings and data are handed out as pointers into the map's entry, so they live only
 * as long as that entry stays unchanged.
 */
#include "foundation/media/MetaData.h"

#include <cstring>

namespace android {

bool MetaData::set(uint32_t key, uint32_t type, const void* data, size_t size) {
    Item& item = mItems[key];
    // operator[] has just created a missing entry with TYPE_NONE, so the old type tells a
    // replacement from a first set. It must be read before the next line overwrites it.
    bool replaced = item.type != TYPE_NONE;
    item.type = type;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    item.bytes.assign(bytes, bytes + size);
    return replaced;
}

const MetaData::Item* MetaData::find(uint32_t key, uint32_t type) const {
    auto it = mItems.find(key);
    // A key of another type looks the same to the caller as an absent one.
    if (it == mItems.end() || it->second.type != type) return nullptr;
    return &it->second;
}

bool MetaData::setCString(uint32_t key, const char* value) {
    // strlen must not see a null, so null is stored as an empty string and later found as one.
    if (value == nullptr) value = "";
    // Kept with its terminating zero so that findCString can hand out a pointer.
    return set(key, TYPE_C_STRING, value, strlen(value) + 1);
}

bool MetaData::setInt32(uint32_t key, int32_t value) {
    return set(key, TYPE_INT32, &value, sizeof(value));
}

bool MetaData::setInt64(uint32_t key, int64_t value) {
    return set(key, TYPE_INT64, &value, sizeof(value));
}

bool MetaData::setFloat(uint32_t key, float value) {
    return set(key, TYPE_FLOAT, &value, sizeof(value));
}

bool MetaData::setData(uint32_t key, uint32_t type, const void* data, size_t size) {
    return set(key, type, data, size);
}

bool MetaData::findCString(uint32_t key, const char** value) const {
    const Item* item = find(key, TYPE_C_STRING);
    if (item == nullptr) return false;
    *value = reinterpret_cast<const char*>(item->bytes.data());
    return true;
}

bool MetaData::findInt32(uint32_t key, int32_t* value) const {
    const Item* item = find(key, TYPE_INT32);
    if (item == nullptr) return false;
    memcpy(value, item->bytes.data(), sizeof(*value));
    return true;
}

bool MetaData::findInt64(uint32_t key, int64_t* value) const {
    const Item* item = find(key, TYPE_INT64);
    if (item == nullptr) return false;
    memcpy(value, item->bytes.data(), sizeof(*value));
    return true;
}

bool MetaData::findFloat(uint32_t key, float* value) const {
    const Item* item = find(key, TYPE_FLOAT);
    if (item == nullptr) return false;
    memcpy(value, item->bytes.data(), sizeof(*value));
    return true;
}

bool MetaData::findData(uint32_t key, uint32_t* type, const void** data, size_t* size) const {
    auto it = mItems.find(key);
    if (it == mItems.end()) return false;
    *type = it->second.type;
    *data = it->second.bytes.data();
    *size = it->second.bytes.size();
    return true;
}

sp<MetaData> MetaData::dup() const {
    sp<MetaData> copy = new MetaData;
    // Copies the byte vectors too, so later changes to one object do not show in the other.
    copy->mItems = mItems;
    return copy;
}

bool MetaData::equals(const MetaData& other) const {
    // With equal counts, finding each key of this map in the other proves the key sets equal, so
    // no pass in the other direction is needed.
    if (mItems.size() != other.mItems.size()) return false;
    for (const auto& [key, item] : mItems) {
        auto it = other.mItems.find(key);
        if (it == other.mItems.end() || it->second.type != item.type ||
            it->second.bytes != item.bytes) {
            return false;
        }
    }
    return true;
}

}  // namespace android
