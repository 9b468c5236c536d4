/*
 * Steps a damped spring, fills line probe records and hands out scratch records in rotation. The
 * ring's records and its index are file statics that persist from call to call; the spring and the
 * probe keep no state here.
 */
#include "game/common/helpers.h"

#include <cmath>
#include <limits>

namespace {

SCRATCH_RECORD g_scratchRecords[SCRATCHRING_RECORDS];
int g_scratchIndex = 0;

}  // namespace

float SPRING_step(float x, float t, float p, float k, float c, float dt) {
    const float d = x - t;
    const float magnitude = std::fabs(d);
    // The epsilon test avoids 0 / 0 at x == t. Elsewhere s is 1 or -1, so s * s only switches the
    // damping off at the target.
    const float s = magnitude >= std::numeric_limits<float>::epsilon() ? d / magnitude : 0.0f;
    return x - (k * d - c * (t - p) * dt * s * s) * dt;
}

LINEPROBE* LINEPROBE_init(LINEPROBE* probe, uint32_t w0, uint32_t w1, uint32_t w2, const VEC3& start, const VEC3& end,
                          uint32_t w3) {
    probe->words[0] = w0;
    probe->words[1] = w1;
    probe->words[2] = w2;
    probe->words[3] = w3;
    const VEC3 direction{end.x - start.x, end.y - start.y, end.z - start.z};
    COLSHAPE_initLine(&probe->line, start, direction);
    COLSHAPE_initLineDefault(&probe->result);
    return probe;
}

SCRATCH_RECORD* SCRATCHRING_next() {
    SCRATCH_RECORD* record = &g_scratchRecords[g_scratchIndex];
    g_scratchIndex = (g_scratchIndex + 1) % SCRATCHRING_RECORDS;
    return record;
}

SCRATCH_RECORD* SCRATCHRING_records() {
    return g_scratchRecords;
}
