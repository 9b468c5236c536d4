/*
 * Resolves body contacts by impulse, singly or as a coupled pair with friction, and corrects
 * overlap by moving the bodies. CONTACT_prepare comes first: it caches arms, frame, velocity error
 * and displacement, and clears the flags that make mass data be built on first use. The resolve
 * functions read those errors and write each body's change to six-float blocks, body A in floats
 * 0-2 and body B in 3-5. They leave the cached errors alone; the Changed functions update them
 * from such blocks. Velocity is side A minus side B, so negative velocity[0] means approach and a
 * positive normal impulse pushes A along the normal.
 */
#include "dynamics/contact_constraint.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "collide/pair_geometry.h"
#include "collide/vec3_ops.h"
#include "dynamics/body.h"
#include "dynamics/cone_solve.h"
#include "dynamics/joint_support.h"
#include "dynamics/sim_info.h"
#include "dynamics/small_solvers.h"
#include "physics/rigid_body.h"

namespace {

// The frame rows of a contact: normal, tangent 1, tangent 2.
void frameRows(const CONTACT* c, VEC3 rows[3]) {
    rows[0] = c->normal;
    rows[1] = c->tangent1;
    rows[2] = c->tangent2;
}

// Lets the solves catch NaN and infinity before an impulse reaches the blocks or the accumulated
// sums.
bool allFinite(const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) return false;
    }
    return true;
}

// Velocity of a body at arm r, with the body's gravity term over half a step.
VEC3 pointVelocity(const RIGIDBODY* body, const VEC3& r, float halfStep) {
    VEC3 u = cv::add(body->velocity, cv::cross(body->angularVelocity, r));
    return cv::madd(u, body->gravity, halfStep);
}

// One side's angular rows, response columns and share of K in the contact frame.
void buildSide(const CONTACT* c, const VEC3& r, const float invI[3][3], float invMass, VEC3 rows[3], VEC3 response[3],
               float part[3][3]) {
    VEC3 frame[3];
    frameRows(c, frame);
    for (int i = 0; i < 3; ++i) {
        rows[i] = cv::cross(r, frame[i]);
        response[i] = PHYS_mulMat3(invI, rows[i]);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Entry (i, j) is the velocity gained along frame row i per unit impulse along row j.
            // The rows are taken as unit and perpendicular, so mass adds only on the diagonal.
            // With invMass 0.5 and an arm parallel to the normal, rows[0] is zero and part[0][0]
            // is just 0.5.
            part[i][j] = cv::dot(rows[i], response[j]) + (i == j ? invMass : 0.0f);
        }
    }
}

// The full 3x3 K, its parts, the inverse-mass sum and the LDL^T factor.
void buildFullMassData(CONTACT* c) {
    float zero[3][3] = {};
    c->invMassSum = 0.0f;
    // Both parts are summed below whether or not their bodies exist, so a missing body's part has
    // to be zero.
    std::memset(c->partA, 0, sizeof(c->partA));
    std::memset(c->partB, 0, sizeof(c->partB));
    if (c->bodyA != nullptr) {
        c->invMassA = 1.0f / c->bodyA->mass;
        c->invMassSum += c->invMassA;
        PHYS_getInvInertia(c->bodyA, c->invInertiaA);
        buildSide(c, c->rA, c->invInertiaA, c->invMassA, c->angularA, c->responseA, c->partA);
    } else {
        // A null body acts as infinitely heavy. Its angular and response rows are not written,
        // which is harmless because impulseChanges skips a null side.
        c->invMassA = 0.0f;
        std::memcpy(c->invInertiaA, zero, sizeof(zero));
    }
    if (c->bodyB != nullptr) {
        c->invMassB = 1.0f / c->bodyB->mass;
        c->invMassSum += c->invMassB;
        PHYS_getInvInertia(c->bodyB, c->invInertiaB);
        buildSide(c, c->rB, c->invInertiaB, c->invMassB, c->angularB, c->responseB, c->partB);
    } else {
        c->invMassB = 0.0f;
        std::memcpy(c->invInertiaB, zero, sizeof(zero));
    }
    float K[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            K[i][j] = c->partA[i][j] + c->partB[i][j];
            // This fills the upper-left 3x3 block of the 6x6; the other blocks mean nothing until
            // buildPairMatrix writes them.
            c->pairMatrix[6 * i + j] = K[i][j];
        }
    }
    PHYS_factorSym3(K, c->factor);
}

// CONTACT_prepare clears the flag and CONTACT_computeMassData sets it, so repeated calls between
// two prepares build the data once, from the arms and inertia of that moment.
void ensureMassData(CONTACT* c) {
    if (!c->massDataReady) {
        CONTACT_computeMassData(c);
    }
}

// A frictionless contact keeps only K00; one that joins a pair needs its frame and full K.
void ensurePairData(CONTACT* c) {
    ensureMassData(c);
    // This rebuild is not covered by massDataReady and runs each time a frictionless contact is
    // paired. It has to follow ensureMassData, whose frictionless branch sets invMassSum and the
    // tangent responses to zero, and the pair needs both.
    if (c->friction == 0.0f) {
        PHYS_perpendicularBasis(c->normal, &c->tangent1, &c->tangent2);
        buildFullMassData(c);
    }
}

// Writes the velocity changes of the contact-frame impulse lambda into the blocks
// (added to what they hold), body A to the A third unless `swapped`.
#if defined(__SSE2__)
// Adds lanes 0-2 of v to out[0..2].
void addLanes(float* out, __m128 v) {
    // Going through a local array keeps the fourth lane out of out[3], which may belong to the
    // other body's third or lie past the end of the block.
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    out[0] += lanes[0];
    out[1] += lanes[1];
    out[2] += lanes[2];
}

// The same sums and products as the scalar form below, x, y and z in lanes (a vector's fourth
// lane holds whatever follows it in the record and is never kept).
void impulseChanges(const CONTACT* c, const float lambda[3], bool swapped, float lin[6], float ang[6]) {
    const __m128 l0 = _mm_set1_ps(lambda[0]), l1 = _mm_set1_ps(lambda[1]), l2 = _mm_set1_ps(lambda[2]);
    const __m128 P =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&c->normal.x), l0), _mm_mul_ps(_mm_loadu_ps(&c->tangent1.x), l1)),
                   _mm_mul_ps(_mm_loadu_ps(&c->tangent2.x), l2));
    auto turn = [&](const VEC3 response[3]) {
        // Starting from zero repeats the scalar sum exactly, down to the sign of a zero: 0 + (-0)
        // gives +0.
        __m128 w = _mm_setzero_ps();
        w = _mm_add_ps(w, _mm_mul_ps(_mm_loadu_ps(&response[0].x), l0));
        w = _mm_add_ps(w, _mm_mul_ps(_mm_loadu_ps(&response[1].x), l1));
        return _mm_add_ps(w, _mm_mul_ps(_mm_loadu_ps(&response[2].x), l2));
    };
    // When swapped, the contact's body A is the body the blocks keep in floats 3-5, so its change
    // goes there and body B's goes to 0-2.
    const int thirdA = swapped ? 3 : 0;
    const int thirdB = swapped ? 0 : 3;
    if (c->bodyA != nullptr) {
        addLanes(lin + thirdA, _mm_mul_ps(P, _mm_set1_ps(c->invMassA)));
        addLanes(ang + thirdA, turn(c->responseA));
    }
    if (c->bodyB != nullptr) {
        addLanes(lin + thirdB, _mm_mul_ps(P, _mm_set1_ps(-c->invMassB)));
        // Flipping the sign bits negates the lanes, zeros included: body B receives the opposite
        // impulse.
        addLanes(ang + thirdB, _mm_xor_ps(turn(c->responseB), _mm_set1_ps(-0.0f)));
    }
}
#else
void add3(float* out, const VEC3& v) {
    out[0] += v.x;
    out[1] += v.y;
    out[2] += v.z;
}

void impulseChanges(const CONTACT* c, const float lambda[3], bool swapped, float lin[6], float ang[6]) {
    const VEC3 P = cv::add(cv::add(cv::scale(c->normal, lambda[0]), cv::scale(c->tangent1, lambda[1])),
                           cv::scale(c->tangent2, lambda[2]));
    const int thirdA = swapped ? 3 : 0;
    const int thirdB = swapped ? 0 : 3;
    if (c->bodyA != nullptr) {
        VEC3 w{};
        for (int i = 0; i < 3; ++i) w = cv::madd(w, c->responseA[i], lambda[i]);
        add3(lin + thirdA, cv::scale(P, c->invMassA));
        add3(ang + thirdA, w);
    }
    if (c->bodyB != nullptr) {
        VEC3 w{};
        for (int i = 0; i < 3; ++i) w = cv::madd(w, c->responseB[i], lambda[i]);
        add3(lin + thirdB, cv::scale(P, -c->invMassB));
        add3(ang + thirdB, cv::neg(w));
    }
}
#endif

// The change of the candidate's normal velocity that the blocks would cause,
// its side A reading the A third (B third when swapped).
float CONTACT_pairResponse(const CONTACT* candidate, const float lin[6], const float ang[6], bool swapped) {
    const int thirdA = swapped ? 3 : 0;
    const int thirdB = swapped ? 0 : 3;
    // Side A adds and side B subtracts, as in the cached velocity. If the blocks move A by 0.3 and
    // B by -0.2 along the normal without spin, the result is 0.5; a negative result means the
    // candidate's sides are driven together.
    float change = 0.0f;
    if (candidate->bodyA != nullptr) {
        const VEC3 u =
            cv::add(PHYS_blockVector(lin + thirdA), cv::cross(PHYS_blockVector(ang + thirdA), candidate->rA));
        change += cv::dot(candidate->normal, u);
    }
    if (candidate->bodyB != nullptr) {
        const VEC3 u =
            cv::add(PHYS_blockVector(lin + thirdB), cv::cross(PHYS_blockVector(ang + thirdB), candidate->rB));
        change -= cv::dot(candidate->normal, u);
    }
    return change;
}

// Moves and turns a body by pseudo-velocities over the projection time.
void moveBody(RIGIDBODY* body, const VEC3& linear, const VEC3& angular, float time) {
    body->position = cv::madd(body->position, linear, time);
    PHYS_rotateQuat(&body->orientation, angular, time);
    body->changed = 1;
}

// The changes come as values, not as pointers into the blocks: a record's stores could
// otherwise be the blocks for all the compiler knows, and it would read them again for each record.
[[gnu::always_inline]] inline void notifyVelocity(CONTACT* c, const VEC3& rel, bool sideA, const VEC3& dv,
                                                  const VEC3& dw) {
    const VEC3 u = cv::add(dv, cv::cross(dw, rel));
    const float sign = sideA ? 1.0f : -1.0f;
    c->velocity[0] += sign * cv::dot(c->normal, u);
    // Without friction the tangent entries keep the zero from CONTACT_prepare, even after
    // ensurePairData has given the contact real tangents.
    if (c->friction != 0.0f) {
        c->velocity[1] += sign * cv::dot(c->tangent1, u);
        c->velocity[2] += sign * cv::dot(c->tangent2, u);
    }
}

[[gnu::always_inline]] inline void notifyMotion(CONTACT* c, const VEC3& rel, bool sideA, const VEC3& dv, const VEC3& dw,
                                                float time) {
    const VEC3 u = cv::add(dv, cv::cross(dw, rel));
    // Folding the time into the sign turns the pseudo-velocity into a distance. There is no
    // friction test here, so a frictionless contact collects tangent displacement once pairing has
    // given it a frame.
    const float sign = sideA ? time : -time;
    c->displacement[0] += sign * cv::dot(c->normal, u);
    c->displacement[1] += sign * cv::dot(c->tangent1, u);
    c->displacement[2] += sign * cv::dot(c->tangent2, u);
}

}  // namespace

// Needs the point, normal, depth, friction and bodies to be set already. Positions and velocities
// are read once, here; later changes reach the cached errors only through the Changed functions.
void CONTACT_prepare(CONTACT* c, const SIMINFO* info) {
    c->accumulatedImpulse[0] = c->accumulatedImpulse[1] = c->accumulatedImpulse[2] = 0.0f;
    // Positive is room left and negative is overlap beyond the buffer. With a buffer of 0.01, a
    // depth of 0.002 gives 0.008 and a depth of 0.03 gives -0.02.
    c->displacement[0] = info->contact_buffer_width - c->depth;
    c->velocity[0] = c->velocity[1] = c->velocity[2] = 0.0f;
    if (c->friction == 0.0f) {
        if (c->bodyA != nullptr) {
            c->rA = cv::sub(c->point, c->bodyA->position);
            // The zero half step leaves gravity out of the frictionless velocity; the branch with
            // friction includes it.
            c->velocity[0] += cv::dot(c->normal, pointVelocity(c->bodyA, c->rA, 0.0f));
        }
        if (c->bodyB != nullptr) {
            c->rB = cv::sub(c->point, c->bodyB->position);
            c->velocity[0] -= cv::dot(c->normal, pointVelocity(c->bodyB, c->rB, 0.0f));
        }
        // Zero tangents make the tangent sums in notifyMotion and the list forms come out as zero
        // until a pairing replaces them.
        c->tangent1 = VEC3{};
        c->tangent2 = VEC3{};
    } else {
        PHYS_perpendicularBasis(c->normal, &c->tangent1, &c->tangent2);
        const float halfStep = info->timestep > 0.0f ? 0.5f * info->timestep : 0.0f;
        VEC3 frame[3];
        frameRows(c, frame);
        if (c->bodyA != nullptr) {
            c->rA = cv::sub(c->point, c->bodyA->position);
            const VEC3 u = pointVelocity(c->bodyA, c->rA, halfStep);
            for (int i = 0; i < 3; ++i) c->velocity[i] += cv::dot(frame[i], u);
        }
        if (c->bodyB != nullptr) {
            c->rB = cv::sub(c->point, c->bodyB->position);
            const VEC3 u = pointVelocity(c->bodyB, c->rB, halfStep);
            for (int i = 0; i < 3; ++i) c->velocity[i] -= cv::dot(frame[i], u);
        }
    }
    c->displacement[1] = c->displacement[2] = 0.0f;
    if (info->contact_relaxation_time != 0.0f) {
        // The bias works on a copy, so displacement[0] stays whole for the position solve. With a
        // buffer of 0.01, a displacement of 0.008 exceeds 0.005 and gives no bias. With a maximum
        // error of 0.015, -0.02 is cut to -0.015; an inverse relaxation time of 10 then lowers
        // velocity[0] by 0.15, and the solve asks for that much extra separating speed.
        float s = c->displacement[0];
        if (s > 0.5f * info->contact_buffer_width) {
            s = 0.0f;
        }
        if (s < -info->max_linear_error_to_compensate) {
            s = -info->max_linear_error_to_compensate;
        }
        c->velocity[0] += s * info->inverse_contact_relaxation_time;
    }
    // A non-negative partner makes PHYS_resolveContactCone reuse the stored pair matrix without a
    // search, so it has to be reset together with the mass flags.
    c->partner = -1;
    c->positionDataReady = 0;
    c->massDataReady = 0;
}

// With friction the full K is built. Without it only the normal row is needed: k00 is the inverse
// masses plus (r x n) . I^-1 (r x n) for each body, and partA, partB and the factor are left
// unwritten.
void CONTACT_computeMassData(CONTACT* c) {
    if (c->friction != 0.0f) {
        buildFullMassData(c);
    } else {
        float k00 = 0.0f;
        c->invMassSum = 0.0f;
        if (c->bodyA != nullptr) {
            c->invMassA = 1.0f / c->bodyA->mass;
            PHYS_getInvInertia(c->bodyA, c->invInertiaA);
            c->angularA[0] = cv::cross(c->rA, c->normal);
            c->responseA[0] = PHYS_mulMat3(c->invInertiaA, c->angularA[0]);
            c->responseA[1] = c->responseA[2] = VEC3{};
            k00 += c->invMassA + cv::dot(c->angularA[0], c->responseA[0]);
        } else {
            c->invMassA = 0.0f;
        }
        if (c->bodyB != nullptr) {
            c->invMassB = 1.0f / c->bodyB->mass;
            PHYS_getInvInertia(c->bodyB, c->invInertiaB);
            c->angularB[0] = cv::cross(c->rB, c->normal);
            c->responseB[0] = PHYS_mulMat3(c->invInertiaB, c->angularB[0]);
            c->responseB[1] = c->responseB[2] = VEC3{};
            k00 += c->invMassB + cv::dot(c->angularB[0], c->responseB[0]);
        } else {
            c->invMassB = 0.0f;
        }
        c->pairMatrix[0] = k00;
    }
    c->massDataReady = 1;
    c->positionDataReady = 1;
}

// Finds the changes caused by the impulse that would bring the normal velocity to zero: with
// velocity[0] = -2 and k00 = 0.5 it is 4. The blocks are overwritten and the accumulated impulse
// is not touched, so the call can serve as a probe.
void CONTACT_trialNormalResponse(CONTACT* c, float lin[6], float ang[6]) {
    ensureMassData(c);
    const float lambda[3] = {-c->velocity[0] / c->pairMatrix[0], 0.0f, 0.0f};
    std::memset(lin, 0, 6 * sizeof(float));
    std::memset(ang, 0, 6 * sizeof(float));
    const VEC3 P = cv::scale(c->normal, lambda[0]);
    if (c->bodyA != nullptr) {
        PHYS_storeBlockVector(lin, cv::scale(P, c->invMassA));
        PHYS_storeBlockVector(ang, cv::scale(c->responseA[0], lambda[0]));
    }
    if (c->bodyB != nullptr) {
        PHYS_storeBlockVector(lin + 3, cv::scale(P, -c->invMassB));
        PHYS_storeBlockVector(ang + 3, cv::scale(c->responseB[0], -lambda[0]));
    }
}

// Solves one contact on its own. lin and ang are overwritten in every case; posLin and posAng are
// written only when the result is 1, so a caller must not read them after a 0.
int32_t CONTACT_resolveVelocity(CONTACT* c, float lin[6], float ang[6], float posLin[6], float posAng[6],
                                const SIMINFO* info, float scale) {
    ensureMassData(c);
    // A scale of 0 means unscaled, not a target of zero.
    const float vn = scale != 0.0f ? c->velocity[0] * scale : c->velocity[0];
    const float k00 = c->pairMatrix[0];
    if (c->friction == 0.0f) {
        CONTACT_trialNormalResponse(c, lin, ang);
        // The changes are linear in the impulse, so scaling the trial's blocks equals solving for
        // vn, and the impulse added below matches them.
        if (scale != 0.0f) {
            for (int i = 0; i < 6; ++i) {
                lin[i] *= scale;
                ang[i] *= scale;
            }
        }
        c->accumulatedImpulse[0] += -vn / k00;
    } else {
        // The coupled solve asks for nine tenths of the error in all three directions; the sliding
        // solve below uses the full vn.
        const float b[3] = {0.9f * -vn, 0.9f * -c->velocity[1], 0.9f * -c->velocity[2]};
        float lambda[3];
        PHYS_solveFactoredSym3(c->factor, b, lambda);
        const float tangential = std::sqrt(lambda[1] * lambda[1] + lambda[2] * lambda[2]);
        // A purely normal result takes the one-row solve, which also keeps a zero tangential away
        // from the divisions below.
        if (tangential == 0.0f) {
            lambda[0] = -c->velocity[0] / k00;
            lambda[1] = lambda[2] = 0.0f;
        } else if (tangential > c->friction * lambda[0]) {
            // Sliding: the friction direction is kept and its size tied to the normal impulse, so
            // row 0 of K gives one equation for lambda[0]. With friction 0.5 and a solved (2, 3,
            // 4), the tangential 5 exceeds 1 and the direction is (0.6, 0.8). If vn = -2, k00 = 1
            // and the coupling terms are 0, the impulse becomes (2, 0.6, 0.8), whose tangential
            // length 1 lies on the cone.
            const float t1 = lambda[1] / tangential, t2 = lambda[2] / tangential;
            lambda[0] = -vn / (k00 + c->friction * (c->pairMatrix[1] * t1 + c->pairMatrix[2] * t2));
            if (lambda[0] >= 0.0f) {
                lambda[1] = c->friction * lambda[0] * t1;
                lambda[2] = c->friction * lambda[0] * t2;
            } else {
                // The coupling terms can make the sliding result negative; friction is then
                // dropped and the normal row solved alone. A NaN lands here too, because it fails
                // the comparison above.
                lambda[0] = -vn / k00;
                lambda[1] = lambda[2] = 0.0f;
            }
        }
        // A singular K can surface as NaN or infinity. Zeroing all three components turns the call
        // into no change instead of spreading the value to the bodies.
        if (!allFinite(lambda, 3)) {
            lambda[0] = lambda[1] = lambda[2] = 0.0f;
        }
        // impulseChanges adds to the blocks, so they have to be cleared first.
        std::memset(lin, 0, 6 * sizeof(float));
        std::memset(ang, 0, 6 * sizeof(float));
        impulseChanges(c, lambda, false, lin, ang);
        for (int i = 0; i < 3; ++i) c->accumulatedImpulse[i] += lambda[i];
    }
    if (c->displacement[0] < 0.0f && info->do_error_resolution_for_contacts) {
        CONTACT_resolvePosition(c, posLin, posAng, info);
        return 1;
    }
    return 0;
}

// Splits the displacement between the bodies' translation and rotation by how easily each yields,
// and moves the bodies at once. The blocks receive the same motion as pseudo-velocities over
// projection_time. displacement itself stays as it was; CONTACT_motionChangedA and B update it
// when given those blocks and that time.
void CONTACT_resolvePosition(CONTACT* c, float lin[6], float ang[6], const SIMINFO* info) {
    if (!c->positionDataReady) {
        CONTACT_computeMassData(c);
    }
    RIGIDBODY* bodies[2] = {c->bodyA, c->bodyB};
    const VEC3 arms[2] = {c->rA, c->rB};
    const float invMass[2] = {c->invMassA, c->invMassB};
    VEC3 axis[2];
    float total = 0.0f;
    for (int k = 0; k < 2; ++k) {
        c->positionWeight[k] = 0.0f;
        // axis[k] stays unset for a null body; the second loop skips the same bodies and so never
        // reads it.
        if (bodies[k] == nullptr) continue;
        axis[k] = cv::cross(arms[k], c->normal);
        const float len2 = cv::lengthSq(axis[k]);
        if (len2 != 0.0f) {
            const float cIc = cv::dot(axis[k], PHYS_mulMat3(bodies[k]->worldInertia, axis[k]));
            // This is the inverse mass the contact point shows along the normal when the body only
            // rotates. With len2 = 4 and an inertia of 2 about the axis, cIc is 8 and the weight
            // 16 / 8 = 2, the same as 4 / 2.
            c->positionWeight[k] = len2 * len2 / cIc;
        }
        total += invMass[k] + c->positionWeight[k];
    }
    std::memset(lin, 0, 6 * sizeof(float));
    std::memset(ang, 0, 6 * sizeof(float));
    // With no movable body, or a weight that overflowed, the cleared blocks report no motion and
    // the bodies stay put.
    if (total == 0.0f || !std::isfinite(total)) {
        return;
    }
    const float s = c->displacement[0];
    for (int k = 0; k < 2; ++k) {
        if (bodies[k] == nullptr) continue;
        const float sign = k == 0 ? -1.0f : 1.0f;
        // Both shares are distances along the normal. For s = -0.02, body A with inverse mass 1
        // and weight 1, and no body B, total is 2: rotation and translation each take 0.01,
        // together undoing the 0.02. A moves along the normal and B against it.
        float angular = sign * (c->positionWeight[k] * s / total);
        float linear = sign * (invMass[k] * s / total);
        // The in-plane arm is as long as r x n for a unit normal, so the limit on the distance
        // caps the turning angle at max_angular_error_to_compensate.
        const VEC3 inPlane = cv::madd(arms[k], c->normal, -cv::dot(arms[k], c->normal));
        const float limit = cv::length(inPlane) * info->max_angular_error_to_compensate;
        if (std::fabs(angular) > limit) {
            const float clamped = angular > 0.0f ? limit : -limit;
            // What rotation may not take goes to translation, so the sum is kept: angular 0.03
            // with limit 0.02 and linear 0.01 becomes 0.02 and 0.02.
            linear = linear + angular - clamped;
            angular = clamped;
        }
        const float len2 = cv::lengthSq(axis[k]);
        VEC3 w{};
        if (angular != 0.0f && len2 != 0.0f) {
            // Turning by w for projection_time moves the contact point by w . (r x n) times that
            // time, which is exactly `angular` to first order. The test above avoids dividing by a
            // zero len2.
            w = cv::scale(axis[k], angular / (len2 * info->projection_time));
        }
        const VEC3 v = cv::scale(c->normal, linear * info->inverse_projection_time);
        PHYS_storeBlockVector(lin + 3 * k, v);
        PHYS_storeBlockVector(ang + 3 * k, w);
        bodies[k]->position = cv::madd(bodies[k]->position, c->normal, linear);
        PHYS_rotateQuat(&bodies[k]->orientation, w, info->projection_time);
        bodies[k]->changed = 1;
    }
}

// Adds [a x] I^-1 [b x] to M one column at a time. M is not cleared, so a caller can seed it and
// sum several bodies.
void PHYS_addCouplingBlock(float M[3][3], const VEC3& a, const float invInertia[3][3], const VEC3& b) {
    // Column j of [b x] is b x e_j; M e_j += a x (I^-1 (b x e_j)).
    for (int j = 0; j < 3; ++j) {
        VEC3 e{};
        cv::set(e, j, 1.0f);
        const VEC3 col = cv::cross(a, PHYS_mulMat3(invInertia, cv::cross(b, e)));
        M[0][j] += col.x;
        M[1][j] += col.y;
        M[2][j] += col.z;
    }
}

namespace {

// Builds the pair's 6x6 in `c` and its mirror in `p`.
void buildPairMatrix(CONTACT* c, CONTACT* p, float diagonalScale) {
    // Both contacts need invMassSum, parts and frames before anything below reads them.
    ensurePairData(c);
    ensurePairData(p);
    // The contacts share both bodies, either side for side or exchanged. Two null A sides compare
    // equal and count as side for side.
    const bool sameA = p->bodyA == c->bodyA;
    float M[3][3] = {};
    for (int i = 0; i < 3; ++i) M[i][i] = -c->invMassSum;
    if (c->bodyA != nullptr) {
        // The second arm must belong to the same body as the first, so an exchanged partner
        // supplies its B arm for c's body A.
        PHYS_addCouplingBlock(M, c->rA, c->invInertiaA, sameA ? p->rA : p->rB);
    }
    if (c->bodyB != nullptr) {
        PHYS_addCouplingBlock(M, c->rB, c->invInertiaB, sameA ? p->rB : p->rA);
    }
    // A partner whose sides are exchanged pushes this contact's bodies the other way.
    const float sign = sameA ? -1.0f : 1.0f;
    VEC3 rowsC[3], rowsP[3];
    frameRows(c, rowsC);
    frameRows(p, rowsP);
    float C[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            VEC3 Mp{};
            Mp.x = M[0][0] * rowsP[j].x + M[0][1] * rowsP[j].y + M[0][2] * rowsP[j].z;
            Mp.y = M[1][0] * rowsP[j].x + M[1][1] * rowsP[j].y + M[1][2] * rowsP[j].z;
            Mp.z = M[2][0] * rowsP[j].x + M[2][1] * rowsP[j].y + M[2][2] * rowsP[j].z;
            // M holds the negated coupling, -m I + [a x] I^-1 [b x], so the sign of -1 restores it
            // for matching sides, while exchanged sides keep the reversal. C[i][j] is the velocity
            // along c's row i per unit impulse along p's row j.
            C[i][j] = sign * cv::dot(rowsC[i], Mp);
        }
    }
    float own[3][3], other[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            own[i][j] = c->partA[i][j] + c->partB[i][j];
            other[i][j] = p->partA[i][j] + p->partB[i][j];
        }
    }
    // Each contact stores the matrix with itself first, so the coupling block is C for c and its
    // transpose for p. Either contact can then lead a solve without reordering the matrix.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c->pairMatrix[6 * i + j] = own[i][j];
            c->pairMatrix[6 * (i + 3) + j + 3] = other[i][j];
            c->pairMatrix[6 * i + j + 3] = C[i][j];
            c->pairMatrix[6 * (j + 3) + i] = C[i][j];
            p->pairMatrix[6 * i + j] = other[i][j];
            p->pairMatrix[6 * (i + 3) + j + 3] = own[i][j];
            p->pairMatrix[6 * i + j + 3] = C[j][i];
            p->pairMatrix[6 * (j + 3) + i] = C[j][i];
        }
    }
    for (int i = 0; i < 6; ++i) {
        // Index 7 * i walks the diagonal of the 6x6. Element 0 is also the k00 of the
        // single-contact solves, which read the scaled value from here on.
        c->pairMatrix[7 * i] *= diagonalScale;
        p->pairMatrix[7 * i] *= diagonalScale;
    }
}

// The pair's velocity changes from the two contact-frame impulses, in c's blocks.
void pairChanges(CONTACT* c, const CONTACT* p, const float L[6], float lin[6], float ang[6]) {
    std::memset(lin, 0, 6 * sizeof(float));
    std::memset(ang, 0, 6 * sizeof(float));
    impulseChanges(c, L, false, lin, ang);
    impulseChanges(p, L + 3, p->bodyA != c->bodyA, lin, ang);
}

// best and bestIndex carry over between calls, so several lists compete for one minimum; on a tie
// the earlier candidate stays.
void searchList(const CONTACT* contacts, const int16_t* list, int32_t count, const RIGIDBODY* otherSide,
                bool candidateAIsOther, bool swapped, const float lin[6], const float ang[6], float* best,
                int32_t* bestIndex) {
    for (int32_t k = 0; k < count; ++k) {
        const CONTACT* candidate = &contacts[list[k]];
        const RIGIDBODY* side = candidateAIsOther ? candidate->bodyA : candidate->bodyB;
        if (side != otherSide) continue;
        const float measure = CONTACT_pairResponse(candidate, lin, ang, swapped);
        if (measure < *best) {
            *best = measure;
            *bestIndex = list[k];
        }
    }
}

}  // namespace

// Solves contact `index` together with a partner on the same two bodies. For an unpaired contact,
// lin and ang must hold a trial's velocity changes on entry, as the search measures candidates
// with them. A result of 0 means no partner was found and leaves the blocks untouched; 1 means
// they now hold the pair's changes.
int32_t PHYS_resolveContactCone(CONTACT* contacts, int32_t index, float lin[6], float ang[6], const SIMINFO* info) {
    CONTACT* c = &contacts[index];
    if (c->partner < 0) {
        float best = FLT_MAX;
        int32_t bestIndex = -1;
        if (c->bodyA != nullptr) {
            const PHYS_CONSTRAINT_LISTS& l = c->bodyA->lists;
            // The first list is searched with sides matching c's, the second with sides exchanged.
            // Without a body A the search starts from body B and looks for candidates whose other
            // side is null as well.
            searchList(contacts, l.contacts[0], l.contactCount[0], c->bodyB, false, false, lin, ang, &best, &bestIndex);
            searchList(contacts, l.contacts[1], l.contactCount[1], c->bodyB, true, true, lin, ang, &best, &bestIndex);
        } else if (c->bodyB != nullptr) {
            const PHYS_CONSTRAINT_LISTS& l = c->bodyB->lists;
            searchList(contacts, l.contacts[1], l.contactCount[1], nullptr, true, false, lin, ang, &best, &bestIndex);
            searchList(contacts, l.contacts[0], l.contactCount[0], nullptr, false, true, lin, ang, &best, &bestIndex);
        }
        // The contact can meet itself in the lists; if nothing responds lower than it does, it
        // stays single. The normals must also nearly agree: for unit vectors a dot product above
        // 0.8 is an angle below about 37 degrees.
        if (bestIndex < 0 || bestIndex == index || cv::dot(c->normal, contacts[bestIndex].normal) <= 0.8f) {
            return 0;
        }
        CONTACT* p = &contacts[bestIndex];
        // The link is set on both sides, so a later call for either contact skips the search and
        // uses its own stored matrix.
        c->partner = bestIndex;
        p->partner = index;
        buildPairMatrix(c, p, info->pair_diagonal_scale);
    }
    CONTACT* p = &contacts[c->partner];
    // The solver updates e as it steps, so it gets a copy and the cached velocities stay
    // unchanged. The factor 0.9 is the one the single solve uses.
    float e[6] = {0.9f * c->velocity[0], 0.9f * c->velocity[1], 0.9f * c->velocity[2],
                  0.9f * p->velocity[0], 0.9f * p->velocity[1], 0.9f * p->velocity[2]};
    float L[6];
    PHYS_solveConeImpulse(c->pairMatrix, e, L, c->friction, p->friction);
    if (!allFinite(L, 6)) {
        for (float& v : L) v = 0.0f;
    }
    pairChanges(c, p, L, lin, ang);
    // L holds c's three components first and then the partner's, and each contact accumulates its
    // own.
    for (int i = 0; i < 3; ++i) {
        c->accumulatedImpulse[i] += L[i];
        p->accumulatedImpulse[i] += L[3 + i];
    }
    return 1;
}

// Corrects the overlap of an existing pair by moving both bodies, without searching for a partner.
// A result of 0, for an unpaired contact or when neither displacement is negative, leaves the
// blocks and bodies as they were.
int32_t PHYS_resolveContactPairPosition(CONTACT* contacts, int32_t index, float lin[6], float ang[6],
                                        const SIMINFO* info) {
    CONTACT* c = &contacts[index];
    if (c->partner < 0) {
        return 0;
    }
    CONTACT* p = &contacts[c->partner];
    if (c->displacement[0] >= 0.0f && p->displacement[0] >= 0.0f) {
        return 0;
    }
    // The contact with the lower displacement leads the solve, and the partner leads on a tie. The
    // leader's own matrix already has it in the first three rows.
    const bool partnerFirst = p->displacement[0] <= c->displacement[0];
    const CONTACT* first = partnerFirst ? p : c;
    const CONTACT* second = partnerFirst ? c : p;
    const float k = info->inverse_projection_time;
    // Dividing the displacements by the projection time makes them velocities, so the velocity
    // solver can be used for positions.
    float e[6] = {k * first->displacement[0],  k * first->displacement[1],  k * first->displacement[2],
                  k * second->displacement[0], k * second->displacement[1], k * second->displacement[2]};
    float solved[6];
    PHYS_solveConeImpulse(first->pairMatrix, e, solved, first->friction, second->friction);
    if (!allFinite(solved, 6)) {
        for (float& v : solved) v = 0.0f;
    }
    float L[6];
    // pairChanges expects c's impulse first, so a solution led by the partner has its halves
    // exchanged.
    for (int i = 0; i < 3; ++i) {
        L[i] = partnerFirst ? solved[3 + i] : solved[i];
        L[3 + i] = partnerFirst ? solved[i] : solved[3 + i];
    }
    pairChanges(c, p, L, lin, ang);
    const float time = info->projection_time;
    if (c->bodyA != nullptr) {
        moveBody(c->bodyA, PHYS_blockVector(lin), PHYS_blockVector(ang), time);
    }
    if (c->bodyB != nullptr) {
        moveBody(c->bodyB, PHYS_blockVector(lin + 3), PHYS_blockVector(ang + 3), time);
    }
    return 1;
}

// The arm is set by CONTACT_prepare only if the body on that side exists, so this and its three
// siblings are meant for a side that has a body.
void CONTACT_velocityChangedA(CONTACT* c, const float dv[3], const float dw[3]) {
    notifyVelocity(c, c->rA, true, PHYS_blockVector(dv), PHYS_blockVector(dw));
}

void CONTACT_velocityChangedB(CONTACT* c, const float dv[3], const float dw[3]) {
    notifyVelocity(c, c->rB, false, PHYS_blockVector(dv), PHYS_blockVector(dw));
}

void CONTACT_motionChangedA(CONTACT* c, const float dv[3], const float dw[3], float time) {
    notifyMotion(c, c->rA, true, PHYS_blockVector(dv), PHYS_blockVector(dw), time);
}

void CONTACT_motionChangedB(CONTACT* c, const float dv[3], const float dw[3], float time) {
    notifyMotion(c, c->rB, false, PHYS_blockVector(dv), PHYS_blockVector(dw), time);
}

#if defined(__SSE2__)

namespace {

// The list notifications with a contact's three frame rows in lanes: u = dv + dw x r and its
// dots with the normal and the tangents take the same products and sums, in the same order,
// as the scalar forms above (each dot is (x + y) + z), so the cached errors come out the same
// bit for bit. A vector's fourth lane holds whatever follows it in the record and is never kept.
struct ChangeLanes {
    __m128 dv, dwYZX, dwZXY;

    ChangeLanes(const float dv3[3], const float dw3[3]) {
        dv = _mm_setr_ps(dv3[0], dv3[1], dv3[2], 0.0f);
        const __m128 dw = _mm_setr_ps(dw3[0], dw3[1], dw3[2], 0.0f);
        // The two rotated copies of dw are the same for every contact in a list, so they are made
        // once. _MM_SHUFFLE names lanes from the highest down: (3, 0, 2, 1) turns (x, y, z) into
        // (y, z, x).
        dwYZX = _mm_shuffle_ps(dw, dw, _MM_SHUFFLE(3, 0, 2, 1));
        dwZXY = _mm_shuffle_ps(dw, dw, _MM_SHUFFLE(3, 1, 0, 2));
    }

    // (normal . u, tangent1 . u, tangent2 . u) in lanes 0-2 for the arm r.
    __m128 frameDots(const CONTACT* c, const VEC3& r) const {
        const __m128 arm = _mm_loadu_ps(&r.x);
        const __m128 armZXY = _mm_shuffle_ps(arm, arm, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 armYZX = _mm_shuffle_ps(arm, arm, _MM_SHUFFLE(3, 0, 2, 1));
        // Lane 0 of the cross product is dw.y * r.z - dw.z * r.y, and the other lanes follow by
        // rotation.
        const __m128 u = _mm_add_ps(dv, _mm_sub_ps(_mm_mul_ps(dwYZX, armZXY), _mm_mul_ps(dwZXY, armYZX)));
        __m128 n = _mm_mul_ps(_mm_loadu_ps(&c->normal.x), u);
        __m128 t1 = _mm_mul_ps(_mm_loadu_ps(&c->tangent1.x), u);
        __m128 t2 = _mm_mul_ps(_mm_loadu_ps(&c->tangent2.x), u);
        __m128 unused = _mm_setzero_ps();
        // Before the transpose each register holds one row's x, y and z products; afterwards n
        // holds the three x products, t1 the y and t2 the z. Two additions then finish all three
        // dots, and the stray fourth lanes end up in `unused`.
        _MM_TRANSPOSE4_PS(n, t1, t2, unused);
        return _mm_add_ps(_mm_add_ps(n, t1), t2);
    }
};

}  // namespace

void CONTACT_velocityChangedList(CONTACT* contacts, const int16_t* list, int32_t count, bool sideA, const float dv[3],
                                 const float dw[3]) {
    const ChangeLanes change(dv, dw);
    for (int32_t k = 0; k < count; ++k) {
        CONTACT* c = &contacts[list[k]];
        const __m128 dots = change.frameDots(c, sideA ? c->rA : c->rB);
        const __m128 old = _mm_loadu_ps(c->velocity);
        // A four-lane store straight into velocity would overwrite the field behind it, so the
        // result goes through a local array and only the wanted entries are copied.
        alignas(16) float velocity[4];
        _mm_store_ps(velocity, sideA ? _mm_add_ps(old, dots) : _mm_sub_ps(old, dots));
        c->velocity[0] = velocity[0];
        if (c->friction != 0.0f) {
            c->velocity[1] = velocity[1];
            c->velocity[2] = velocity[2];
        }
    }
}

void CONTACT_motionChangedList(CONTACT* contacts, const int16_t* list, int32_t count, bool sideA, const float dv[3],
                               const float dw[3], float time) {
    const ChangeLanes change(dv, dw);
    const __m128 scale = _mm_set1_ps(time);
    for (int32_t k = 0; k < count; ++k) {
        CONTACT* c = &contacts[list[k]];
        // Scaling by time comes before the addition or subtraction, which gives the same rounding
        // as the signed time in notifyMotion.
        const __m128 moved = _mm_mul_ps(scale, change.frameDots(c, sideA ? c->rA : c->rB));
        const __m128 old = _mm_loadu_ps(c->displacement);
        alignas(16) float displacement[4];
        _mm_store_ps(displacement, sideA ? _mm_add_ps(old, moved) : _mm_sub_ps(old, moved));
        c->displacement[0] = displacement[0];
        c->displacement[1] = displacement[1];
        c->displacement[2] = displacement[2];
    }
}

#else

void CONTACT_velocityChangedList(CONTACT* contacts, const int16_t* list, int32_t count, bool sideA, const float dv[3],
                                 const float dw[3]) {
    const VEC3 v = PHYS_blockVector(dv), w = PHYS_blockVector(dw);
    // sideA holds for the whole list: each listed contact must have the changed body on that side,
    // since the arm and the sign both follow from it.
    if (sideA) {
        for (int32_t k = 0; k < count; ++k) {
            CONTACT* c = &contacts[list[k]];
            notifyVelocity(c, c->rA, true, v, w);
        }
    } else {
        for (int32_t k = 0; k < count; ++k) {
            CONTACT* c = &contacts[list[k]];
            notifyVelocity(c, c->rB, false, v, w);
        }
    }
}

void CONTACT_motionChangedList(CONTACT* contacts, const int16_t* list, int32_t count, bool sideA, const float dv[3],
                               const float dw[3], float time) {
    const VEC3 v = PHYS_blockVector(dv), w = PHYS_blockVector(dw);
    if (sideA) {
        for (int32_t k = 0; k < count; ++k) {
            CONTACT* c = &contacts[list[k]];
            notifyMotion(c, c->rA, true, v, w, time);
        }
    } else {
        for (int32_t k = 0; k < count; ++k) {
            CONTACT* c = &contacts[list[k]];
            notifyMotion(c, c->rB, false, v, w, time);
        }
    }
}

#endif
