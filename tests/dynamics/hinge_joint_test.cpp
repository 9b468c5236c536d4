// The hinge: limit arithmetic, preparation, passes and scenes through the solver step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "body_fixtures.h"
#include "dynamics/body.h"
#include "dynamics/hinge_joint.h"
#include "dynamics/sim_info.h"
#include "dynamics/solver_step.h"

namespace {

using physics_test::expectClampedRows;
using physics_test::levelInfo;
using physics_test::makeBody;
using physics_test::rowsLength;

constexpr float kDeg = 0.017453292f;

TEST(HingeLimits, ExcessAndSide) {
    const struct {
        float angle, upper, lower;
        float excess;
        int32_t side;
    } cases[] = {
        {15, 10, -10, 5, 1},
        {-15, 10, -10, 5, -1},
        {10, 10, -10, 0, 0},
        {180, 190, 170, 0, 0},
        {-175, 190, 170, 0, 0},
        {10, 190, 170, 160, -1},
        {-10, 190, 170, 160, 1},
        {0, 10, -10, 0, 0},
        // Past the upper limit by less than half the complement (170 degrees here) counts against the upper.
        {179, 10, -10, 169, 1},
        {-179, 10, -10, 169, -1},
        // A huge limit wraps in a bounded number of operations.
        {0, 1e30f, -1e30f, -1, 0},
    };
    for (const auto& c : cases) {
        int32_t side = 7;
        const float excess = PHYS_hingeLimitExcess(c.angle * kDeg, c.upper * kDeg, c.lower * kDeg, &side);
        if (c.excess >= 0.0f) {
            EXPECT_NEAR(excess, c.excess * kDeg, 1e-4f) << c.angle << " " << c.upper << " " << c.lower;
            if (c.side != 0) {
                EXPECT_EQ(side, c.side) << c.angle;
            }
        }
        EXPECT_TRUE(std::isfinite(excess));
    }
    int32_t side = 0;
    EXPECT_EQ(PHYS_hingeLimitExcess(std::nanf(""), 1.0f, -1.0f, &side), 0.0f);
    EXPECT_EQ(PHYS_hingeLimitExcess(0.0f, INFINITY, -1.0f, &side), 0.0f);
    EXPECT_NEAR(PHYS_wrapAngle(3.0f * 3.14159265f), 3.14159265f, 1e-5f);
    EXPECT_NEAR(PHYS_wrapAngle(-3.14159265f), 3.14159265f, 1e-5f);
    EXPECT_LE(std::fabs(PHYS_wrapAngle(1e30f)), 3.1416f);
}

// A door (body B) on a vertical world hinge at its edge, turned to a given angle.
struct Door {
    RIGIDBODY door = makeBody(VEC3{0.5f, 0, 0}, 10.0f, VEC3{3.0f, 4.0f, 1.0f});
    PHYS_HINGE hinge{};
    SIMINFO info = levelInfo();

    Door(float upperDeg, float lowerDeg, float softness) {
        EXPECT_EQ(PHYS_createHinge(&hinge, nullptr, &door, VEC3{0, 0, 1}, VEC3{0, 0, 0}, upperDeg * kDeg,
                                   lowerDeg * kDeg, softness),
                  1);
    }

    // The door's turn about +z from its start.
    float turnDeg() const { return std::atan2(door.rotation[0].y, door.rotation[0].x) / kDeg; }

    void run(int steps, float* largest = nullptr) {
        for (int i = 0; i < steps; ++i) {
            PHYS_integrate(&door, info.timestep);
            PHYS_step(nullptr, 0, nullptr, 0, &hinge, 1, nullptr, 0, &info);
            if (largest != nullptr) *largest = std::fmax(*largest, std::fabs(turnDeg()));
        }
        PHYS_refresh(&door);
    }

    void push(float w) {
        PHYS_setAngularVelocity(&door, VEC3{0, 0, w});
        PHYS_setVelocity(&door, VEC3{0, 0.5f * w, 0});
    }
};

TEST(HingeScenes, HardLimitStopsThePushedDoor) {
    Door d(10, -10, 0);
    d.push(2.0f);
    float largest = 0.0f;
    d.run(120, &largest);
    // The limit row starts on the step after the crossing: one step of travel (1.9 degrees) at most.
    EXPECT_LT(largest, 12.0f);
    EXPECT_NEAR(std::fabs(d.turnDeg()), 10.0f, 1.0f);
    // The anchor stays on the hinge line.
    EXPECT_NEAR(d.door.position.x * d.door.position.x + d.door.position.y * d.door.position.y, 0.25f, 0.01f);
}

TEST(HingeScenes, SoftLimitOvershootsAndReturns) {
    Door d(10, -10, 3);
    d.push(2.0f);
    float largest = 0.0f;
    d.run(180, &largest);
    EXPECT_GT(largest, 11.0f);
    EXPECT_LT(std::fabs(d.turnDeg()), largest - 0.5f);
    EXPECT_NEAR(std::fabs(d.turnDeg()), 10.0f, 1.0f);
}

TEST(HingePreparation, SoftnessOneAndTheHardStop) {
    for (const float softness : {0.0f, 1.0f}) {
        Door d(10, -10, softness);
        // Turn the door to -15 degrees about z: hinge angle +15, side +1 with 5 degrees of excess.
        PHYS_rotateBody(&d.door, 2, -15.0f * kDeg);
        PHYS_setAngularVelocity(&d.door, VEC3{0, 0, -0.5f});
        d.info.max_angular_error_to_compensate = 1.0f;
        PHYS_prepareHinge(&d.hinge, &d.info);
        ASSERT_EQ(d.hinge.limitSide, 1);
        const float e = d.hinge.positionError[5];
        EXPECT_NEAR(e, 5.0f * kDeg, 1e-4f);
        const float q = d.hinge.J[2].z * 0.5f;  // J2 . (w_A - w_B) with w_B = -0.5 z
        const float h = d.info.timestep;
        const float expected = softness <= 0.0f ? q : q - ((2.0f * e + q * h) * std::exp(-1.0f) - e) / h;
        EXPECT_NEAR(d.hinge.velocityError[5], expected, 1e-4f) << softness;
    }
}

// The hinge clamps its errors whenever a limit is 0 or more: a limit of 0
// leaves no error to correct, a negative one switches the clamp off.
TEST(HingePreparation, ErrorClampsIncludeALimitOfZero) {
    // The door's end of the hinge 0.3 off the hinge line, and the door turned
    // 5 degrees past its limit.
    const auto prepared = [](float limit) {
        Door d(10, -10, 0);
        PHYS_setPosition(&d.door, VEC3{0.5f, 0.3f, 0});
        PHYS_rotateBody(&d.door, 2, -15.0f * kDeg);
        d.info.max_linear_error_to_compensate = limit;
        d.info.max_angular_error_to_compensate = limit;
        PHYS_prepareHinge(&d.hinge, &d.info);
        return d.hinge;
    };
    const PHYS_HINGE free = prepared(-1.0f);
    ASSERT_EQ(free.limitSide, 1);
    ASSERT_GT(rowsLength(free.positionError, 0, 3), 0.2f);
    ASSERT_GT(rowsLength(free.positionError, 3, 6), 0.05f);
    for (const float limit : {0.0f, 0.02f, -1.0f, 5.0f}) {
        const PHYS_HINGE h = prepared(limit);
        expectClampedRows(h.positionError, free.positionError, 0, 3, limit);
        expectClampedRows(h.positionError, free.positionError, 3, 6, limit);
    }
}

TEST(HingePreparation, FlippedAxisIsTurnedBackOntoTheAnchor) {
    RIGIDBODY a = makeBody(VEC3{0, 0, 0}, 2.0f, VEC3{1, 1, 1});
    RIGIDBODY b = makeBody(VEC3{0, 0, -1}, 1.0f, VEC3{1, 1, 1});
    PHYS_HINGE hinge{};
    ASSERT_EQ(PHYS_createHinge(&hinge, &a, &b, VEC3{1, 0, 0}, VEC3{0, 0, -0.5f}, 0.0f, 0.0f, 0.0f), 1);
    // Turn B half a turn about z: its axis now points along -x, against A's.
    PHYS_rotateBody(&b, 2, 3.0f);
    SIMINFO info = levelInfo();
    PHYS_prepareHinge(&hinge, &info);
    PHYS_refresh(&b);
    PHYS_prepareHinge(&hinge, &info);
    const VEC3 n{hinge.u.y * hinge.v.z - hinge.u.z * hinge.v.y, hinge.u.z * hinge.v.x - hinge.u.x * hinge.v.z,
                 hinge.u.x * hinge.v.y - hinge.u.y * hinge.v.x};
    EXPECT_GT(hinge.axis.x * n.x + hinge.axis.y * n.y + hinge.axis.z * n.z, 0.999f);
    EXPECT_NEAR(hinge.positionError[0], 0.0f, 1e-4f);
    EXPECT_NEAR(hinge.positionError[1], 0.0f, 1e-4f);
    EXPECT_NEAR(hinge.positionError[2], 0.0f, 1e-4f);
}

TEST(HingePasses, ImplicitForceTermsAndAClosingPositionPass) {
    RIGIDBODY a = makeBody(VEC3{0, 0, 0}, 2.0f, VEC3{1, 1, 1});
    RIGIDBODY b = makeBody(VEC3{1, 0, 0}, 1.0f, VEC3{0.5f, 0.6f, 0.7f});
    PHYS_HINGE hinge{};
    ASSERT_EQ(PHYS_createHinge(&hinge, &a, &b, VEC3{0, 0, 1}, VEC3{0.5f, 0, 0}, 0, 0, 0), 1);
    SIMINFO info = levelInfo();
    PHYS_step(nullptr, 0, nullptr, 0, &hinge, 1, nullptr, 0, &info);  // registers it on both bodies
    PHYS_addForce(&a, VEC3{4.0f, 0, 0});
    PHYS_prepareHinge(&hinge, &info);
    const float before = hinge.velocityError[0], beforePos = hinge.positionError[0];
    PHYS_setupHinge(&hinge, &info);
    const float h = info.timestep;
    EXPECT_NEAR(hinge.velocityError[0] - before, h * 2.0f, 1e-6f);
    EXPECT_NEAR(hinge.positionError[0] - beforePos, h * h * 2.0f, 1e-7f);

    // Misalign and separate, then one position pass plus its notifications closes the error.
    PHYS_clearForce(&a);
    PHYS_setPosition(&b, VEC3{1.02f, 0.01f, 0});
    PHYS_rotateBody(&b, 0, 0.02f);
    info.implicit_force_to_constraint_error = 0;
    info.implicit_force_to_constraint_velocity = 0;
    PHYS_prepareHinge(&hinge, &info);
    float lin[6], ang[6];
    PHYS_solveHingePosition(&hinge, &info, lin, ang);
    HINGE_motionChangedA(&hinge, lin, ang, info.projection_time);
    HINGE_motionChangedB(&hinge, lin + 3, ang + 3, info.projection_time);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(hinge.positionError[i], 0.0f, 1e-5f) << i;
}

TEST(HingePasses, LargeTurnFallbackSplitsByHowEasilyEachBodyTurns) {
    // Body A twice as easy to turn about d as body B: A takes two thirds.
    RIGIDBODY a = makeBody(VEC3{0, 0, 0}, 1.0f, VEC3{1, 1, 1});
    RIGIDBODY b = makeBody(VEC3{0, 0, 0}, 1.0f, VEC3{2, 2, 2});
    PHYS_HINGE hinge{};
    ASSERT_EQ(PHYS_createHinge(&hinge, &a, &b, VEC3{0, 0, 1}, VEC3{0, 0, 0}, 0, 0, 0), 1);
    PHYS_rotateBody(&b, 0, 0.3f);
    SIMINFO info = levelInfo();
    info.max_angular_error_to_compensate = 0.01f;
    PHYS_prepareHinge(&hinge, &info);
    float lin[6], ang[6];
    PHYS_solveHingePosition(&hinge, &info, lin, ang);
    const float wa = std::sqrt(ang[0] * ang[0] + ang[1] * ang[1] + ang[2] * ang[2]);
    const float wb = std::sqrt(ang[3] * ang[3] + ang[4] * ang[4] + ang[5] * ang[5]);
    EXPECT_GT(wa, 0.0f);
    EXPECT_NEAR(wa / (wa + wb), 2.0f / 3.0f, 1e-4f);
}

TEST(HingeCreation, RefusesTheWorldTwiceAndAZeroAxis) {
    RIGIDBODY b = makeBody(VEC3{0, 0, 0}, 1.0f, VEC3{1, 1, 1});
    PHYS_HINGE hinge{};
    EXPECT_EQ(PHYS_createHinge(&hinge, nullptr, nullptr, VEC3{0, 0, 1}, VEC3{}, 0, 0, 0), 0);
    EXPECT_EQ(PHYS_createHinge(&hinge, nullptr, &b, VEC3{0, 0, 0}, VEC3{}, 0, 0, 0), 0);
}

// Five links hanging in a chain of hinges under gravity stay inside their limits.
class HingeChain : public testing::TestWithParam<float> {};

TEST_P(HingeChain, HangingLinksStayWithinTheirLimits) {
    std::vector<RIGIDBODY> links;
    links.reserve(5);
    for (int i = 0; i < 5; ++i) {
        links.push_back(makeBody(VEC3{0, 0, 2.75f - 0.5f * static_cast<float>(i)}, 1.0f, VEC3{0.05f, 0.05f, 0.05f},
                                 VEC3{0, 0, -9.81f}));
    }
    std::vector<PHYS_HINGE> hinges(5);
    const float limit = 30.0f * kDeg;
    ASSERT_EQ(PHYS_createHinge(&hinges[0], nullptr, &links[0], VEC3{0, 1, 0}, VEC3{0, 0, 3}, limit, -limit, 0), 1);
    // Kick the bottom link sideways so that the chain swings into its limits.
    PHYS_setVelocity(&links[4], VEC3{4.0f, 0, 0});
    for (int i = 1; i < 5; ++i) {
        ASSERT_EQ(PHYS_createHinge(&hinges[i], &links[i - 1], &links[i], VEC3{0, 1, 0},
                                   VEC3{0, 0, 3.0f - 0.5f * static_cast<float>(i)}, limit, -limit, 0),
                  1);
    }
    SIMINFO info = levelInfo();
    info.max_NO_iterations_coeffecient = GetParam();
    bool hitLimit = false;
    for (int step = 0; step < 300; ++step) {
        for (RIGIDBODY& l : links) PHYS_integrate(&l, info.timestep);
        PHYS_step(nullptr, 0, nullptr, 0, hinges.data(), 5, nullptr, 0, &info);
        for (RIGIDBODY& l : links) PHYS_refresh(&l);
        for (int i = 0; i < 5; ++i) {
            // Relative turn about y between neighbours (the world for the first).
            const VEC3 x = links[i].rotation[0];
            const VEC3 ref = i == 0 ? VEC3{1, 0, 0} : links[i - 1].rotation[0];
            const float angle = std::atan2(ref.z * x.x - ref.x * x.z, ref.x * x.x + ref.z * x.z);
            ASSERT_LT(std::fabs(angle), limit + 2.0f * kDeg) << "link " << i << " step " << step;
            hitLimit |= std::fabs(angle) > limit - 1.0f * kDeg;
            ASSERT_TRUE(std::isfinite(links[i].position.x));
        }
    }
    EXPECT_TRUE(hitLimit);
}

INSTANTIATE_TEST_SUITE_P(Budgets, HingeChain, testing::Values(8.0f, 30.0f));

}  // namespace
