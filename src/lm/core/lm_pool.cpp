/*
 * Takes one block from the creating thread's default pool and runs the engine's own named pool
 * inside it, from which LM_alloc and LM_strdup then serve. The settings are read when the pool is
 * made, so a later change waits until it is destroyed and made again.
 */
#include "lm/core/lm_pool.h"

#include "base/memory/memory_pool.h"
#include "base/system/startup.h"
#include "platform/windows.h"

#include <cstring>

namespace {

LM_PoolSettings g_settings = {LM_DEFAULT_POOL_SIZE, 0, nullptr};
void* g_poolBlock = nullptr;
MEM_POOL* g_pool = nullptr;

uintptr_t ownerWord() {
    return static_cast<uintptr_t>(GetCurrentThreadId());
}

}  // namespace

LM_PoolSettings* LM_getPoolSettings() {
    return &g_settings;
}

void LM_createPool() {
    SYS_init();
    // A repeated call keeps the existing pool and its records.
    if (g_pool) return;
    // On a 64 KiB boundary: every record the engine carves from the pool keeps the same
    // alignment whatever the default pool handed out before it.
    g_poolBlock =
        MEM_allocMemory(MEM_getThreadDefaultPool(), g_settings.poolSize, MEM_ZERO | LM_alignCode(0x10000), ownerWord());
    if (!g_poolBlock) return;
    g_pool = MEM_createPool(LM_POOL_NAME, g_poolBlock, g_settings.poolSize, 3);
    if (!g_pool) {
        // The block is of no use without its pool, so it goes back and both pointers end null.
        MEM_freeMemory(g_poolBlock);
        g_poolBlock = nullptr;
        return;
    }
    if (g_settings.smallListCount != 0) {
        MEM_createPoolLists(g_settings.smallListCount, g_settings.smallLists, LM_POOL_NAME);
    }
}

void LM_destroyPool() {
    // The pool lives inside the block, so it is destroyed before the block is freed.
    if (g_pool) MEM_destroyPool(LM_POOL_NAME);
    g_pool = nullptr;
    if (g_poolBlock) MEM_freeMemory(g_poolBlock);
    g_poolBlock = nullptr;
}

int LM_poolExists() {
    return g_pool ? 1 : 0;
}

void* LM_alloc(size_t size, uint32_t flags) {
    if (!g_pool) return nullptr;
    return MEM_allocMemory(g_pool, size, flags, ownerWord());
}

char* LM_strdup(const char* text, uint32_t flags) {
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(LM_alloc(length + 1, flags));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

uint32_t LM_alignCode(uint32_t alignment) {
    // For 0x10000 the shifted value is 0x2000, which takes 14 halvings to reach zero, giving code
    // 15.
    uint32_t code = 1;
    for (uint32_t x = alignment >> 3; x != 0; x >>= 1) ++code;
    return code;
}
