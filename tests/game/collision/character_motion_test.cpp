// The character motion step in a generated cell: walls and other characters
// push a capsule body sideways only, floors never do, the sub-step counts,
// revert without climbing, the touch callbacks and the capsule push-outs.
#include "game/collision/character_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "../characters/char_body_support.h"
#include "collide/motion_distances.h"
#include "collide/vec3_ops.h"
#include "collision_fixture.h"
#include "game/characters/char_anim.h"
#include "game/characters/character.h"
#include "game/collision/shape_query.h"
#include "physics/sim.h"

namespace {

using collision_test::appendWall;
using collision_test::CarFixture;
using collision_test::SolidFixture;
using collision_test::WorldCollisionTest;

const MATRIX kIdentity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// A floor at z = 0 and a wall at x = 2 facing -x.
tools::TriangleMesh roomMesh() {
    tools::TriangleMesh mesh;
    tree_test::appendFloor(mesh, 8, 1.0f);
    appendWall(mesh, 2.0f, 3.0f, false);
    return mesh;
}

class CharacterMotionTest : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        buildRow(1);
        room = cellAt(0);
        player = addPlayer(room, VEC3{0, 0, 1.2f});
        ASSERT_NE(player, nullptr);
    }

    // Asks for the positions from `from` by `step` per frame, `frames` times;
    // returns the last corrected position and each frame's result.
    VEC3 walk(VEC3 from, VEC3 step, int frames, int* hits = nullptr) {
        VEC3 at = from;
        VEC3 position = at;
        CHARMOTION_move(&player->body, player, kIdentity, &position);
        for (int i = 0; i < frames; ++i) {
            position = VEC3{at.x + step.x, at.y + step.y, at.z + step.z};
            const int32_t hit = CHARMOTION_move(&player->body, player, kIdentity, &position);
            if (hits != nullptr) *hits += hit;
            at = position;
        }
        return at;
    }

    CELL* room = nullptr;
    PLAYER* player = nullptr;
};

TEST_F(CharacterMotionTest, FirstCallRecordsAndEqualTargetDoesNothing) {
    VEC3 position{3, -2, 1};
    EXPECT_EQ(CHARMOTION_move(&player->body, player, kIdentity, &position), 0);
    EXPECT_FLOAT_EQ(player->body.lastPosition.z, 1.2f);  // offset (0, 0, 0.2) added
    // A body that never moves again stands where the first call put it, for the shape queries.
    EXPECT_FLOAT_EQ(player->body.rigidBody->position.x, 3.0f);
    EXPECT_FLOAT_EQ(player->body.rigidBody->position.y, -2.0f);
    EXPECT_FLOAT_EQ(player->body.shape->position.x, 3.0f);
    EXPECT_FLOAT_EQ(player->body.shape->position.y, -2.0f);
    EXPECT_EQ(CHARMOTION_move(&player->body, player, kIdentity, &position), 0);
    EXPECT_FLOAT_EQ(position.z, 1.0f);
    VEC3 none{0, 0, 1};
    EXPECT_EQ(CHARMOTION_move(&player->body, nullptr, kIdentity, &none), 0);
}

// The lowest and highest points of a body's capsule.
std::pair<float, float> capsuleSpan(const CCapsulePrimitive& capsule) {
    const float a = capsule.position.z;
    const float b = capsule.position.z + capsule.axis.z * capsule.length;
    return {std::min(a, b) - capsule.radius, std::max(a, b) + capsule.radius};
}

// A person placed at its feet: its body stands on them, raised by its offset, up to the chest,
// where a fist at shoulder height in front of it finds it; a fist above its head does not.
TEST_F(CharacterMotionTest, AStandingBodyStandsOnItsOwnersFeetWhereBlowsFindIt) {
    auto* guard = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, room, VEC3{0, 0, 0}));
    VEC3 feet{3.0f, -2.0f, 0.0f};
    EXPECT_EQ(CHARMOTION_moveStanding(&guard->body, guard, kIdentity, &feet), 0);
    EXPECT_FLOAT_EQ(feet.z, 0.0f);
    auto [low, high] = capsuleSpan(guard->body.capsule);
    EXPECT_NEAR(low, 0.2f, 1e-5f) << "its offset above the feet";
    EXPECT_NEAR(high, 1.6f, 1e-5f);
    EXPECT_FLOAT_EQ(guard->body.capsule.position.x, 3.0f);

    struct Fist {
        VEC3 at;
        bool found;
    };
    const Fist fists[] = {
        {{2.5f, -2.0f, 1.45f}, true},   // a punch at shoulder height, half a unit in front
        {{3.0f, -1.45f, 1.0f}, true},   // at the hips, from the side
        {{3.0f, -2.0f, 2.3f}, false},   // above the head
        {{2.3f, -2.0f, 1.45f}, false},  // out of reach
    };
    for (const Fist& fist : fists) {
        CELL_ENTITY* hit = player;
        EXPECT_EQ(WORLD_querySphere(fist.at, 0.24f, room, 0xFFFFu, 0xFFFFu, 0, 0, &hit, 0), fist.found)
            << fist.at.x << " " << fist.at.y << " " << fist.at.z;
        if (fist.found) {
            EXPECT_EQ(hit, guard);
        }
    }

    // Moved on, it is still placed at its feet, and a push out of a wall keeps their height.
    attachTree(room, roomMesh());
    feet = VEC3{1.2f, 0.0f, 0.0f};
    CHARMOTION_resetBody(&guard->body);
    CHARMOTION_moveStanding(&guard->body, guard, kIdentity, &feet);
    int hits = 0;
    for (int i = 0; i < 10; ++i) {
        VEC3 next{feet.x + 0.1f, feet.y, feet.z};
        hits += CHARMOTION_moveStanding(&guard->body, guard, kIdentity, &next);
        feet = next;
    }
    EXPECT_GT(hits, 0);
    EXPECT_LT(feet.x, 2.0f - 0.35f + 0.03f);
    EXPECT_NEAR(feet.z, 0.0f, 1e-5f);
    std::tie(low, high) = capsuleSpan(guard->body.capsule);
    EXPECT_NEAR(low, 0.2f, 1e-5f);
}

TEST_F(CharacterMotionTest, WalkingIntoAWallIsStoppedHorizontallyOnly) {
    attachTree(room, roomMesh());
    int hits = 0;
    const VEC3 end = walk(VEC3{0, 0, 1}, VEC3{0.1f, 0.05f, 0}, 40, &hits);
    EXPECT_GT(hits, 0);
    EXPECT_LE(end.x, 2.0f - 0.35f + 0.03f);
    EXPECT_GE(end.x, 2.0f - 0.35f - 0.1f);
    // The slide along the wall goes on, and the floor never lifts the body.
    EXPECT_NEAR(end.y, 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ(end.z, 1.0f);
    EXPECT_EQ(SIM_world->triangleFilter, 0u);
}

TEST_F(CharacterMotionTest, Player1AsCreatedIsStoppedByAWallInItsOwnBody) {
    PLAYER::DestroyAll();
    player = playertest::makePlayer1();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->body.rigidBody, nullptr);
    EXPECT_EQ(player->body.shape, &player->body.capsule);
    EXPECT_FLOAT_EQ(player->body.capsule.radius, 0.4f);
    EXPECT_FLOAT_EQ(player->body.sphere.radius, 0.4f);
    EXPECT_FLOAT_EQ(player->body.capsule.length, 0.84f);
    EXPECT_FLOAT_EQ(player->body.offset.z, 0.28f);
    CELL_ENTITY::SetCell(player, room);
    attachTree(room, roomMesh());
    VEC3 at{0, 0, 1};
    PLAYER::MoveBody(player, &at);
    int hits = 0;
    for (int i = 0; i < 40; ++i) {
        VEC3 next{at.x + 0.1f, at.y, at.z};
        PLAYER::MoveBody(player, &next);
        hits += player->motionAnswer;
        at = next;
    }
    EXPECT_GT(hits, 0);
    EXPECT_GT(at.x, 1.0f);
    EXPECT_LT(at.x, 2.0f - 0.4f + 0.05f) << "the wide capsule stops short of the wall";
    EXPECT_FLOAT_EQ(at.z, 1.0f);
}

TEST_F(CharacterMotionTest, FloorAloneNeverPushes) {
    tools::TriangleMesh floor;
    tree_test::appendFloor(floor, 8, 1.0f);
    attachTree(room, floor);
    // The capsule reaches into the floor: still no push.
    int hits = 0;
    const VEC3 end = walk(VEC3{0, 0, -0.3f}, VEC3{0.1f, 0, 0}, 10, &hits);
    EXPECT_EQ(hits, 0);
    EXPECT_NEAR(end.x, 1.0f, 1e-4f);
}

TEST_F(CharacterMotionTest, AnotherCharacterPushesSideways) {
    CHARACTER* guard = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, room, VEC3{1.5f, 0.1f, 1.2f}));
    int hits = 0;
    const VEC3 end = walk(VEC3{0, 0, 1}, VEC3{0.1f, 0, 0}, 20, &hits);
    EXPECT_GT(hits, 0);
    const float dx = end.x - 1.5f;
    const float dy = end.y - 0.1f;
    EXPECT_GE(std::sqrt(dx * dx + dy * dy), 0.7f - 1e-3f);
    EXPECT_FLOAT_EQ(end.z, 1.0f);
    ASSERT_GE(player->body.touchedCount, 1);
    EXPECT_EQ(player->body.touched[0], guard);
    // A dead character is walked through.
    guard->characterFlags = CHARACTER_FLAG_DEAD | CHARACTER_FLAG_ACTIVE;
    CHARMOTION_resetBody(&player->body);
    hits = 0;
    walk(VEC3{0, 0, 1}, VEC3{0.1f, 0, 0}, 20, &hits);
    EXPECT_EQ(hits, 0);
}

// The mover meets only the kinds its collision mask names: a seated NPC's mask leaves its car
// out, so the car's shapes no more push it; characters and the player start with every kind.
TEST_F(CharacterMotionTest, TheMoversMaskLeavesOutTheKindsItDoesNotMeet) {
    EXPECT_EQ(player->collisionMask, 0xFFFFFFFFu);
    EXPECT_EQ(CHARACTER(nullptr, "fresh").collisionMask, 0xFFFFFFFFu);
    CarFixture* car = addCar(room, VEC3{1.5f, 0, 1}, VEC3{0, 0, 0}, 0.0f);
    CBoxPrimitive body;
    COLSHAPE_initBox(&body, VEC3{1.5f, 0, 1}, 1.0f, 1.0f, 2.0f, nullptr);
    car->addShape(&body);
    const struct {
        const char* what;
        uint32_t mask;
        bool stopped;
    } cases[] = {
        {"every kind", 0xFFFFFFFFu, true},
        {"all but cars", ~(1u << CELL_ENTITY_CAR), false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        player->collisionMask = k.mask;
        CHARMOTION_resetBody(&player->body);
        const VEC3 end = walk(VEC3{0, 0, 1}, VEC3{0.1f, 0, 0}, 20);
        EXPECT_EQ(end.x < 0.9f, k.stopped) << end.x;
    }
}

TEST_F(CharacterMotionTest, RevertTakesTheStepBackWithoutClimbing) {
    attachTree(room, roomMesh());
    player->body.revertOnHit = 1;
    VEC3 position{1.55f, 0, 1};
    CHARMOTION_move(&player->body, player, kIdentity, &position);
    for (int i = 0; i < 5; ++i) {
        VEC3 target{1.75f, 0, 1};
        EXPECT_EQ(CHARMOTION_move(&player->body, player, kIdentity, &target), 1);
        EXPECT_FLOAT_EQ(target.x, 1.55f);
        EXPECT_FLOAT_EQ(target.z, 1.0f);
    }
}

TEST_F(CharacterMotionTest, PressedBetweenTwoCharactersIsStuckAndTakenBack) {
    addPerson(CELL_ENTITY_CHARACTER, room, VEC3{-0.6f, 0, 1.2f});
    addPerson(CELL_ENTITY_CHARACTER, room, VEC3{0.6f, 0, 1.2f});
    VEC3 position{0, 0, 1};
    CHARMOTION_move(&player->body, player, kIdentity, &position);
    for (int i = 0; i < 3; ++i) {
        VEC3 target{0.05f, 0, 1};
        EXPECT_EQ(CHARMOTION_move(&player->body, player, kIdentity, &target), 1);
        EXPECT_EQ(player->body.stuck, 1);
        EXPECT_FLOAT_EQ(target.x, 0.0f);
        EXPECT_FLOAT_EQ(target.z, 1.0f);
    }
}

TEST(CharacterMotionSteps, SubStepCountsAtTheThresholds) {
    EXPECT_EQ(CHARMOTION_subStepCount(2.25f * 1.05f, 1.05f), 10);
    EXPECT_EQ(CHARMOTION_subStepCount(100.0f, 1.05f), 10);
    EXPECT_EQ(CHARMOTION_subStepCount(0.24f * 1.05f, 1.05f), 1);
    EXPECT_EQ(CHARMOTION_subStepCount(0.25f, 1.0f), 2);
    EXPECT_EQ(CHARMOTION_subStepCount(5.0f, 0.0f), 1);
}

TEST_F(CharacterMotionTest, CarHeadingAtTheMoverDamagesAboveSpeedFive) {
    player->SetModelPosition(VEC3{0, 0, 0});
    CarFixture* car = addCar(room, VEC3{-2, 0, 0}, VEC3{1, 0, 0}, 5.0f);
    CHARMOTION_onTouchCar(player, car);
    EXPECT_FLOAT_EQ(player->health, 100.0f);
    car->speed = 6.0f;
    CHARMOTION_onTouchCar(player, car);
    EXPECT_FLOAT_EQ(player->health, 40.0f);
    // Heading past the mover: no damage.
    car->heading = VEC3{0, 1, 0};
    CHARMOTION_onTouchCar(player, car);
    EXPECT_FLOAT_EQ(player->health, 40.0f);
    // The player's own damage step kills it at 0 health.
    car->heading = VEC3{1, 0, 0};
    CHARMOTION_onTouchCar(player, car);
    EXPECT_EQ(player->health, 0.0f);
    EXPECT_EQ(player->bodyFlags & 1u, 0u) << "dead";
}

TEST_F(CharacterMotionTest, OnlyTheCharacterOrThePlayerBeingHitIsDamagedByACar) {
    auto* guard = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, room, VEC3{0, 0, 0}));
    auto* corpse = static_cast<CORPSE*>(addPerson(CELL_ENTITY_CORPSE, room, VEC3{0, 0, 0}));
    CarFixture* car = addCar(room, VEC3{-2, 0, 0}, VEC3{1, 0, 0}, 6.0f);
    CHARMOTION_onTouchCar(guard, car);
    CHARMOTION_onTouchCar(corpse, car);
    EXPECT_FLOAT_EQ(guard->health, 40.0f);
    EXPECT_EQ(corpse->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u) << "a corpse takes no damage";
    EXPECT_FLOAT_EQ(player->health, 100.0f) << "the guard's blow does not reach player1";
}

TEST_F(CharacterMotionTest, ACharacterWalkingIntoThePlayerIsPushedAsideAndTouchesIt) {
    auto* guard = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, room, VEC3{-1.5f, 0.1f, 1.2f}));
    VEC3 at{-1.5f, 0.1f, 1.0f};
    int hits = 0;
    CHARMOTION_move(&guard->body, guard, kIdentity, &at);
    for (int i = 0; i < 20; ++i) {
        VEC3 next{at.x + 0.1f, at.y, at.z};
        hits += CHARMOTION_move(&guard->body, guard, kIdentity, &next);
        at = next;
    }
    EXPECT_GT(hits, 0);
    EXPECT_GE(std::sqrt(at.x * at.x + at.y * at.y), 0.7f - 1e-3f) << "kept off player1's capsule";
    ASSERT_GE(guard->body.touchedCount, 1);
    EXPECT_EQ(guard->body.touched[0], player);
}

TEST_F(CharacterMotionTest, WalkingIntoACarReportsTheTouch) {
    CarFixture* car = addCar(room, VEC3{2.5f, 0, 1}, VEC3{-1, 0, 0}, 6.0f);
    CBoxPrimitive body;
    COLSHAPE_initBox(&body, VEC3{2.5f, 0, 1}, 1.0f, 1.0f, 2.0f, nullptr);
    car->addShape(&body);
    walk(VEC3{0, 0, 1}, VEC3{0.1f, 0, 0}, 30);
    // Each touch takes 60 (speed 6 x 10); the player's health stops at 0.
    EXPECT_TRUE(player->health == 40.0f || player->health == 0.0f) << player->health;
}

// A sphere body pressed 0.1 into box A along x and 0.1 into box B along y.
// The pass keeps A's contact in the table when B is met, so the sum after B
// moves the body by both again: x ends at -0.2, not -0.1. What an earlier
// solve left in the table is not summed.
TEST_F(CharacterMotionTest, ASphereBodySumsEveryContactOfThePass) {
    MOTIONBODY& body = player->body;
    body.shape = &body.sphere;
    body.query = &body.sphereQuery;
    body.sphere.position = VEC3{0, 0, 1};
    body.rigidBody->position = body.sphere.position;
    CBoxPrimitive a;
    CBoxPrimitive b;
    COLSHAPE_initBox(&a, VEC3{0.75f, 0, 1}, 1.0f, 1.0f, 1.0f, nullptr);
    COLSHAPE_initBox(&b, VEC3{0, 0.75f, 1}, 1.0f, 1.0f, 1.0f, nullptr);
    MOTION_candidates.count = 2;
    MOTION_candidates.shape[0] = &a;
    MOTION_candidates.shape[1] = &b;
    for (int i = 0; i < 2; ++i) {
        MOTION_candidates.owner[i] = nullptr;
        MOTION_candidates.hits[i] = 0;
    }
    SIM* sim = SIM_world;
    sim->contacts[0] = CONTACT{};
    sim->contacts[0].bodyA = body.rigidBody;
    sim->contacts[0].normal = VEC3{1, 0, 0};
    sim->contacts[0].depth = 0.1f;
    sim->contactCount = 1;

    ASSERT_EQ(CHARMOTION_resolveDynamic(&body), 1);
    EXPECT_NEAR(body.sphere.position.x, -0.2f, 1e-5f);
    EXPECT_NEAR(body.sphere.position.y, -0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(body.sphere.position.z, 1.0f);
    EXPECT_NEAR(body.rigidBody->position.x, -0.2f, 1e-5f);
    EXPECT_NEAR(body.rigidBody->position.y, -0.1f, 1e-5f);
    EXPECT_EQ(sim->contactCount, 2);
    EXPECT_EQ(MOTION_candidates.hits[0], 1);
    EXPECT_EQ(MOTION_candidates.hits[1], 1);
}

TEST(CapsulePushOuts, SidewaysOnlyAndNotWhenCentred) {
    CCapsulePrimitive capsule;
    COLSHAPE_initCapsule(&capsule, VEC3{0, 0, 0}, 0.35f, 0.7f, nullptr);
    CSpherePrimitive ball;
    COLSHAPE_initSphere(&ball, VEC3{0.5f, 0, 0.3f}, 0.3f, nullptr);
    VEC3 push;
    ASSERT_EQ(CHARMOTION_pushCapsuleSphere(capsule, ball, &push), 1);
    EXPECT_NEAR(push.x, -(0.65f + 0.02f - 0.5f), 1e-4f);
    EXPECT_FLOAT_EQ(push.z, 0.0f);
    // A sphere centred on the axis gives no direction: not pushed.
    ball.position = VEC3{0, 0, 0.3f};
    EXPECT_EQ(CHARMOTION_pushCapsuleSphere(capsule, ball, &push), 0);
    // Crossing capsules do not push each other.
    CCapsulePrimitive other;
    COLSHAPE_initCapsule(&other, VEC3{-0.5f, 0, 0.35f}, 0.35f, 1.0f, nullptr);
    other.axis = VEC3{1, 0, 0};
    EXPECT_EQ(CHARMOTION_pushCapsuleCapsule(capsule, other, &push), 0);
    CBoxPrimitive crate;
    COLSHAPE_initBox(&crate, VEC3{0, 0.6f, 0.35f}, 1.0f, 1.0f, 1.0f, nullptr);
    ASSERT_EQ(CHARMOTION_pushCapsuleBox(capsule, crate, &push), 1);
    EXPECT_NEAR(push.y, -(0.35f + 0.02f - 0.1f), 1e-4f);
}

TEST(CapsulePushOuts, NormaliseByMax) {
    const VEC3 v = VEC3_normaliseByMax(VEC3{0, -4, 3});
    EXPECT_NEAR(v.y, -0.8f, 1e-6f);
    EXPECT_NEAR(v.z, 0.6f, 1e-6f);
    const VEC3 zero = VEC3_normaliseByMax(VEC3{0, 0, 0});
    EXPECT_EQ(zero.x, 0.0f);
}

TEST(MotionDistances, SegmentsBoxesAndDegenerateFigures) {
    SEGMENT_FORM s{{0, 0, 0}, {1, 0, 0}, 1.0f};
    VEC3 q;
    EXPECT_FLOAT_EQ(SEG_closestPoint(VEC3{3, 1, 0}, s, &q), 5.0f);
    EXPECT_FLOAT_EQ(q.x, 1.0f);
    EXPECT_FLOAT_EQ(SEG_closestPoint(VEC3{-1, 2, 0}, s, &q), 4.0f);
    EXPECT_FLOAT_EQ(q.x, -1.0f);
    // Crossing and parallel segments.
    SEGMENT_FORM t{{0.5f, 0, 2}, {0, 1, 0}, 1.0f};
    VEC3 a;
    VEC3 b;
    EXPECT_NEAR(SEG_closestSegment(s, t, &a, &b), 4.0f, 1e-5f);
    EXPECT_NEAR(a.x, 0.5f, 1e-6f);
    SEGMENT_FORM p{{3, 1, 0}, {-1, 0, 0}, 1.0f};
    EXPECT_NEAR(SEG_closestSegment(s, p, &a, &b), 2.0f, 1e-5f);
    SEGMENT_FORM far{{5, 0, 3}, {0, 0, 1}, 1.0f};
    EXPECT_NEAR(SEG_closestSegment(s, far, &a, &b), 16.0f + 4.0f, 1e-4f);
    // Box: a segment parallel to a face, along an axis, and tilted a little.
    CBoxPrimitive box;
    COLSHAPE_initBox(&box, VEC3{0, 0, 0}, 2, 2, 2, nullptr);
    const BOX_FORM form = BOX_fromShape(box);
    SEGMENT_FORM above{{0, 0, 3}, {1, 0, 0}, 1.0f};
    EXPECT_NEAR(SEG_closestBox(above, form, &a, &b), 4.0f, 1e-5f);
    SEGMENT_FORM tilted{{0, 0, 3}, {0.9999995f, 0, 0.001f}, 1.0f};
    EXPECT_NEAR(SEG_closestBox(tilted, form, &a, &b), 4.0f, 1e-2f);
    SEGMENT_FORM zero{{0, 0, 3}, {0, 0, 0}, 0.0f};
    const float d = SEG_closestBox(zero, form, &a, &b);
    EXPECT_FLOAT_EQ(d, 4.0f);
    // A triangle without area measures from its points, never NaN.
    const float tri = SEG_closestTriangle(VEC3{0, 0, 1}, VEC3{1, 0, 1}, VEC3{0, 0, 0}, VEC3{1, 0, 0}, VEC3{2, 0, 0});
    EXPECT_FALSE(std::isnan(tri));
    // A capsule of length 0 has no direction.
    CCapsulePrimitive flat;
    COLSHAPE_initCapsule(&flat, VEC3{1, 1, 1}, 0.5f, 0.0f, nullptr);
    const SEGMENT_FORM f = SEG_fromCapsule(flat);
    EXPECT_EQ(f.extent, 0.0f);
    EXPECT_EQ(f.direction.z, 0.0f);
}

// True squared distances in doubles: the minimum over the segment of a convex point distance,
// found by narrowing the parameter range.
using PointDistance = double (*)(const double p[3], const void* figure);

double segmentMinimum(const VEC3& start, const VEC3& end, PointDistance distance, const void* figure) {
    double lo = 0.0, hi = 1.0;
    auto at = [&](double t) {
        const double p[3] = {start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t,
                             start.z + (end.z - start.z) * t};
        return distance(p, figure);
    };
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) / 3.0, m2 = hi - (hi - lo) / 3.0;
        if (at(m1) < at(m2))
            hi = m2;
        else
            lo = m1;
    }
    return std::min({at(0.0), at(1.0), at((lo + hi) / 2.0)});
}

// An axis-aligned box given as centre and half sizes.
double pointBoxDistance(const double p[3], const void* figure) {
    const auto* box = static_cast<const double*>(figure);
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double outside = std::max(0.0, std::fabs(p[k] - box[k]) - box[3 + k]);
        sum += outside * outside;
    }
    return sum;
}

double pointSegmentDistance(const double p[3], const double a[3], const double b[3]) {
    double ab[3], ap[3];
    double len = 0.0, dot = 0.0;
    for (int k = 0; k < 3; ++k) {
        ab[k] = b[k] - a[k];
        ap[k] = p[k] - a[k];
        len += ab[k] * ab[k];
        dot += ab[k] * ap[k];
    }
    const double t = len > 0.0 ? std::clamp(dot / len, 0.0, 1.0) : 0.0;
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) sum += (ap[k] - ab[k] * t) * (ap[k] - ab[k] * t);
    return sum;
}

// A triangle given as its three corners: inside its prism the plane distance, else the nearest edge.
double pointTriangleDistance(const double p[3], const void* figure) {
    const auto* v = static_cast<const double*>(figure);
    const double* a = v;
    const double* b = v + 3;
    const double* c = v + 6;
    const double e0[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e1[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {e0[1] * e1[2] - e0[2] * e1[1], e0[2] * e1[0] - e0[0] * e1[2], e0[0] * e1[1] - e0[1] * e1[0]};
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double w[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const double h = (w[0] * n[0] + w[1] * n[1] + w[2] * n[2]) / nn;
    const double q[3] = {w[0] - n[0] * h, w[1] - n[1] * h, w[2] - n[2] * h};
    auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const double d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1), d20 = dot(q, e0), d21 = dot(q, e1);
    const double det = d00 * d11 - d01 * d01;
    const double s = (d11 * d20 - d01 * d21) / det, t = (d00 * d21 - d01 * d20) / det;
    if (s >= 0.0 && t >= 0.0 && s + t <= 1.0) return h * h * nn;
    return std::min({pointSegmentDistance(p, a, b), pointSegmentDistance(p, b, c), pointSegmentDistance(p, c, a)});
}

// The motion step's segment-box and segment-triangle distances come from the capsule collider's
// routines, whose parallel guards are 1e-5 (relative) where the motion step's own thresholds are
// 1e-6. Near those thresholds a case can take the parallel formula in one and the general one in
// the other; both must give the true distance there, tilted by nothing, by less than either
// guard, between them and by more.
TEST(MotionDistances, NearParallelSegmentsGiveTheTrueDistanceEitherSideOfTheGuards) {
    const float tilts[] = {0.0f, 1e-7f, 1e-6f, 3e-6f, 1e-5f, 3e-5f, 1e-4f, 1e-3f};
    CBoxPrimitive shape;
    COLSHAPE_initBox(&shape, VEC3{0, 0, 0}, 2, 2, 2, nullptr);
    const BOX_FORM form = BOX_fromShape(shape);
    const double box[6] = {0, 0, 0, 1, 1, 1};
    const double triangle[9] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    const VEC3 t0{0, 0, 0}, t1{4, 0, 0}, t2{0, 4, 0};
    struct Figure {
        const char* what;
        VEC3 start;
        VEC3 direction;  // before the tilt
        VEC3 tiltAxis;
        float length;
    };
    const Figure boxCases[] = {
        {"over a face", {-2, 0, 1.5f}, {1, 0, 0}, {0, 0, 1}, 4.0f},
        {"beside an edge", {-2, 1.5f, 1.5f}, {1, 0, 0}, {0, 1, 1}, 4.0f},
        {"along an axis, ending short", {0, 0, 1.5f}, {0, 0, 1}, {1, 1, 0}, 2.0f},
        {"across a face, offset", {-3, 2, 0.5f}, {1, 0, 0}, {0, -1, 0}, 2.0f},
    };
    const Figure triangleCases[] = {
        {"over the face", {0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0, 0, 1}, 2.0f},
        {"beside an edge, outside", {-1, -0.5f, 0.0f}, {1, 0, 0}, {0, 1, 0}, 6.0f},
        {"along the hypotenuse, above", {5, -1, 0.25f}, {-1, 1, 0}, {0, 0, 1}, 6.0f},
        {"in the plane, past a corner", {5, 0.5f, 0}, {1, 0, 0}, {0, 1, 0}, 2.0f},
    };
    for (float tilt : tilts) {
        for (const Figure& f : boxCases) {
            SCOPED_TRACE(testing::Message() << "box " << f.what << ", tilt " << tilt);
            const VEC3 raw = cv::madd(f.direction, f.tiltAxis, tilt);
            const VEC3 d = cv::scale(raw, 1.0f / cv::length(raw));
            const VEC3 end = cv::madd(f.start, d, f.length);
            const SEGMENT_FORM s{cv::scale(cv::add(f.start, end), 0.5f), d, f.length * 0.5f};
            VEC3 a, b;
            const double expected = segmentMinimum(f.start, end, pointBoxDistance, box);
            EXPECT_NEAR(SEG_closestBox(s, form, &a, &b), expected, 1e-5 + 1e-4 * expected);
        }
        for (const Figure& f : triangleCases) {
            SCOPED_TRACE(testing::Message() << "triangle " << f.what << ", tilt " << tilt);
            const VEC3 raw = cv::madd(f.direction, f.tiltAxis, tilt);
            const VEC3 d = cv::scale(raw, 1.0f / cv::length(raw));
            const VEC3 end = cv::madd(f.start, d, f.length);
            const double expected = segmentMinimum(f.start, end, pointTriangleDistance, triangle);
            EXPECT_NEAR(SEG_closestTriangle(f.start, end, t0, t1, t2), expected, 1e-5 + 1e-4 * expected);
        }
    }
}

TEST_F(CharacterMotionTest, LineFindsTheNearestListedBone) {
    auto* guard = static_cast<CHARACTER*>(addPerson(CELL_ENTITY_CHARACTER, room, VEC3{0, 0, 1.2f}));
    // 20 bones on a vertical line, bone k at height 0.9 + 0.03 k; the world
    // matrix lifts them by 0.01.
    chartest::BareTemplate body;
    CHARANIM animation;
    CHARMODEL_setBody(&animation.model, body.instance());
    ANM_SKELETON& skeleton = *CHARMODEL_skeleton(&animation.model);
    skeleton.current = 0;
    for (int k = 0; k < 20; ++k) {
        skeleton.pose[0][k] = kIdentity;
        skeleton.pose[0][k].m[3][2] = 0.9f + 0.03f * float(k);
    }
    *CHARMODEL_world(&animation.model) = kIdentity;
    CHARMODEL_world(&animation.model)->m[3][2] = 0.01f;
    guard->animation = &animation;
    CLinePrimitive shot;
    // Nearest to bone 13 (z = 1.29 + 0.01).
    COLSHAPE_initLine(&shot, VEC3{-3, 0, 1.31f}, VEC3{6, 0, 0});
    ASSERT_EQ(WORLD_lineNearestBone(&guard->body, shot, guard), 1);
    EXPECT_EQ(guard->body.nearestBone, 13);
    EXPECT_NEAR(guard->body.nearestPoint.z, 1.30f, 1e-5f);
    // Bone 10 is not in the list: the nearest listed one (11) is taken.
    COLSHAPE_initLine(&shot, VEC3{-3, 0, 1.21f}, VEC3{6, 0, 0});
    ASSERT_EQ(WORLD_lineNearestBone(&guard->body, shot, guard), 1);
    EXPECT_EQ(guard->body.nearestBone, 11);
    // A skeleton of fewer bones: the missing ones are skipped.
    skeleton.boneCount = 3;
    ASSERT_EQ(WORLD_lineNearestBone(&guard->body, shot, guard), 1);
    EXPECT_EQ(guard->body.nearestBone, 2);
    // A miss writes nothing; an owner of another type gets no bone.
    COLSHAPE_initLine(&shot, VEC3{-3, 2, 1.2f}, VEC3{6, 0, 0});
    EXPECT_EQ(WORLD_lineNearestBone(&guard->body, shot, guard), 0);
    EXPECT_EQ(guard->body.nearestBone, 2);
    COLSHAPE_initLine(&shot, VEC3{-3, 0, 1.2f}, VEC3{6, 0, 0});
    SolidFixture* crate = addSolid(CELL_ENTITY_FURNITURE, room);
    EXPECT_EQ(WORLD_lineNearestBone(&guard->body, shot, crate), 1);
    EXPECT_EQ(guard->body.nearestBone, -1);
    // Player1 as the owner answers from his own skeleton, as a character does.
    {
        chartest::BareTemplate playerBody;
        CHARMODEL_setBody(&player->anim.model, playerBody.instance());
        ANM_SKELETON& bones = *CHARMODEL_skeleton(&player->anim.model);
        bones.current = 0;
        for (int k = 0; k < 20; ++k) {
            bones.pose[0][k] = kIdentity;
            bones.pose[0][k].m[3][2] = 0.9f + 0.03f * float(k);
        }
        *CHARMODEL_world(&player->anim.model) = kIdentity;
        COLSHAPE_initLine(&shot, VEC3{-3, 0, 1.29f}, VEC3{6, 0, 0});
        ASSERT_EQ(WORLD_lineNearestBone(&guard->body, shot, player), 1);
        EXPECT_EQ(guard->body.nearestBone, 13);
        EXPECT_NEAR(guard->body.nearestPoint.z, 1.29f, 1e-5f);
        CHARMODEL_setBody(&player->anim.model, nullptr);
    }
    // The radius scale widens the body for lines.
    COLSHAPE_initLine(&shot, VEC3{-3, 0.5f, 1.2f}, VEC3{6, 0, 0});
    EXPECT_EQ(WORLD_lineNearestBone(&guard->body, shot, nullptr), 0);
    guard->body.lineRadiusScale = 2.0f;
    EXPECT_EQ(WORLD_lineNearestBone(&guard->body, shot, nullptr), 1);
    EXPECT_FLOAT_EQ(guard->body.capsule.radius, 0.35f);
    skeleton.boneCount = 20;
    guard->animation = nullptr;
}

TEST(MotionBody, Defaults) {
    MOTIONBODY body;
    CHARMOTION_initBody(&body);
    EXPECT_EQ(body.mode, 3);
    EXPECT_EQ(body.collideWorld, 1);
    EXPECT_EQ(body.lastPosition.x, MOTION_UNSET);
    EXPECT_NE(body.onTouchFurniture, nullptr);
    EXPECT_NE(body.onTouchCar, nullptr);
    EXPECT_FLOAT_EQ(body.capsule.centreRadius, 1.5f);
    EXPECT_FLOAT_EQ(body.capsule.GetBoundingRadius(), 2.0f);
}

}  // namespace
