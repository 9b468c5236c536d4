#include "base/maths/crt_rand.h"

namespace {

uint32_t g_seed = 1;

}  // namespace

void CRT_srand(uint32_t seed) {
    g_seed = seed;
}

int CRT_rand() {
    // Unsigned arithmetic wraps modulo 2^32 exactly as the 32-bit runtime does.
    g_seed = g_seed * 214013u + 2531011u;
    return static_cast<int>((g_seed >> 16) & 0x7FFFu);
}
