// Allocation for the collision-tree library. Every array, tree and model of the library goes
// through these two calls so that the whole library can be pointed at the base library's pools
// (the calling thread's default pool) in one place. Arrays of a few megabytes and more are placed
// on large pages where the host offers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Returns a block of at least size bytes, or nullptr when memory is refused. A size of 0
// returns nullptr.
void* COLLTREE_alloc(size_t size);
// Returns a block from COLLTREE_alloc; nullptr is ignored.
void COLLTREE_free(void* block);

// The byte size of count values of T; 0 (which both allocators refuse) when it would overflow.
template <typename T>
constexpr size_t COLLTREE_arrayBytes(size_t count) {
    return count > SIZE_MAX / sizeof(T) ? 0 : count * sizeof(T);
}

// Room for count values of T (uninitialised), nullptr when refused, when count is 0 or when the
// byte size would overflow.
template <typename T>
T* COLLTREE_allocArray(size_t count) {
    return static_cast<T*>(COLLTREE_alloc(COLLTREE_arrayBytes<T>(count)));
}

// A block of at least size bytes that starts at a cache-line boundary (64 bytes), for arrays whose
// elements are read a cache line or two at a time; nullptr as COLLTREE_alloc. Freed only with
// COLLTREE_freeLines.
void* COLLTREE_allocLines(size_t size);
void COLLTREE_freeLines(void* block);

template <typename T>
T* COLLTREE_allocLineArray(size_t count) {
    return static_cast<T*>(COLLTREE_allocLines(COLLTREE_arrayBytes<T>(count)));
}

// Test hook: after `count` further successful allocations every allocation is refused;
// a negative count lifts the limit.
void COLLTREE_refuseAllocationsAfter(long count);

// Base of the library's objects (trees, models, builders): they are created with
// `new (std::nothrow)` and deleted through their virtual destructors, both through the
// library's allocator.
struct ColltreeObject {
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return COLLTREE_alloc(size); }
    static void operator delete(void* block) noexcept { COLLTREE_free(block); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept { COLLTREE_free(block); }
};
