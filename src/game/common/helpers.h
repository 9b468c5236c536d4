// Small helpers the character, player and weapon code share: a damped spring step, the line
// probe record of a world line test, and a ring of scratch records for short-lived results.
#pragma once

#include <cstdint>

#include "collide/primitive.h"

// One step of a damped spring from x towards t: with d = x - t and s its sign (0 within the
// float epsilon), x - (k d - c (t - p) dt s^2) dt. p is the value of the previous step; with
// p = x it is a plain spring of stiffness k.
float SPRING_step(float x, float t, float p, float k, float c, float dt);

// A line test's record: the caller's four query words, the line from start to end, and a line
// left in its default state for the caller's result.
struct LINEPROBE {
    uint32_t words[4];
    CLinePrimitive line;
    CLinePrimitive result;
};

// Words 0-2 take w0-w2 and word 3 takes w3; the line runs from start by end - start.
LINEPROBE* LINEPROBE_init(LINEPROBE* probe, uint32_t w0, uint32_t w1, uint32_t w2, const VEC3& start, const VEC3& end,
                          uint32_t w3);

constexpr int SCRATCHRING_RECORDS = 4;
constexpr int SCRATCHRING_WORDS = 6;

struct SCRATCH_RECORD {
    uint32_t words[SCRATCHRING_WORDS];
};

// The record at the ring's index, then the index moves on (3 wraps to 0). Records are never
// cleared: a caller's record stays as it left it until four more have been taken. Main thread
// only.
SCRATCH_RECORD* SCRATCHRING_next();
// The ring's records in order, for tests that check which one came back.
SCRATCH_RECORD* SCRATCHRING_records();
