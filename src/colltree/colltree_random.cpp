/*
 * Keeps two independent generator states; each draw advances only its own, by an unsigned multiply
 * and add that wraps.
 */
#include "colltree/colltree_random.h"

namespace {
uint32_t g_state = 42;
uint32_t g_randSeed = 1;
}  // namespace

uint32_t AABBTREE_random(uint32_t n) {
    g_state = g_state * 0x7FF8A3EDu + 0x2AA01D31u;
    return n ? g_state % n : g_state;
}

void AABBTREE_seedRand(uint32_t seed) { g_randSeed = seed; }

uint32_t AABBTREE_rand() {
    g_randSeed = g_randSeed * 214013u + 2531011u;
    return (g_randSeed >> 16) & 0x7FFFu;
}
