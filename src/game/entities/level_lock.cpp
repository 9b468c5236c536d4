#include "game/entities/level_lock.h"

#include <mutex>

#include "platform/kernel/critical_section.h"

namespace {

CRITICAL_SECTION g_levelLock;
std::once_flag g_levelLockMade;

void levelLockMake() {
    std::call_once(g_levelLockMade, [] { InitializeCriticalSection(&g_levelLock); });
}

}  // namespace

void LEVEL_lock() {
    levelLockMake();
    EnterCriticalSection(&g_levelLock);
}

void LEVEL_unlock() {
    levelLockMake();
    LeaveCriticalSection(&g_levelLock);
}
