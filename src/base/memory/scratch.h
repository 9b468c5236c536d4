// Scratch buffers: one block from the calling thread's pool handed out front to
// back by advancing a cursor, and rewound as a whole (per-frame records).
#pragma once

#include <cstddef>
#include <cstdint>

struct SCRATCH {
    unsigned char* base;
    unsigned char* cursor;
    size_t capacity;
    uint32_t owned;  // 1 when base was taken from a pool by SCRATCH_init
};

// Takes size bytes from the calling thread's current pool; 1, or 0 (and an empty
// record) when there is no memory.
int SCRATCH_init(SCRATCH* scratch, size_t size);

// The next size bytes, aligned to `alignment` (a power of two; 0 means 8), or
// null when they do not fit; a refused request takes nothing.
void* SCRATCH_alloc(SCRATCH* scratch, size_t size, size_t alignment = 0);

// Hands the whole buffer out again.
void SCRATCH_rewind(SCRATCH* scratch);

size_t SCRATCH_used(const SCRATCH* scratch);

// Frees an owned buffer and empties the record.
void SCRATCH_release(SCRATCH* scratch);
