// The collision library's own random generator (one u32 state, 42 at start). Where the library
// samples with the C runtime's rand() it uses the program-wide CRT_rand of base/maths/crt_rand.h.
#pragma once

#include <cstdint>

// state = state x 0x7FF8A3ED + 0x2AA01D31; returns the new state modulo n (n = 0: the state).
uint32_t AABBTREE_random(uint32_t n);
