// The point joint: creation, preparation, passes, notifications and a pendulum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "body_fixtures.h"
#include "dynamics/body.h"
#include "dynamics/point_joint.h"
#include "dynamics/sim_info.h"
#include "dynamics/solver_step.h"

namespace {

using physics_test::levelInfo;
using physics_test::makeBody;

using physics_test::kGravity;

float length(const VEC3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The error is shared out by inverse mass: two bodies from the same fixture split it evenly, with
// opposite signs because they move towards each other. The world cannot move, so against it body B
// takes the whole share, -1.
TEST(PointJoint, SharesFollowTheInverseMasses) {
    RIGIDBODY a = makeBody({0, 0, 0}), b = makeBody({1, 0, 0});
    PHYS_POINT both{}, world{};
    ASSERT_EQ(PHYS_createPoint(&a, VEC3{0.5f, 0, 0}, &b, &both), 1);
    ASSERT_EQ(PHYS_createPoint(nullptr, VEC3{0.5f, 0, 0}, &b, &world), 1);
    const SIMINFO info = levelInfo();
    // Preparation comes before setup, which is given nothing but the joint and so relies on what
    // the joint already holds.
    PHYS_preparePoint(&both, &info);
    PHYS_preparePoint(&world, &info);
    ASSERT_EQ(PHYS_setupPoint(&both), 1);
    ASSERT_EQ(PHYS_setupPoint(&world), 1);
    EXPECT_FLOAT_EQ(both.share[0], 0.5f);
    EXPECT_FLOAT_EQ(both.share[1], -0.5f);
    EXPECT_FLOAT_EQ(world.share[1], -1.0f);
    // Anchors are stored in the body frames; the world side keeps its point.
    EXPECT_FLOAT_EQ(both.anchorA.x, 0.5f);
    // B's centre is at x = 1 and the shared point at 0.5, so in B's frame the anchor is 0.5 - 1 =
    // -0.5.
    EXPECT_FLOAT_EQ(both.anchorB.x, -0.5f);
    EXPECT_FLOAT_EQ(world.armA.x, 0.5f);
}

TEST(PointJoint, CreationRefusesTheWorldOnBothSidesAndMasslessBodies) {
    PHYS_POINT p{};
    EXPECT_EQ(PHYS_createPoint(nullptr, VEC3{0, 0, 0}, nullptr, &p), 0);
    RIGIDBODY massless;
    PHYS_initBody(&massless);
    EXPECT_EQ(PHYS_createPoint(nullptr, VEC3{0, 0, 0}, &massless, &p), 0);
    // The furniture creators take the next record and stop when the array is full.
    RIGIDBODY body = makeBody({0, 0, 1});
    PHYS_POINT pins[2]{};
    int32_t used = 0;
    EXPECT_EQ(PHYS_pinToWorld(pins, &used, 2, &body, VEC3{0, 0, 2}), 1);
    // The same body on both sides is accepted here. Only a world-to-world joint or a body without
    // mass is refused.
    EXPECT_EQ(PHYS_hangOnBody(pins, &used, 2, &body, &body, VEC3{0, 0, 0.5f}), 1);
    // Both records are taken, so this call returns 0 and must leave the count at 2.
    EXPECT_EQ(PHYS_pinToWorld(pins, &used, 2, &body, VEC3{0, 0, 2}), 0);
    EXPECT_EQ(used, 2);
    EXPECT_EQ(pins[1].bodyA, &body);
    // The point passed to PHYS_hangOnBody is an offset in the body's frame. Read as a world point
    // it would give 0.5 - 1 = -0.5 for this body at z = 1.
    EXPECT_FLOAT_EQ(pins[1].anchorB.z, 0.5f);
}

// A limit of 0 or below switches the clamp off, unlike the hinge, where 0 removes the error
// entirely. The limit of 0.5 also changes nothing, because the error is only 0.3 long.
TEST(PointJoint, LinearErrorClamp) {
    const struct {
        float limit;
        float expected;
    } cases[] = {{0.1f, 0.1f}, {0.0f, 0.3f}, {-1.0f, 0.3f}, {0.5f, 0.3f}};
    for (const auto& c : cases) {
        RIGIDBODY b = makeBody({0, 0, 0});
        PHYS_POINT p{};
        PHYS_createPoint(nullptr, VEC3{0, 0, 0}, &b, &p);
        // Moving the body after creation opens the gap, since the stored anchors stay as they
        // were.
        PHYS_setPosition(&b, VEC3{0, 0.3f, 0});
        SIMINFO info = levelInfo();
        info.max_linear_error_to_compensate = c.limit;
        PHYS_preparePoint(&p, &info);
        EXPECT_NEAR(length(p.positionError), c.expected, 1e-6f) << c.limit;
        // The error runs from B's anchor to A's, 0 - 0.3 along y, and clamping must shorten it
        // without turning it round.
        EXPECT_LT(p.positionError.y, 0.0f);
    }
}

// A registered joint between two turning bodies: each pass, once notified, leaves its own error at 0.
TEST(PointJoint, PassesAndTheirNotificationsCloseTheErrors) {
    for (const bool position : {true, false}) {
        RIGIDBODY a = makeBody({0, 0, 0}, 1.0f, VEC3{0.05f, 0.1f, 0.2f});
        RIGIDBODY b = makeBody({1, 0.2f, 0}, 2.0f);
        PHYS_POINT p{};
        PHYS_createPoint(&a, VEC3{0.5f, 0.1f, 0.0f}, &b, &p);
        PHYS_setPosition(&b, VEC3{1.05f, 0.2f, 0.03f});
        PHYS_setVelocity(&a, VEC3{0.3f, -0.2f, 0.5f});
        PHYS_setAngularVelocity(&b, VEC3{1.0f, 0.5f, -0.3f});
        PHYS_integrate(&b, 0.0f);
        SIMINFO info = levelInfo();
        info.max_angular_error_to_compensate = 0.001f;                // force the step limit and its transfer
        PHYS_step(nullptr, 0, &p, 1, nullptr, 0, nullptr, 0, &info);  // registers it
        // The step above has already corrected the bodies, so the errors are taken afresh before a
        // single pass is tried.
        PHYS_preparePoint(&p, &info);
        float lin[6], ang[6];
        if (position) {
            PHYS_solvePointPosition(&p, lin, ang, &info);
            // The first three floats of each block are A's change and the last three are B's. Each
            // side has its own notification, and the error closes only after both have been
            // applied.
            POINT_motionChangedA(&p, lin, ang, info.projection_time);
            POINT_motionChangedB(&p, lin + 3, ang + 3, info.projection_time);
            EXPECT_LT(length(p.positionError), 1e-5f);
        } else {
            PHYS_solvePointVelocity(&p, lin, ang, &info);
            POINT_velocityChangedA(&p, lin, ang);
            POINT_velocityChangedB(&p, lin + 3, ang + 3);
            EXPECT_LT(length(p.velocityError), 1e-5f);
        }
    }
}

// With the anchor at the centre of mass the lever arm is zero, so the correction has no torque and
// the spin stays exactly 0. Stopping a z velocity of 3 shows up as -3 in lin[5], B's z entry.
TEST(PointJoint, ACentredAnchorNeverTurnsTheBody) {
    RIGIDBODY b = makeBody({0, 0, 0});
    PHYS_setVelocity(&b, VEC3{1, 2, 3});
    PHYS_POINT p{};
    PHYS_createPoint(nullptr, VEC3{0, 0, 0}, &b, &p);
    const SIMINFO info = levelInfo();
    PHYS_preparePoint(&p, &info);
    float lin[6], ang[6];
    PHYS_solvePointVelocity(&p, lin, ang, &info);
    EXPECT_EQ(b.angularVelocity.x, 0.0f);
    EXPECT_NEAR(b.velocity.z, 0.0f, 1e-6f);
    EXPECT_NEAR(lin[5], -3.0f, 1e-6f);
}

TEST(PointJoint, VelocityClampKeepsTheFullChangeInTheBlock) {
    RIGIDBODY b = makeBody({0, 0, 0});
    PHYS_POINT p{};
    PHYS_createPoint(nullptr, VEC3{0, 0, 0}, &b, &p);
    PHYS_setVelocity(&b, VEC3{15.0f, 0, 0});
    const SIMINFO info = levelInfo();
    PHYS_preparePoint(&p, &info);
    // This must follow preparation, which would overwrite it. The pass asks for +30 on top of 15,
    // making 45, and the body is held at 20 while lin[3] still reports the full 30.
    p.velocityError = VEC3{30.0f, 0, 0};  // as if notified of a larger motion
    float lin[6], ang[6];
    PHYS_solvePointVelocity(&p, lin, ang, &info);
    EXPECT_EQ(b.velocity.x, 20.0f);
    EXPECT_FLOAT_EQ(lin[3], 30.0f);
}

// Three links hanging from the world, swinging under gravity. The greedy
// solver's budget decides how closely the anchors hold at the fastest swing:
// about 3 mm with the level-load coefficient of 8, well under 1 mm with 30.
class Pendulum : public testing::TestWithParam<std::pair<float, float>> {};

TEST_P(Pendulum, ThreeLinksKeepTheirAnchorsAndEnergy) {
    // The chain starts out straight and level, with each link's centre half a unit from the joints
    // at its ends.
    RIGIDBODY links[3] = {makeBody({0.5f, 0, 2}, 1.0f, VEC3{0.1f, 0.1f, 0.1f}, kGravity),
                          makeBody({1.5f, 0, 2}, 1.0f, VEC3{0.1f, 0.1f, 0.1f}, kGravity),
                          makeBody({2.5f, 0, 2}, 1.0f, VEC3{0.1f, 0.1f, 0.1f}, kGravity)};
    PHYS_POINT joints[3]{};
    PHYS_createPoint(nullptr, VEC3{0, 0, 2}, &links[0], &joints[0]);
    PHYS_createPoint(&links[0], VEC3{1, 0, 2}, &links[1], &joints[1]);
    PHYS_createPoint(&links[1], VEC3{2, 0, 2}, &links[2], &joints[2]);
    SIMINFO info = levelInfo();
    info.max_NO_iterations_coeffecient = GetParam().first;
    // Kinetic, rotational and potential energy are summed. The 0.1 repeats the inertia given to
    // the links and must change with it; being equal about all three axes, it needs no turning
    // into the body frame.
    auto energy = [&] {
        double e = 0.0;
        for (const RIGIDBODY& l : links) {
            const VEC3& v = l.velocity;
            const VEC3& w = l.angularVelocity;
            e += 0.5 * l.mass * (v.x * v.x + v.y * v.y + v.z * v.z) + 0.5 * 0.1 * (w.x * w.x + w.y * w.y + w.z * w.z) +
                 l.mass * 9.81 * l.position.z;
        }
        return e;
    };
    const double start = energy();
    float worstGap = 0.0f;
    for (int i = 0; i < 600; ++i) {
        for (RIGIDBODY& l : links) PHYS_integrate(&l, info.timestep);
        PHYS_step(nullptr, 0, joints, 3, nullptr, 0, nullptr, 0, &info);
        for (RIGIDBODY& l : links) PHYS_refresh(&l);  // the position passes turned the quaternions only
        for (PHYS_POINT& j : joints) {
            // Preparing again measures the gap left after the step. It has to follow the refresh,
            // so that the anchors are placed with the current rotations.
            PHYS_preparePoint(&j, &info);
            worstGap = std::fmax(worstGap, length(j.positionError));
        }
        // Only a gain in energy fails, so damping is tolerated. The potential part starts at 3 *
        // 9.81 * 2 = 58.86, which allows a rise of roughly 0.59.
        ASSERT_LT(energy(), start + 0.01 * std::fabs(start)) << "step " << i;
    }
    EXPECT_LT(worstGap, GetParam().second);
}

// Each pair holds the iteration coefficient and the largest anchor gap allowed with it, so a
// bigger budget has to meet a tighter bound.
INSTANTIATE_TEST_SUITE_P(Budgets, Pendulum,
                         testing::Values(std::make_pair(8.0f, 0.004f), std::make_pair(30.0f, 0.001f)));

}  // namespace
