#pragma once
// A typed key/value message addressed to a handler by its id. Messages are
// built on any thread, posted to the looper the target handler is registered
// on, and delivered there one at a time.
//
// Reply protocol: the sender calls postAndAwaitResponse(); the handler calls
// senderAwaitsResponse() to take the reply token and later
// response->postReply(token). A message that will never be handled does
// not leave its sender blocked: postAndAwaitResponse returns NAME_NOT_FOUND
// when the target is not registered (or is unregistered before delivery),
// INVALID_OPERATION when the target's looper has stopped, and NAME_NOT_FOUND
// when the looper stops (or is destroyed) with the message still queued.
// A handler that takes the token must reply: a token it drops unanswered
// leaves the sender waiting.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/AMessageItems.h"
#include "foundation/AString.h"
#include "foundation/Errors.h"
#include "foundation/RefBase.h"
#include "foundation/SharedBlock.h"

namespace android {

class ABuffer;
class AHandler;
class AMessage;

// Links a waiting sender to the reply its handler sends. Thread-safe.
class AReplyToken : public RefBase {
public:
    AReplyToken() = default;
    // Stores the reply (or failure) and wakes the sender; later calls are
    // ignored. Returns false if a reply was already set.
    bool setReply(const sp<AMessage>& reply, status_t status);
    // Blocks until setReply.
    status_t waitForReply(sp<AMessage>* reply);
    // As waitForReply, for at most `timeoutUs`; false when no reply came.
    bool waitForReplyFor(int64_t timeoutUs, sp<AMessage>* reply, status_t* status);

private:
    std::mutex mLock;
    std::condition_variable mCondition;
    bool mReplied = false;
    status_t mStatus = OK;
    sp<AMessage> mReply;
};

// Messages are always heap objects held by sp<>; `(new AMessage(...))->post()`
// is safe (the post keeps its own reference).
class AMessage : public RefBase {
public:
    explicit AMessage(uint32_t what = 0, int32_t target = 0);
    AMessage(uint32_t what, const sp<const AHandler>& handler);

    // Messages come in shared blocks (see SharedBlock.h): a unit's meta
    // lives in its buffer's block.
    static void* operator new(size_t size) { return sharedblock::allocate(size); }
    static void operator delete(void* p) { sharedblock::release(p); }

    void setWhat(uint32_t what) { mWhat = what; }
    uint32_t what() const { return mWhat; }
    void setTarget(int32_t target) { mTarget = target; }
    void setTarget(const sp<const AHandler>& handler);
    int32_t target() const { return mTarget; }

    void clear();
    bool contains(const char* name) const;
    size_t countEntries() const { return mItems.size(); }

    void setInt32(const char* name, int32_t value);
    void setInt64(const char* name, int64_t value);
    void setSize(const char* name, size_t value);
    void setFloat(const char* name, float value);
    void setDouble(const char* name, double value);
    void setPointer(const char* name, void* value);
    void setString(const char* name, const char* s, ssize_t len = -1);
    void setString(const char* name, const AString& s);
    void setObject(const char* name, const sp<RefBase>& obj);
    void setBuffer(const char* name, const sp<ABuffer>& buffer);
    void setMessage(const char* name, const sp<AMessage>& msg);

    // Each getter returns false, leaving *value untouched, when the key is
    // absent or holds a value of another type.
    bool findInt32(const char* name, int32_t* value) const;
    bool findInt64(const char* name, int64_t* value) const;
    bool findSize(const char* name, size_t* value) const;
    bool findFloat(const char* name, float* value) const;
    bool findDouble(const char* name, double* value) const;
    bool findPointer(const char* name, void** value) const;
    bool findString(const char* name, AString* value) const;
    bool findObject(const char* name, sp<RefBase>* obj) const;
    bool findBuffer(const char* name, sp<ABuffer>* buffer) const;
    bool findMessage(const char* name, sp<AMessage>* msg) const;

    // Removes `name`; returns false when it was absent.
    bool remove(const char* name);

    // Queues the message for its target, to be delivered no earlier than
    // `delayUs` from now (negative means 0; a delay past the end of the
    // clock saturates). Never runs the handler synchronously. Returns
    // NAME_NOT_FOUND when the target is not registered and INVALID_OPERATION
    // when its looper has stopped; the message is then dropped.
    status_t post(int64_t delayUs = 0);

    // Posts and blocks until the handler replies, or until the message is
    // known never to be handled (see the reply protocol above). Calling it
    // on the target's own looper thread would deadlock and returns
    // INVALID_OPERATION.
    status_t postAndAwaitResponse(sp<AMessage>* response);

    // In the handler: takes the sender's reply token. False when nobody waits.
    bool senderAwaitsResponse(sp<AReplyToken>* replyID);

    // Sends this message as the reply for `replyID`.
    status_t postReply(const sp<AReplyToken>& replyID);

    // Copies the entries; nested messages are copied in turn, objects and
    // buffers are shared. The reply token is not copied.
    sp<AMessage> dup() const;

    std::string debugString(int32_t indent = 0) const;

private:
    friend class ALooper;
    enum Type {
        kTypeInt32, kTypeInt64, kTypeSize, kTypeFloat, kTypeDouble,
        kTypePointer, kTypeString, kTypeObject, kTypeBuffer, kTypeMessage,
    };
    struct Item {
        std::string name;
        Type type;
        union {
            int32_t int32Value;
            int64_t int64Value;
            size_t sizeValue;
            float floatValue;
            double doubleValue;
            void* ptrValue;
        } u;
        std::string stringValue;
        sp<RefBase> refValue;
    };

    Item& allocateItem(const char* name, Type type);
    const Item* findItem(const char* name, Type type) const;
    // Releases a sender waiting on this message with `status`.
    void abandonReply(status_t status);

    uint32_t mWhat;
    int32_t mTarget;
    sp<AReplyToken> mReplyToken;
    // Five in place: a unit's three keys, plus a format change's two.
    InlineList<Item, 5> mItems;
};

// Converts a four-character code to text, e.g. 'conn' -> "conn".
std::string FourCCToString(uint32_t fourcc);

}  // namespace android
