/*
 * Moves a rigid body through time: callers gather forces and impulses on it, and an integration
 * turns them into velocity and pose. The quaternion is the master copy of the orientation; the
 * rotation rows and, for a body with unequal moments, both world inertia tensors are derived from
 * it. Setters only raise the changed flag, and PHYS_integrate refreshes first when it is set,
 * because applying impulses reads the rows. A step then runs through impulses, accelerations,
 * velocities, position and orientation, and ends with a refresh. Mass and moments must be set
 * before that, since they are divisors.
 */
#include "dynamics/body.h"

#include <cmath>
#include <cstring>

#include "collide/pair_geometry.h"
#include "collide/vec3_ops.h"

namespace {

float clampf(float v, float limit) {
    return v > limit ? limit : (v < -limit ? -limit : v);
}

bool finitePositive(float v) {
    return std::isfinite(v) && v > 0.0f;
}

// The world inertia Rt diag(I) R of a non-scalar body, using the orthonormality of R.
void rebuildWorldInertia(RIGIDBODY* body) {
    const VEC3* R = body->rotation;
    const float I0 = body->principalMoments.x, I1 = body->principalMoments.y, I2 = body->principalMoments.z;
    float(*w)[3] = body->worldInertia;
    for (int c = 0; c < 3; ++c) {
        const float r0 = cv::at(R[0], c), r1 = cv::at(R[1], c), r2 = cv::at(R[2], c);
        w[c][c] = r0 * r0 * I0 + r1 * r1 * I1 + r2 * r2 * I2;
    }
    // In full this entry is I0 R0x R0y + I1 R1x R1y + I2 R2x R2y. The columns of an orthonormal R
    // are perpendicular, so R2x R2y equals -(R0x R0y + R1x R1y), which leaves only differences of
    // moments. Rows that are not orthonormal would break this.
    w[0][1] = w[1][0] = -((I2 - I0) * R[0].x * R[0].y + (I2 - I1) * R[1].x * R[1].y);
    w[0][2] = w[2][0] = -((I2 - I0) * R[0].x * R[0].z + (I2 - I1) * R[1].x * R[1].z);
    w[1][2] = w[2][1] = -((I2 - I0) * R[0].y * R[0].z + (I2 - I1) * R[1].y * R[1].z);
    PHYS_invertSym3(body->worldInertia, body->invWorldInertia);
}

}  // namespace

VEC3 PHYS_mulMat3(const float m[3][3], const VEC3& v) {
    return VEC3{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// Each axis is limited on its own, so the direction can change: with a limit of 10, (20, 5, 0)
// becomes (10, 5, 0).
void PHYS_clampComponents(VEC3* v, float limit) {
    v->x = clampf(v->x, limit);
    v->y = clampf(v->y, limit);
    v->z = clampf(v->z, limit);
}

// Mass, moments and rotation rows stay zero until PHYS_setMassProps fills them, so that call must
// come before the first integration.
void PHYS_initBody(RIGIDBODY* body) {
    std::memset(body, 0, sizeof(*body));
    body->orientation.w = 1.0f;
    body->changed = 1;
}

int PHYS_setMassProps(const VEC3& gravity, RIGIDBODY* body, const VEC3& moments, float mass, int32_t scalarFlag) {
    // Tested before the first write, so that a refused call leaves the body as it was.
    if (!finitePositive(mass) || !finitePositive(moments.x) || !finitePositive(moments.y) ||
        !finitePositive(moments.z)) {
        return 0;
    }
    body->gravity = gravity;
    body->scalarInertia = scalarFlag;
    if (moments.x == moments.y && moments.x == moments.z) {
        body->scalarInertia = 1;
    }
    if (body->scalarInertia) {
        // A set flag with unequal moments replaces them by their mean: 1, 2 and 3 become 2 on each
        // axis. Such a tensor is the same in every orientation, so it is written here and
        // PHYS_quatToMatrix leaves it alone.
        const float s = (moments.z + moments.y + moments.x) * 0.33333334f;
        body->principalMoments = VEC3{s, s, s};
        std::memset(body->worldInertia, 0, sizeof(body->worldInertia));
        std::memset(body->invWorldInertia, 0, sizeof(body->invWorldInertia));
        for (int i = 0; i < 3; ++i) {
            body->worldInertia[i][i] = s;
            body->invWorldInertia[i][i] = 1.0f / s;
        }
    } else {
        body->principalMoments = moments;
    }
    body->mass = mass;
    body->changed = 1;
    PHYS_refresh(body);
    return 1;
}

void PHYS_setPosition(RIGIDBODY* body, const VEC3& position) {
    body->position = position;
    body->changed = 1;
}

void PHYS_translate(RIGIDBODY* body, const VEC3& offset) {
    body->position = cv::add(body->position, offset);
    body->changed = 1;
}

void PHYS_getPosition(const RIGIDBODY* body, VEC3* out) {
    *out = body->position;
}

void PHYS_getVelocity(const RIGIDBODY* body, VEC3* out) {
    *out = body->velocity;
}

void PHYS_getAngularVelocity(const RIGIDBODY* body, VEC3* out) {
    *out = body->angularVelocity;
}

void PHYS_getPrincipalMoments(const RIGIDBODY* body, VEC3* out) {
    *out = body->principalMoments;
}

void PHYS_getRotation(const RIGIDBODY* body, float out[9]) {
    for (int r = 0; r < 3; ++r) {
        out[3 * r + 0] = body->rotation[r].x;
        out[3 * r + 1] = body->rotation[r].y;
        out[3 * r + 2] = body->rotation[r].z;
    }
}

// Writes through this pointer skip the clamp of PHYS_setVelocity; the next integration applies it.
VEC3* PHYS_velocityRef(RIGIDBODY* body) {
    return &body->velocity;
}

VEC3* PHYS_angularVelocityRef(RIGIDBODY* body) {
    return &body->angularVelocity;
}

// The rows are derived data: a write here does not reach the quaternion and is lost at the next
// PHYS_refresh.
VEC3* PHYS_rotationRef(RIGIDBODY* body) {
    return body->rotation;
}

float* PHYS_invInertiaRef(RIGIDBODY* body) {
    return &body->invWorldInertia[0][0];
}

void PHYS_setVelocity(RIGIDBODY* body, const VEC3& velocity) {
    body->velocity = velocity;
    PHYS_clampComponents(&body->velocity, PHYS_MAX_LINEAR_VELOCITY);
    body->changed = 1;
}

void PHYS_setAngularVelocity(RIGIDBODY* body, const VEC3& angularVelocity) {
    body->angularVelocity = angularVelocity;
    PHYS_clampComponents(&body->angularVelocity, PHYS_MAX_ANGULAR_VELOCITY);
    body->changed = 1;
}

// The rows and world tensors keep the old orientation until PHYS_refresh runs, directly or through
// the next PHYS_integrate.
void PHYS_setOrientation(RIGIDBODY* body, const QUAT& q) {
    body->orientation = q;
    PHYS_normaliseQuat(&body->orientation);
    body->changed = 1;
}

void PHYS_setOrientationFromMatrix(RIGIDBODY* body, VEC3 rows[3]) {
    PHYS_basisFromDir(rows, &body->orientation);
    PHYS_normaliseQuat(&body->orientation);
    body->changed = 1;
}

void PHYS_refresh(RIGIDBODY* body) {
    // Comes first because the row formulas hold only for a unit quaternion.
    PHYS_normaliseQuat(&body->orientation);
    PHYS_quatToMatrix(body);
    body->changed = 0;
}

// Forces add up until a PHYS_integrate with non-zero dt uses and clears them; dt = 0 keeps them.
void PHYS_addForce(RIGIDBODY* body, const VEC3& force) {
    body->force = cv::add(body->force, force);
}

void PHYS_clearForce(RIGIDBODY* body) {
    body->force = VEC3{};
}

void PHYS_addImpulse(RIGIDBODY* body, const VEC3& impulse) {
    body->linearImpulse = cv::add(body->linearImpulse, impulse);
}

void PHYS_clearImpulse(RIGIDBODY* body) {
    body->linearImpulse = VEC3{};
}

void PHYS_clearAngularImpulse(RIGIDBODY* body) {
    body->angularImpulse = VEC3{};
}

// The vector goes into the impulse sums, so its effect on velocity does not depend on dt. An
// impulse (0, 2, 0) one unit along x from the position adds (0, 0, 2) to the angular sum.
void PHYS_addForceAtPoint(RIGIDBODY* body, const VEC3& point, const VEC3& impulse) {
    body->linearImpulse = cv::add(body->linearImpulse, impulse);
    body->angularImpulse = cv::add(body->angularImpulse, cv::cross(cv::sub(point, body->position), impulse));
}

void PHYS_getInvInertia(const RIGIDBODY* body, float out[3][3]) {
    if (body->scalarInertia) {
        const float s = body->invWorldInertia[0][0];
        std::memset(out, 0, sizeof(float) * 9);
        out[0][0] = out[1][1] = out[2][2] = s;
        return;
    }
    std::memcpy(out, body->invWorldInertia, sizeof(float) * 9);
}

void PHYS_localVelocity(const RIGIDBODY* body, VEC3* out) {
    *out = cv::toFrame(body->rotation, body->velocity);
}

void PHYS_localAngularVelocity(const RIGIDBODY* body, VEC3* out) {
    *out = cv::toFrame(body->rotation, body->angularVelocity);
}

void PHYS_motionDir(const RIGIDBODY* body, VEC3* out) {
    VEC3 d = cv::sub(body->position, body->previousPosition);
    const float length = cv::length(d);
    if (length != 0.0f) {
        d = cv::scale(d, 1.0f / length);
    }
    *out = d;
}

// Row i is body axis i in world coordinates. A quarter turn about z has z = w = 0.7071 and gives
// (0, 1, 0), (-1, 0, 0), (0, 0, 1): body x now points along world y.
void PHYS_quatToRows(const QUAT& q, VEC3 rows[3]) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    rows[0] = VEC3{2.0f * (x * x + w * w) - 1.0f, 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
    rows[1] = VEC3{2.0f * (x * y - w * z), 2.0f * (y * y + w * w) - 1.0f, 2.0f * (y * z + w * x)};
    rows[2] = VEC3{2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 2.0f * (z * z + w * w) - 1.0f};
}

void PHYS_quatToMatrix(RIGIDBODY* body) {
    PHYS_quatToRows(body->orientation, body->rotation);
    if (!body->scalarInertia) {
        rebuildWorldInertia(body);
    }
}

// Reads only the upper triangle of a. The two arrays must be distinct, since a is still read after
// out[0][0] is written. The determinant is not tested; for a world inertia it is the product of
// the principal moments, so positive moments keep it above zero.
void PHYS_invertSym3(const float a[3][3], float out[3][3]) {
    const float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[1][2]) -
                      (a[1][1] * a[0][2] * a[0][2] + a[2][2] * a[0][1] * a[0][1]) + 2.0f * a[0][1] * a[0][2] * a[1][2];
    out[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[1][2]) / det;
    out[1][1] = (a[2][2] * a[0][0] - a[0][2] * a[0][2]) / det;
    out[2][2] = (a[1][1] * a[0][0] - a[0][1] * a[0][1]) / det;
    out[0][1] = out[1][0] = (a[0][2] * a[1][2] - a[2][2] * a[0][1]) / det;
    out[0][2] = out[2][0] = (a[1][2] * a[0][1] - a[1][1] * a[0][2]) / det;
    out[1][2] = out[2][1] = (a[0][2] * a[0][1] - a[1][2] * a[0][0]) / det;
}

void PHYS_normaliseQuat(QUAT* q) {
    if (q->w == 0.0f && q->x == 0.0f && q->y == 0.0f && q->z == 0.0f) {
        q->w = 1.0f;
        return;
    }
    // In single precision the squares of very small components could underflow to zero; in double
    // they do not, so the length is non-zero here.
    const double x = q->x, y = q->y, z = q->z, w = q->w;
    const double inv = 1.0 / std::sqrt(x * x + y * y + z * z + w * w);
    q->x = static_cast<float>(x * inv);
    q->y = static_cast<float>(y * inv);
    q->z = static_cast<float>(z * inv);
    q->w = static_cast<float>(w * inv);
}

// Multiplies q on the left by the turn. With w = (0, 0, 2) and time 0.5, r is 2 and half is 0.5, a
// turn of 1 radian. The result is not renormalised; PHYS_integrate leaves that to its closing
// refresh.
void PHYS_rotateQuat(QUAT* q, const VEC3& w, float time) {
    const float r2 = cv::lengthSq(w);
    if (r2 == 0.0f) {
        return;
    }
    const float r = std::sqrt(r2);
    const float half = time * r * 0.5f;
    const float s = std::sin(half) / r;
    const float c = std::cos(half);
    const VEC3 u = cv::scale(w, s);
    const VEC3 v{q->x, q->y, q->z};
    const float newW = c * q->w - cv::dot(u, v);
    const VEC3 newV = cv::add(cv::add(cv::scale(v, c), cv::scale(u, q->w)), cv::cross(u, v));
    *q = QUAT{newV.x, newV.y, newV.z, newW};
}

// The cross product is b x a, which makes this the Hamilton product b a: turn a first, then b. The
// write comes last, so out may be a or b.
void PHYS_quatMul(const QUAT& a, const QUAT& b, QUAT* out) {
    const VEC3 av{a.x, a.y, a.z}, bv{b.x, b.y, b.z};
    const float w = a.w * b.w - cv::dot(av, bv);
    const VEC3 v = cv::add(cv::add(cv::scale(bv, a.w), cv::scale(av, b.w)), cv::cross(bv, av));
    *out = QUAT{v.x, v.y, v.z, w};
}

void PHYS_gyroAccel(const RIGIDBODY* body, VEC3* out) {
    // With scalar inertia L is parallel to the angular velocity and the cross product vanishes.
    if (body->scalarInertia) {
        *out = VEC3{};
        return;
    }
    const VEC3 L = PHYS_mulMat3(body->worldInertia, body->angularVelocity);
    *out = PHYS_mulMat3(body->invWorldInertia, cv::cross(L, body->angularVelocity));
}

namespace {

// The factor that, over one step of dt, takes a velocity the whole way a damping time tau
// would: -(1 - e^(-dt / tau)) / dt.
float PHYS_dampTerm(float dt, float tau) {
    // Adding dt * k * v to v leaves v e^(-dt / tau). With dt = 0.1 and tau = 1, k is about -0.952
    // and a velocity of 10 becomes about 9.05. dt must not be zero.
    return -(1.0f - std::exp(-dt / tau)) / dt;
}

}  // namespace

void PHYS_computeAccelerations(RIGIDBODY* body, float dt) {
    PHYS_gyroAccel(body, &body->angularAcceleration);
    if (body->angularDampingTime > 0.0f) {
        const float k = PHYS_dampTerm(dt, body->angularDampingTime);
        body->angularAcceleration = cv::madd(body->angularAcceleration, body->angularVelocity, k);
    }
    const VEC3 target = cv::add(cv::scale(body->force, 1.0f / body->mass), body->gravity);
    const float tau = body->linearDampingTime;
    if (tau > 0.0f) {
        const float k = PHYS_dampTerm(dt, tau);
        // target * tau is the terminal velocity, and the step shrinks the distance to it by e^(-dt
        // / tau). A target of -10 with tau = 2 settles at -20.
        body->linearAcceleration = cv::scale(cv::sub(body->velocity, cv::scale(target, tau)), k);
    } else {
        body->linearAcceleration = target;
    }
    PHYS_clampComponents(&body->linearAcceleration, PHYS_MAX_LINEAR_ACCELERATION);
    PHYS_clampComponents(&body->angularAcceleration, PHYS_MAX_ANGULAR_ACCELERATION);
}

void PHYS_applyImpulses(RIGIDBODY* body) {
    // In the body axes the inertia is diagonal, so dividing by each moment does the work of the
    // inverse world tensor. The rows must be up to date for this.
    const VEC3 a = cv::toFrame(body->rotation, body->angularImpulse);
    const VEC3 b{a.x / body->principalMoments.x, a.y / body->principalMoments.y, a.z / body->principalMoments.z};
    body->angularVelocity = cv::add(body->angularVelocity, cv::fromFrame(body->rotation, b));
    PHYS_clampComponents(&body->angularVelocity, PHYS_MAX_ANGULAR_VELOCITY);
    if (body->mass > 0.0f) {
        body->velocity = cv::add(body->velocity, cv::scale(body->linearImpulse, 1.0f / body->mass));
    }
    PHYS_clampComponents(&body->velocity, PHYS_MAX_LINEAR_VELOCITY);
    body->linearImpulse = VEC3{};
    body->angularImpulse = VEC3{};
}

void PHYS_integrateVelocity(RIGIDBODY* body, float dt) {
    // Repeats the clamp of PHYS_computeAccelerations, so that the limits also hold for a caller
    // that fills in the accelerations itself.
    PHYS_clampComponents(&body->linearAcceleration, PHYS_MAX_LINEAR_ACCELERATION);
    PHYS_clampComponents(&body->angularAcceleration, PHYS_MAX_ANGULAR_ACCELERATION);
    body->angularVelocity = cv::madd(body->angularVelocity, body->angularAcceleration, dt);
    PHYS_clampComponents(&body->angularVelocity, PHYS_MAX_ANGULAR_VELOCITY);
    body->velocity = cv::madd(body->velocity, body->linearAcceleration, dt);
    PHYS_clampComponents(&body->velocity, PHYS_MAX_LINEAR_VELOCITY);
}

void PHYS_integrate(RIGIDBODY* body, float dt) {
    body->previousPosition = body->position;
    if (body->changed) {
        PHYS_refresh(body);
    }
    PHYS_applyImpulses(body);
    if (dt != 0.0f) {
        PHYS_computeAccelerations(body, dt);
        PHYS_integrateVelocity(body, dt);
        // Uses the velocity just updated: from rest, an acceleration of -10 with dt = 0.1 gives
        // velocity -1 and a move of -0.1.
        body->position = cv::madd(body->position, body->velocity, dt);
        PHYS_rotateQuat(&body->orientation, body->angularVelocity, dt);
        body->force = VEC3{};
    }
    PHYS_refresh(body);
}

// Starts from the rotation rows, not the quaternion, so a pending PHYS_setOrientation needs a
// PHYS_refresh before this call.
void PHYS_rotateBody(RIGIDBODY* body, int32_t axis, float angle) {
    if (axis < 0 || axis > 2) {
        return;
    }
    const float c = std::cos(angle), s = std::sin(angle);
    VEC3 A[3];
    if (axis == 0) {
        A[0] = VEC3{1, 0, 0}, A[1] = VEC3{0, c, s}, A[2] = VEC3{0, -s, c};
    } else if (axis == 1) {
        A[0] = VEC3{c, 0, -s}, A[1] = VEC3{0, 1, 0}, A[2] = VEC3{s, 0, c};
    } else {
        A[0] = VEC3{c, s, 0}, A[1] = VEC3{-s, c, 0}, A[2] = VEC3{0, 0, 1};
    }
    VEC3 rows[3];
    for (int i = 0; i < 3; ++i) {
        // Row i of A is world axis i after the turn. A quarter turn about axis 2 has A[0] = (0, 1,
        // 0), so a body axis along x ends up along y.
        rows[i] = cv::fromFrame(A, body->rotation[i]);
    }
    PHYS_basisFromDir(rows, &body->orientation);
    PHYS_normaliseQuat(&body->orientation);
    body->changed = 1;
    PHYS_refresh(body);
}
