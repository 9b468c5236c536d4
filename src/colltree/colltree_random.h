// The collision library's random numbers: its own generator (one u32 state, 42 at start) and the
// standard C-runtime style generator `rand` with one program-wide seed (1 at start).
#pragma once

#include <cstdint>

// state = state x 0x7FF8A3ED + 0x2AA01D31; returns the new state modulo n (n = 0: the state).
uint32_t AABBTREE_random(uint32_t n);
// Seeds the standard generator.
void AABBTREE_seedRand(uint32_t seed);
// The standard generator: seed = seed x 214013 + 2531011; returns (seed >> 16) & 0x7FFF.
uint32_t AABBTREE_rand();
