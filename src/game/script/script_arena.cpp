#include "base/memory/memory_pool.h"
#include "game/script/script.h"

bool SCRIPT_ARENA::Open(uint32_t bytes) {
    Close();
    base = static_cast<uint8_t*>(MEM_allocThreadPool(bytes));
    if (base == nullptr) return false;
    cursor = base;
    remaining = bytes;
    return true;
}

void SCRIPT_ARENA::Close() {
    // The block is taken on the loader thread and given back on the main thread: the pools
    // take their own lock for a free from any thread.
    if (base != nullptr) MEM_freeMemory(base);
    base = nullptr;
    cursor = nullptr;
    remaining = 0;
    refused = 0;
}

bool SCRIPT_ARENA::Holds(uint32_t bytes) {
    if (cursor == nullptr) return false;
    const uint64_t rounded = (static_cast<uint64_t>(bytes) + 7u) & ~uint64_t{7};
    if (rounded <= remaining) return true;
    ++refused;
    return false;
}

void* SCRIPT_ARENA::Alloc(uint32_t size) {
    if (!Holds(size)) return nullptr;
    const uint64_t rounded = (static_cast<uint64_t>(size) + 7u) & ~uint64_t{7};
    void* at = cursor;
    cursor += rounded;
    remaining -= static_cast<uint32_t>(rounded);
    return at;
}
