// Picks one of two values by a condition without a branch. The memory layer's tree walks go left or
// right as good as at random, so a branch there is mispredicted half the time, which costs more
// than the whole step. Compilers turn a plain `c ? a : b` into a branch there, so x86-64 gets a
// conditional move written out, other targets a mask.
#pragma once

#include <cstdint>
#include <type_traits>

template <typename T>
inline T MEM_select(bool condition, T ifTrue, T ifFalse) {
    static_assert(std::is_integral_v<T> || std::is_pointer_v<T>, "integers and pointers only");
    static_assert(sizeof(T) <= sizeof(uint64_t), "at most 64 bits");
    uint64_t a;
    uint64_t picked;
    if constexpr (std::is_pointer_v<T>) {
        a = reinterpret_cast<uintptr_t>(ifTrue);
        picked = reinterpret_cast<uintptr_t>(ifFalse);
    } else {
        a = static_cast<uint64_t>(ifTrue);
        picked = static_cast<uint64_t>(ifFalse);
    }
#if defined(__x86_64__)
    __asm__("testb %b2, %b2\n\tcmovnzq %1, %0" : "+r"(picked) : "r"(a), "q"(condition) : "cc");
#else
    const uint64_t mask = uint64_t{0} - static_cast<uint64_t>(condition);
    picked = (a & mask) | (picked & ~mask);
#endif
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(picked));
    } else {
        return static_cast<T>(picked);
    }
}
