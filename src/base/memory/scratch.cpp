/*
 * Serves requests by moving a cursor through one pool block; single pieces are never freed, and
 * rewinding or releasing ends the use of them all.
 */
#include "base/memory/scratch.h"

#include "base/memory/memory_pool.h"

#include <cstring>

int SCRATCH_init(SCRATCH* scratch, size_t size) {
    std::memset(scratch, 0, sizeof(*scratch));
    auto* base = static_cast<unsigned char*>(MEM_alloc(size, 0));
    if (base == nullptr) {
        return 0;
    }
    *scratch = SCRATCH{base, base, size, 1};
    return 1;
}

void* SCRATCH_alloc(SCRATCH* scratch, size_t size, size_t alignment) {
    if (scratch->base == nullptr) {
        return nullptr;
    }
    if (alignment == 0) {
        alignment = 8;
    }
    const auto cursor = reinterpret_cast<uintptr_t>(scratch->cursor);
    // Rounds up to the alignment: cursor 0x1005 with alignment 8 gives 0x100C, masked to 0x1008.
    const uintptr_t start = (cursor + alignment - 1) & ~(uintptr_t{alignment} - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(scratch->base) + scratch->capacity;
    // The first test catches wrap-around in the rounding; comparing size with the room left avoids
    // an overflowing sum.
    if (start < cursor || start > end || size > end - start) {
        return nullptr;
    }
    scratch->cursor = reinterpret_cast<unsigned char*>(start + size);
    return reinterpret_cast<void*>(start);
}

void SCRATCH_rewind(SCRATCH* scratch) {
    scratch->cursor = scratch->base;
}

size_t SCRATCH_used(const SCRATCH* scratch) {
    return static_cast<size_t>(scratch->cursor - scratch->base);
}

void SCRATCH_release(SCRATCH* scratch) {
    if (scratch->owned != 0) {
        MEM_freeMemory(scratch->base);
    }
    // With base null, later allocations return null and a repeated release frees nothing.
    std::memset(scratch, 0, sizeof(*scratch));
}
