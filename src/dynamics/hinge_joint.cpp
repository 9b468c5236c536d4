/*
 * Holds two bodies, or a body and the world, together as a hinge by solving up to six constraint
 * rows at once. Rows 0 to 2 close the gap between the two anchors, rows 3 and 4 keep B's axis
 * perpendicular to A's u and v, and row 5 exists while an angle limit is exceeded. After creation,
 * PHYS_prepareHinge measures the errors each step and marks the matrix stale; the first solve then
 * has PHYS_setupHinge build and factor it. Errors are measured as A minus B, and the solves leave
 * the velocity errors alone, so body changes have to come back through the HINGE_ notifications.
 */
#include "dynamics/hinge_joint.h"

#include <cmath>
#include <cstring>

#include "collide/pair_geometry.h"
#include "collide/vec3_ops.h"
#include "dynamics/body.h"
#include "dynamics/joint_support.h"
#include "dynamics/sim_info.h"
#include "dynamics/small_solvers.h"
#include "physics/rigid_body.h"

namespace {

constexpr float kInvTwoPi = 0.159154943f;

// Keeps rounding from pushing a dot product outside the range of acos and asin. A NaN fails both
// comparisons and passes through.
float clampUnit(float x, float limit) {
    return x > limit ? limit : (x < -limit ? -limit : x);
}

// The factor is built for this size, so limitSide must not change between setup and solve;
// PHYS_prepareHinge, which sets it, also clears setUp.
int rowCount(const PHYS_HINGE* h) {
    return h->limitSide != 0 ? 6 : 5;
}

// Scales rows 3, 4 (and 5 while the limit is active) down to `limit`; off for a negative limit.
void clampAngularRows(PHYS_HINGE* h, float limit) {
    // Written as a negation so that a NaN limit also switches the clamp off.
    if (!(limit >= 0.0f)) return;
    const int n = rowCount(h);
    float g2 = 0.0f;
    for (int i = 3; i < n; ++i) g2 += h->positionError[i] * h->positionError[i];
    const float g = std::sqrt(g2);
    if (g > limit) {
        // One common factor keeps the direction of the error: (0.3, 0.4) has length 0.5, so a
        // limit of 0.25 turns it into (0.15, 0.2). A limit of 0 clears the rows.
        for (int i = 3; i < n; ++i) h->positionError[i] *= limit / g;
    }
}

// The row impulses as per-side velocity changes.
void rowImpulsesToChanges(const PHYS_HINGE* h, const float lambda[6], VEC3 dv[2], VEC3 dw[2]) {
    const VEC3 l = PHYS_blockVector(lambda);
    const int angularRows = rowCount(h) - 3;
    dv[0] = dv[1] = dw[0] = dw[1] = VEC3{};
    const RIGIDBODY* bodies[2] = {h->bodyA, h->bodyB};
    const float(*armInertia[2])[3] = {h->armInertiaA, h->armInertiaB};
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] == nullptr) continue;
        VEC3 w = PHYS_mulMat3(armInertia[k], l);
        // Adds the turn from each angular row to the turn the linear impulse causes through its
        // arm.
        for (int i = 0; i < angularRows; ++i) w = cv::madd(w, h->rowInertia[i][k], lambda[3 + i]);
        // B receives the same impulse as A with the opposite sign, so the joint adds no net
        // momentum to the pair.
        const float sign = k == 0 ? 1.0f : -1.0f;
        dv[k] = cv::scale(l, sign * h->invMass[k]);
        dw[k] = cv::scale(w, sign);
    }
}

// Without a limit the sixth result is set to 0, because the callers add all six values to
// accumulatedImpulse.
void solveRows(const PHYS_HINGE* h, const float b[6], float x[6]) {
    if (h->limitSide != 0) {
        PHYS_solveFactored6(h->factor, b, x);
    } else {
        PHYS_solveFactored5(h->factor, b, x);
        x[5] = 0.0f;
    }
}

// Updates the errors in place of a fresh measurement: the body's anchor velocity goes into the
// linear rows and its turn, projected on each J row, into the active angular ones.
void notifyVelocity(PHYS_HINGE* h, const float dv[3], const float dw[3], const VEC3& arm, float sign) {
    const VEC3 u = PHYS_armVelocity(dv, dw, arm);
    const VEC3 w = PHYS_blockVector(dw);
    h->velocityError[0] += sign * u.x;
    h->velocityError[1] += sign * u.y;
    h->velocityError[2] += sign * u.z;
    const int angularRows = rowCount(h) - 3;
    for (int i = 0; i < angularRows; ++i) h->velocityError[3 + i] += sign * cv::dot(h->J[i], w);
}

// A first-order update: arms and J rows stay as prepared, so the position errors drift from the
// true ones as the turns grow larger.
void notifyMotion(PHYS_HINGE* h, const float dv[3], const float dw[3], float time, const VEC3& arm, float sign) {
    const VEC3 u = PHYS_armVelocity(dv, dw, arm);
    const VEC3 w = PHYS_blockVector(dw);
    const float s = sign * time;
    h->positionError[0] += s * u.x;
    h->positionError[1] += s * u.y;
    h->positionError[2] += s * u.z;
    const int angularRows = rowCount(h) - 3;
    for (int i = 0; i < angularRows; ++i) h->positionError[3 + i] += s * cv::dot(h->J[i], w);
}

// Turns body B about a unit axis by `angle` and re-derives its state.
void turnBody(RIGIDBODY* body, const VEC3& unitAxis, float angle) {
    PHYS_rotateQuat(&body->orientation, unitAxis, angle);
    PHYS_integrate(body, 0.0f);
}

// A vector of length zero comes back unchanged instead of being divided by zero.
VEC3 normalisedOrSame(const VEC3& v) {
    const float length = cv::length(v);
    return length != 0.0f ? cv::scale(v, 1.0f / length) : v;
}

// Body B's axis points more than 90 degrees away from A's: turn B back until
// they agree and, for an anchor off B's centre, move B onto A's anchor.
void recoverFlip(PHYS_HINGE* h, const VEC3& anchorPointA) {
    RIGIDBODY* b = h->bodyB;
    // u cross v is the hinge axis as A sees it; B's axis has to end up along it.
    const VEC3 n = cv::cross(h->u, h->v);
    const VEC3 c = normalisedOrSame(cv::cross(h->axis, n));
    const float rLength = cv::length(h->armB);
    // With the anchor at B's centre a turn does not move the anchor, so one turn is enough and the
    // linear error already measured still holds.
    if (rLength == 0.0f) {
        turnBody(b, c, std::acos(clampUnit(cv::dot(h->axis, n), 1.0f)));
        h->axis = cv::fromFrame(b->rotation, h->axisInB);
        return;
    }
    const VEC3 d = cv::scale(h->armB, 1.0f / rLength);
    // The first turn is about the arm itself, which leaves the anchor where it is. Its angle is
    // the one between the two axes as seen along the arm, after removing their parts along d.
    const VEC3 nP = normalisedOrSame(cv::madd(n, d, -cv::dot(n, d)));
    const VEC3 aP = normalisedOrSame(cv::madd(h->axis, d, -cv::dot(h->axis, d)));
    float first = std::acos(clampUnit(cv::dot(nP, aP), 1.0f));
    // acos gives no direction, so the sign comes from whether d lies on the same side as the axis
    // c that carries B's axis onto n.
    if (!(cv::dot(d, c) > 0.0f)) first = -first;
    turnBody(b, d, first);
    h->axis = cv::fromFrame(b->rotation, h->axisInB);
    VEC3 c2 = cv::cross(n, h->axis);
    const float c2Length = cv::length(c2);
    // Whatever misalignment is left is removed by a second turn about the normal of both axes.
    // Near parallel that normal is too short to normalise reliably, so the turn is skipped.
    if (c2Length > 0.001f) {
        c2 = cv::scale(c2, 1.0f / c2Length);
        turnBody(b, c2, -std::acos(clampUnit(cv::dot(h->axis, n), 1.0f)));
        h->axis = cv::fromFrame(b->rotation, h->axisInB);
    }
    h->armB = cv::fromFrame(b->rotation, h->anchorB);
    const VEC3 gap = cv::sub(cv::sub(anchorPointA, b->position), h->armB);
    // The second turn can swing the anchor away, so B is shifted until its anchor meets A's; the
    // linear error is then zero by construction.
    b->position = cv::add(b->position, gap);
    PHYS_storeBlockVector(h->positionError, VEC3{});
}

}  // namespace

// Brings an angle into the range above -pi up to and including pi; a non-finite one is returned
// unchanged. For 7.0 one whole turn is removed, leaving 0.717; 4.0 holds no whole turn, so the
// first loop takes it to -2.283.
float PHYS_wrapAngle(float angle) {
    if (!std::isfinite(angle)) return angle;
    float a = angle - PHYS_TWO_PI * std::trunc(angle * kInvTwoPi);
    if (std::fabs(a) > 2.0f * PHYS_TWO_PI) {
        // Too large for the float reduction to land within a turn: reduce exactly.
        a = static_cast<float>(std::remainder(static_cast<double>(angle), 2.0 * 3.14159265358979323846));
    }
    for (int i = 0; i < 4 && a > PHYS_PI; ++i) a -= PHYS_TWO_PI;
    for (int i = 0; i < 4 && a <= -PHYS_PI; ++i) a += PHYS_TWO_PI;
    return a;
}

// Returns how far the angle lies outside the arc from lower to upper, with side 1 past the upper
// end and -1 past the lower. Inside the arc, or with a non-finite argument, both are 0.
float PHYS_hingeLimitExcess(float angle, float upper, float lower, int32_t* side) {
    *side = 0;
    if (!std::isfinite(angle) || !std::isfinite(upper) || !std::isfinite(lower)) return 0.0f;
    float t = PHYS_wrapAngle(angle);
    float U = PHYS_wrapAngle(upper);
    const float L = PHYS_wrapAngle(lower);
    // Upper and angle are lifted by whole turns until neither is below lower, so an arc across pi
    // works: limits of 3.491 and 1.745 wrap to -2.793 and 1.745, and upper goes back to 3.491.
    for (int i = 0; i < 3 && L > U; ++i) U += PHYS_TWO_PI;
    for (int i = 0; i < 3 && L > t; ++i) t += PHYS_TWO_PI;
    if (t <= U) return 0.0f;
    // The forbidden arc is split at its middle and the nearer end wins. With limits 1 and -1 the
    // split is at 3.142: angle 2 exceeds upper by 1, while angle -2 becomes 4.283 and exceeds
    // lower by 1.
    if (t >= (U + L) * 0.5f + PHYS_PI) {
        *side = -1;
        return L - t + PHYS_TWO_PI;
    }
    *side = 1;
    return t - U;
}

int32_t PHYS_createHinge(PHYS_HINGE* h, RIGIDBODY* bodyA, RIGIDBODY* bodyB, const VEC3& axisIn, const VEC3& anchor,
                         float upper, float lower, float softness) {
    const float axisLength = cv::length(axisIn);
    // Returns before anything is written, so a refused hinge leaves the memory as it was. The
    // negated comparison also catches a NaN length.
    if (!PHYS_jointBodiesValid(bodyA, bodyB) || !(axisLength > 0.0f) || !std::isfinite(axisLength)) return 0;
    const VEC3 a = cv::scale(axisIn, 1.0f / axisLength);
    VEC3 u, unused;
    PHYS_perpendicularBasis(a, &u, &unused);
    // This order makes u cross v equal to the hinge axis, which the angle sign and the flip test
    // rely on.
    const VEC3 v = cv::cross(a, u);
    if (bodyA != nullptr) {
        h->uInA = cv::toFrame(bodyA->rotation, u);
        h->vInA = cv::toFrame(bodyA->rotation, v);
        h->anchorA = cv::toFrame(bodyA->rotation, cv::sub(anchor, bodyA->position));
    } else {
        // For a world side the world-space values are stored once here, since PHYS_prepareHinge
        // refreshes them just for real bodies. uInA is filled too because the limit reference
        // needs it.
        h->uInA = u;
        h->u = u;
        h->v = v;
        h->armA = anchor;
    }
    if (bodyB != nullptr) {
        h->anchorB = cv::toFrame(bodyB->rotation, cv::sub(anchor, bodyB->position));
        h->axisInB = cv::toFrame(bodyB->rotation, a);
    } else {
        h->armB = anchor;
        h->axis = a;
    }
    h->upper = upper;
    h->lower = lower;
    h->softness = softness;
    h->bodyA = bodyA;
    h->bodyB = bodyB;
    h->limitSide = 0;
    h->setUp = 0;
    return 1;
}

void PHYS_prepareHinge(PHYS_HINGE* h, const SIMINFO* info) {
    std::memset(h->velocityError, 0, sizeof(h->velocityError));
    std::memset(h->accumulatedImpulse, 0, sizeof(h->accumulatedImpulse));
    std::memset(h->positionError, 0, sizeof(h->positionError));
    VEC3 linPos, linVel{}, w{};
    VEC3 anchorPointA;
    if (h->bodyA != nullptr) {
        const RIGIDBODY* a = h->bodyA;
        h->armA = cv::fromFrame(a->rotation, h->anchorA);
        h->u = cv::fromFrame(a->rotation, h->uInA);
        h->v = cv::fromFrame(a->rotation, h->vInA);
        linPos = cv::add(a->position, h->armA);
        linVel = cv::add(a->velocity, cv::cross(a->angularVelocity, h->armA));
        w = a->angularVelocity;
    } else {
        linPos = h->armA;
    }
    // Kept before B's part is subtracted, because the flip recovery needs the world position of
    // A's anchor.
    anchorPointA = linPos;
    if (h->bodyB != nullptr) {
        const RIGIDBODY* b = h->bodyB;
        h->armB = cv::fromFrame(b->rotation, h->anchorB);
        h->axis = cv::fromFrame(b->rotation, h->axisInB);
        linPos = cv::sub(linPos, b->position);
        linVel = cv::sub(linVel, cv::add(b->velocity, cv::cross(b->angularVelocity, h->armB)));
        w = cv::sub(w, b->angularVelocity);
    }
    linPos = cv::sub(linPos, h->armB);
    PHYS_storeBlockVector(h->positionError, linPos);
    PHYS_storeBlockVector(h->velocityError, linVel);
    // Both angles are zero when the axes agree; a tilt of 0.1 toward u gives a dot product of
    // 0.0998 and so an error of 0.1.
    h->positionError[3] = std::asin(clampUnit(cv::dot(h->u, h->axis), 0.99999f));
    h->positionError[4] = std::asin(clampUnit(cv::dot(h->v, h->axis), 0.99999f));
    // These rows give the rate of the two tilt errors for a relative turn: with the axis along u
    // cross v, u dot axis changes by -v dot w and v dot axis by u dot w.
    h->J[0] = cv::neg(h->v);
    h->J[1] = h->u;
    h->J[2] = cv::cross(h->u, h->v);
    h->velocityError[3] = cv::dot(h->J[0], w);
    h->velocityError[4] = cv::dot(h->J[1], w);

    // The limit and the flip recovery read and move body B; with the world on
    // side B the hinge has neither.
    h->limitSide = 0;
    // Limits with upper not above lower switch the angle limit off.
    if (h->bodyB != nullptr && h->upper > h->lower) {
        // A's local u is carried by B's rotation, so the hinge angle is zero where both bodies
        // have the same orientation. If B alone turns by 0.2 about the axis, the angle is -0.2.
        h->limitReference = cv::fromFrame(h->bodyB->rotation, h->uInA);
        const float angle = -std::atan2(cv::dot(h->limitReference, h->v), cv::dot(h->limitReference, h->u));
        int32_t side = 0;
        const float excess = PHYS_hingeLimitExcess(angle, h->upper, h->lower, &side);
        if (excess > 0.0f) {
            h->limitSide = side;
            const float e = static_cast<float>(side) * excess;
            const float q = cv::dot(h->J[2], w);
            h->positionError[5] = e;
            // A hard limit removes the whole relative spin about the axis. The softened one aims
            // for the speed that follows a critically damped return over one step.
            if (h->softness <= 0.0f) {
                h->velocityError[5] = q;
            } else {
                const float s = h->softness;
                const float E = std::exp(-1.0f / s);
                // With softness 1, error 0.1, no spin and a step of 0.01, x1 is 0.0736, so the
                // velocity error is 2.64 and the solve asks for -2.64 rad/s.
                const float x1 = ((1.0f + 1.0f / s) * e + q * info->timestep) * E;
                h->velocityError[5] = q - (x1 - e) / info->timestep;
            }
        }
    }
    // A negative dot product means the axes are more than 90 degrees apart, where the asin errors
    // no longer grow with the tilt.
    if (h->bodyB != nullptr && cv::dot(h->axis, cv::cross(h->u, h->v)) < 0.0f) {
        recoverFlip(h, anchorPointA);
    }

    // Error clamps; a negative limit switches a clamp off, 0 clears the error.
    VEC3 lin = PHYS_blockVector(h->positionError);
    PHYS_clampLinearError(&lin, info->max_linear_error_to_compensate);
    PHYS_storeBlockVector(h->positionError, lin);
    clampAngularRows(h, info->max_angular_error_to_compensate);
    h->setUp = 0;
}

// Builds the upper triangle of the symmetric effective-mass matrix and factors it. The force terms
// below are added to the errors, so this should run once per PHYS_prepareHinge; the solves ensure
// that by testing setUp.
int32_t PHYS_setupHinge(PHYS_HINGE* h, const SIMINFO* info) {
    std::memset(h->K, 0, sizeof(h->K));
    h->invMass[2] = 0.0f;
    const RIGIDBODY* bodies[2] = {h->bodyA, h->bodyB};
    const VEC3 arms[2] = {h->armA, h->armB};
    float(*invInertia[2])[3] = {h->invInertiaA, h->invInertiaB};
    float(*armInertia[2])[3] = {h->armInertiaA, h->armInertiaB};
    const int n = rowCount(h);
    const int angularRows = n - 3;
    float linear[3][3] = {};
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] == nullptr) continue;
        PHYS_getInvInertia(bodies[k], invInertia[k]);
        h->invMass[k] = 1.0f / bodies[k]->mass;
        h->invMass[2] += h->invMass[k];
        PHYS_armInertia(invInertia[k], arms[k], armInertia[k]);
        PHYS_subtractArmTerm(linear, arms[k], armInertia[k]);
        for (int i = 0; i < 3; ++i) h->rowInertia[i][k] = PHYS_mulMat3(invInertia[k], h->J[i]);
        for (int i = 0; i < angularRows; ++i) {
            // Linear rows against angular row i: -r x (I^-1 J_i).
            const VEC3 coupling = cv::neg(cv::cross(arms[k], h->rowInertia[i][k]));
            h->K[0][3 + i] += coupling.x;
            h->K[1][3 + i] += coupling.y;
            h->K[2][3 + i] += coupling.z;
            for (int j = i; j < angularRows; ++j) h->K[3 + i][3 + j] += cv::dot(h->J[i], h->rowInertia[j][k]);
        }
    }
    // The shares split a relative linear velocity by inverse mass: masses 1 and 3 give 0.75 and
    // -0.25, whose difference is 1.
    if (h->bodyA != nullptr) h->share[0] = h->invMass[0] / h->invMass[2];
    if (h->bodyB != nullptr) h->share[1] = -h->invMass[1] / h->invMass[2];
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) h->K[i][j] = linear[i][j] + (i == j ? h->invMass[2] : 0.0f);
    }
    const int32_t ok = n == 6 ? PHYS_factorSym6(h->K, h->factor) : PHYS_factorSym5(h->K, h->factor);
    // Counts the forces waiting on the bodies in advance: their relative acceleration changes the
    // velocity error by dt and the position error by dt squared.
    if (info->implicit_force_to_constraint_velocity || info->implicit_force_to_constraint_error) {
        VEC3 f{};
        if (h->bodyA != nullptr) f = cv::madd(f, h->bodyA->force, h->invMass[0]);
        if (h->bodyB != nullptr) f = cv::madd(f, h->bodyB->force, -h->invMass[1]);
        const float dt = info->timestep;
        for (int i = 0; i < 3; ++i) {
            if (info->implicit_force_to_constraint_velocity) h->velocityError[i] += dt * cv::at(f, i);
            if (info->implicit_force_to_constraint_error) h->positionError[i] += dt * dt * cv::at(f, i);
        }
    }
    // -1 records a failed factorisation, so later solves return zero changes without trying again
    // until the next prepare.
    h->setUp = ok ? 1 : -1;
    return ok;
}

// Multiplying by the timestep gives the error a step would build up, on the same scale as the
// position violation. The limit row counts when its error points outward.
float PHYS_hingeVelocityViolation(const PHYS_HINGE* h, const SIMINFO* info) {
    const float* e = h->velocityError;
    float angular = e[3] * e[3] + e[4] * e[4];
    if (h->limitSide != 0 && static_cast<float>(h->limitSide) * e[5] > 0.0f) angular += e[5] * e[5];
    return info->timestep * std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + info->angular_error_weight * angular);
}

// The limit row needs both errors to point outward here, so a limit already being left is not
// counted.
float PHYS_hingePositionViolation(const PHYS_HINGE* h, const SIMINFO* info) {
    const float* e = h->positionError;
    float angular = e[3] * e[3] + e[4] * e[4];
    const float side = static_cast<float>(h->limitSide);
    if (h->limitSide != 0 && side * h->velocityError[5] > 0.0f && side * e[5] > 0.0f) angular += e[5] * e[5];
    return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + info->angular_error_weight * angular);
}

// The blocks are zeroed first so that a hinge without a usable factor reports no change.
void PHYS_solveHingeVelocity(PHYS_HINGE* h, const SIMINFO* info, float lin[6], float ang[6]) {
    std::memset(lin, 0, 6 * sizeof(float));
    std::memset(ang, 0, 6 * sizeof(float));
    if (h->setUp == 0) PHYS_setupHinge(h, info);
    if (h->setUp != 1) return;
    float b[6], lambda[6];
    for (int i = 0; i < 6; ++i) b[i] = -h->velocityError[i];
    solveRows(h, b, lambda);
    for (int i = 0; i < 6; ++i) h->accumulatedImpulse[i] += lambda[i];
    VEC3 dv[2], dw[2];
    rowImpulsesToChanges(h, lambda, dv, dw);
    const float limit = info->max_angular_error_to_compensate;
    RIGIDBODY* bodies[2] = {h->bodyA, h->bodyB};
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] == nullptr) continue;
        const float turn = info->timestep * cv::length(dw[k]);
        // Limits the turn within one step: a change of 50 rad/s over 0.01 is 0.5, so a limit of
        // 0.2 scales it to 20 rad/s. Unlike in clampAngularRows, a limit of 0 means no cap.
        if (limit > 0.0f && turn > limit) dw[k] = cv::scale(dw[k], limit / turn);
    }
    PHYS_writeJointBlocks(dv, dw, lin, ang);
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] != nullptr) PHYS_applyJointChange(bodies[k], dv[k], dw[k], 0.0f);
    }
}

void PHYS_solveHingePosition(PHYS_HINGE* h, const SIMINFO* info, float lin[6], float ang[6]) {
    std::memset(lin, 0, 6 * sizeof(float));
    std::memset(ang, 0, 6 * sizeof(float));
    if (h->setUp == 0) PHYS_setupHinge(h, info);
    if (h->setUp != 1) return;
    const float limit = info->max_angular_error_to_compensate;
    // Clamped again because motion notifications may have enlarged the errors since prepare.
    clampAngularRows(h, limit);
    float b[6], lambda[6];
    // Dividing the error by the projection time gives the pseudo-velocity that closes it within
    // that time.
    for (int i = 0; i < 6; ++i) b[i] = -h->positionError[i] * info->inverse_projection_time;
    solveRows(h, b, lambda);
    for (int i = 0; i < 6; ++i) h->accumulatedImpulse[i] += lambda[i];
    VEC3 dv[2], dw[2];
    rowImpulsesToChanges(h, lambda, dv, dw);
    RIGIDBODY* bodies[2] = {h->bodyA, h->bodyB};
    bool tooFast = false;
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] != nullptr && limit > 0.0f && info->timestep * cv::length(dw[k]) > limit) tooFast = true;
    }
    const float m = std::sqrt(h->positionError[3] * h->positionError[3] + h->positionError[4] * h->positionError[4]);
    if (tooFast && m > 0.0f) {
        // Turn the bodies directly against the perpendicularity error, each in
        // proportion to how easily it turns about d.
        const VEC3 d =
            cv::scale(cv::add(cv::scale(h->u, -h->positionError[4]), cv::scale(h->v, h->positionError[3])), 1.0f / m);
        float k[2] = {0.0f, 0.0f};
        for (int s = 0; s < 2; ++s) {
            if (bodies[s] == nullptr) continue;
            const VEC3 local = cv::toFrame(bodies[s]->rotation, d);
            const VEC3& I = bodies[s]->principalMoments;
            // The inverse of the body's moment of inertia about d. A missing body keeps 0, so the
            // other one takes the whole turn.
            k[s] = 1.0f / (I.x * local.x * local.x + I.y * local.y * local.y + I.z * local.z * local.z);
        }
        const float P = info->projection_time;
        const float phi = std::asin(std::fmin(m, 1.0f));
        // With k of 3 and 1, phi 0.2 and P 0.1 the turns are 1.5 and -0.5 rad/s; their difference
        // of 2 over 0.1 is the full 0.2.
        dw[0] = cv::scale(d, phi * k[0] / ((k[0] + k[1]) * P));
        dw[1] = cv::scale(d, -phi * k[1] / ((k[0] + k[1]) * P));
        // The relative linear velocity that closes the anchor gap once the anchor motion from the
        // two turns is taken into account.
        const VEC3 t =
            cv::add(cv::sub(cv::scale(PHYS_blockVector(h->positionError), -1.0f / P), cv::cross(h->armB, dw[1])),
                    cv::cross(h->armA, dw[0]));
        dv[0] = bodies[0] != nullptr ? cv::scale(t, h->share[0]) : VEC3{};
        dv[1] = bodies[1] != nullptr ? cv::scale(t, h->share[1]) : VEC3{};
        if (bodies[0] == nullptr) dw[0] = VEC3{};
        if (bodies[1] == nullptr) dw[1] = VEC3{};
    }
    PHYS_writeJointBlocks(dv, dw, lin, ang);
    for (int s = 0; s < 2; ++s) {
        if (bodies[s] != nullptr) PHYS_applyJointChange(bodies[s], dv[s], dw[s], info->projection_time);
    }
}

void HINGE_velocityChangedA(PHYS_HINGE* h, const float dv[3], const float dw[3]) {
    notifyVelocity(h, dv, dw, h->armA, 1.0f);
}

// B enters with a minus sign because errors are A minus B: a dv of (0, 0.5, 0) without a turn
// lowers velocityError[1] by 0.5.
void HINGE_velocityChangedB(PHYS_HINGE* h, const float dv[3], const float dw[3]) {
    notifyVelocity(h, dv, dw, h->armB, -1.0f);
}

void HINGE_motionChangedA(PHYS_HINGE* h, const float dv[3], const float dw[3], float time) {
    notifyMotion(h, dv, dw, time, h->armA, 1.0f);
}

void HINGE_motionChangedB(PHYS_HINGE* h, const float dv[3], const float dw[3], float time) {
    notifyMotion(h, dv, dw, time, h->armB, -1.0f);
}
