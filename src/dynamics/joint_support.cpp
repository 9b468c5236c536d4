/*
 * Helper steps for joint solvers: checking the bodies before a joint is made, forming the inertia
 * part of the effective mass, and carrying solved velocity changes into the bodies. In a setup,
 * PHYS_armInertia has to run before PHYS_subtractArmTerm, which consumes its product X. In a pass,
 * PHYS_limitAngularStep belongs first, so that the blocks written out and the changes applied are
 * the same limited values. Nothing is kept between calls.
 */
#include "dynamics/joint_support.h"

#include <cmath>
#include <initializer_list>

#include "collide/vec3_ops.h"
#include "dynamics/body.h"
#include "dynamics/sim_info.h"
#include "physics/rigid_body.h"

bool PHYS_jointBodiesValid(const RIGIDBODY* a, const RIGIDBODY* b) {
    if (a == nullptr && b == nullptr) return false;
    for (const RIGIDBODY* body : {a, b}) {
        if (body != nullptr && !(std::isfinite(body->mass) && body->mass > 0.0f)) return false;
    }
    return true;
}

void PHYS_clampLinearError(VEC3* e, float limit) {
    // The negated test also returns for a NaN limit. Past it, length > limit >= 0 rules out a
    // division by zero.
    if (!(limit >= 0.0f)) return;
    const float length = cv::length(*e);
    if (length > limit) *e = cv::scale(*e, limit / length);
}

void PHYS_armInertia(const float m[3][3], const VEC3& r, float X[3][3]) {
    const float I[3][3] = {{m[0][0], m[0][1], m[0][2]}, {m[0][1], m[1][1], m[1][2]}, {m[0][2], m[1][2], m[2][2]}};
    // Column j of [r x] is r x e_j.
    const VEC3 cols[3] = {VEC3{0.0f, r.z, -r.y}, VEC3{-r.z, 0.0f, r.x}, VEC3{r.y, -r.x, 0.0f}};
    for (int j = 0; j < 3; ++j) {
        const VEC3 c = PHYS_mulMat3(I, cols[j]);
        X[0][j] = c.x;
        X[1][j] = c.y;
        X[2][j] = c.z;
    }
}

// [r x] is antisymmetric, so the subtraction raises the diagonal: with Iinv the identity and r =
// (0, 1, 0), column 0 of X is (0, 0, -1), r x that is (-1, 0, 0), and K[0][0] grows by 1.
void PHYS_subtractArmTerm(float K[3][3], const VEC3& r, const float X[3][3]) {
    for (int j = 0; j < 3; ++j) {
        const VEC3 col{X[0][j], X[1][j], X[2][j]};
        const VEC3 rc = cv::cross(r, col);
        for (int i = 0; i <= j; ++i) K[i][j] -= cv::at(rc, i);
    }
}

VEC3 PHYS_armVelocity(const float dv[3], const float dw[3], const VEC3& r) {
    return cv::add(VEC3{dv[0], dv[1], dv[2]}, cv::cross(VEC3{dw[0], dw[1], dw[2]}, r));
}

void PHYS_limitAngularStep(const RIGIDBODY* const bodies[2], const VEC3 arms[2], const float share[2],
                           const SIMINFO* info, VEC3 dv[2], VEC3 dw[2]) {
    const float limit = info->max_angular_error_to_compensate;
    if (!(limit > 0.0f)) return;
    bool limited = false;
    VEC3 t{};
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] == nullptr) continue;
        const float turn = info->timestep * cv::length(dw[k]);
        if (turn > limit) {
            // With a timestep of 0.01, a limit of 0.1 and |dw| = 20 the turn is 0.2, so s is 0.5
            // and half of dw is removed.
            const float s = limit / turn;
            const VEC3 removed = cv::scale(dw[k], 1.0f - s);
            dw[k] = cv::scale(dw[k], s);
            const VEC3 lost = cv::cross(removed, arms[k]);
            // B's loss counts negatively because the joint measures A's anchor velocity minus B's.
            t = k == 0 ? cv::add(t, lost) : cv::sub(t, lost);
            limited = true;
        }
    }
    if (!limited) return;
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] != nullptr) dv[k] = cv::madd(dv[k], t, share[k]);
    }
}

void PHYS_writeJointBlocks(const VEC3 dv[2], const VEC3 dw[2], float lin[6], float ang[6]) {
    for (int k = 0; k < 2; ++k) {
        lin[3 * k] = dv[k].x;
        lin[3 * k + 1] = dv[k].y;
        lin[3 * k + 2] = dv[k].z;
        ang[3 * k] = dw[k].x;
        ang[3 * k + 1] = dw[k].y;
        ang[3 * k + 2] = dw[k].z;
    }
}

void PHYS_applyJointChange(RIGIDBODY* body, const VEC3& dv, const VEC3& dw, float moveTime) {
    if (moveTime > 0.0f) {
        // The move uses the full dv and dw; the clamps below limit just the stored velocities.
        body->position = cv::madd(body->position, dv, moveTime);
        PHYS_rotateQuat(&body->orientation, dw, moveTime);
        body->changed = 1;
    }
    body->velocity = cv::add(body->velocity, dv);
    PHYS_clampComponents(&body->velocity, PHYS_MAX_LINEAR_VELOCITY);
    body->angularVelocity = cv::add(body->angularVelocity, dw);
    PHYS_clampComponents(&body->angularVelocity, PHYS_MAX_ANGULAR_VELOCITY);
}
