/*
 * Advances one process-wide linear congruential state per call, wrapping modulo 2^32.
 */
#include "colltree/support/random.h"

namespace {
uint32_t g_state = 42;
}  // namespace

uint32_t AABBTREE_random(uint32_t n) {
    g_state = g_state * 0x7FF8A3EDu + 0x2AA01D31u;
    return n ? g_state % n : g_state;
}
