// rand() as the Windows C runtime computes it, carried with the program.
//
// Several subsystems shuffle or sample with rand() and their results must not
// depend on the C library of the machine we run on (glibc's rand() is a
// different generator), so the program carries its own copy: one seed for the
// whole program, a linear congruential step seed = seed * 214013 + 2531011, and
// a 15-bit result (seed >> 16) & 0x7FFF. The seed starts at 1, as the runtime's
// does before any srand() call.
//
// Like the runtime's, the generator is not locked: callers share it on the
// main thread.
#pragma once

#include <cstdint>

// The largest value CRT_rand returns.
inline constexpr int CRT_RAND_MAX = 0x7FFF;

// Sets the program-wide seed.
void CRT_srand(uint32_t seed);

// Advances the seed and returns the next value in 0 .. CRT_RAND_MAX.
int CRT_rand();
