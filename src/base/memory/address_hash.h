// A well-mixed 32-bit hash of an address: the priority of a node in the memory layer's search
// trees, so that their shapes depend on where blocks lie and not on the order of the calls.
#pragma once

#include <cstdint>

inline uint32_t MEM_hashAddress(const void* p) {
    uint64_t x = reinterpret_cast<uintptr_t>(p);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    return static_cast<uint32_t>((x ^ (x >> 31)) >> 32);
}
