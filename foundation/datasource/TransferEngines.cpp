/*
 * Hands out transfer engines round robin from a process-wide table guarded by gLock. The table
 * groups engines by equal settings and holds them weakly, so an engine dies with its last user and
 * its slot is filled again on a later request. The number of slots per group is worked out once,
 * on first use, and then stays for the life of the process.
 */
#include "foundation/datasource/TransferEngines.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#define LOG_TAG "TransferEngines"
#include "foundation/ALog.h"
#include "foundation/Properties.h"
#include "foundation/datasource/TransferEngine.h"

namespace android {

namespace {

constexpr int64_t kMaxEngines = 64;

// The engines made with one set of settings, held weakly: the users own
// them.
struct Family {
    TransferSettings settings;
    std::vector<std::weak_ptr<TransferEngine>> engines;
    size_t next = 0;
};

std::mutex gLock;
// Never destroyed: a user may ask for an engine while the process ends.
std::vector<Family>* gFamilies = new std::vector<Family>;
size_t gCount = 0;  // 0: not read yet

size_t countLocked() {
    if (gCount == 0) {
        size_t machine = std::clamp<size_t>(std::thread::hardware_concurrency() / 4, 1, 4);
        // The fallback 0 lies outside 1 to 64 and so marks a setting without a usable value. Then
        // the machine decides: 12 hardware threads give 3, and an unknown count, reported as 0,
        // gives 1.
        int64_t configured = getDecimalProperty("media.http.engine-threads", 0, 1, kMaxEngines);
        gCount = configured > 0 ? static_cast<size_t>(configured) : machine;
    }
    return gCount;
}

}  // namespace

std::shared_ptr<TransferEngine> TransferEngines::shared(const TransferSettings& settings) {
    std::lock_guard<std::mutex> lock(gLock);
    const size_t count = countLocked();
    auto family = std::find_if(gFamilies->begin(), gFamilies->end(),
                               [&](const Family& f) { return f.settings == settings; });
    if (family == gFamilies->end()) {
        // Families whose engines are all gone make room first.
        gFamilies->erase(std::remove_if(gFamilies->begin(), gFamilies->end(),
                                        [](const Family& f) {
                                            return std::all_of(f.engines.begin(), f.engines.end(),
                                                               [](const auto& e) { return e.expired(); });
                                        }),
                         gFamilies->end());
        gFamilies->push_back(Family{settings, std::vector<std::weak_ptr<TransferEngine>>(count), 0});
        // Set again because the erase and push_back invalidate iterators into the vector.
        family = gFamilies->end() - 1;
    }
    std::weak_ptr<TransferEngine>& slot = family->engines[family->next];
    // Moves on even if no engine comes up, so the next call tries the following slot, wrapping at
    // the end.
    family->next = (family->next + 1) % family->engines.size();
    std::shared_ptr<TransferEngine> engine = slot.lock();
    if (engine != nullptr) return engine;
    engine = std::make_shared<TransferEngine>(settings);
    if (engine->initCheck() != OK) {
        ALOGE("a shared transfer engine did not start");
        return nullptr;
    }
    // Stored only once the engine is up; a failed one leaves the slot empty for another try.
    slot = engine;
    return engine;
}

size_t TransferEngines::engineCount() {
    std::lock_guard<std::mutex> lock(gLock);
    return countLocked();
}

}  // namespace android
