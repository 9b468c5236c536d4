// Bodies and solver parameters the constraint tests start from.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "dynamics/body.h"
#include "dynamics/sim_info.h"
#include "dynamics/solver_step.h"

namespace physics_test {

inline constexpr VEC3 kGravity{0.0f, 0.0f, -9.81f};

// A body set up and integrated once with dt = 0, as its owner would.
inline RIGIDBODY makeBody(const VEC3& position, float mass = 1.0f, const VEC3& moments = VEC3{0.1f, 0.1f, 0.1f},
                          const VEC3& gravity = VEC3{}) {
    RIGIDBODY body;
    PHYS_initBody(&body);
    PHYS_setMassProps(gravity, &body, moments, mass, 0);
    PHYS_setPosition(&body, position);
    PHYS_integrate(&body, 0.0f);
    return body;
}

// The level-load parameters with the derived fields of a step of `timestep`.
inline SIMINFO levelInfo(float timestep = 1.0f / 60.0f) {
    SIMINFO info;
    SIM_initialInfo(&info);
    SIM_levelLoadInfo(&info);
    info.timestep = timestep;
    PHYS_writeDerivedInfo(&info);
    return info;
}

// The length of rows [from, to) of a joint's error.
inline float rowsLength(const float* rows, int from, int to) {
    float sum = 0.0f;
    for (int i = from; i < to; ++i) sum += rows[i] * rows[i];
    return std::sqrt(sum);
}

// Rows [from, to) of an error clamped to `limit`, against the same rows
// unclamped: scaled down to the limit when it is 0 or more and they are
// longer, untouched when it is negative.
inline void expectClampedRows(const float* clamped, const float* unclamped, int from, int to, float limit) {
    const float length = rowsLength(unclamped, from, to);
    const float scale = limit >= 0.0f && length > limit ? limit / length : 1.0f;
    for (int i = from; i < to; ++i) {
        EXPECT_NEAR(clamped[i], unclamped[i] * scale, 1e-6f) << "limit " << limit << ", row " << i;
    }
}

}  // namespace physics_test
