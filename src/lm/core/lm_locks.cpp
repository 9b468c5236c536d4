#include "lm/core/lm_locks.h"

#include "base/memory/lock_record.h"

#include <cstdint>
#include <mutex>

namespace {

// Each record with the lock-list generation it was taken under: the system's shut-down frees
// every record, and a record kept past it would be a slot the list has handed out again.
struct HeldLock {
    LOCK_RECORD* record = nullptr;
    uint32_t generation = 0;

    bool current() const { return record != nullptr && generation == LOCK_listGeneration(); }
};

// Serialises the making of the shared lock: the loader threads and the main thread may all
// come first.
std::mutex g_sharedLockGuard;
HeldLock g_sharedLock;
HeldLock g_loaderLock;

}  // namespace

LOCK_RECORD* LM_getSharedLoadLock() {
    std::lock_guard<std::mutex> guard(g_sharedLockGuard);
    if (!g_sharedLock.current()) {
        g_sharedLock.generation = LOCK_listGeneration();
        g_sharedLock.record = LOCK_create();
    }
    return g_sharedLock.record;
}

LOCK_RECORD* LM_getLoaderLock() {
    return g_loaderLock.current() ? g_loaderLock.record : nullptr;
}

void LM_createLoaderLock() {
    if (g_loaderLock.current()) return;
    g_loaderLock.generation = LOCK_listGeneration();
    g_loaderLock.record = LOCK_create();
}

void LM_destroyLoaderLock() {
    // A record from before a shut-down went with the list; its slot may be another holder's now.
    if (g_loaderLock.current()) LOCK_delete(g_loaderLock.record);
    g_loaderLock = HeldLock{};
}

void LM_lock() {
    LOCK_enter(LM_getSharedLoadLock());
    if (LOCK_RECORD* loader = LM_getLoaderLock()) LOCK_enter(loader);
}

void LM_unlock() {
    if (LOCK_RECORD* loader = LM_getLoaderLock()) LOCK_leave(loader);
    LOCK_leave(LM_getSharedLoadLock());
}
