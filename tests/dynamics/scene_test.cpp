// Whole scenes through collision, the solver step and the integration, with
// the level-load solver parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dynamics/body.h"
#include "scene_harness.h"

namespace {

using physics_test::BoxScene;

constexpr float kDt = 1.0f / 60.0f;

float distance(const VEC3& a, const VEC3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

TEST(Scenes, DroppedBoxComesToRestOnTheFloor) {
    BoxScene scene;
    RIGIDBODY* box = scene.addBox(VEC3{0.1f, -0.2f, 1.0f}, VEC3{0.5f, 0.5f, 0.5f}, 2.0f);
    PHYS_setAngularVelocity(box, VEC3{0.5f, 0.3f, 0.0f});
    float worstLateDepth = 0.0f;
    VEC3 restingAt{};
    for (int i = 0; i < 300; ++i) {
        scene.step(kDt);
        if (i == 180) restingAt = box->position;
        if (i > 180) {
            worstLateDepth = std::fmax(worstLateDepth, scene.deepestContact());
            EXPECT_LT(distance(box->position, restingAt), 0.001f) << i;
        }
    }
    EXPECT_GT(scene.contactCount, 0);
    EXPECT_LE(worstLateDepth, 0.02f);
    EXPECT_NEAR(box->position.z, 0.25f, 0.02f);
    // Resting flat: the body's up axis is vertical again.
    float up = 0.0f;
    for (const VEC3& row : box->rotation) up = std::fmax(up, std::fabs(row.z));
    EXPECT_GT(up, 0.999f);
}

// With the level-load coefficient of 8 the budget runs out before a stack
// converges and it creeps sideways (about 5 mm in 10 s for 1 m boxes, 14 mm
// for 0.5 m ones); 12 iterations per contact hold it.
TEST(Scenes, StackOfFiveSettlesAndStays) {
    BoxScene scene;
    scene.info.max_NO_iterations_coeffecient = 12.0f;
    constexpr int kBoxes = 5;
    for (int k = 0; k < kBoxes; ++k) {
        scene.addBox(VEC3{0.0f, 0.0f, 0.52f + 1.04f * k}, VEC3{1.0f, 1.0f, 1.0f}, 2.0f);
    }
    for (int i = 0; i < 180; ++i) scene.step(kDt);  // 3 s to settle
    VEC3 settled[kBoxes];
    for (int b = 0; b < kBoxes; ++b) settled[b] = scene.body(b).position;
    for (int i = 0; i < 600; ++i) {  // then 10 s
        VEC3 before[kBoxes];
        for (int b = 0; b < kBoxes; ++b) before[b] = scene.body(b).position;
        scene.step(kDt);
        double energy = 0.0;  // per kg, from each box's motion over the frame
        for (int b = 0; b < kBoxes; ++b) {
            const VEC3& p = scene.body(b).position;
            ASSERT_LT(distance(p, settled[b]), 0.005f) << "box " << b << " frame " << i;
            const float v = distance(p, before[b]) / kDt;
            energy += 0.5 * v * v;
        }
        ASSERT_LT(energy, 0.001) << i;
    }
    EXPECT_NEAR(scene.body(kBoxes - 1).position.z, 4.5f, 0.1f);
}

TEST(Scenes, FrictionDecidesWhetherASlidingBoxStops) {
    const struct {
        float friction;
        int pairs;
        bool stops;
    } cases[] = {{0.0f, 0, false}, {1.0f, 1, true}, {1.0f, 0, true}};
    for (const auto& c : cases) {
        BoxScene scene(c.friction);
        scene.info.use_contact_pairs = c.pairs;
        RIGIDBODY* box = scene.addBox(VEC3{0.0f, 0.0f, 0.25f}, VEC3{0.5f, 0.5f, 0.5f}, 2.0f, c.friction);
        for (int i = 0; i < 30; ++i) scene.step(kDt);  // settle onto the floor
        PHYS_setVelocity(box, VEC3{2.0f, 0.0f, 0.0f});
        for (int i = 0; i < 60; ++i) scene.step(kDt);
        if (c.stops) {
            EXPECT_LT(std::fabs(box->velocity.x), 0.05f) << c.friction << " " << c.pairs;
        } else {
            EXPECT_NEAR(box->velocity.x, 2.0f, 0.01f);
            EXPECT_NEAR(box->position.x, 2.0f, 0.05f);
        }
    }
}

uint64_t replayPile(int steps) {
    BoxScene scene;
    for (int k = 0; k < 12; ++k) {
        const float x = 0.3f * static_cast<float>(k % 3) - 0.3f;
        const float y = 0.2f * static_cast<float>(k % 4) - 0.3f;
        RIGIDBODY* b = scene.addBox(VEC3{x, y, 0.4f + 0.6f * static_cast<float>(k)}, VEC3{0.5f, 0.4f, 0.3f}, 1.5f);
        PHYS_setAngularVelocity(b, VEC3{0.3f * static_cast<float>(k % 3), 0.2f, -0.1f});
    }
    for (int i = 0; i < steps; ++i) scene.step(kDt);
    return scene.stateHash();
}

TEST(Determinism, FixedStepReplayGivesTheSameState) {
    const uint64_t first = replayPile(240);
    // Another scene in between must not leak into the replay.
    replayPile(17);
    EXPECT_EQ(replayPile(240), first);
    EXPECT_NE(replayPile(239), first);
}

}  // namespace
