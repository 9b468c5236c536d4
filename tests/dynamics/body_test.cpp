// Rigid-body set-up, setters, impulses and the integration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "body_fixtures.h"
#include "dynamics/body.h"

namespace {

using physics_test::kGravity;

// The default moments differ on each axis, so a mixed-up axis shows in the results. The check is
// an EXPECT because gtest's ASSERT macros need a function that returns void.
RIGIDBODY makeTestBody(const VEC3& moments = VEC3{1.0f, 2.0f, 3.0f}, float mass = 2.0f) {
    RIGIDBODY body;
    PHYS_initBody(&body);
    EXPECT_EQ(PHYS_setMassProps(kGravity, &body, moments, mass, 0), 1);
    return body;
}

TEST(Quaternions, FourZerosBecomeTheIdentityAndAZeroTurnChangesNothing) {
    QUAT q{0, 0, 0, 0};
    PHYS_normaliseQuat(&q);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.w, 1.0f);

    // The squares sum to 0.3, far from unit length, so a zero turn that still normalised the
    // quaternion would change its bytes.
    QUAT unnormalised{0.1f, 0.2f, 0.3f, 0.4f};
    const QUAT before = unnormalised;
    PHYS_rotateQuat(&unnormalised, VEC3{0, 0, 0}, 0.5f);
    EXPECT_EQ(std::memcmp(&before, &unnormalised, sizeof(QUAT)), 0);
}

TEST(Quaternions, TurnProductAndRowsAgree) {
    // A turn about z by pi/2 over one second carries the body's x row onto world y.
    QUAT q{0, 0, 0, 1};
    PHYS_rotateQuat(&q, VEC3{0, 0, 1.5707964f}, 1.0f);
    VEC3 rows[3];
    PHYS_quatToRows(q, rows);
    EXPECT_NEAR(rows[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(rows[0].y, 1.0f, 1e-6f);
    // The same turn as a product with the identity, and twice over equals a half turn.
    QUAT twice;
    PHYS_quatMul(q, q, &twice);
    PHYS_quatToRows(twice, rows);
    EXPECT_NEAR(rows[0].x, -1.0f, 1e-6f);
    EXPECT_NEAR(rows[1].y, -1.0f, 1e-6f);
}

// Each component is limited on its own, at 20 for velocity and 25.12 for angular velocity, so (30,
// -30, 5) becomes (20, -20, 5) and changes direction.
TEST(RigidBody, SettersClampEachComponent) {
    RIGIDBODY body = makeTestBody();
    PHYS_setVelocity(&body, VEC3{30.0f, -30.0f, 5.0f});
    EXPECT_EQ(body.velocity.x, 20.0f);
    EXPECT_EQ(body.velocity.y, -20.0f);
    EXPECT_EQ(body.velocity.z, 5.0f);
    PHYS_setAngularVelocity(&body, VEC3{-40.0f, 1.0f, 26.0f});
    EXPECT_EQ(body.angularVelocity.x, -25.12f);
    EXPECT_EQ(body.angularVelocity.z, 25.12f);
    EXPECT_EQ(body.changed, 1);
}

TEST(RigidBody, EqualMomentsMakeAScalarBody) {
    RIGIDBODY body;
    PHYS_initBody(&body);
    ASSERT_EQ(PHYS_setMassProps(kGravity, &body, VEC3{2.0f, 2.0f, 2.0f}, 1.0f, 0), 1);
    EXPECT_EQ(body.scalarInertia, 1);
    EXPECT_FLOAT_EQ(body.principalMoments.y, 2.0f);
    float inv[3][3];
    PHYS_getInvInertia(&body, inv);
    EXPECT_FLOAT_EQ(inv[0][0], 0.5f);
    EXPECT_FLOAT_EQ(inv[2][2], 0.5f);
    EXPECT_EQ(inv[0][1], 0.0f);
}

// The first four cases spoil the mass, the last four one moment. NaN compares false with
// everything, so a check for x <= 0 alone would let it in.
TEST(RigidBody, MassPropertiesThatAreNotFiniteAndPositiveAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        VEC3 moments;
        float mass;
    } cases[] = {{{1, 1, 1}, 0.0f}, {{1, 1, 1}, -1.0f}, {{1, 1, 1}, inf},    {{1, 1, 1}, nan},
                 {{0, 1, 1}, 1.0f}, {{1, -1, 1}, 1.0f}, {{1, 1, nan}, 1.0f}, {{inf, 1, 1}, 1.0f}};
    for (const auto& c : cases) {
        RIGIDBODY body;
        PHYS_initBody(&body);
        EXPECT_EQ(PHYS_setMassProps(kGravity, &body, c.moments, c.mass, 0), 0);
        EXPECT_EQ(body.mass, 0.0f);
    }
}

TEST(RigidBody, WorldInertiaFollowsTheOrientation) {
    RIGIDBODY body = makeTestBody(VEC3{1.0f, 2.0f, 3.0f});
    PHYS_setOrientation(&body, QUAT{0.2f, -0.4f, 0.1f, 0.9f});
    PHYS_refresh(&body);
    // Iw = R^T diag(I) R, and its inverse times it is the identity.
    const float I[3] = {1.0f, 2.0f, 3.0f};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float expected = 0.0f;
            for (int k = 0; k < 3; ++k) {
                // Row k of the rotation is the body's axis k in world space. The index on &x reads
                // a VEC3 as three floats in a row. The rows come from the body, not from the
                // quaternion above, whose squares sum to 1.02.
                expected += (&body.rotation[k].x)[i] * I[k] * (&body.rotation[k].x)[j];
            }
            EXPECT_NEAR(body.worldInertia[i][j], expected, 1e-5f);
            float product = 0.0f;
            for (int k = 0; k < 3; ++k) product += body.invWorldInertia[i][k] * body.worldInertia[k][j];
            EXPECT_NEAR(product, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    }
}

// The velocity moves first and the position follows with the new velocity: it moves by -0.0981 *
// 0.01, twice the distance of the exact parabola.
TEST(Integration, FreeFallAcceleratesAtExactlyGravity) {
    RIGIDBODY body = makeTestBody();
    PHYS_integrate(&body, 0.01f);
    EXPECT_EQ(body.linearAcceleration.x, 0.0f);
    EXPECT_EQ(body.linearAcceleration.z, -9.81f);
    EXPECT_FLOAT_EQ(body.velocity.z, -0.0981f);
    EXPECT_FLOAT_EQ(body.position.z, -0.0981f * 0.01f);
    EXPECT_EQ(body.previousPosition.z, 0.0f);
}

// A force of 15 on mass 1 asks for 15 and is held at 10. Damping 5 rad/s over 0.1 asks for about
// 50 and is held at 1.07. A step longer than zero uses the force up.
TEST(Integration, AccelerationsAreLimited) {
    RIGIDBODY body = makeTestBody(VEC3{1, 1, 1}, 1.0f);
    body.gravity = VEC3{};
    PHYS_addForce(&body, VEC3{15.0f, 0.0f, 0.0f});
    PHYS_setAngularVelocity(&body, VEC3{5.0f, 0.0f, 0.0f});
    body.angularDampingTime = 0.1f;  // asks for far more than 1.07 rad/s^2
    PHYS_integrate(&body, 0.01f);
    EXPECT_EQ(body.linearAcceleration.x, 10.0f);
    EXPECT_EQ(body.angularAcceleration.x, -1.07f);
    EXPECT_EQ(body.force.x, 0.0f);
}

TEST(Integration, LinearDampingReachesTheExactRelaxedVelocity) {
    RIGIDBODY body = makeTestBody();
    body.linearDampingTime = 2.0f;
    PHYS_setVelocity(&body, VEC3{0.0f, 0.0f, -1.0f});
    const float dt = 0.05f;
    PHYS_integrate(&body, dt);
    // The velocity relaxes towards gravity times tau: -19.62 + 18.62 * exp(-0.025) is about
    // -1.4597. A plain Euler step would give -1.4655, far outside the tolerance.
    const double tau = 2.0, target = -9.81 * tau;
    const double expected = target + (-1.0 - target) * std::exp(-dt / tau);
    EXPECT_NEAR(body.velocity.z, expected, 1e-5);
}

// The impulse is taken up at once, 2 on mass 2 giving a velocity of 1, and is then cleared. The
// force has had no time to act, so it stays for the next real step.
TEST(Integration, AZeroStepAppliesImpulsesAndKeepsTheForce) {
    RIGIDBODY body = makeTestBody(VEC3{1, 1, 1}, 2.0f);
    PHYS_setPosition(&body, VEC3{1.0f, 2.0f, 3.0f});
    PHYS_addForce(&body, VEC3{4.0f, 0.0f, 0.0f});
    PHYS_addImpulse(&body, VEC3{2.0f, 0.0f, 0.0f});
    PHYS_integrate(&body, 0.0f);
    EXPECT_EQ(body.position.x, 1.0f);
    EXPECT_EQ(body.force.x, 4.0f);
    EXPECT_EQ(body.linearImpulse.x, 0.0f);
    EXPECT_EQ(body.velocity.x, 1.0f);
    EXPECT_EQ(body.changed, 0);
}

// The argument changes the velocity in a step of zero time, so it acts as an impulse: 4 on mass 2
// gives 2. With an arm of (1, 0, 0) the cross product is (0, 0, 4), and a moment of 1 makes that 4
// rad/s.
TEST(Integration, ImpulseAtAPointTurnsOnlyWhenOffTheLine) {
    RIGIDBODY through = makeTestBody(VEC3{1, 1, 1}, 2.0f);
    PHYS_addForceAtPoint(&through, VEC3{0, 0, 0}, VEC3{0.0f, 4.0f, 0.0f});
    PHYS_integrate(&through, 0.0f);
    EXPECT_EQ(through.velocity.y, 2.0f);
    EXPECT_EQ(through.angularVelocity.z, 0.0f);

    RIGIDBODY off = makeTestBody(VEC3{1, 1, 1}, 2.0f);
    PHYS_addForceAtPoint(&off, VEC3{1.0f, 0, 0}, VEC3{0.0f, 4.0f, 0.0f});
    PHYS_integrate(&off, 0.0f);
    EXPECT_EQ(off.velocity.y, 2.0f);
    EXPECT_FLOAT_EQ(off.angularVelocity.z, 4.0f);
}

TEST(RigidBody, RotateBodyTurnsAboutAWorldAxisAndIgnoresOthers) {
    RIGIDBODY body = makeTestBody();
    PHYS_rotateBody(&body, 2, 1.5707964f);
    EXPECT_NEAR(body.rotation[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(body.rotation[0].y, 1.0f, 1e-6f);
    const RIGIDBODY before = body;
    PHYS_rotateBody(&body, 3, 1.0f);
    PHYS_rotateBody(&body, -1, 1.0f);
    EXPECT_EQ(std::memcmp(&before, &body, sizeof(RIGIDBODY)), 0);
}

TEST(RigidBody, OrientationFromRowsRoundTrips) {
    RIGIDBODY body = makeTestBody();
    // A cyclic swap of the axes with determinant +1; a quaternion can hold no mirrored set of
    // rows.
    VEC3 rows[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    PHYS_setOrientationFromMatrix(&body, rows);
    PHYS_refresh(&body);
    EXPECT_NEAR(body.rotation[0].z, 1.0f, 1e-6f);
    EXPECT_NEAR(body.rotation[1].x, 1.0f, 1e-6f);
    EXPECT_NEAR(body.rotation[2].y, 1.0f, 1e-6f);
    VEC3 dir;
    PHYS_translate(&body, VEC3{0, 3, 4});
    // The direction runs from previousPosition to position, so the start is put at the origin: (0,
    // 3, 4) over its length 5.
    body.previousPosition = VEC3{};
    PHYS_motionDir(&body, &dir);
    EXPECT_FLOAT_EQ(dir.y, 0.6f);
    EXPECT_FLOAT_EQ(dir.z, 0.8f);
}

}  // namespace
