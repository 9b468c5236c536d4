// What the AddressSanitizer build needs of code it leaves uninstrumented.
//
// The software device's span routines read and write 32 bytes at a time, and AddressSanitizer
// checks each such access through its slow region path: the sanitized whole-game runs spent
// three quarters of their time there. The sanitizer build therefore compiles the span routines
// without it (CMakeLists.txt), and their caller checks each span's rows once, before the span
// runs, with SANITIZER_checkRange: a span that would write past its target, or into a freed one,
// is still caught, at the span's start. The span's texture reads go unchecked; the pixel suites
// compare the images.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>

#include <cstdio>
#include <cstdlib>

// Ends the program with AddressSanitizer's description of the first bad byte of
// [begin, begin + bytes), as a checked access there would, where the range is not wholly inside
// the live heap block [block, block + blockBytes) it is meant to lie in.
// Asking AddressSanitizer about every byte of the range (its shadow read byte by byte) was an
// eighth of a sanitized whole-game run. It is not needed: a live block is unpoisoned from its
// first byte to its last and a freed one poisoned whole, so a range the bounds place inside the
// block is sound when its first byte is, and the bounds catch a range running past either end
// whether or not the byte it reaches is poisoned (another block, or the block's unused capacity).
inline void SANITIZER_checkRange(const void* begin, size_t bytes, const void* block, size_t blockBytes,
                                 const char* what) {
    if (bytes == 0) return;
    // Addresses as numbers: a range computed from a wrong row may point anywhere.
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin);
    const uintptr_t blockFirst = reinterpret_cast<uintptr_t>(block);
    uintptr_t bad = 0;
    if (first < blockFirst || first - blockFirst >= blockBytes) {
        bad = first;
    } else if (bytes > blockBytes - (first - blockFirst)) {
        bad = blockFirst + blockBytes;
    }
    if (bad != 0) {
        std::fprintf(stderr,
                     "AddressSanitizer: %s runs outside its block at %p (range %p, %zu bytes; block %p, %zu bytes)\n",
                     what, reinterpret_cast<void*>(bad), begin, bytes, block, blockBytes);
        __asan_describe_address(reinterpret_cast<void*>(bad));
        std::abort();
    }
    if (__asan_address_is_poisoned(begin) == 0) return;
    std::fprintf(stderr, "AddressSanitizer: %s reaches a poisoned byte at %p (range %p, %zu bytes)\n", what, begin,
                 begin, bytes);
    __asan_describe_address(const_cast<void*>(begin));
    std::abort();
}
#else
inline void SANITIZER_checkRange(const void*, size_t, const void*, size_t, const char*) {}
#endif
