/*
 * Holds two anchor points together by solving a 3x3 system for the impulse that cancels their
 * relative velocity or their separation. Preparation measures both errors from the bodies' state
 * and marks the matrix stale; the first pass after it builds and factors K, and later passes reuse
 * that factor. A pass applies its velocity changes to the bodies and hands them back in lin and
 * ang, but leaves the stored errors alone. Those stay current only if the changes are fed back
 * through the POINT_ functions, which use the arms of the last preparation.
 */
#include "dynamics/point_joint.h"

#include <cmath>
#include <cstring>

#include "collide/vec3_ops.h"
#include "dynamics/body.h"
#include "dynamics/joint_support.h"
#include "dynamics/sim_info.h"
#include "dynamics/small_solvers.h"
#include "physics/rigid_body.h"

namespace {

// Impulse lambda at the anchor to per-side velocity changes, with the angular step limit.
void impulseToChanges(const PHYS_POINT* p, const float lambda[3], const SIMINFO* info, VEC3 dv[2], VEC3 dw[2]) {
    // The arm products hold I^-1 [r x], so multiplying by the impulse gives the turn I^-1 (r x l)
    // directly. B receives the opposite impulse, hence its negated terms; a world side keeps zero
    // changes.
    const VEC3 l{lambda[0], lambda[1], lambda[2]};
    dv[0] = dv[1] = dw[0] = dw[1] = VEC3{};
    if (p->bodyA != nullptr) {
        dv[0] = cv::scale(l, p->invMass[0]);
        dw[0] = PHYS_mulMat3(p->armInertiaA, l);
    }
    if (p->bodyB != nullptr) {
        dv[1] = cv::scale(l, -p->invMass[1]);
        dw[1] = cv::neg(PHYS_mulMat3(p->armInertiaB, l));
    }
    const RIGIDBODY* bodies[2] = {p->bodyA, p->bodyB};
    const VEC3 arms[2] = {p->armA, p->armB};
    PHYS_limitAngularStep(bodies, arms, p->share, info, dv, dw);
}

void writeAndApply(PHYS_POINT* p, const VEC3 dv[2], const VEC3 dw[2], float lin[6], float ang[6], float moveTime) {
    RIGIDBODY* bodies[2] = {p->bodyA, p->bodyB};
    PHYS_writeJointBlocks(dv, dw, lin, ang);
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] != nullptr) PHYS_applyJointChange(bodies[k], dv[k], dw[k], moveTime);
    }
}

}  // namespace

int32_t PHYS_createPoint(RIGIDBODY* bodyA, const VEC3& anchor, RIGIDBODY* bodyB, PHYS_POINT* point) {
    if (!PHYS_jointBodiesValid(bodyA, bodyB)) {
        return 0;
    }
    const VEC3 a = bodyA != nullptr ? cv::toFrame(bodyA->rotation, cv::sub(anchor, bodyA->position)) : anchor;
    const VEC3 b = bodyB != nullptr ? cv::toFrame(bodyB->rotation, cv::sub(anchor, bodyB->position)) : anchor;
    PHYS_initPoint(point, a, b, bodyA, bodyB);
    return 1;
}

void PHYS_initPoint(PHYS_POINT* point, const VEC3& anchorA, const VEC3& anchorB, RIGIDBODY* bodyA, RIGIDBODY* bodyB) {
    point->anchorA = anchorA;
    point->anchorB = anchorB;
    point->bodyA = bodyA;
    point->bodyB = bodyB;
    // A world side's arm is the world anchor itself and is set here, because PHYS_preparePoint
    // rewrites arms for bodies alone. setUp and the errors are not written, so a preparation has
    // to come before the first pass.
    if (bodyA == nullptr) point->armA = anchorA;
    if (bodyB == nullptr) point->armB = anchorB;
}

void PHYS_preparePoint(PHYS_POINT* p, const SIMINFO* info) {
    p->velocityError = VEC3{};
    if (p->bodyA != nullptr) {
        const RIGIDBODY* a = p->bodyA;
        p->armA = cv::fromFrame(a->rotation, p->anchorA);
        p->positionError = cv::add(a->position, p->armA);
        p->velocityError = cv::add(a->velocity, cv::cross(a->angularVelocity, p->armA));
    } else {
        p->positionError = p->armA;
    }
    if (p->bodyB != nullptr) {
        const RIGIDBODY* b = p->bodyB;
        p->armB = cv::fromFrame(b->rotation, p->anchorB);
        p->positionError = cv::sub(p->positionError, b->position);
        p->velocityError = cv::sub(p->velocityError, cv::add(b->velocity, cv::cross(b->angularVelocity, p->armB)));
    }
    // For a world side armB is the fixed point, so one subtraction serves both cases: A's anchor
    // at (1, 2, 0) held at world (1, 1.5, 0) gives the error (0, 0.5, 0).
    p->positionError = cv::sub(p->positionError, p->armB);
    // The point joint switches its clamp off at 0 as well, unlike the hinge
    // and the universal joint.
    if (info->max_linear_error_to_compensate > 0.0f) {
        PHYS_clampLinearError(&p->positionError, info->max_linear_error_to_compensate);
    }
    p->setUp = 0;
}

int32_t PHYS_setupPoint(PHYS_POINT* p) {
    std::memset(p->K, 0, sizeof(p->K));
    p->invMass[2] = 0.0f;
    const RIGIDBODY* bodies[2] = {p->bodyA, p->bodyB};
    const VEC3 arms[2] = {p->armA, p->armB};
    float(*invInertia[2])[3] = {p->invInertiaA, p->invInertiaB};
    float(*armInertia[2])[3] = {p->armInertiaA, p->armInertiaB};
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] == nullptr) continue;
        PHYS_getInvInertia(bodies[k], invInertia[k]);
        p->invMass[k] = 1.0f / bodies[k]->mass;
        p->invMass[2] += p->invMass[k];
        PHYS_armInertia(invInertia[k], arms[k], armInertia[k]);
        PHYS_subtractArmTerm(p->K, arms[k], armInertia[k]);
    }
    // Masses 1 and 3 give inverse masses 1 and 1/3 with the sum 4/3, so the shares are 0.75 and
    // -0.25. Their difference is 1, which lets PHYS_limitAngularStep restore the whole lost anchor
    // velocity.
    if (p->bodyA != nullptr) p->share[0] = p->invMass[0] / p->invMass[2];
    if (p->bodyB != nullptr) p->share[1] = -p->invMass[1] / p->invMass[2];
    for (int i = 0; i < 3; ++i) p->K[i][i] += p->invMass[2];
    // A failed factor is stored as -1, not 0, so that later passes skip the joint instead of
    // rebuilding K until the next preparation.
    p->setUp = PHYS_factorSym3(p->K, p->factor) ? 1 : -1;
    return p->setUp == 1;
}

float PHYS_pointVelocityViolation(const PHYS_POINT* p, const SIMINFO* info) {
    // Speed times timestep is a distance, which puts this value in the same unit as the position
    // violation.
    return info->timestep * cv::length(p->velocityError);
}

float PHYS_pointPositionViolation(const PHYS_POINT* p) {
    return cv::length(p->positionError);
}

void PHYS_solvePointVelocity(PHYS_POINT* p, float lin[6], float ang[6], const SIMINFO* info) {
    // Cleared before the early return, so a skipped joint reports no change to the caller.
    std::memset(lin, 0, 6 * sizeof(float));
    std::memset(ang, 0, 6 * sizeof(float));
    if (p->setUp == 0) PHYS_setupPoint(p);
    if (p->setUp != 1) return;
    const float b[3] = {-p->velocityError.x, -p->velocityError.y, -p->velocityError.z};
    float lambda[3];
    PHYS_solveFactoredSym3(p->factor, b, lambda);
    VEC3 dv[2], dw[2];
    impulseToChanges(p, lambda, info, dv, dw);
    writeAndApply(p, dv, dw, lin, ang, 0.0f);
}

void PHYS_solvePointPosition(PHYS_POINT* p, float lin[6], float ang[6], const SIMINFO* info) {
    std::memset(lin, 0, 6 * sizeof(float));
    std::memset(ang, 0, 6 * sizeof(float));
    if (p->setUp == 0) PHYS_setupPoint(p);
    if (p->setUp != 1) return;
    // Turns the separation into the velocity that closes it within projection_time: an error of
    // 0.01 with a time of 0.02 (k = 50) asks for -0.5, and moving by that for 0.02 gives -0.01.
    const float k = info->inverse_projection_time;
    const float b[3] = {-p->positionError.x * k, -p->positionError.y * k, -p->positionError.z * k};
    float lambda[3];
    PHYS_solveFactoredSym3(p->factor, b, lambda);
    VEC3 dv[2], dw[2];
    impulseToChanges(p, lambda, info, dv, dw);
    // The changes also stay in the bodies' velocities, so this pass makes both stored errors
    // stale, not just the position error.
    writeAndApply(p, dv, dw, lin, ang, info->projection_time);
}

void POINT_velocityChangedA(PHYS_POINT* p, const float dv[3], const float dw[3]) {
    p->velocityError = cv::add(p->velocityError, PHYS_armVelocity(dv, dw, p->armA));
}

void POINT_velocityChangedB(PHYS_POINT* p, const float dv[3], const float dw[3]) {
    p->velocityError = cv::sub(p->velocityError, PHYS_armVelocity(dv, dw, p->armB));
}

void POINT_motionChangedA(PHYS_POINT* p, const float dv[3], const float dw[3], float time) {
    // First-order update: the arm stays as prepared although the body has turned, and the next
    // preparation measures the error afresh.
    p->positionError = cv::madd(p->positionError, PHYS_armVelocity(dv, dw, p->armA), time);
}

void POINT_motionChangedB(PHYS_POINT* p, const float dv[3], const float dw[3], float time) {
    p->positionError = cv::madd(p->positionError, PHYS_armVelocity(dv, dw, p->armB), -time);
}

int32_t PHYS_pinToWorld(PHYS_POINT* points, int32_t* used, int32_t room, RIGIDBODY* body, const VEC3& anchor) {
    if (*used >= room) return 0;
    if (!PHYS_createPoint(nullptr, anchor, body, &points[*used])) return 0;
    // Counted only after the joint was made, so a refused record stays free for the next call.
    ++*used;
    return 1;
}

int32_t PHYS_hangOnBody(PHYS_POINT* points, int32_t* used, int32_t room, RIGIDBODY* carrier, RIGIDBODY* body,
                        const VEC3& offset) {
    // The body is checked here because its position is read before PHYS_createPoint could refuse
    // it. The offset is added along world axes, and a null carrier pins the body to the world.
    if (*used >= room || body == nullptr) return 0;
    if (!PHYS_createPoint(carrier, cv::add(body->position, offset), body, &points[*used])) return 0;
    ++*used;
    return 1;
}
