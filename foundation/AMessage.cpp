/*
 * Implements a typed key/value message, its posting to the looper of a target handler, and the
 * blocking request/reply exchange on top of it. Entries live in one list with unique names, which
 * the setters reach through allocateItem. Posting looks up the looper for the target id at the
 * moment of the call and hands the message over. For a request the message also carries an
 * AReplyToken: the sender waits on it while the handler takes it out and answers through
 * postReply, or abandonReply releases the sender with a status and no reply.
 */
#include "foundation/AMessage.h"

#include <chrono>
#include <cinttypes>
#include <cstring>

#define LOG_TAG "AMessage"
#include "foundation/ABuffer.h"
#include "foundation/AHandler.h"
#include "foundation/ALog.h"
#include "foundation/ALooper.h"
#include "foundation/LooperRoster.h"
#include "foundation/WorkerPool.h"

namespace android {

namespace {
// How often a pool thread waiting for a reply looks for messages of the
// target to deliver itself.
constexpr int64_t kHelpRecheckUs = 1000;
}  // namespace

// The first answer wins; a second call finds mReplied set and changes nothing. Status and reply
// are written under the same lock as the flag, so a woken waiter sees all three together.
bool AReplyToken::setReply(const sp<AMessage>& reply, status_t status) {
    std::lock_guard<std::mutex> lock(mLock);
    if (mReplied) return false;
    mReplied = true;
    mStatus = status;
    mReply = reply;
    mCondition.notify_all();
    return true;
}

status_t AReplyToken::waitForReply(sp<AMessage>* reply) {
    std::unique_lock<std::mutex> lock(mLock);
    // The predicate covers a reply that was set before the sender got here, whose notification
    // nobody heard, as well as spurious wake-ups.
    mCondition.wait(lock, [this] { return mReplied; });
    if (reply != nullptr) *reply = mReply;
    return mStatus;
}

bool AReplyToken::waitForReplyFor(int64_t timeoutUs, sp<AMessage>* reply, status_t* status) {
    std::unique_lock<std::mutex> lock(mLock);
    // A timeout of 0 makes this a poll: the predicate is still checked, so an answer already
    // present is returned. On false neither output is written.
    if (!mCondition.wait_for(lock, std::chrono::microseconds(timeoutUs), [this] { return mReplied; })) return false;
    if (reply != nullptr) *reply = mReply;
    *status = mStatus;
    return true;
}

AMessage::AMessage(uint32_t what, int32_t target) : mWhat(what), mTarget(target) {}

AMessage::AMessage(uint32_t what, const sp<const AHandler>& handler)
    : mWhat(what), mTarget(handler != nullptr ? handler->id() : 0) {}

void AMessage::setTarget(const sp<const AHandler>& handler) {
    mTarget = handler != nullptr ? handler->id() : 0;
}

// Drops the entries only; mWhat, mTarget and a pending reply token stay.
void AMessage::clear() { mItems.clear(); }

bool AMessage::contains(const char* name) const {
    for (const Item& item : mItems) {
        if (item.name == name) return true;
    }
    return false;
}

// Reuses an entry of the same name whatever its type, which keeps names unique and entries in
// order of first insertion. Clearing the string and the reference lets go of the old value, e.g.
// setInt32 on a key that held a buffer drops that buffer reference. Use the returned reference
// before the next insertion: a sixth entry outgrows the five inline slots and moves them all.
AMessage::Item& AMessage::allocateItem(const char* name, Type type) {
    for (Item& item : mItems) {
        if (item.name == name) {
            item.type = type;
            item.stringValue.clear();
            item.refValue.clear();
            return item;
        }
    }
    mItems.emplace_back();
    Item& item = mItems.back();
    item.name = name;
    item.type = type;
    return item;
}

const AMessage::Item* AMessage::findItem(const char* name, Type type) const {
    for (const Item& item : mItems) {
        // Names are unique, so the first match decides and a type mismatch ends the search.
        if (item.name == name) return item.type == type ? &item : nullptr;
    }
    return nullptr;
}

bool AMessage::remove(const char* name) {
    for (Item* it = mItems.begin(); it != mItems.end(); ++it) {
        if (it->name == name) {
            // Erasing shifts the later entries down and invalidates the loop's position, so return
            // at once; no second match can exist.
            mItems.erase(it);
            return true;
        }
    }
    return false;
}

// Generates one setter and getter pair per plain type. Types must match exactly, with no
// conversion: a value stored by setInt32 is not found by findInt64.
#define DASH_BASIC_TYPE(NAME, FIELD, TYPENAME, TYPE)                    \
    void AMessage::set##NAME(const char* name, TYPENAME value) {         \
        allocateItem(name, TYPE).u.FIELD = value;                        \
    }                                                                    \
    bool AMessage::find##NAME(const char* name, TYPENAME* value) const { \
        const Item* item = findItem(name, TYPE);                         \
        if (item == nullptr) return false;                               \
        *value = item->u.FIELD;                                          \
        return true;                                                     \
    }

DASH_BASIC_TYPE(Int32, int32Value, int32_t, kTypeInt32)
DASH_BASIC_TYPE(Int64, int64Value, int64_t, kTypeInt64)
DASH_BASIC_TYPE(Size, sizeValue, size_t, kTypeSize)
DASH_BASIC_TYPE(Float, floatValue, float, kTypeFloat)
DASH_BASIC_TYPE(Double, doubleValue, double, kTypeDouble)
DASH_BASIC_TYPE(Pointer, ptrValue, void*, kTypePointer)

#undef DASH_BASIC_TYPE

void AMessage::setString(const char* name, const char* s, ssize_t len) {
    Item& item = allocateItem(name, kTypeString);
    // A null string still leaves an entry, holding the empty string, so contains() is true
    // afterwards.
    if (s == nullptr) return;
    // A negative length means NUL-terminated; otherwise exactly `len` bytes are taken, e.g.
    // "abcdef" with 3 stores "abc".
    item.stringValue.assign(s, len < 0 ? strlen(s) : static_cast<size_t>(len));
}

void AMessage::setString(const char* name, const AString& s) {
    allocateItem(name, kTypeString).stringValue = s.str();
}

bool AMessage::findString(const char* name, AString* value) const {
    const Item* item = findItem(name, kTypeString);
    if (item == nullptr) return false;
    value->setTo(item->stringValue.data(), item->stringValue.size());
    return true;
}

void AMessage::setObject(const char* name, const sp<RefBase>& obj) {
    allocateItem(name, kTypeObject).refValue = obj;
}

void AMessage::setBuffer(const char* name, const sp<ABuffer>& buffer) {
    allocateItem(name, kTypeBuffer).refValue = buffer;
}

void AMessage::setMessage(const char* name, const sp<AMessage>& msg) {
    allocateItem(name, kTypeMessage).refValue = msg;
}

// Walks the list itself because findItem accepts a single type, while three types keep their value
// in refValue.
bool AMessage::findObject(const char* name, sp<RefBase>* obj) const {
    // Buffers and messages are objects too.
    for (const Item& item : mItems) {
        if (item.name != name) continue;
        if (item.type != kTypeObject && item.type != kTypeBuffer && item.type != kTypeMessage) {
            return false;
        }
        *obj = item.refValue;
        return true;
    }
    return false;
}

bool AMessage::findBuffer(const char* name, sp<ABuffer>* buffer) const {
    // The type check is what justifies the downcast, since setBuffer is what stores under
    // kTypeBuffer. A buffer set as null is still found: the result is true with a null *buffer.
    const Item* item = findItem(name, kTypeBuffer);
    if (item == nullptr) return false;
    *buffer = static_cast<ABuffer*>(item->refValue.get());
    return true;
}

bool AMessage::findMessage(const char* name, sp<AMessage>* msg) const {
    const Item* item = findItem(name, kTypeMessage);
    if (item == nullptr) return false;
    *msg = static_cast<AMessage*>(item->refValue.get());
    return true;
}

// The posting calls hold a reference to the message for their duration, so
// the common `(new AMessage(...))->post()` idiom frees the message on every
// path, including failures.

status_t AMessage::post(int64_t delayUs) {
    sp<AMessage> self(this);
    // The strong reference keeps the looper alive until the post below has returned.
    sp<ALooper> looper = LooperRoster::get().looperFor(mTarget);
    if (looper == nullptr) {
        ALOGW("failed to post message '%s': target handler %d not registered",
              FourCCToString(mWhat).c_str(), mTarget);
        return NAME_NOT_FOUND;
    }
    status_t err = looper->post(self, delayUs);
    if (err != OK) {
        ALOGW("failed to post message '%s': the looper of handler %d has stopped",
              FourCCToString(mWhat).c_str(), mTarget);
    }
    return err;
}

status_t AMessage::postAndAwaitResponse(sp<AMessage>* response) {
    sp<AMessage> self(this);
    sp<ALooper> looper = LooperRoster::get().looperFor(mTarget);
    if (looper == nullptr) return NAME_NOT_FOUND;
    if (looper->isCurrentThread()) {
        ALOGE("postAndAwaitResponse on the target's own looper would deadlock");
        return INVALID_OPERATION;
    }
    sp<AReplyToken> token = new AReplyToken;
    // Attach the token before posting, because the handler may run on another thread as soon as
    // the message is queued. The local reference stays valid for waiting after the handler has
    // cleared mReplyToken.
    mReplyToken = token;
    status_t err = looper->post(self, 0);
    if (err != OK) {
        mReplyToken.clear();  // never queued: nobody else can see the token
        return err;
    }
    // Holding the looper while waiting would keep alive a looper whose
    // owner releases it, and so the message it would discard on the way.
    const bool help = looper->onWorkerPool() && WorkerPool::onAnyPoolThread();
    // From here on the looper is held weakly, so its owner can still destroy it while this thread
    // waits.
    wp<ALooper> target = looper;
    looper.clear();
    if (!help) return token->waitForReply(response);
    // A pool thread waiting for a looper of a pool: with every thread of
    // the pool waiting so, the reply would never come. The waiter delivers
    // the target's messages itself while no other thread does.
    for (;;) {
        status_t status = OK;
        // Poll first, since the delivery just made may have produced the answer. With one message
        // queued ahead, this thread may deliver that one, then its own, and return here on the
        // third pass.
        if (token->waitForReplyFor(0, response, &status)) return status;
        // The strong reference spans one delivery and is dropped before the wait below. Once the
        // looper is gone, promote() gives null and the loop merely waits for the token to be
        // answered.
        sp<ALooper> strong = target.promote();
        const bool delivered = strong != nullptr && strong->helpDeliverOne();
        strong.clear();
        // Sleeps only when nothing was delivered, for at most 1000 us, so a reply wakes it early
        // and new work is noticed soon after.
        if (!delivered && token->waitForReplyFor(kHelpRecheckUs, response, &status)) return status;
    }
}

// Moves the token out of the message, so a second call returns false and abandonReply no longer
// has anything to answer: from then on the reply is up to the caller.
bool AMessage::senderAwaitsResponse(sp<AReplyToken>* replyID) {
    *replyID = mReplyToken;
    mReplyToken.clear();
    return *replyID != nullptr;
}

status_t AMessage::postReply(const sp<AReplyToken>& replyID) {
    // Taken before the null check so that a reply created just for this call is freed on the
    // failure path too.
    sp<AMessage> self(this);
    if (replyID == nullptr) return BAD_VALUE;
    return replyID->setReply(this, OK) ? OK : INVALID_OPERATION;
}

// Does nothing when no sender waits or the handler has already taken the token. Otherwise the
// sender wakes with `status` and a null response.
void AMessage::abandonReply(status_t status) {
    if (mReplyToken == nullptr) return;
    mReplyToken->setReply(nullptr, status);
    mReplyToken.clear();
}

sp<AMessage> AMessage::dup() const {
    sp<AMessage> copy = new AMessage(mWhat, mTarget);
    copy->mItems = mItems;
    // The list copy shares every reference, so nested messages are replaced by their own copies
    // here; changing one in the copy then leaves the source alone. Nesting must not form a cycle,
    // or the recursion would not end.
    for (Item& item : copy->mItems) {
        if (item.type == kTypeMessage && item.refValue != nullptr) {
            item.refValue = static_cast<AMessage*>(item.refValue.get())->dup();
        }
    }
    return copy;
}

std::string FourCCToString(uint32_t fourcc) {
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        unsigned char c = static_cast<unsigned char>(fourcc >> (24 - 8 * i));
        s[i] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    return s;
}

// The opening line is not padded, because a nested message continues its parent's "name = " line.
// At indent 0 entries start at column 2; a nested message gets indent 2, so its entries start at
// column 4 and its brace at column 2.
std::string AMessage::debugString(int32_t indent) const {
    std::string pad(static_cast<size_t>(indent > 0 ? indent : 0), ' ');
    std::string s = "AMessage(what = '" + FourCCToString(mWhat) + "'";
    if (mTarget != 0) s += ", target = " + std::to_string(mTarget);
    s += ") = {\n";
    for (const Item& item : mItems) {
        s += pad + "  ";
        switch (item.type) {
            case kTypeInt32: s += "int32_t " + item.name + " = " + std::to_string(item.u.int32Value); break;
            case kTypeInt64: s += "int64_t " + item.name + " = " + std::to_string(item.u.int64Value); break;
            case kTypeSize: s += "size_t " + item.name + " = " + std::to_string(item.u.sizeValue); break;
            case kTypeFloat: s += "float " + item.name + " = " + std::to_string(item.u.floatValue); break;
            case kTypeDouble: s += "double " + item.name + " = " + std::to_string(item.u.doubleValue); break;
            case kTypePointer: {
                char text[32];
                snprintf(text, sizeof(text), "%p", item.u.ptrValue);
                s += "void *" + item.name + " = " + text;
                break;
            }
            case kTypeString: s += "string " + item.name + " = \"" + item.stringValue + "\""; break;
            case kTypeObject: s += "RefBase *" + item.name + (item.refValue ? " = <object>" : " = NULL"); break;
            case kTypeBuffer: {
                const ABuffer* b = static_cast<const ABuffer*>(item.refValue.get());
                s += "ABuffer *" + item.name +
                     (b ? " = <" + std::to_string(b->size()) + " bytes>" : std::string(" = NULL"));
                break;
            }
            case kTypeMessage: {
                const AMessage* m = static_cast<const AMessage*>(item.refValue.get());
                s += "AMessage " + item.name + " = " + (m ? m->debugString(indent + 2) : std::string("NULL"));
                break;
            }
        }
        s += "\n";
    }
    s += pad + "}";
    return s;
}

}  // namespace android
