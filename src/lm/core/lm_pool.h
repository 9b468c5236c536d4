// "LM POOL": the one named memory pool every record of the engine comes from, and the small
// allocation operations on it.
#pragma once

#include <cstddef>
#include <cstdint>

struct MEM_SMALL_LIST;

constexpr const char* LM_POOL_NAME = "LM POOL";
constexpr size_t LM_DEFAULT_POOL_SIZE = 0x1800000;

// What the application sets before the engine opens.
struct LM_PoolSettings {
    size_t poolSize;             // bytes of the block that becomes the pool
    uint32_t smallListCount;     // small-block lists for the pool (0: none)
    MEM_SMALL_LIST* smallLists;  // their descriptors (must outlive the pool)
};

LM_PoolSettings* LM_getPoolSettings();

// Starts the base library when needed, takes a zero-filled block of the configured size from
// the calling thread's default pool and lays "LM POOL" over it (with small-block lists when
// configured). Nothing happens when the block cannot be had.
void LM_createPool();
// Releases "LM POOL" and frees the block it lived in.
void LM_destroyPool();
// 1 while "LM POOL" exists.
int LM_poolExists();

// size bytes from "LM POOL" with the allocation flag word (alignment code, MEM_ZERO); null when
// the pool has no room or does not exist.
void* LM_alloc(size_t size, uint32_t flags);
// A copy of text (with its terminator) from "LM POOL"; null when the allocation fails.
char* LM_strdup(const char* text, uint32_t flags);

// The pool's alignment code for an alignment in bytes (4 gives 1, 8 gives 2, 16 gives 3).
uint32_t LM_alignCode(uint32_t alignment);
