#pragma once
// The process's shared transfer engines: sessions in one process download
// through a few engines (each libcurl's multi interface on one thread)
// instead of one each, so that a thousand sessions take a handful of
// threads and share the engines' connection caches.
//
// shared(settings) hands out the engines in turn, among those made with
// equal settings (a session that reads other retry settings gets engines of
// its own): at most engineCount() of them per distinct settings. An engine
// lives as long as a user holds it; the next user after the last one went
// gets a new one. Everything the engine promises its users (TransferEngine.h)
// holds per transfer on a shared engine too: a slow or stuck transfer never
// holds up another, cancel() waits only for its own transfer's callback.
// Sink callbacks of every user run on the engine's thread, one at a time:
// they must return quickly (they post a message).
//
// Size: "media.http.engine-threads" (1 ... 64) or, when that is not set,
// one engine per four hardware threads, at least 1 and at most 4. Read
// when the first engine is made.
#include <cstddef>
#include <memory>

#include "foundation/datasource/RetryPolicy.h"

namespace android {

class TransferEngine;

class TransferEngines {
public:
    // An engine that is up, for transfers with `settings`; null when a new
    // one was needed and did not start (libcurl failed).
    static std::shared_ptr<TransferEngine> shared(const TransferSettings& settings);
    // The number of engines per distinct settings.
    static size_t engineCount();
};

}  // namespace android
