/*
 * Holds two bodies together at a shared anchor and can limit their relative twist and the cone
 * their main axes may swing in; a null body stands for the fixed world. Creation stores the
 * frames, preparation rebuilds world axes, errors and active limits, and setup factors the system,
 * on demand from the first solve after a preparation. Solves turn errors into row impulses and
 * body changes, and the change functions at the end keep the errors current. Error slots are fixed
 * (0-2 anchor, 3 twist, 4 cone), while system rows are packed, so an active cone without twist
 * sits in row 3.
 */
#include "dynamics/universal_joint.h"

#include <cmath>
#include <cstring>

#include "collide/vec3_ops.h"
#include "dynamics/body.h"
#include "dynamics/joint_support.h"
#include "dynamics/sim_info.h"
#include "dynamics/small_solvers.h"
#include "physics/rigid_body.h"

namespace {

constexpr float kHalfPi = 1.5707964f;

// Also rejects vectors with NaN components and those whose squared length overflows to infinity,
// so the division in normalised is left with a usable length.
bool nonZero(const VEC3& v) {
    return cv::lengthSq(v) > 0.0f && std::isfinite(cv::lengthSq(v));
}

VEC3 normalised(const VEC3& v) {
    return cv::scale(v, 1.0f / cv::length(v));
}

// One turn is enough because the callers pass the difference of two arctangents, which lies within
// two pi of zero. For example 4.0 becomes about -2.283.
float wrapOnce(float x) {
    if (x > PHYS_PI) return x - PHYS_TWO_PI;
    if (x < -PHYS_PI) return x + PHYS_TWO_PI;
    return x;
}

// The active angular rows in system order (twist, then cone): their axes and error slots.
int activeAngularRows(const PHYS_UNIVERSAL* j, VEC3 axes[2], int slots[2]) {
    // Builds the map between packed rows and error slots. Setup, solving and impulse application
    // all use it, so the active states must not change between setup and the solves that use its
    // factor.
    int m = 0;
    if (j->twistState != 0) {
        axes[m] = j->twistAxis;
        slots[m++] = 3;
    }
    if (j->coneActive) {
        axes[m] = j->coneAxis;
        slots[m++] = 4;
    }
    return m;
}

// With limits -0.5 and 0.5, a twist of 0.7 gives state 1 and error 0.2, and -0.8 gives state -1
// and error -0.3. Inside the range or exactly on a limit the row is off. Crossed limits (upper
// below lower) give state 2, which works in both directions and drives the twist itself to zero.
void applyTwistRule(PHYS_UNIVERSAL* j, float x) {
    const float L = j->twistLower, U = j->twistUpper;
    j->positionError[3] = x;
    if (L < x && x < U) {
        j->twistState = 0;
    } else if (U < L) {
        j->twistState = 2;
    } else if (x > U) {
        j->twistState = 1;
        j->positionError[3] = x - U;
    } else if (x < L) {
        j->twistState = -1;
        j->positionError[3] = x - L;
    } else {
        j->twistState = 0;
    }
}

void evaluateCone(PHYS_UNIVERSAL* j, float d, float phi, const VEC3& w, const SIMINFO* info) {
    j->coneActive = 0;
    // The cone is enabled only when swing[1] exceeds swing[0]; otherwise the row stays off and the
    // swing angle is not updated.
    if (!(j->swing[1] > j->swing[0])) return;
    // Rounding can push the dot product of unit vectors slightly past 1, where acos would return
    // NaN.
    const float theta = std::acos(d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d));
    j->swingAngle = theta;
    // Each quadrant of the azimuth has its own pair of half-angles. An azimuth of 2.0 is positive
    // and beyond a quarter turn, so it takes swing[3] and swing[0].
    float b = phi <= 0.0f ? j->swing[2] : j->swing[3];
    float a = (phi > -kHalfPi && phi < kHalfPi) ? j->swing[1] : j->swing[0];
    // A zero half-angle would divide by zero in the boundary: an enabled cone is at least this wide.
    if (!(std::fabs(a) >= PHYS_MIN_SWING_HALF_ANGLE)) a = PHYS_MIN_SWING_HALF_ANGLE;
    if (!(std::fabs(b) >= PHYS_MIN_SWING_HALF_ANGLE)) b = PHYS_MIN_SWING_HALF_ANGLE;
    const float r = PHYS_coneBoundary(phi, a, b);
    if (theta <= r) return;
    const float sp = std::sin(phi), cp = std::cos(phi);
    // The slope of the boundary angle with respect to the azimuth. It is 0 for a round cone, where
    // both half-angles are equal.
    const float k = (1.0f / (a * a) - 1.0f / (b * b)) * r * r * r * sp * cp;
    const float sr = std::sin(r), cr = std::cos(r);
    const VEC3 P{sr * cp, sr * sp, cr};
    // The boundary curve's tangent at P with its sign reversed. Relative rotation (A minus B)
    // about this axis in the positive sense opens the swing further, so a positive cone velocity
    // means moving outward.
    VEC3 n{sr * sp - cr * cp * k, -sr * cp - cr * sp * k, k * sr};
    if (cv::length(n) != 0.0f) n = normalised(n);
    j->coneAxis =
        cv::add(cv::add(cv::scale(j->worldAxes[0], n.x), cv::scale(j->worldAxes[1], n.y)), cv::scale(j->mainA, n.z));
    const float st = std::sin(theta), ct = std::cos(theta);
    const VEC3 Q{st * cp, st * sp, ct};
    // Measures how far the actual direction Q lies beyond the boundary point P, along the outward
    // direction at P. For a round cone this is sin(theta - r): 0.7 against a limit of 0.5 gives
    // about 0.199.
    const float e = cv::dot(cv::sub(Q, P), cv::cross(P, n));
    const float q = cv::dot(j->coneAxis, w);
    j->positionError[4] = e;
    if (j->coneSoftness <= 0.0f) {
        j->velocityError[4] = q;
    } else {
        const float s = j->coneSoftness;
        const float E = std::exp(-1.0f / s);
        // The position after one step of a critically damped spring whose rate times the timestep
        // is 1/s. With s = 1, e = 0.1 and q = 0 it is 0.2 * 0.368 = 0.0736. Driving the velocity
        // error to zero then gives the speed that covers e to x1 in one step, so a soft cone eases
        // back and does not stop dead.
        const float x1 = (q * info->timestep + (1.0f + 1.0f / s) * e) * E;
        j->velocityError[4] = q - (x1 - e) * info->inverse_timestep;
    }
    j->coneActive = 1;
}

// Body A receives the impulses and body B their opposites. Needs the masses and inertia products
// stored by setup; a fixed side keeps zero changes.
void rowImpulsesToChanges(const PHYS_UNIVERSAL* j, const float lambda[6], VEC3 dv[2], VEC3 dw[2]) {
    VEC3 axes[2];
    int slots[2];
    const int m = activeAngularRows(j, axes, slots);
    const VEC3 l{lambda[0], lambda[1], lambda[2]};
    const RIGIDBODY* bodies[2] = {j->bodyA, j->bodyB};
    const float(*armInertia[2])[3] = {j->armInertiaA, j->armInertiaB};
    dv[0] = dv[1] = dw[0] = dw[1] = VEC3{};
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] == nullptr) continue;
        VEC3 w = PHYS_mulMat3(armInertia[k], l);
        // Impulses are indexed by packed row but the stored inertia products by slot, so a lone
        // cone reads lambda[3] together with rowInertia[1].
        for (int i = 0; i < m; ++i) w = cv::madd(w, j->rowInertia[slots[i] - 3][k], lambda[3 + i]);
        const float sign = k == 0 ? 1.0f : -1.0f;
        dv[k] = cv::scale(l, sign * j->invMass[k]);
        dw[k] = cv::scale(w, sign);
    }
}

// Solves the active system for rhs given in error slots (0-4); accumulates and returns the row impulses.
void solveActive(PHYS_UNIVERSAL* j, const float rhsSlots[5], float lambda[6]) {
    VEC3 axes[2];
    int slots[2];
    const int m = activeAngularRows(j, axes, slots);
    float b[6] = {rhsSlots[0], rhsSlots[1], rhsSlots[2], 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < m; ++i) b[3 + i] = rhsSlots[slots[i]];
    // Clears the entries past 3 + m too, so rows that are not in the system report no impulse.
    std::memset(lambda, 0, 6 * sizeof(float));
    PHYS_solveFactoredN(j->factor, b, lambda, 3 + m);
    for (int i = 0; i < 3; ++i) j->accumulatedImpulse[i] += lambda[i];
    // Totals are kept by slot. With only the cone active, lambda[3] is added to
    // accumulatedImpulse[4].
    for (int i = 0; i < m; ++i) j->accumulatedImpulse[slots[i]] += lambda[3 + i];
}

// Applies a body's change to the stored errors without a new preparation. The arm and axes are
// those of the last preparation, and angular slots that are off stay untouched.
void notify(PHYS_UNIVERSAL* j, float* rows, const float dv[3], const float dw[3], const VEC3& arm, float scale) {
    const VEC3 u = PHYS_armVelocity(dv, dw, arm);
    const VEC3 w{dw[0], dw[1], dw[2]};
    rows[0] += scale * u.x;
    rows[1] += scale * u.y;
    rows[2] += scale * u.z;
    if (j->twistState != 0) rows[3] += scale * cv::dot(j->twistAxis, w);
    if (j->coneActive) rows[4] += scale * cv::dot(j->coneAxis, w);
}

}  // namespace

float PHYS_coneBoundary(float phi, float a, float b) {
    const float c = std::cos(phi), s = std::sin(phi);
    return 1.0f / std::sqrt(c * c / (a * a) + s * s / (b * b));
}

int32_t PHYS_createUniversal(PHYS_UNIVERSAL* j, RIGIDBODY* bodyA, RIGIDBODY* bodyB, const VEC3& anchor, const VEC3& a1,
                             const VEC3& a2, const VEC3& b1, const VEC3& b2, float s1, float s2, float s3, float s4,
                             float s5, float s6, float s7) {
    // Checked before anything is written, so a failed creation leaves the joint as it was.
    if (!PHYS_jointBodiesValid(bodyA, bodyB) || !nonZero(a1) || !nonZero(a2) || !nonZero(b1) || !nonZero(b2)) {
        return 0;
    }
    if (bodyA != nullptr) {
        j->axesInA[0] = normalised(a1);
        j->axesInA[1] = normalised(a2);
        j->anchorA = cv::toFrame(bodyA->rotation, cv::sub(anchor, bodyA->position));
    } else {
        // Without a body these are already world values. They go straight into the fields that
        // preparation would otherwise fill, and it leaves them alone for a null body.
        j->worldAxes[0] = a1;
        j->worldAxes[1] = a2;
        j->mainA = cv::cross(a1, a2);
        j->armA = anchor;
    }
    if (bodyB != nullptr) {
        j->axesInB[0] = normalised(b1);
        j->axesInB[1] = normalised(b2);
        j->anchorB = cv::toFrame(bodyB->rotation, cv::sub(anchor, bodyB->position));
    } else {
        j->worldAxes[2] = b1;
        j->worldAxes[3] = b2;
        j->mainB = cv::cross(b1, b2);
        j->armB = anchor;
    }
    j->swing[0] = s2;
    j->swing[1] = s1;
    j->swing[2] = s4;
    j->swing[3] = s3;
    // Preparation measures twist as the negated angle from a1 toward a2, so the limits are negated
    // as well. s5 = 0.6 and s6 = -0.2 allow measured values from -0.6 to 0.2.
    j->twistLower = 0.0f - s5;
    j->twistUpper = 0.0f - s6;
    j->coneSoftness = s7;
    j->bodyA = bodyA;
    j->bodyB = bodyB;
    j->twistState = 0;
    j->coneActive = 0;
    j->setUp = 0;
    return 1;
}

// Must run again whenever the bodies' poses or velocities have been changed without the change
// functions being told. It also discards the accumulated impulses.
void PHYS_prepareUniversal(PHYS_UNIVERSAL* j, const SIMINFO* info) {
    std::memset(j->velocityError, 0, sizeof(j->velocityError));
    std::memset(j->accumulatedImpulse, 0, sizeof(j->accumulatedImpulse));
    std::memset(j->positionError, 0, sizeof(j->positionError));
    VEC3 linPos, linVel{}, w{};
    if (j->bodyA != nullptr) {
        const RIGIDBODY* a = j->bodyA;
        j->armA = cv::fromFrame(a->rotation, j->anchorA);
        j->worldAxes[0] = cv::fromFrame(a->rotation, j->axesInA[0]);
        j->worldAxes[1] = cv::fromFrame(a->rotation, j->axesInA[1]);
        j->mainA = cv::cross(j->worldAxes[0], j->worldAxes[1]);
        linPos = cv::add(a->position, j->armA);
        linVel = cv::add(a->velocity, cv::cross(a->angularVelocity, j->armA));
        w = a->angularVelocity;
    } else {
        // For the fixed world the arm is the anchor's world position itself, so no body position
        // is added; side B works the same way.
        linPos = j->armA;
    }
    if (j->bodyB != nullptr) {
        const RIGIDBODY* b = j->bodyB;
        j->armB = cv::fromFrame(b->rotation, j->anchorB);
        j->worldAxes[2] = cv::fromFrame(b->rotation, j->axesInB[0]);
        j->worldAxes[3] = cv::fromFrame(b->rotation, j->axesInB[1]);
        j->mainB = cv::cross(j->worldAxes[2], j->worldAxes[3]);
        linPos = cv::sub(linPos, b->position);
        linVel = cv::sub(linVel, cv::add(b->velocity, cv::cross(b->angularVelocity, j->armB)));
        w = cv::sub(w, b->angularVelocity);
    }
    // The result is anchor A minus anchor B. Every error in the joint follows this A-minus-B sign.
    linPos = cv::sub(linPos, j->armB);
    PHYS_storeBlockVector(j->positionError, linPos);
    PHYS_storeBlockVector(j->velocityError, linVel);

    const VEC3& a1 = j->worldAxes[0];
    const VEC3& a2 = j->worldAxes[1];
    const VEC3& b1 = j->worldAxes[2];
    const VEC3& b2 = j->worldAxes[3];
    const VEC3& nA = j->mainA;
    const VEC3& nB = j->mainB;
    // Equal limits leave the twist free; they do not lock it. An infinite limit on either side
    // also switches it off.
    const bool twistLimited =
        j->twistLower != j->twistUpper && std::isfinite(j->twistLower) && std::isfinite(j->twistUpper);
    // Provisional: 1 only means the twist has to be measured, and applyTwistRule replaces it with
    // the real state.
    j->twistState = twistLimited ? 1 : 0;
    j->coneActive = 0;
    const float d = cv::dot(nA, nB);
    const double dd = d;
    // Within about 5.7 degrees of alignment the swing has no reliable azimuth, so the twist is
    // read directly from b1 against A's side axes and no cone row is made.
    if (dd > 0.995) {
        if (j->twistState != 0) {
            applyTwistRule(j, -std::atan2(cv::dot(b1, a2), cv::dot(b1, a1)));
            if (j->twistState != 0) j->twistAxis = nA;
        }
    } else if (d >= -0.95f) {
        // The direction in which B's main axis leans, measured around A's main axis from a1 toward
        // a2.
        const float phi = std::atan2(cv::dot(nB, a2), cv::dot(nB, a1));
        j->swingAzimuth = phi;
        if (j->twistState != 0) {
            // The same lean is measured in B's frame and in A's; the difference is the twist, free
            // of the swing itself.
            applyTwistRule(j, wrapOnce(std::atan2(-cv::dot(nA, b2), -cv::dot(nA, b1)) - phi));
            // Scaled so that, for unit main axes, its component along each of them is 1. The
            // divisor vanishes as the axes become opposite, which is why this branch ends at
            // -0.95.
            if (j->twistState != 0) j->twistAxis = cv::scale(cv::add(nA, nB), 1.0f / (1.0f + d));
        }
        evaluateCone(j, d, phi, w, info);
    } else if (dd >= -0.995) {
        // The divisor is held at its value for -0.95, which is 0.05, so the axis does not grow
        // without bound as the main axes approach opposite directions.
        j->twistAxis = cv::scale(cv::add(nA, nB), 1.0f / (1.0f + -0.95f));
        if (j->twistState != 0) {
            // Both arctangents have their arguments swapped, which gives a quarter turn minus each
            // angle. The quarter turns cancel, leaving the same twist as in the branch above.
            applyTwistRule(j, wrapOnce(std::atan2(cv::dot(nB, a1), cv::dot(nB, a2)) -
                                       std::atan2(-cv::dot(nA, b1), -cv::dot(nA, b2))));
        }
    } else {
        // The main axes nearly cancel here and give no usable twist axis, so the limit is dropped.
        j->twistState = 0;
    }
    // Has to follow the branches above, since they choose both the state and the axis.
    if (j->twistState != 0) j->velocityError[3] = cv::dot(j->twistAxis, w);

    VEC3 lin = PHYS_blockVector(j->positionError);
    PHYS_clampLinearError(&lin, info->max_linear_error_to_compensate);
    PHYS_storeBlockVector(j->positionError, lin);
    // A negative limit switches the clamps off; 0 clears the errors.
    const float limit = info->max_angular_error_to_compensate;
    if (limit >= 0.0f) {
        // Twist and cone errors are shortened together, keeping their ratio. Errors 0.3 and 0.4
        // have length 0.5, and a limit of 0.1 turns them into 0.06 and 0.08. g is above a limit of
        // at least 0, so the division is never by zero.
        const float p3 = j->twistState != 0 ? j->positionError[3] : 0.0f;
        const float p4 = j->coneActive ? j->positionError[4] : 0.0f;
        const float g = std::sqrt(p3 * p3 + p4 * p4);
        if (g > limit) {
            if (j->twistState != 0) j->positionError[3] = p3 / g * limit;
            if (j->coneActive) j->positionError[4] = p4 / g * limit;
        }
    }
    // The axes, arms and active rows may have changed, so any earlier factor is stale; the next
    // solve builds a new one.
    j->setUp = 0;
}

int32_t PHYS_setupUniversal(PHYS_UNIVERSAL* j, const SIMINFO* info) {
    // The angular blocks and the total inverse mass are summed over both bodies, so they must
    // start from zero.
    std::memset(j->K, 0, sizeof(j->K));
    j->invMass[2] = 0.0f;
    VEC3 axes[2];
    int slots[2];
    const int m = activeAngularRows(j, axes, slots);
    const RIGIDBODY* bodies[2] = {j->bodyA, j->bodyB};
    const VEC3 arms[2] = {j->armA, j->armB};
    float(*invInertia[2])[3] = {j->invInertiaA, j->invInertiaB};
    float(*armInertia[2])[3] = {j->armInertiaA, j->armInertiaB};
    float linear[3][3] = {};
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] == nullptr) continue;
        PHYS_getInvInertia(bodies[k], invInertia[k]);
        j->invMass[k] = 1.0f / bodies[k]->mass;
        j->invMass[2] += j->invMass[k];
        PHYS_armInertia(invInertia[k], arms[k], armInertia[k]);
        PHYS_subtractArmTerm(linear, arms[k], armInertia[k]);
        VEC3 response[2] = {};
        for (int i = 0; i < m; ++i) {
            response[i] = PHYS_mulMat3(invInertia[k], axes[i]);
            j->rowInertia[slots[i] - 3][k] = response[i];
            // The anchor velocity caused by a unit impulse on this angular row: response cross
            // arm, written with the order and sign reversed. Both bodies add with the same sign
            // because B's reversal occurs twice.
            const VEC3 coupling = cv::neg(cv::cross(arms[k], response[i]));
            j->K[0][3 + i] += coupling.x;
            j->K[1][3 + i] += coupling.y;
            j->K[2][3 + i] += coupling.z;
        }
        for (int i = 0; i < m; ++i) {
            // Only the upper triangle is filled, here and in the linear block below.
            for (int c = i; c < m; ++c) j->K[3 + i][3 + c] += cv::dot(axes[i], response[c]);
        }
    }
    // Signed parts of the total inverse mass. Masses 1 and 3 give 0.75 for A and -0.25 for B.
    if (j->bodyA != nullptr) j->share[0] = j->invMass[0] / j->invMass[2];
    if (j->bodyB != nullptr) j->share[1] = -j->invMass[1] / j->invMass[2];
    for (int r = 0; r < 3; ++r) {
        for (int c = r; c < 3; ++c) j->K[r][c] = linear[r][c] + (r == c ? j->invMass[2] : 0.0f);
    }
    const int32_t ok = PHYS_factorSymN(j->K, j->factor, 3 + m);
    // Predicts what the applied forces will do to the anchor over the step, h * f in velocity and
    // h * h * f in position. Setup runs once per preparation when the solvers trigger it; calling
    // it again by hand would add these terms twice.
    if (info->implicit_force_to_constraint_velocity || info->implicit_force_to_constraint_error) {
        VEC3 f{};
        if (j->bodyA != nullptr) f = cv::madd(f, j->bodyA->force, j->invMass[0]);
        if (j->bodyB != nullptr) f = cv::madd(f, j->bodyB->force, -j->invMass[1]);
        const float h = info->timestep;
        for (int i = 0; i < 3; ++i) {
            if (info->implicit_force_to_constraint_velocity) j->velocityError[i] += h * cv::at(f, i);
            if (info->implicit_force_to_constraint_error) j->positionError[i] += h * h * cv::at(f, i);
        }
    }
    // -1 marks a system that could not be factored. The solvers then return without changes and do
    // not retry until the next preparation.
    j->setUp = ok ? 1 : -1;
    return ok;
}

namespace {

// A limit in state 1 or -1 counts only while the twist moves further past it; state 2 counts in
// both directions. State 0 makes the product 0 and fails the test.
bool twistGate(const PHYS_UNIVERSAL* j) {
    return j->twistState == 2 || static_cast<float>(j->twistState) * j->velocityError[3] > 0.0f;
}

bool coneGate(const PHYS_UNIVERSAL* j) {
    return j->coneActive == 1 && j->velocityError[4] > 0.0f;
}

// The gates read the velocity errors even when e holds position errors, so a limit that is already
// being left adds nothing to the position violation.
float weightedNorm(const PHYS_UNIVERSAL* j, const float* e, float weight) {
    float sum = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    if (twistGate(j)) sum += weight * e[3] * e[3];
    if (coneGate(j)) sum += weight * e[4] * e[4];
    return std::sqrt(sum);
}

// Reports the changes to the caller and applies them to the bodies that exist. This joint's own
// errors are not updated here; that is the job of the change functions below.
void finishPass(PHYS_UNIVERSAL* j, const VEC3 dv[2], const VEC3 dw[2], float lin[6], float ang[6], float moveTime) {
    PHYS_writeJointBlocks(dv, dw, lin, ang);
    RIGIDBODY* bodies[2] = {j->bodyA, j->bodyB};
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] != nullptr) PHYS_applyJointChange(bodies[k], dv[k], dw[k], moveTime);
    }
}

}  // namespace

float PHYS_universalVelocityViolation(const PHYS_UNIVERSAL* j, const SIMINFO* info) {
    // Multiplying by the timestep turns a speed into the distance covered in one step, the same
    // measure as the position violation.
    return info->timestep * weightedNorm(j, j->velocityError, info->angular_error_weight);
}

float PHYS_universalPositionViolation(const PHYS_UNIVERSAL* j, const SIMINFO* info) {
    return weightedNorm(j, j->positionError, info->angular_error_weight);
}

void PHYS_solveUniversalVelocity(PHYS_UNIVERSAL* j, const SIMINFO* info, float lin[6], float ang[6]) {
    // Zeroed first, so the early return after a failed setup reports no change.
    std::memset(lin, 0, 6 * sizeof(float));
    std::memset(ang, 0, 6 * sizeof(float));
    if (j->setUp == 0) PHYS_setupUniversal(j, info);
    if (j->setUp != 1) return;
    const float* e = j->velocityError;
    // A limit already moving back gets a target of 0. Its row stays in the system, so the solve
    // leaves the relative turning about that axis unchanged and does not stop the return.
    const float rhs[5] = {-e[0], -e[1], -e[2],
                          (j->twistState == 2 || static_cast<float>(j->twistState) * e[3] > 0.0f) ? -e[3] : 0.0f,
                          e[4] >= 0.0f ? -e[4] : 0.0f};
    float lambda[6];
    solveActive(j, rhs, lambda);
    VEC3 dv[2], dw[2];
    rowImpulsesToChanges(j, lambda, dv, dw);
    finishPass(j, dv, dw, lin, ang, 0.0f);
}

void PHYS_solveUniversalPosition(PHYS_UNIVERSAL* j, const SIMINFO* info, float lin[6], float ang[6]) {
    std::memset(lin, 0, 6 * sizeof(float));
    std::memset(ang, 0, 6 * sizeof(float));
    if (j->setUp == 0) PHYS_setupUniversal(j, info);
    if (j->setUp != 1) return;
    const float limit = info->max_angular_error_to_compensate;
    float* e = j->positionError;
    // Changes reported since preparation may have pushed the errors past the limit again. Unlike
    // there, a limit of 0 does no clamping here.
    if (limit > 0.0f) {
        const float p3 = j->twistState != 0 ? e[3] : 0.0f;
        const float p4 = j->coneActive ? e[4] : 0.0f;
        const float g = std::sqrt(p3 * p3 + p4 * p4);
        if (g > limit) {
            if (j->twistState != 0) e[3] = p3 / g * limit;
            if (j->coneActive) e[4] = p4 / g * limit;
        }
    }
    // Converts each error into the speed that removes it over the projection time. Slots that are
    // off are ignored when the rows are packed.
    const float k = info->inverse_projection_time;
    const float rhs[5] = {-e[0] * k, -e[1] * k, -e[2] * k, -e[3] * k, -e[4] * k};
    float lambda[6];
    solveActive(j, rhs, lambda);
    VEC3 dv[2], dw[2];
    rowImpulsesToChanges(j, lambda, dv, dw);
    const RIGIDBODY* bodies[2] = {j->bodyA, j->bodyB};
    for (int s = 0; s < 2; ++s) {
        if (bodies[s] == nullptr || !(limit > 0.0f)) continue;
        // Caps the turn each body would make in one timestep. With a timestep of 0.02 and a
        // turning speed of 10 the turn is 0.2, so a limit of 0.1 halves the speed to 5. The linear
        // change is left as solved.
        const float turn = info->timestep * cv::length(dw[s]);
        if (turn > limit) dw[s] = cv::scale(dw[s], limit / turn);
    }
    finishPass(j, dv, dw, lin, ang, info->projection_time);
}

void UNIVERSAL_velocityChangedA(PHYS_UNIVERSAL* j, const float dv[3], const float dw[3]) {
    notify(j, j->velocityError, dv, dw, j->armA, 1.0f);
}

void UNIVERSAL_velocityChangedB(PHYS_UNIVERSAL* j, const float dv[3], const float dw[3]) {
    // B enters with a minus sign because the errors are A minus B; it must also use its own arm.
    notify(j, j->velocityError, dv, dw, j->armB, -1.0f);
}

void UNIVERSAL_motionChangedA(PHYS_UNIVERSAL* j, const float dv[3], const float dw[3], float time) {
    // A velocity change acting for `time` moves the anchor and the angles by their product, so the
    // position errors are updated with time as the scale.
    notify(j, j->positionError, dv, dw, j->armA, time);
}

void UNIVERSAL_motionChangedB(PHYS_UNIVERSAL* j, const float dv[3], const float dw[3], float time) {
    notify(j, j->positionError, dv, dw, j->armB, -time);
}
