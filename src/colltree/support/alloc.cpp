#include "colltree/support/alloc.h"

#include <atomic>

#include "platform/kernel/last_error.h"
#include "platform/kernel/memory.h"

namespace {
// Test hook state: -1 means no limit. Models are loaded on the level loader thread.
std::atomic<long> g_allocationsLeft{-1};
constexpr std::align_val_t kLine{64};
// Arrays from this size on (a large model's wide-tree nodes and triangle corners, which a ray walk
// reads at random) are placed on large pages where the host has them: with 4 KB pages nearly every
// node read of a walk over a tree of tens of megabytes also misses the address cache.
constexpr size_t kLargePageArrayBytes = size_t(4) << 20;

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
// A large array on large pages (which start on a large-page boundary, so on a cache line too), or
// nullptr when the size is below the threshold or the host gives none.
void* largePageArray(size_t size) {
    if (size < kLargePageArrayBytes) return nullptr;
    const SIZE_T large = GetLargePageMinimum();
    if (large == 0 || size > SIZE_MAX - large) return nullptr;
    const DWORD error = GetLastError();
    void* block = VirtualAlloc(nullptr, (size + large - 1) / large * large, MEM_RESERVE | MEM_COMMIT | MEM_LARGE_PAGES,
                               PAGE_READWRITE);
    SetLastError(error);
    return block;
}

// Releases a block of largePageArray and returns true, or returns false for any other block. Only a
// block on a large-page boundary is asked after: the heap's blocks seldom are, and for those the
// release is refused without side effects.
bool releaseLargePageArray(void* block) {
    const SIZE_T large = GetLargePageMinimum();
    if (large == 0 || reinterpret_cast<uintptr_t>(block) % large != 0) return false;
    const DWORD error = GetLastError();
    const bool released = VirtualFree(block, 0, MEM_RELEASE) != FALSE;
    SetLastError(error);
    return released;
}
}  // namespace

void* COLLTREE_alloc(size_t size) {
    return countedAllocation(size, [&] {
        void* block = largePageArray(size);
        return block ? block : ::operator new(size, std::nothrow);
    });
}

void COLLTREE_free(void* block) {
    if (block && !releaseLargePageArray(block)) ::operator delete(block);
}

void* COLLTREE_allocLines(size_t size) {
    return countedAllocation(size, [&] {
        void* block = largePageArray(size);
        return block ? block : ::operator new(size, kLine, std::nothrow);
    });
}

void COLLTREE_freeLines(void* block) {
    if (block && !releaseLargePageArray(block)) ::operator delete(block, kLine);
}

void COLLTREE_refuseAllocationsAfter(long count) {
    g_allocationsLeft.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}
