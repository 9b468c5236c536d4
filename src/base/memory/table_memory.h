// Where the hash tables take their memory from. Tables come from the calling
// thread's pool; global operator new is that pool once the memory system is up,
// so these are the only two places that need to change if tables ever need a
// pool of their own.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

// bytes of zero-filled memory, or null when there is none.
inline void* TABLE_allocZeroed(size_t bytes) {
    void* memory = ::operator new(bytes, std::nothrow);
    if (memory != nullptr) {
        std::memset(memory, 0, bytes);
    }
    return memory;
}

inline void TABLE_free(void* memory) {
    ::operator delete(memory);
}
