// The universal joint: creation, the limit geometry, passes and scenes through the solver step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "body_fixtures.h"
#include "dynamics/body.h"
#include "dynamics/sim_info.h"
#include "dynamics/solver_step.h"
#include "dynamics/universal_joint.h"

namespace {

using physics_test::expectClampedRows;
using physics_test::levelInfo;
using physics_test::makeBody;
using physics_test::rowsLength;

constexpr VEC3 kX{1, 0, 0}, kY{0, 1, 0};

// Body A is turned by 0.7 first, so an axis that was rotated into its frame would show cos 0.7 =
// 0.765 here instead of 1. The axes of length 2 and 3 check that creation scales them to unit
// length.
TEST(UniversalCreation, AxesAreNormalisedNotRotatedAndLimitsMapped) {
    RIGIDBODY a = makeBody(VEC3{0, 0, 0});
    PHYS_rotateBody(&a, 2, 0.7f);
    RIGIDBODY b = makeBody(VEC3{0, 0, 1});
    PHYS_UNIVERSAL j{};
    ASSERT_EQ(PHYS_createUniversal(&j, &a, &b, VEC3{0, 0, 0.5f}, VEC3{2, 0, 0}, VEC3{0, 3, 0}, kX, kY, 0.1f, 0.2f, 0.3f,
                                   0.4f, 0.3f, -0.4f, 2.0f),
              1);
    EXPECT_FLOAT_EQ(j.axesInA[0].x, 1.0f);
    EXPECT_FLOAT_EQ(j.axesInA[1].y, 1.0f);
    // The anchor is at z = 0.5 and the unrotated B is centred at z = 1, which leaves 0.5 - 1 =
    // -0.5 in B's frame.
    EXPECT_FLOAT_EQ(j.anchorB.z, -0.5f);
    // Half-angles toward -a1, +a1, -a2, +a2.
    EXPECT_EQ(j.swing[0], 0.2f);
    // Each pair is stored swapped: the first angle passed, 0.1, is the one toward +a1 and lands in
    // slot 1, while 0.2 lands in slot 0.
    EXPECT_EQ(j.swing[1], 0.1f);
    EXPECT_EQ(j.swing[2], 0.4f);
    EXPECT_EQ(j.swing[3], 0.3f);
    // The twist arguments are negated on the way in, so 0.3 and -0.4 become a range from -0.3 to
    // 0.4.
    EXPECT_FLOAT_EQ(j.twistLower, -0.3f);
    EXPECT_FLOAT_EQ(j.twistUpper, 0.4f);
    // A world side keeps its axes as given and its anchor as the arm.
    PHYS_UNIVERSAL w{};
    ASSERT_EQ(PHYS_createUniversal(&w, nullptr, &b, VEC3{0, 0, 0.5f}, kX, kY, kX, kY, 0, 0, 0, 0, -0.3f, 0.4f, 0), 1);
    EXPECT_FLOAT_EQ(w.armA.z, 0.5f);
    EXPECT_FLOAT_EQ(w.mainA.z, 1.0f);
    // After the negation -0.3 and 0.4 give a lower limit of 0.3 above an upper one of -0.4, and
    // such an inverted range means a locked twist.
    EXPECT_GT(w.twistLower, w.twistUpper);  // locked
    // Refusals: the world twice, a zero axis.
    EXPECT_EQ(PHYS_createUniversal(&w, nullptr, nullptr, VEC3{}, kX, kY, kX, kY, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(PHYS_createUniversal(&w, nullptr, &b, VEC3{}, kX, kY, VEC3{}, kY, 0, 0, 0, 0, 0, 0, 0), 0);
}

TEST(UniversalCone, EllipticalBoundary) {
    EXPECT_NEAR(PHYS_coneBoundary(0.0f, 0.5f, 0.2f), 0.5f, 1e-6f);
    EXPECT_NEAR(PHYS_coneBoundary(1.5707964f, 0.5f, 0.2f), 0.2f, 1e-5f);
    // At 45 degrees the squared sine and cosine are both 0.5, so the radius is 1 / sqrt(2 + 12.5)
    // = 0.263, much nearer the narrow half-angle than the wide one.
    EXPECT_NEAR(PHYS_coneBoundary(0.7853982f, 0.5f, 0.2f), 1.0f / std::sqrt(0.5f / 0.25f + 0.5f / 0.04f), 1e-5f);
    EXPECT_NEAR(PHYS_coneBoundary(0.7853982f, 0.5f, 0.2f), 0.263f, 0.001f);
}

// A limb (body B) on a world joint, its main axis tilted by theta toward +a1.
struct Limb {
    RIGIDBODY limb = makeBody(VEC3{0, 0, 0.5f}, 2.0f, VEC3{0.2f, 0.2f, 0.05f});
    PHYS_UNIVERSAL joint{};
    SIMINFO info = levelInfo();

    // s5 and s6 follow the creation call's negated convention: 0.3 and -0.4 allow twist from -0.3
    // to 0.4, and -0.3 and 0.4 lock it.
    Limb(float softness, float s5 = 0.0f, float s6 = 0.0f, float plusA1 = 0.5f, float plusA2 = 0.2f) {
        EXPECT_EQ(PHYS_createUniversal(&joint, nullptr, &limb, VEC3{0, 0, 0}, kX, kY, kX, kY, plusA1, -plusA1, plusA2,
                                       -plusA2, s5, s6, softness),
                  1);
    }

    // Turning about y swings the main axis from +z to (sin theta, 0, cos theta). The centre is
    // moved to half a unit along that axis, which keeps the jointed end at the origin and adds no
    // linear error. It overwrites the position, so any offset must be applied afterwards.
    void tilt(float theta) {
        PHYS_rotateBody(&limb, 1, theta);
        VEC3 centre{0.5f * std::sin(theta), 0, 0.5f * std::cos(theta)};
        PHYS_setPosition(&limb, centre);
        PHYS_integrate(&limb, 0.0f);
    }
};

TEST(UniversalPreparation, SoftConeRelaxesOverItsTimeConstant) {
    Limb l(3.0f);
    l.tilt(0.6f);  // 0.1 beyond a half-angle of 0.5
    l.info.timestep = 0.01f;
    // The timestep was changed by hand, so the values derived from it have to be rewritten before
    // the joint is prepared.
    PHYS_writeDerivedInfo(&l.info);
    PHYS_prepareUniversal(&l.joint, &l.info);
    ASSERT_EQ(l.joint.coneActive, 1);
    const float e = l.joint.positionError[4];
    // The error is the sine of the excess angle, 0.0998, and the tolerance is tight enough to
    // reject the plain angle 0.1.
    EXPECT_NEAR(e, std::sin(0.1f), 1e-4f);
    // This is a critically damped decay from rest, e (1 + t) exp(-t), with one step worth t = 1/3
    // at softness 3. The error falls from 0.0998 to about 0.0954 in 0.01 s, which is the 0.446 per
    // second expected below.
    const float x1 = (4.0f / 3.0f) * e * std::exp(-1.0f / 3.0f);
    EXPECT_NEAR(x1, 0.0955f, 0.0005f);
    EXPECT_NEAR(l.joint.velocityError[4], -(x1 - e) / 0.01f, 1e-3f);
    EXPECT_NEAR(l.joint.velocityError[4], 0.446f, 0.005f);
}

TEST(UniversalPreparation, TwistStatesAndAngularClamp) {
    Limb range(0.0f, 0.3f, -0.4f);  // twist from -0.3 to 0.4
    PHYS_rotateBody(&range.limb, 2, -0.2f);
    PHYS_prepareUniversal(&range.joint, &range.info);
    EXPECT_EQ(range.joint.twistState, 0);

    // With the twist locked, a turn of only 0.05 is an error in full, though the range above would
    // have allowed it. The negative limit turns the clamp off so that the raw value can be read.
    Limb locked(0.0f, -0.3f, 0.4f);
    PHYS_rotateBody(&locked.limb, 2, -0.05f);
    locked.info.max_angular_error_to_compensate = -1.0f;
    PHYS_prepareUniversal(&locked.joint, &locked.info);
    EXPECT_EQ(locked.joint.twistState, 2);
    EXPECT_NEAR(std::fabs(locked.joint.positionError[3]), 0.05f, 1e-5f);

    // Twist beyond its range by 0.3 and the cone by sin(0.4): both scaled by limit / length.
    Limb both(0.0f, 0.1f, -0.1f);
    PHYS_rotateBody(&both.limb, 2, -0.4f);
    // 0.4115168 is the arcsine of 0.4, so the cone error comes out as 0.4. With a twist error of
    // 0.3 the combined length is 0.5, and a limit of 0.1 scales the two to 0.08 and 0.06.
    both.tilt(0.5f + 0.4115168f);
    both.info.max_angular_error_to_compensate = -1.0f;
    PHYS_prepareUniversal(&both.joint, &both.info);
    const float p3 = both.joint.positionError[3], p4 = both.joint.positionError[4];
    ASSERT_NE(both.joint.twistState, 0);
    ASSERT_EQ(both.joint.coneActive, 1);
    both.info.max_angular_error_to_compensate = 0.1f;
    PHYS_prepareUniversal(&both.joint, &both.info);
    const float g = std::sqrt(p3 * p3 + p4 * p4);
    EXPECT_NEAR(both.joint.positionError[3], p3 / g * 0.1f, 1e-5f);
    EXPECT_NEAR(both.joint.positionError[4], p4 / g * 0.1f, 1e-5f);
}

// The preparation clamps both errors whenever a limit is 0 or more: a limit of
// 0 leaves no error to correct, a negative one switches the clamp off.
TEST(UniversalPreparation, ErrorClampsIncludeALimitOfZero) {
    // The limb's end of the joint 0.3 off the anchor, its twist 0.3 past its
    // range and its cone 0.4 rad past the boundary.
    const auto prepared = [](float limit) {
        Limb l(0.0f, 0.1f, -0.1f);
        PHYS_rotateBody(&l.limb, 2, -0.4f);
        l.tilt(0.5f + 0.4115168f);
        // The sideways offset comes after the tilt, which would otherwise overwrite it.
        PHYS_setPosition(&l.limb, VEC3{l.limb.position.x, l.limb.position.y + 0.3f, l.limb.position.z});
        l.info.max_linear_error_to_compensate = limit;
        l.info.max_angular_error_to_compensate = limit;
        PHYS_prepareUniversal(&l.joint, &l.info);
        // The returned copy outlives the limb it was made with, so callers may read its numbers
        // but must not solve it.
        return l.joint;
    };
    const PHYS_UNIVERSAL free = prepared(-1.0f);
    ASSERT_NE(free.twistState, 0);
    ASSERT_EQ(free.coneActive, 1);
    ASSERT_NEAR(rowsLength(free.positionError, 0, 3), 0.3f, 1e-5f);
    // The limits cover an error removed entirely, one shortened, the clamp switched off, and a
    // limit larger than either error, which should change nothing.
    for (const float limit : {0.0f, 0.1f, -1.0f, 5.0f}) {
        const PHYS_UNIVERSAL j = prepared(limit);
        expectClampedRows(j.positionError, free.positionError, 0, 3, limit);
        expectClampedRows(j.positionError, free.positionError, 3, 5, limit);
    }
}

TEST(UniversalPasses, MassTwoExample) {
    RIGIDBODY a;
    PHYS_initBody(&a);
    PHYS_setMassProps(VEC3{}, &a, VEC3{1, 1, 1}, 2.0f, 1);
    PHYS_integrate(&a, 0.0f);
    PHYS_UNIVERSAL j{};
    // The anchor sits at the body's centre, so the arm is zero: the linear rows see only the
    // inverse mass, 1/2, and an impulse there causes no spin.
    ASSERT_EQ(PHYS_createUniversal(&j, &a, nullptr, VEC3{0, 0, 0}, kX, kY, kX, kY, 0, 0, 0, 0, 0, 0, 0), 1);
    SIMINFO info = levelInfo(0.01f);
    info.implicit_force_to_constraint_error = 0;
    info.implicit_force_to_constraint_velocity = 0;
    PHYS_writeDerivedInfo(&info);
    PHYS_prepareUniversal(&j, &info);
    ASSERT_EQ(PHYS_setupUniversal(&j, &info), 1);
    EXPECT_FLOAT_EQ(j.K[0][0], 0.5f);
    EXPECT_FLOAT_EQ(j.K[1][1], 0.5f);
    // The error is written after preparation, which fills this field itself. An error of 1 over K
    // = 0.5 needs an impulse of -2, and that changes the velocity of a mass of 2 by -1.
    j.velocityError[0] = 1.0f;
    float lin[6], ang[6];
    PHYS_solveUniversalVelocity(&j, &info, lin, ang);
    EXPECT_FLOAT_EQ(j.accumulatedImpulse[0], -2.0f);
    EXPECT_FLOAT_EQ(lin[0], -1.0f);
    EXPECT_EQ(ang[0], 0.0f);
    EXPECT_FLOAT_EQ(a.velocity.x, -1.0f);
    j.positionError[0] = 0.05f;
    PHYS_solveUniversalPosition(&j, &info, lin, ang);
    // The position pass reports its correction as a velocity: about -3.57, which over 0.014 moves
    // the body by -0.05.
    EXPECT_NEAR(lin[0], -0.05f / 0.014f, 1e-3f);
    EXPECT_NEAR(a.position.x, -0.05f, 1e-6f);
}

// The limb pushed sideways stays within its cone; a locked twist stays locked.
TEST(UniversalScenes, ConeAndLockedTwistHold) {
    const struct {
        VEC3 spin;
        bool lockTwist;
    } cases[] = {{{0, 4.0f, 0}, false}, {{-4.0f, 0, 0}, false}, {{-2.0f, 3.0f, 0}, false}, {{0, 2.0f, 5.0f}, true}};
    for (const auto& c : cases) {
        Limb l(0.0f, c.lockTwist ? -0.3f : 0.0f, c.lockTwist ? 0.4f : 0.0f);
        PHYS_setAngularVelocity(&l.limb, c.spin);
        const VEC3 r{0, 0, 0.5f};
        // The velocity is spin x r, so the jointed end starts at rest; a spin of 4 about y gives
        // the centre 2 along x.
        PHYS_setVelocity(&l.limb, VEC3{c.spin.y * r.z, -c.spin.x * r.z, 0});
        // Measuring uses its own settings with the angular clamp off, so the full twist error is
        // seen while the solver keeps its limit.
        SIMINFO measure = l.info;
        measure.max_angular_error_to_compensate = -1.0f;
        float worstCone = -1.0f, worstTwist = 0.0f;
        for (int i = 0; i < 120; ++i) {
            PHYS_integrate(&l.limb, l.info.timestep);
            PHYS_step(nullptr, 0, nullptr, 0, nullptr, 0, &l.joint, 1, &l.info);
            PHYS_refresh(&l.limb);
            // Preparing a copy leaves the state the joint carries between steps undisturbed.
            PHYS_UNIVERSAL probe = l.joint;
            PHYS_prepareUniversal(&probe, &measure);
            const VEC3& n = probe.mainB;
            // Rounding can push n.z just above 1, where acos would return NaN.
            const float theta = std::acos(std::fmin(1.0f, n.z));
            // Near the axis the swing direction is ill-defined, and a tilt under 0.1 is well
            // inside even the narrow half-angle of 0.2.
            if (theta > 0.1f) {
                const float phi = std::atan2(n.y, n.x);
                worstCone = std::fmax(worstCone, theta - PHYS_coneBoundary(phi, 0.5f, 0.2f));
            }
            if (c.lockTwist && probe.twistState == 2) {
                worstTwist = std::fmax(worstTwist, std::fabs(probe.positionError[3]));
            }
        }
        EXPECT_LT(worstCone, 0.05f) << c.spin.x << " " << c.spin.y;
        // worstCone starts at -1, so a limb that never gets near the boundary fails here instead
        // of passing the upper bound unnoticed.
        EXPECT_GT(worstCone, -0.05f) << "the push should reach the cone";
        if (c.lockTwist) {
            EXPECT_LT(worstTwist, 0.05f);
        }
    }
}

}  // namespace
