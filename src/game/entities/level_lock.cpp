/*
 * Enters and leaves the lock LM_getSharedLoadLock returns; calls must pair.
 */
#include "game/entities/level_lock.h"

#include "base/memory/lock_record.h"
#include "lm/core/lm_locks.h"

void LEVEL_lock() {
    LOCK_enter(LM_getSharedLoadLock());
}

void LEVEL_unlock() {
    LOCK_leave(LM_getSharedLoadLock());
}
