// The program's one pseudo-random generator: Marsaglia's KISS (two multiply-with-
// carry halves, a congruential part and an xorshift part combined). Process-wide
// and unlocked: callers run on the main thread or accept interleaving.
#pragma once

#include <cstdint>

// The state the program starts with (z, w, jsr, jcong and two spare words).
constexpr uint32_t RAND_INITIAL_Z = 362436069u;
constexpr uint32_t RAND_INITIAL_W = 521288629u;
constexpr uint32_t RAND_INITIAL_JSR = 123456789u;
constexpr uint32_t RAND_INITIAL_JCONG = 380116160u;
constexpr uint32_t RAND_INITIAL_WORD5 = 224466889u;
constexpr uint32_t RAND_INITIAL_WORD6 = 7584631u;

// The next 32-bit value.
uint32_t RAND_next();

// A generator of its own, stepped as the program's is: for draws that must leave the program's
// sequence where it is (looks that nothing the game keeps depends on, drawn on any thread), so
// that a run on a fixed step repeats itself.
struct RAND_GENERATOR {
    uint32_t z;
    uint32_t w;
    uint32_t jsr;
    uint32_t jcong;
};
// The generator a seed starts, as RAND_seed starts the program's.
RAND_GENERATOR RAND_makeGenerator(uint32_t seed);
uint32_t RAND_nextFrom(RAND_GENERATOR* generator);

// The next value as a fraction in [0, 1): the next 32-bit value over 2^32.
float RAND_nextUnit();

// Sets the whole state from one value; the same seed gives the same sequence.
void RAND_seed(uint32_t seed);

// Stores the state directly. Note the order: jsr comes second, w third.
// RAND_setState(RAND_INITIAL_Z, RAND_INITIAL_JSR, RAND_INITIAL_W, RAND_INITIAL_JCONG,
//               RAND_INITIAL_WORD5, RAND_INITIAL_WORD6) restores the starting state.
void RAND_setState(uint32_t z, uint32_t jsr, uint32_t w, uint32_t jcong, uint32_t word5, uint32_t word6);
