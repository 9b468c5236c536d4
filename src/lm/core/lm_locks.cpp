#include "lm/core/lm_locks.h"

#include "base/memory/lock_record.h"

namespace {

LOCK_RECORD* g_loaderLock = nullptr;

}  // namespace

LOCK_RECORD* LM_getSharedLoadLock() {
    // A function-local static is made once, whichever thread comes first.
    static LOCK_RECORD* const lock = LOCK_create();
    return lock;
}

LOCK_RECORD* LM_getLoaderLock() {
    return g_loaderLock;
}

void LM_createLoaderLock() {
    if (!g_loaderLock) g_loaderLock = LOCK_create();
}

void LM_destroyLoaderLock() {
    LOCK_delete(g_loaderLock);
    g_loaderLock = nullptr;
}

void LM_lock() {
    LOCK_enter(LM_getSharedLoadLock());
    if (g_loaderLock) LOCK_enter(g_loaderLock);
}

void LM_unlock() {
    if (g_loaderLock) LOCK_leave(g_loaderLock);
    LOCK_leave(LM_getSharedLoadLock());
}
