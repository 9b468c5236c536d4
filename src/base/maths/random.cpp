/*
 * Steps a four-word state to draw 32-bit values. One template step serves both the program's own
 * state and generators that callers hold, so equal words give equal sequences. Seeding runs
 * through RAND_makeGenerator in both cases, and RAND_seed then copies the result into the
 * program's state.
 */
#include "base/maths/random.h"

namespace {

struct RandomState {
    uint32_t z;
    uint32_t w;
    uint32_t jsr;
    uint32_t jcong;
    uint32_t word5;  // kept with the state; the step does not use them
    uint32_t word6;
};

RandomState g_random = {RAND_INITIAL_Z,     RAND_INITIAL_W,     RAND_INITIAL_JSR,
                        RAND_INITIAL_JCONG, RAND_INITIAL_WORD5, RAND_INITIAL_WORD6};

uint32_t xorshift(uint32_t x) {
    x ^= x << 17;
    x ^= x >> 13;
    x ^= x << 5;
    return x;
}

}  // namespace

template <typename State>
uint32_t kissStep(State& s) {
    // The low 16 bits are the value and the high 16 the carry. The largest result, 36969 * 65535 +
    // 65535 = 2422828950, still fits in 32 bits, so no carry is lost.
    s.z = 36969u * (s.z & 65535u) + (s.z >> 16);
    s.w = 18000u * (s.w & 65535u) + (s.w >> 16);
    const uint32_t mwc = (s.z << 16) + s.w;
    s.jcong = 69069u * s.jcong + 1234567u;
    s.jsr = xorshift(s.jsr);
    return (mwc ^ s.jcong) + s.jsr;
}

uint32_t RAND_next() {
    return kissStep(g_random);
}

RAND_GENERATOR RAND_makeGenerator(uint32_t seed) {
    RAND_GENERATOR g{};
    g.z = xorshift(seed);
    g.w = xorshift(g.z);
    g.jsr = xorshift(g.w);
    g.jcong = xorshift(g.jsr);
    return g;
}

uint32_t RAND_nextFrom(RAND_GENERATOR* generator) {
    return kissStep(*generator);
}

float RAND_nextUnit() {
    return static_cast<float>(static_cast<double>(RAND_next()) / 4294967296.0);
}

void RAND_seed(uint32_t seed) {
    const RAND_GENERATOR g = RAND_makeGenerator(seed);
    RandomState& s = g_random;
    s.z = g.z;
    s.w = g.w;
    s.jsr = g.jsr;
    s.jcong = g.jcong;
    // The two spare words continue the same xorshift chain past jcong.
    s.word5 = xorshift(s.jcong);
    s.word6 = xorshift(s.word5);
}

void RAND_setState(uint32_t z, uint32_t jsr, uint32_t w, uint32_t jcong, uint32_t word5, uint32_t word6) {
    g_random = RandomState{z, w, jsr, jcong, word5, word6};
}
