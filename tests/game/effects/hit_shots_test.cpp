// Bullets through a generated row of cells (10 units each along x): the flight frame by frame
// to a wall, the range cap, the player's start behind the muzzle, shots that are not fired, the
// side rule, stop-chance rolls, ricochets and the blood a hit character leaves on a wall behind.
#include "game/effects/hit_shots.h"

#include "../characters/char_body_support.h"
#include "../characters/standing_pose_support.h"
#include "../collision/collision_fixture.h"
#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "game/cells/cell_entity.h"
#include "game/cells/portal.h"
#include "game/collision/world_query.h"
#include "game/common/target.h"
#include "game/core/bullet_type.h"
#include "game/core/constants.h"
#include "game/effects/decal_mesh.h"
#include "game/effects/tracers.h"
#include "game/npc/npc_board.h"
#include "game/player/player_fixture.h"
#include "physics/collision_material.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A bullet type that does not ricochet (a gun without one may).
const BulletType kNoRicochet{};

using collision_test::appendWall;
using collision_test::SolidFixture;
using collision_test::WorldCollisionTest;

// A person standing in a cell, hit by anything that crosses the plane x = at.
class Person : public CELL_ENTITY {
public:
    Person(uint32_t type, uint32_t kind, float at) : CELL_ENTITY(nullptr, "person", type, kind), plane(at) {}
    void Update(float) override {}
    void GetPosition(VEC3* out) override { *out = VEC3{plane, 0, 0}; }
    void GetSecondPosition(VEC3* out) override { GetPosition(out); }
    int HitTest(const VEC3* origin, const VEC3* direction, float* fraction) override {
        if (direction->x == 0.0f) return 0;
        const float t = (plane - origin->x) / direction->x;
        if (t < 0.0f || t > 1.0f) return 0;
        *fraction = t;
        return 1;
    }
    void ApplyHit(const VEC3*, const VEC3*) override { ++hits; }
    float plane;
    int hits = 0;
};

class ShotTest : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        RAND_seed(121);
        buildRow(5);
        tools::TriangleMesh wall;
        appendWall(wall, 35.0f, 4.0f, false);
        attachTree(cellAt(3), wall);
        HITFX_initPools(HITFX_SHOT_POOL);
        DECAL_init(20);
    }
    void TearDown() override {
        for (auto& p : people) CELL_ENTITY::SetCell(p.get(), nullptr);
        people.clear();
        HITFX_freePools();
        DECAL_shutdown();
        WorldCollisionTest::TearDown();
    }

    Person* person(uint32_t type, uint32_t kind, float at, CELL* where) {
        people.push_back(std::make_unique<Person>(type, kind, at));
        CELL_ENTITY::SetCell(people.back().get(), where);
        return people.back().get();
    }

    // player1 with the bare body standing at the origin of cell 1; null if the body has no skeleton.
    PLAYER* standingPlayer1(chartest::BareTemplate& body) {
        PLAYER* player1 = playertest::makePlayer1();
        if (player1 == nullptr) return nullptr;
        CHARMODEL_setBody(&player1->anim.model, body.instance());
        ANM_SKELETON* skeleton = CHARMODEL_skeleton(&player1->anim.model);
        if (skeleton == nullptr) return nullptr;
        chartest::poseStanding(skeleton);
        MAT_identity(CHARMODEL_world(&player1->anim.model));
        CELL_ENTITY::SetCell(player1, cellAt(1));
        return player1;
    }

    HITFX_SHOT* fireAlongX(Person* shooter, float speed = 100.0f, float range = 500.0f) {
        const HITFX_GUN gun{VEC3{0, 0.5f, 0.5f}, VEC3{0, 0.5f, 0.5f}, nullptr, 30.0f};
        return HITFX_fireShot(&gun, shooter, VEC3{1, 0, 0}, speed, range, 0);
    }

    std::vector<std::unique_ptr<Person>> people;
};

TEST_F(ShotTest, ABulletReachesAWall35UnitsAwayOnTheFourthFrameAndImpactsOnce) {
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    HITFX_SHOT* shot = fireAlongX(npc);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->range, 200.0f);
    EXPECT_NEAR(shot->stopDistance, 35.0f, 1e-3f);
    EXPECT_EQ(HITFX_timeSinceLastShot(), 0.0001f);
    const int32_t impacts = HITFX_impactCount();
    for (int frame = 1; frame <= 3; ++frame) {
        HITFX_update(0.1f);
        EXPECT_NEAR(shot->travelled, 10.0f * frame, 1e-4f);
        EXPECT_EQ(HITFX_impactCount(), impacts) << frame;
    }
    HITFX_update(0.1f);
    EXPECT_EQ(HITFX_impactCount(), impacts + 1);
    EXPECT_EQ(HITFX_activeShots(), 0);
    HITFX_update(0.1f);
    EXPECT_EQ(HITFX_impactCount(), impacts + 1);
}

// Its trail and streak start at the muzzle all the same: drawn from behind it, they began
// behind a close view's eye, at the picture's edge (leant out of cover, the view is that close).
TEST_F(ShotTest, ThePlayersBulletStartsOneUnitBehindTheMuzzleAndItsTrailAtTheMuzzle) {
    HITFX_SHOT* shot = fireAlongX(person(CELL_ENTITY_PLAYER, 0, -100.0f, cellAt(0)));
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->side, 0);
    EXPECT_FLOAT_EQ(shot->start.x, -1.0f);
    EXPECT_NEAR(shot->stopDistance, 36.0f, 1e-3f);
    const HITFX_TRACER* trail = HITFX_firstTracer();
    ASSERT_NE(trail, nullptr);
    EXPECT_FLOAT_EQ(trail->start.x, 0.0f);
    EXPECT_NEAR(trail->fullLength, 35.0f, 1e-3f);
    shot->travelled = 0.5f;  // still behind the muzzle: no trail yet
    HITFX_drawStreak(shot);
    EXPECT_EQ(trail->fullLength, 0.0f);
    shot->travelled = 12.0f;
    HITFX_drawStreak(shot);
    EXPECT_FLOAT_EQ(trail->fullLength, 11.0f);
    // An NPC's shot and its trail both leave from the muzzle.
    HITFX_SHOT* npcs = fireAlongX(person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0)));
    ASSERT_NE(npcs, nullptr);
    EXPECT_FLOAT_EQ(npcs->start.x, 0.0f);
    EXPECT_FLOAT_EQ(HITFX_firstTracer()->start.x, 0.0f);
    EXPECT_NEAR(HITFX_firstTracer()->fullLength, 35.0f, 1e-3f);
}

TEST_F(ShotTest, AManningShotLeavesFromTheFirstAimPointTowardsTheTargetPoint) {
    // The gun's own muzzle lies elsewhere: only the flagged shot takes the published points.
    TARGET_publishAimPoints(VEC3{2.0f, 0.5f, 0.5f}, VEC3{4.0f, 0.5f, 0.5f});
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    const HITFX_GUN gun{VEC3{0, 0.5f, 0.5f}, VEC3{0, 0.5f, 0.5f}, nullptr, 30.0f};
    const VEC3 target{20.0f, 1.5f, 0.5f};
    const struct {
        uint32_t flags;
        VEC3 start;
    } cases[] = {{HITFX_FLAG_AT_POINT | HITFX_FLAG_AIM_POINTS, {2.0f, 0.5f, 0.5f}},
                 // The target is a point whether or not the shot says so.
                 {HITFX_FLAG_AIM_POINTS, {2.0f, 0.5f, 0.5f}},
                 {HITFX_FLAG_AT_POINT, {0.0f, 0.5f, 0.5f}}};
    for (const auto& c : cases) {
        HITFX_SHOT* shot = HITFX_fireShot(&gun, npc, target, 100.0f, 500.0f, c.flags);
        ASSERT_NE(shot, nullptr) << c.flags;
        EXPECT_FLOAT_EQ(shot->start.x, c.start.x) << c.flags;
        EXPECT_FLOAT_EQ(shot->start.y, c.start.y) << c.flags;
        const float dx = target.x - c.start.x;
        const float dy = target.y - c.start.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        EXPECT_NEAR(shot->direction.x, dx / length, 1e-5f) << c.flags;
        EXPECT_NEAR(shot->direction.y, dy / length, 1e-5f) << c.flags;
        // The wall at x = 35 is met along the line from that start.
        EXPECT_NEAR(shot->stopDistance, (35.0f - c.start.x) * length / dx, 1e-3f) << c.flags;
    }
    // With no gun manned the points are withdrawn, and the shot leaves from the gun's muzzle.
    TARGET_withdrawAimPoints();
    HITFX_SHOT* shot = HITFX_fireShot(&gun, npc, target, 100.0f, 500.0f, HITFX_FLAG_AT_POINT | HITFX_FLAG_AIM_POINTS);
    ASSERT_NE(shot, nullptr);
    EXPECT_FLOAT_EQ(shot->start.x, 0.0f);
}

TEST_F(ShotTest, NothingIsFiredWithoutADirectionACellOrAFreeRecord) {
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    const HITFX_GUN gun{VEC3{0, 0.5f, 0.5f}, VEC3{}, &kNoRicochet, 30.0f};
    EXPECT_EQ(HITFX_fireShot(&gun, npc, VEC3{0, 0, 0}, 100.0f, 50.0f, 0), nullptr);
    // Aiming at the muzzle itself is no direction either.
    EXPECT_EQ(HITFX_fireShot(&gun, npc, gun.muzzle, 100.0f, 50.0f, HITFX_FLAG_AT_POINT), nullptr);
    Person* nowhere = person(CELL_ENTITY_CHARACTER, 1, -100.0f, nullptr);
    EXPECT_EQ(HITFX_fireShot(&gun, nowhere, VEC3{1, 0, 0}, 100.0f, 50.0f, 0), nullptr);
    for (int i = 0; i < HITFX_SHOT_POOL; ++i) ASSERT_NE(fireAlongX(npc), nullptr);
    EXPECT_EQ(fireAlongX(npc), nullptr);
    EXPECT_EQ(HITFX_activeShots(), HITFX_SHOT_POOL);
}

TEST_F(ShotTest, SideCodes) {
    const struct {
        uint32_t type;
        uint32_t kind;
        int32_t side;
    } cases[] = {
        {CELL_ENTITY_PLAYER, 0, 0},    {CELL_ENTITY_CHARACTER, 0, 1}, {CELL_ENTITY_CHARACTER, 1, 2},
        {CELL_ENTITY_CHARACTER, 2, 3}, {CELL_ENTITY_CHARACTER, 3, 4}, {CELL_ENTITY_CHARACTER, 4, 5},
        {CELL_ENTITY_CHARACTER, 5, 6}, {CELL_ENTITY_CHARACTER, 9, 2}, {CELL_ENTITY_FURNITURE, 0, 7},
        {CELL_ENTITY_CORPSE, 0, 7},
    };
    for (const auto& c : cases) {
        Person p(c.type, c.kind, 0.0f);
        EXPECT_EQ(HITFX_sideCode(&p), c.side) << c.type << " " << c.kind;
    }
}

TEST_F(ShotTest, StopChancesZeroNeverHundredAlwaysThirtyAboutThreeInTen) {
    int stops[3] = {};
    for (int i = 0; i < 1000; ++i) {
        stops[0] += HITFX_stops(0) ? 1 : 0;
        stops[1] += HITFX_stops(100) ? 1 : 0;
        stops[2] += HITFX_stops(30) ? 1 : 0;
    }
    EXPECT_EQ(stops[0], 0);
    EXPECT_EQ(stops[1], 1000);
    EXPECT_GT(stops[2], 250);
    EXPECT_LT(stops[2], 350);
}

TEST_F(ShotTest, ABulletNeverHitsItsOwnSideAndStopsAtTheFirstOtherPerson) {
    Person* shooter = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    Person* friendly = person(CELL_ENTITY_CHARACTER, 7, 3.0f, cellAt(0));  // side 2, as the shooter
    Person* enemy = person(CELL_ENTITY_PLAYER, 0, 4.0f, cellAt(0));
    fireAlongX(shooter);
    HITFX_update(0.1f);
    EXPECT_EQ(friendly->hits, 0);
    EXPECT_EQ(enemy->hits, 1);
    EXPECT_EQ(shooter->hits, 0);
    EXPECT_EQ(HITFX_activeShots(), 0);
}

TEST_F(ShotTest, OnlyAShotThatEndsWithoutHittingAnEntityCountsAsMissedForPlayer1) {
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    fireAlongX(npc);
    for (int i = 0; i < 5; ++i) HITFX_update(0.1f);  // no player yet: nobody counts
    PLAYER* player1 = playertest::makePlayer1();
    ASSERT_NE(player1, nullptr);
    fireAlongX(npc);
    for (int i = 0; i < 5; ++i) HITFX_update(0.1f);
    EXPECT_EQ(player1->missedShots, 1) << "the wall is no entity";
    Person* target = person(CELL_ENTITY_PLAYER, 0, 4.0f, cellAt(0));
    fireAlongX(npc);
    HITFX_update(0.1f);
    EXPECT_EQ(target->hits, 1);
    EXPECT_EQ(HITFX_activeShots(), 0);
    EXPECT_EQ(player1->missedShots, 1) << "a shot that hit someone is no miss";
    PLAYER::DestroyAll();
}

TEST_F(ShotTest, AnotherShootersBulletEndingWithinThreeUnitsOfPlayer1IsANearMiss) {
    PLAYER* player1 = playertest::makePlayer1();
    ASSERT_NE(player1, nullptr);
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    Person* own = person(CELL_ENTITY_PLAYER, 0, -100.0f, cellAt(0));
    struct Case {
        Person* shooter;
        VEC3 standing;
        uint32_t nearMisses;
    };
    // The wall stops every shot at (35, 0.5, 0.5).
    const Case cases[] = {
        {npc, VEC3{33.0f, 0.5f, 0.5f}, 1u},
        {npc, VEC3{31.9f, 0.5f, 0.5f}, 0u},
        {own, VEC3{33.0f, 0.5f, 0.5f}, 0u},
    };
    for (const Case& c : cases) {
        player1->nearMissCount = 0;
        player1->SetModelPosition(c.standing);
        fireAlongX(c.shooter);
        for (int i = 0; i < 5; ++i) HITFX_update(0.1f);
        EXPECT_EQ(player1->nearMissCount, c.nearMisses) << c.standing.x << (c.shooter == own ? " own shot" : "");
    }
    PLAYER::DestroyAll();
}

TEST_F(ShotTest, AnotherSidesBulletHurtsPlayer1ThroughArmourWhereItMeetsTheBody) {
    chartest::BareTemplate body;
    PLAYER* player1 = standingPlayer1(body);
    ASSERT_NE(player1, nullptr);
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    const float savedPercent = CONSTANTS.armourPercent;
    CONSTANTS.armourPercent = 75.0f;
    struct Case {
        const char* what;
        CELL_ENTITY* shooter;
        VEC3 standing;
        int32_t difficulty;
        float health;
        float armour;
    };
    // Every shot flies along y = 0.5, z = 0.5: through the legs of a player standing on that
    // line, 1.0 beside the body (close enough for the body-part test) of one standing off it. The
    // bullet does not weaken with distance; the difficulty's player-damage factor scales it.
    const Case cases[] = {
        {"hit: 22.5 of 30 absorbed, 10 of it by the armour", npc, VEC3{15.0f, 0.5f, 0.0f}, 1, 80.0f, 0.0f},
        {"easy: 24, 18 absorbed, 10 of it by the armour", npc, VEC3{15.0f, 0.5f, 0.0f}, 0, 86.0f, 0.0f},
        {"hard: 39, 29.25 absorbed, 10 of it by the armour", npc, VEC3{15.0f, 0.5f, 0.0f}, 2, 71.0f, 0.0f},
        {"beside the body", npc, VEC3{15.0f, 1.5f, 0.0f}, 1, 100.0f, 10.0f},
        {"its own shot", player1, VEC3{15.0f, 0.5f, 0.0f}, 1, 100.0f, 10.0f},
    };
    BulletType steady{};
    steady.damage = steady.damageMin = 30.0f;
    steady.headMultiply = 5.0f;  // never for player1
    for (const Case& c : cases) {
        NPC_initAi(nullptr, c.difficulty);
        player1->health = 100.0f;
        player1->armour = 10.0f;
        player1->nearMissCount = 0;
        player1->hitPoint = VEC3{};
        player1->SetModelPosition(c.standing);
        const HITFX_GUN gun{VEC3{0, 0.5f, 0.5f}, VEC3{}, &steady, 5.0f};
        HITFX_SHOT* shot = HITFX_fireShot(&gun, c.shooter, VEC3{1, 0, 0}, 100.0f, 500.0f, 0);
        ASSERT_NE(shot, nullptr) << c.what;
        for (int i = 0; i < 5 && HITFX_activeShots() > 0; ++i) HITFX_update(0.1f);
        EXPECT_EQ(HITFX_activeShots(), 0) << c.what;
        EXPECT_FLOAT_EQ(player1->health, c.health) << c.what;
        EXPECT_FLOAT_EQ(player1->armour, c.armour) << c.what;
        const bool hit = c.health < 100.0f;
        EXPECT_EQ(player1->nearMissCount, hit ? 1u : 0u) << c.what;
        if (hit) {
            // Stopped at the front of the near leg, facing back at the shooter.
            EXPECT_GT(player1->hitPoint.x, 14.5f);
            EXPECT_LT(player1->hitPoint.x, 14.95f);
            EXPECT_LT(player1->hitNormal.x, -0.5f);
            EXPECT_FLOAT_EQ(player1->hitDirection.x, 1.0f);
        } else {
            EXPECT_EQ(player1->hitPoint.x, 0.0f) << c.what;
        }
    }
    NPC_initAi(nullptr, 1);
    CONSTANTS.armourPercent = savedPercent;
    PLAYER::DestroyAll();
}

TEST_F(ShotTest, FurnitureStopsABulletByItsStopChance) {
    CSpherePrimitive ball;
    COLSHAPE_initSphere(&ball, VEC3{12.0f, 0.5f, 0.5f}, 0.5f, nullptr);
    addSolid(CELL_ENTITY_FURNITURE, cellAt(1))->addShape(&ball);
    COLLISMATERIAL* material = WORLD_defaultMaterial();
    const int32_t saved = material->collidePercent;
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    for (const int32_t chance : {100, 0}) {
        material->collidePercent = chance;
        HITFX_SHOT* shot = fireAlongX(npc);
        HITFX_update(0.1f);
        HITFX_update(0.1f);
        if (chance == 100) {
            EXPECT_EQ(HITFX_activeShots(), 0) << "stopped at the crate";
        } else {
            ASSERT_EQ(HITFX_activeShots(), 1) << "passed through";
            EXPECT_NEAR(shot->travelled, 20.0f, 1e-4f);
            HITFX_update(0.1f);
            HITFX_update(0.1f);
            EXPECT_EQ(HITFX_activeShots(), 0);
        }
    }
    material->collidePercent = saved;
}

// What a person holds is part of its holder for bullets: the gun in a shooter's hand lies across
// the first stretch of its own shots (the player's start a unit behind the muzzle), and the gun at
// a target's hip lies just where the guards aim. Both let the shot through to what is behind; the
// same gun lying on its own stops it.
TEST_F(ShotTest, AShotPassesThroughAGunHeldByAnyoneButStopsAtOneLyingAlone) {
    CSpherePrimitive gun;
    COLSHAPE_initSphere(&gun, VEC3{1.0f, 0.5f, 0.5f}, 0.3f, nullptr);
    SolidFixture* held = addSolid(CELL_ENTITY_FURNITURE, cellAt(0));
    held->addShape(&gun);
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    Person* other = person(CELL_ENTITY_CHARACTER, 2, -100.0f, cellAt(0));
    struct Case {
        const char* what;
        ENTITY* holder;
        int32_t flying;
    };
    for (const Case& c : {Case{"the shooter's own gun", npc, 1}, Case{"a gun another person holds", other, 1},
                          Case{"a gun lying on its own", nullptr, 0}}) {
        held->owner = c.holder;
        fireAlongX(npc);
        HITFX_update(0.1f);
        EXPECT_EQ(HITFX_activeShots(), c.flying) << c.what;
        for (int frame = 0; frame < 5; ++frame) HITFX_update(0.1f);
        ASSERT_EQ(HITFX_activeShots(), 0);
    }
    held->owner = nullptr;
}

// The manned gun's bullet starts a unit behind its pivot, inside the gun's own model: the gun the
// aim points name lets it through to the wall, where any other gun across the line stops it.
TEST_F(ShotTest, AMannedGunsShotPassesThroughTheGunItLeavesFrom) {
    CSpherePrimitive shape;
    COLSHAPE_initSphere(&shape, VEC3{1.5f, 0.5f, 0.5f}, 0.4f, nullptr);
    SolidFixture* gun = addSolid(CELL_ENTITY_FURNITURE, cellAt(0));
    gun->addShape(&shape);
    Person* gunner = person(CELL_ENTITY_PLAYER, 0, -100.0f, cellAt(0));
    const HITFX_GUN hand{VEC3{0, 0.5f, 0.5f}, VEC3{0, 0.5f, 0.5f}, nullptr, 30.0f};
    struct Case {
        const char* what;
        CELL_ENTITY* named;
        float stop;  // along x, where the shot ends
    };
    for (const Case& c : {Case{"the gun it leaves from", gun, 35.0f}, Case{"another gun", nullptr, 1.1f}}) {
        TARGET_publishAimPoints(VEC3{2.0f, 0.5f, 0.5f}, VEC3{3.0f, 0.5f, 0.5f}, c.named);
        HITFX_SHOT* shot =
            HITFX_fireShot(&hand, gunner, VEC3{20.0f, 0.5f, 0.5f}, 100.0f, 500.0f, HITFX_FLAG_AIM_POINTS);
        ASSERT_NE(shot, nullptr) << c.what;
        ASSERT_FLOAT_EQ(shot->start.x, 1.0f) << c.what;
        for (int frame = 0; frame < 6 && HITFX_activeShots() > 0; ++frame) HITFX_update(0.1f);
        EXPECT_EQ(HITFX_activeShots(), 0) << c.what;
        EXPECT_NEAR(shot->start.x + shot->travelled, c.stop, 1e-3f) << c.what;
    }
    TARGET_withdrawAimPoints();
}

// A guard hit by player1 fires back at where the shot came from, often at chest height or above:
// the reach of player1's body is measured from its middle (the pelvis, 1.0 up), so a line at the
// chest or the head, more than 1.2 above his feet, still meets the body parts. A line 1.3 beside
// the middle never does.
TEST_F(ShotTest, AShotAtPlayer1sChestOrHeadReachesTheBodyPartsFromItsMiddle) {
    chartest::BareTemplate body;
    PLAYER* player1 = standingPlayer1(body);
    ASSERT_NE(player1, nullptr);
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    NPC_initAi(nullptr, 1);
    BulletType steady{};
    steady.damage = steady.damageMin = 30.0f;
    struct Case {
        const char* what;
        float y, z;
        bool hit;
    };
    // player1 stands at (15, 0.5, 0): the torso from 1.0 to 1.45 up, the head's sphere 1.8 up.
    const Case cases[] = {
        {"the chest, 1.3 up", 0.5f, 1.3f, true},
        {"the head, 1.8 up", 0.5f, 1.8f, true},
        {"1.3 beside the middle", 1.8f, 1.0f, false},
    };
    for (const Case& c : cases) {
        player1->health = 100.0f;
        player1->armour = 0.0f;
        player1->hitPoint = VEC3{};
        player1->SetModelPosition(VEC3{15.0f, 0.5f, 0.0f});
        const HITFX_GUN gun{VEC3{0, c.y, c.z}, VEC3{}, &steady, 5.0f};
        ASSERT_NE(HITFX_fireShot(&gun, npc, VEC3{1, 0, 0}, 100.0f, 500.0f, 0), nullptr) << c.what;
        for (int i = 0; i < 5 && HITFX_activeShots() > 0; ++i) HITFX_update(0.1f);
        EXPECT_EQ(HITFX_activeShots(), 0) << c.what;
        EXPECT_FLOAT_EQ(player1->health, c.hit ? 70.0f : 100.0f) << c.what;
        if (c.hit) {
            // Stopped at the front of the part, not at the feet's reach.
            EXPECT_GT(player1->hitPoint.x, 14.6f) << c.what;
            EXPECT_LT(player1->hitPoint.x, 15.0f) << c.what;
        }
    }
    PLAYER::DestroyAll();
}

TEST_F(ShotTest, AHitCharacterBleedsOnAWallNineUnitsBehindButNotEleven) {
    for (const float at : {26.0f, 24.0f}) {
        DECAL_releaseAll();
        Person* player = person(CELL_ENTITY_PLAYER, 0, -100.0f, cellAt(0));
        Person* target = person(CELL_ENTITY_CHARACTER, 0, at, at > 25.0f ? cellAt(3) : cellAt(2));
        HITFX_SHOT* shot = fireAlongX(player);
        ASSERT_NE(shot, nullptr);
        for (int i = 0; i < 5 && HITFX_activeShots() > 0; ++i) HITFX_update(0.1f);
        EXPECT_EQ(target->hits, 1) << at;
        // The splatter is cut out of the wall's cell.
        EXPECT_EQ(DECALMESH_usedCount(), at > 25.0f ? 1 : 0) << at;
        EXPECT_EQ(cellAt(3)->meshDecals.count, at > 25.0f ? 1 : 0) << at;
        CELL_ENTITY::SetCell(target, nullptr);
    }
}

TEST_F(ShotTest, ASplatterOnAWallBetweenTwoCellsGoesToTheCellItFaces) {
    // A wall on the plane between cells 2 and 3 (x = 25), facing cell 3, shot at from cell 4.
    tools::TriangleMesh wall;
    appendWall(wall, 25.0f, 4.0f, true);
    attachTree(cellAt(3), wall);
    Person* player = person(CELL_ENTITY_PLAYER, 0, 100.0f, cellAt(4));
    Person* target = person(CELL_ENTITY_CHARACTER, 0, 30.0f, cellAt(3));
    const HITFX_GUN gun{VEC3{40, 0.5f, 0.5f}, VEC3{}, &kNoRicochet, 30.0f};
    ASSERT_NE(HITFX_fireShot(&gun, player, VEC3{-1, 0, 0}, 100.0f, 100.0f, 0), nullptr);
    for (int i = 0; i < 3 && HITFX_activeShots() > 0; ++i) HITFX_update(0.1f);
    EXPECT_EQ(target->hits, 1);
    EXPECT_EQ(cellAt(3)->meshDecals.count, 1);
    EXPECT_EQ(cellAt(2)->meshDecals.count, 0);
}

TEST_F(ShotTest, AFramesStretchIsFollowedThroughAtMost16CellsAndHitsNothingBeyond) {
    // A long row without the wall: a bullet covering 200 units in one frame.
    HITFX_freePools();
    DECAL_shutdown();
    WorldCollisionTest::TearDown();
    WorldCollisionTest::SetUp();
    buildRow(22);
    HITFX_initPools(HITFX_SHOT_POOL);
    DECAL_init(20);
    const struct {
        int cell;
        bool hit;
    } cases[] = {{1, true}, {15, true}, {16, false}, {20, false}};
    for (const auto& c : cases) {
        Person* shooter = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
        Person* target = person(CELL_ENTITY_PLAYER, 0, 10.0f * c.cell, cellAt(c.cell));
        HITFX_SHOT* shot = fireAlongX(shooter, 2000.0f, 200.0f);
        ASSERT_NE(shot, nullptr);
        HITFX_update(0.1f);
        EXPECT_EQ(target->hits, c.hit ? 1 : 0) << c.cell;
        EXPECT_EQ(HITFX_activeShots(), 0) << c.cell;
        CELL_ENTITY::SetCell(target, nullptr);
        CELL_ENTITY::SetCell(shooter, nullptr);
    }
}

TEST_F(ShotTest, TheDoorOfAPortalStopsABulletThatPassesThroughIt) {
    // A door in the portal between cells 1 and 2, held by the portal and standing in no cell.
    CSpherePrimitive ball;
    COLSHAPE_initSphere(&ball, VEC3{15.0f, 0.5f, 0.5f}, 0.5f, nullptr);
    SolidFixture* door = addSolid(CELL_ENTITY_FURNITURE, nullptr);
    door->addShape(&ball);
    PORTAL* between = CELL_portal(cellAt(1), 1);
    ASSERT_NE(between, nullptr);
    ASSERT_EQ(CELL_otherCell(between, cellAt(1)), cellAt(2));
    between->doors[0] = door;
    between->doorCount = 1;
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    HITFX_SHOT* shot = fireAlongX(npc);
    HITFX_update(0.1f);
    ASSERT_EQ(HITFX_activeShots(), 1);
    EXPECT_EQ(shot->cell, cellAt(1)) << "the stretch's portal crossing moves the shot on";
    HITFX_update(0.1f);
    EXPECT_EQ(HITFX_activeShots(), 0) << "stopped at the door";
    EXPECT_NEAR(shot->travelled, 14.5f, 1e-3f);
    between->doors[0] = nullptr;
    between->doorCount = 0;
}

TEST_F(ShotTest, AGroundSplatLiesOnTheFloorWithinTwoUnitsBelowAndNowhereWithoutOne) {
    const float floor[4][3] = {{6, -4, -1.5f}, {14, -4, -1.5f}, {14, 4, -1.5f}, {6, 4, -1.5f}};
    tools::TriangleMesh mesh;
    tree_test::appendQuad(mesh, floor[0], floor[1], floor[2], floor[3]);
    attachTree(cellAt(1), mesh);
    for (const int k : {1, 2}) {
        Person* body = person(CELL_ENTITY_CORPSE, 0, 10.0f * k, cellAt(k));
        DECALMESH* splat = DECALMESH_alloc();
        ASSERT_EQ(DECAL_splatGround(splat, body, DECAL_CATEGORY_POOL, 1.5f), splat);
        if (k == 1) {
            ASSERT_EQ(splat->owner, &cellAt(1)->meshDecals);
            EXPECT_EQ(splat->state, DECALMESH_BUILDING);
            EXPECT_EQ(splat->kind, DECAL_kind(4)) << "the pool is the category's one kind";
            EXPECT_EQ(splat->size, 1.5f);
            EXPECT_NEAR(std::fabs(splat->normal.z), 1.0f, 1e-5f);
            // 0.05 into the floor, lifted 0.03 along the normal.
            EXPECT_NEAR(splat->centre.z, -1.5f - 0.02f * splat->normal.z, 1e-4f);
        } else {
            EXPECT_EQ(splat->owner, nullptr) << "no floor under it: owned by no one";
            EXPECT_EQ(DECALMESH_usedCount(), 2) << "and still in use";
        }
        CELL_ENTITY::SetCell(body, nullptr);
    }
}

TEST_F(ShotTest, ARicochetHasHalfTheSpeedThreeQuartersOfTheRangeAndNoFollowUpOfItsOwn) {
    COLLISMATERIAL* wall = WORLD_defaultMaterial();
    const COLLISMATERIAL saved = *wall;
    wall->ricochetReact = HITFX_FOLLOW_RICOCHET;
    wall->ricochetChance = 100;
    Person* npc = person(CELL_ENTITY_CHARACTER, 1, -100.0f, cellAt(0));
    const HITFX_GUN gun{VEC3{0, 0.5f, 0.5f}, VEC3{}, nullptr, 30.0f};
    ASSERT_NE(HITFX_fireShot(&gun, npc, VEC3{1, 0.05f, 0}, 100.0f, 80.0f, 0), nullptr);
    for (int i = 0; i < 4; ++i) HITFX_update(0.1f);
    ASSERT_EQ(HITFX_activeShots(), 1);
    HITFX_SHOT* follow = HITFX_firstActive();
    EXPECT_EQ(follow->followUp, 1);
    EXPECT_EQ(follow->speed, 50.0f);
    EXPECT_EQ(follow->range, 60.0f);
    EXPECT_EQ(follow->side, 2);
    // Off the world the new direction is the old one plus the wall's normal: (-0.00125, 0.0499)
    // normalised, skimming along the wall and just away from it.
    EXPECT_NEAR(follow->direction.x, -0.025f, 1e-3f);
    EXPECT_GT(follow->direction.y, 0.99f);
    for (int i = 0; i < 20; ++i) HITFX_update(0.1f);
    EXPECT_EQ(HITFX_activeShots(), 0);

    // The bullet type decides: one that ricochets sends its follow-up on with it, one that does
    // not stops at the wall.
    BulletType bouncing{};
    bouncing.ricochet = 1;
    for (const BulletType* bullet : {static_cast<const BulletType*>(&bouncing), &kNoRicochet}) {
        const HITFX_GUN typed{VEC3{0, 0.5f, 0.5f}, VEC3{}, bullet, 30.0f};
        ASSERT_NE(HITFX_fireShot(&typed, npc, VEC3{1, 0.05f, 0}, 100.0f, 80.0f, 0), nullptr);
        for (int i = 0; i < 4; ++i) HITFX_update(0.1f);
        if (bullet == &kNoRicochet) {
            EXPECT_EQ(HITFX_activeShots(), 0) << "no follow-up";
        } else {
            ASSERT_EQ(HITFX_activeShots(), 1);
            EXPECT_EQ(HITFX_firstActive()->bullet, bullet) << "the follow-up keeps the bullet type";
        }
        for (int i = 0; i < 20; ++i) HITFX_update(0.1f);
    }
    // A surface that lets bullets through takes any bullet type.
    EXPECT_TRUE(HITFX_followUpAllowed(&kNoRicochet, HITFX_FOLLOW_PENETRATE));
    EXPECT_FALSE(HITFX_followUpAllowed(&kNoRicochet, HITFX_FOLLOW_DEFLECT));
    EXPECT_FALSE(HITFX_followUpAllowed(nullptr, HITFX_FOLLOW_NONE));
    *wall = saved;
}

}  // namespace
