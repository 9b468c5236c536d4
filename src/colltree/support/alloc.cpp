#include "colltree/support/alloc.h"

#include <atomic>

namespace {
// Test hook state: -1 means no limit. Models are loaded on the level loader thread.
std::atomic<long> g_allocationsLeft{-1};
constexpr std::align_val_t kLine{64};

// One allocation under the refusal hook: allocate() runs unless the size is 0 or the hook refuses.
template <typename Allocate>
void* countedAllocation(size_t size, Allocate&& allocate) {
    if (size == 0) return nullptr;
    const long left = g_allocationsLeft.load(std::memory_order_relaxed);
    if (left == 0) return nullptr;
    void* block = allocate();
    if (block && left > 0) g_allocationsLeft.fetch_sub(1, std::memory_order_relaxed);
    return block;
}
}  // namespace

void* COLLTREE_alloc(size_t size) {
    return countedAllocation(size, [&] { return ::operator new(size, std::nothrow); });
}

void COLLTREE_free(void* block) {
    if (block) ::operator delete(block);
}

void* COLLTREE_allocLines(size_t size) {
    return countedAllocation(size, [&] { return ::operator new(size, kLine, std::nothrow); });
}

void COLLTREE_freeLines(void* block) {
    if (block) ::operator delete(block, kLine);
}

void COLLTREE_refuseAllocationsAfter(long count) {
    g_allocationsLeft.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}
