#include "colltree/support/alloc.h"

#include <atomic>

namespace {
// Test hook state: -1 means no limit. Models are loaded on the level loader thread.
std::atomic<long> g_allocationsLeft{-1};
}  // namespace

void* COLLTREE_alloc(size_t size) {
    if (size == 0) return nullptr;
    const long left = g_allocationsLeft.load(std::memory_order_relaxed);
    if (left == 0) return nullptr;
    void* block = ::operator new(size, std::nothrow);
    if (block && left > 0) g_allocationsLeft.fetch_sub(1, std::memory_order_relaxed);
    return block;
}

void COLLTREE_free(void* block) {
    if (block) ::operator delete(block);
}

namespace {
constexpr std::align_val_t kLine{64};
}  // namespace

void* COLLTREE_allocLines(size_t size) {
    if (size == 0) return nullptr;
    const long left = g_allocationsLeft.load(std::memory_order_relaxed);
    if (left == 0) return nullptr;
    void* block = ::operator new(size, kLine, std::nothrow);
    if (block && left > 0) g_allocationsLeft.fetch_sub(1, std::memory_order_relaxed);
    return block;
}

void COLLTREE_freeLines(void* block) {
    if (block) ::operator delete(block, kLine);
}

void COLLTREE_refuseAllocationsAfter(long count) {
    g_allocationsLeft.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}
