// The solver step: derived fields, registration, budget and scan order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dynamics/body.h"
#include "dynamics/hinge_joint.h"
#include "dynamics/point_joint.h"
#include "dynamics/sim_info.h"
#include "dynamics/solver_step.h"

namespace {

RIGIDBODY unitBody(const VEC3& position) {
    RIGIDBODY body;
    PHYS_initBody(&body);
    PHYS_setMassProps(VEC3{0, 0, 0}, &body, VEC3{1, 1, 1}, 1.0f, 0);
    PHYS_setPosition(&body, position);
    PHYS_integrate(&body, 0.0f);
    return body;
}

CONTACT makeContact(RIGIDBODY* a, RIGIDBODY* b, const VEC3& point, float depth) {
    CONTACT c;
    std::memset(&c, 0, sizeof(c));
    c.bodyA = a;
    c.bodyB = b;
    c.point = point;
    c.normal = VEC3{0, 0, 1};
    c.depth = depth;
    c.friction = 0.0f;
    return c;
}

class SolverStep : public testing::Test {
protected:
    void SetUp() override {
        SIM_initialInfo(&info);
        SIM_levelLoadInfo(&info);
        info.contacts_relaxation_timestep_multiplier = 0.0f;
        info.use_contact_pairs = 0;
        PHYS_setStepTrace(&trace);
    }
    void TearDown() override { PHYS_setStepTrace(nullptr); }

    int32_t step(std::vector<CONTACT>& contacts) {
        return PHYS_step(contacts.data(), static_cast<int32_t>(contacts.size()), nullptr, 0, nullptr, 0, nullptr, 0,
                         &info);
    }

    SIMINFO info;
    PHYS_STEP_TRACE trace{};
};

TEST_F(SolverStep, NoConstraintsOnlyWritesTheDerivedFields) {
    info.timestep = 0.02f;
    EXPECT_EQ(PHYS_step(nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, &info), 0);
    EXPECT_FLOAT_EQ(info.inverse_timestep, 50.0f);
    EXPECT_FLOAT_EQ(info.projection_time, 0.028f);
    EXPECT_FLOAT_EQ(info.inverse_projection_time, 1.0f / 0.028f);
    EXPECT_FLOAT_EQ(info.angular_error_weight, 1.0f);
    EXPECT_EQ(trace.registered, 0);
    EXPECT_EQ(trace.iterations, 0);
}

TEST_F(SolverStep, BudgetIsTruncatedAndBounded) {
    EXPECT_EQ(PHYS_iterationBudget(5, 0.52f), 2);
    EXPECT_EQ(PHYS_iterationBudget(5, 0.0f), 0);
    EXPECT_EQ(PHYS_iterationBudget(5, -3.0f), 0);
    EXPECT_EQ(PHYS_iterationBudget(5, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_GT(PHYS_iterationBudget(768, 1e30f), 0);
    EXPECT_GT(PHYS_iterationBudget(768, std::numeric_limits<float>::infinity()), 0);

    // Five approaching contacts and a coefficient of 0.52: two resolutions.
    RIGIDBODY bodies[5] = {unitBody({0, 0, 0}), unitBody({3, 0, 0}), unitBody({6, 0, 0}), unitBody({9, 0, 0}),
                           unitBody({12, 0, 0})};
    std::vector<CONTACT> contacts;
    for (auto& b : bodies) {
        PHYS_setVelocity(&b, VEC3{0, 0, -1});
        contacts.push_back(makeContact(&b, nullptr, b.position, 0.0f));
    }
    info.max_NO_iterations_coeffecient = 0.52f;
    step(contacts);
    EXPECT_EQ(trace.registered, 5);
    EXPECT_EQ(trace.iterations, 2);
}

TEST_F(SolverStep, AStepThatIsNotFiniteAndPositiveChangesNothing) {
    RIGIDBODY body = unitBody({0, 0, 0});
    PHYS_setVelocity(&body, VEC3{0, 0, -1});
    std::vector<CONTACT> contacts{makeContact(&body, nullptr, VEC3{0, 0, 0}, 0.05f)};
    for (float dt : {0.0f, -0.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SIMINFO before = info;
        before.timestep = dt;
        info = before;
        const RIGIDBODY bodyBefore = body;
        step(contacts);
        EXPECT_EQ(std::memcmp(&before, &info, sizeof(info)), 0);
        EXPECT_EQ(std::memcmp(&bodyBefore, &body, sizeof(body)), 0);
    }
}

TEST_F(SolverStep, EqualViolationsGoToTheLowerIndexAndVelocityBeforePosition) {
    // Two separate bodies with identical approaching contacts: index 0 first.
    RIGIDBODY a = unitBody({0, 0, 0}), b = unitBody({5, 0, 0});
    PHYS_setVelocity(&a, VEC3{0, 0, -1});
    PHYS_setVelocity(&b, VEC3{0, 0, -1});
    std::vector<CONTACT> contacts{makeContact(&a, nullptr, a.position, 0.0f),
                                  makeContact(&b, nullptr, b.position, 0.0f)};
    step(contacts);
    ASSERT_GE(trace.recorded, 2);
    EXPECT_EQ(trace.winners[0].index, 0);
    EXPECT_EQ(trace.winners[1].index, 1);
    EXPECT_EQ(trace.winners[0].position, 0);

    // A contact whose velocity violation (-dt vn) equals its position violation
    // (-separation): the velocity measure is visited first and wins.
    RIGIDBODY c = unitBody({0, 0, 0});
    PHYS_setVelocity(&c, VEC3{0, 0, -2.0f});                                // -0.01 x -2 = 0.02
    std::vector<CONTACT> tie{makeContact(&c, nullptr, c.position, 0.03f)};  // separation -0.02
    step(tie);
    ASSERT_GE(trace.recorded, 1);
    EXPECT_EQ(trace.winners[0].position, 0);
}

TEST_F(SolverStep, SatisfiedContactsEndAfterOneScan) {
    RIGIDBODY a = unitBody({0, 0, 0});
    std::vector<CONTACT> contacts{makeContact(&a, nullptr, a.position, 0.005f)};
    step(contacts);
    EXPECT_EQ(trace.registered, 1);
    EXPECT_EQ(trace.iterations, 0);
}

TEST_F(SolverStep, ListsHoldEightyPerSideAndWorldOnlyContactsAreSkipped) {
    RIGIDBODY a = unitBody({0, 0, 0});
    std::vector<CONTACT> contacts;
    for (int i = 0; i < 82; ++i) contacts.push_back(makeContact(&a, nullptr, a.position, 0.0f));
    contacts.push_back(makeContact(nullptr, &a, a.position, 0.0f));
    contacts.push_back(makeContact(nullptr, nullptr, a.position, 0.5f));
    step(contacts);
    EXPECT_EQ(a.lists.contactCount[0], 80);
    EXPECT_EQ(a.lists.contactCount[1], 1);
    EXPECT_EQ(a.lists.contacts[1][0], 82);
    EXPECT_EQ(trace.registered, 81);
    // A contact with the world on both sides is never resolved.
    for (int i = 0; i < trace.recorded; ++i) EXPECT_NE(trace.winners[i].index, 83);
}

TEST_F(SolverStep, AWorldContactMovesOnlyItsBody) {
    RIGIDBODY a = unitBody({0, 0, 0.5f});
    PHYS_setVelocity(&a, VEC3{0, 0, -1});
    std::vector<CONTACT> contacts{makeContact(nullptr, &a, VEC3{0, 0, 0}, 0.0f)};
    contacts[0].normal = VEC3{0, 0, -1};  // from B (the body) toward A (the world)
    step(contacts);
    EXPECT_GT(a.velocity.z, -0.2f);
}

}  // namespace

namespace {

TEST_F(SolverStep, MixedKindsResolveInTheScanOrder) {
    const float h = info.timestep;
    // Body 1 approaches the world through a contact: velocity violation h.
    RIGIDBODY one = unitBody({0, 0, 0});
    PHYS_setVelocity(&one, VEC3{0, 0, -1});
    std::vector<CONTACT> contacts{makeContact(&one, nullptr, one.position, info.contact_buffer_width)};
    // Body 2 hangs from the world h below the anchor and moves at 1 m/s: a
    // point joint whose position and velocity violations are both h.
    RIGIDBODY two = unitBody({5, 0, 0});
    PHYS_setVelocity(&two, VEC3{0, 0, 1});
    PHYS_POINT point{};
    ASSERT_EQ(PHYS_createPoint(nullptr, VEC3{5, 0, 0}, &two, &point), 1);
    point.armA = VEC3{5, 0, h};
    point.anchorA = point.armA;
    // Body 3 on a hinge, already satisfied.
    RIGIDBODY three = unitBody({10, 0, 0});
    PHYS_HINGE hinge{};
    ASSERT_EQ(PHYS_createHinge(&hinge, nullptr, &three, VEC3{0, 0, 1}, VEC3{10, 0, 0}, 0, 0, 0), 1);
    PHYS_step(contacts.data(), 1, &point, 1, &hinge, 1, nullptr, 0, &info);
    ASSERT_GE(trace.recorded, 3);
    EXPECT_EQ(trace.registered, 3);
    EXPECT_EQ(trace.winners[0].kind, 0);  // the contact, through its velocity
    EXPECT_EQ(trace.winners[0].position, 0);
    EXPECT_EQ(trace.winners[1].kind, 1);  // then the point, position before velocity
    EXPECT_EQ(trace.winners[1].position, 1);
    for (int i = 0; i < trace.recorded; ++i) EXPECT_NE(trace.winners[i].kind, 2);
}

}  // namespace

namespace {

// Exact ties between different contacts and measures: with a step and a
// buffer of 0.25, an approach at 1 m/s and a penetration 0.25 past the buffer
// are both violations of exactly 0.25. Each contact has a body of its own, so
// resolving one leaves the other's violation as it was: it is the next winner.
// The solver ranks its measures in blocks of 32 constraints; the spread cases
// put the two far enough apart to lie in different blocks.
struct Touch {
    float approach;  // downward speed of the body
    float depth;
};

// `first`, then `gap` satisfied touches, then `second`.
std::vector<Touch> spread(Touch first, int gap, Touch second) {
    std::vector<Touch> touches{first};
    touches.insert(touches.end(), static_cast<size_t>(gap), Touch{0.0f, 0.0f});
    touches.push_back(second);
    return touches;
}

TEST_F(SolverStep, TiesBetweenContactsGoToTheFirstMeasureInScanOrder) {
    struct Case {
        const char* name;
        std::vector<Touch> touches;
        int32_t index;
        int32_t position;
        int32_t next;  // the second winner
    };
    const Touch approach{1.0f, 0.25f}, penetration{0.0f, 0.5f};
    const Case cases[] = {
        {"equal approaches: the lower index", {approach, approach}, 0, 0, 1},
        {"equal penetrations: the lower index", {penetration, penetration}, 0, 1, 1},
        {"an approach before an equal penetration of a lower index", {penetration, approach}, 1, 0, 0},
        {"an approach before an equal penetration, a satisfied one between",
         {penetration, {0.0f, 0.0f}, approach},
         2,
         0,
         0},
        {"a deeper penetration before a smaller approach", {approach, {0.0f, 0.75f}}, 1, 1, 0},
        {"equal approaches in different blocks: the lower index", spread(approach, 39, approach), 0, 0, 40},
        {"equal penetrations in different blocks: the lower index", spread(penetration, 70, penetration), 0, 1, 71},
        {"an approach in a later block before an equal penetration", spread(penetration, 39, approach), 40, 0, 0},
        {"a deeper penetration in a later block before a smaller approach", spread(approach, 69, {0.0f, 0.75f}), 70, 1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        info.timestep = 0.25f;
        info.contact_buffer_width = 0.25f;
        std::vector<RIGIDBODY> bodies;
        for (size_t i = 0; i < c.touches.size(); ++i) {
            bodies.push_back(unitBody({10.0f * static_cast<float>(i), 0, 0}));
            PHYS_setVelocity(&bodies.back(), VEC3{0, 0, -c.touches[i].approach});
        }
        std::vector<CONTACT> contacts;
        for (size_t i = 0; i < c.touches.size(); ++i) {
            contacts.push_back(makeContact(&bodies[i], nullptr, bodies[i].position, c.touches[i].depth));
        }
        step(contacts);
        ASSERT_GE(trace.recorded, 2);
        EXPECT_EQ(trace.winners[0].kind, 0);
        EXPECT_EQ(trace.winners[0].index, c.index);
        EXPECT_EQ(trace.winners[0].position, c.position);
        EXPECT_EQ(trace.winners[1].index, c.next);
    }
}

}  // namespace
