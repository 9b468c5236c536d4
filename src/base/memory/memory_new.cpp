// Global operator new and delete, every form.
//
// They allocate from the calling thread's current pool. When no pool can serve
// (the pool is full, the memory layer is being set up by this very thread, or the
// alignment is beyond what pools offer) the block comes from the C heap instead,
// marked so that delete sends it back there. A request that nothing can serve
// ends the program: system code throws no exceptions.
//
// operator new(0) returns a unique non-null pointer, as the C++ library
// requires, rather than null.
//
// Built with VANTREL_SYSTEM_HEAP every form goes straight to the C heap, so that
// AddressSanitizer sees each block.

#include "base/memory/memory_pool.h"
#include "base/system/debug.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// The largest alignment a pool offers (alignment code 15).
constexpr size_t kLargestPoolAlignment = 65536;
// What plain operator new must return.
constexpr size_t kDefaultAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

#if VANTREL_SYSTEM_HEAP

void* allocate(size_t size, size_t alignment) {
    if (size == 0) {
        size = 1;
    }
    if (alignment <= kDefaultAlignment) {
        return std::malloc(size);
    }
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void release(void* p) {
    std::free(p);
}

#else

// "SYSH": the block before this tag word came from the C heap; the word before
// the tag holds the address to free.
constexpr uintptr_t kSystemTag = 0x48535953u;

void* allocateFromSystem(size_t size, size_t alignment) {
    const size_t lead = alignment < 2 * sizeof(uintptr_t) ? 2 * sizeof(uintptr_t) : alignment;
    if (size > SIZE_MAX - lead) {
        return nullptr;
    }
    void* base = nullptr;
    if (posix_memalign(&base, lead, lead + size) != 0) {
        return nullptr;
    }
    auto* p = static_cast<unsigned char*>(base) + lead;
    reinterpret_cast<uintptr_t*>(p)[-2] = reinterpret_cast<uintptr_t>(base);
    reinterpret_cast<uintptr_t*>(p)[-1] = kSystemTag;
    return p;
}

uint32_t alignmentCode(size_t alignment) {
    uint32_t code = 1;
    while ((size_t{1} << (code + 1)) < alignment) {
        ++code;
    }
    return code;
}

void* allocate(size_t size, size_t alignment) {
    if (size == 0) {
        size = 1;
    }
    if (alignment < kDefaultAlignment) {
        alignment = kDefaultAlignment;
    }
    if (alignment <= kLargestPoolAlignment) {
        if (MEM_POOL* pool = MEM_getThreadDefaultPool()) {
            const uint32_t poolCode = pool->flags & MEM_ALIGN_MASK;
            const uint32_t code = (size_t{1} << (poolCode + 1)) >= alignment ? 0 : alignmentCode(alignment);
            if (void* p = MEM_allocMemory(pool, size, code)) {
                return p;
            }
        }
    }
    return allocateFromSystem(size, alignment);
}

void release(void* p) {
    if (p == nullptr || MEM_freeBlock(p, 0) != 0) {
        return;
    }
    const auto* words = static_cast<const uintptr_t*>(p);
    if (words[-1] == kSystemTag) {
        std::free(reinterpret_cast<void*>(words[-2]));
    }
    // Anything else is a block of a pool that no longer exists: nothing to do.
}

#endif

void* allocateOrAbort(size_t size, size_t alignment) {
    void* p = allocate(size, alignment);
    if (p == nullptr) {
        DEBUG_ABORT("operator new: out of memory (%zu bytes)\n", size);
    }
    return p;
}

}  // namespace

void* operator new(size_t size) {
    return allocateOrAbort(size, kDefaultAlignment);
}

void* operator new[](size_t size) {
    return allocateOrAbort(size, kDefaultAlignment);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, kDefaultAlignment);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, kDefaultAlignment);
}

void* operator new(size_t size, std::align_val_t alignment) {
    return allocateOrAbort(size, static_cast<size_t>(alignment));
}

void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateOrAbort(size, static_cast<size_t>(alignment));
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<size_t>(alignment));
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<size_t>(alignment));
}

void operator delete(void* p) noexcept {
    release(p);
}

void operator delete[](void* p) noexcept {
    release(p);
}

void operator delete(void* p, size_t) noexcept {
    release(p);
}

void operator delete[](void* p, size_t) noexcept {
    release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}

void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}

void operator delete(void* p, size_t, std::align_val_t) noexcept {
    release(p);
}

void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    release(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    release(p);
}

void MEM_linkNewOperators() {}
