// What the AddressSanitizer build needs of code it leaves uninstrumented.
//
// The software device's span routines read and write 32 bytes at a time, and AddressSanitizer
// checks each such access through its slow region path: the sanitized whole-game runs spent
// three quarters of their time there. The sanitizer build therefore compiles the span routines
// without it (CMakeLists.txt), and their caller checks each span's rows once, before the span
// runs, with SANITIZER_checkRange: a span that would write past its target is still caught, at
// the span's start. The span's texture reads go unchecked; the pixel suites compare the images.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>

#include <cstdio>
#include <cstdlib>

// Ends the program with AddressSanitizer's description of the first poisoned byte of
// [begin, begin + bytes), as a checked access there would.
inline void SANITIZER_checkRange(const void* begin, size_t bytes, const char* what) {
    void* bad = __asan_region_is_poisoned(const_cast<void*>(begin), bytes);
    if (bad == nullptr) return;
    std::fprintf(stderr, "AddressSanitizer: %s reaches a poisoned byte at %p (range %p, %zu bytes)\n", what, bad, begin,
                 bytes);
    __asan_describe_address(bad);
    std::abort();
}
#else
inline void SANITIZER_checkRange(const void*, size_t, const char*) {}
#endif
