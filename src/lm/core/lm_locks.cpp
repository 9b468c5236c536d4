#include "lm/core/lm_locks.h"

#include "base/memory/lock_record.h"

#include <cstdint>
#include <mutex>

namespace {

// Serialises the making of the shared lock: the loader threads and the main thread may all
// come first.
std::mutex g_sharedLockGuard;
LOCK_HELD g_sharedLock;
LOCK_HELD g_loaderLock;

}  // namespace

LOCK_RECORD* LM_getSharedLoadLock() {
    std::lock_guard<std::mutex> guard(g_sharedLockGuard);
    return g_sharedLock.take();
}

LOCK_RECORD* LM_getLoaderLock() {
    return g_loaderLock.current() ? g_loaderLock.record : nullptr;
}

void LM_createLoaderLock() {
    g_loaderLock.take();
}

void LM_destroyLoaderLock() {
    g_loaderLock.release();
}

void LM_lock() {
    LOCK_enter(LM_getSharedLoadLock());
    if (LOCK_RECORD* loader = LM_getLoaderLock()) LOCK_enter(loader);
}

void LM_unlock() {
    if (LOCK_RECORD* loader = LM_getLoaderLock()) LOCK_leave(loader);
    LOCK_leave(LM_getSharedLoadLock());
}
