#include "game/simulation/sim_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "base/sound/sound_test_support.h"
#include "dynamics/sim_info.h"
#include "game/audio/game_audio.h"
#include "game/audio/game_effects_support.h"
#include "game/characters/character.h"
#include "game/collision/character_motion.h"
#include "game/collision/collision_parts.h"
#include "game/furniture/furniture_door.h"
#include "game/level/war_bubble.h"
#include "physics/collision_material.h"
#include "sim_fixture.h"

namespace {

TEST_F(SimLevelFixture, ACrateFallsOntoTheFloorAndComesToRest) {
    FURNITURE* f = crate(VEC3{-3, 2, 2});
    ASSERT_NE(f->body, nullptr);
    EXPECT_FLOAT_EQ(f->body->mass, 100.0f);
    FURNITURE::Activate(f, 0);
    ASSERT_TRUE(moving(f));
    for (int i = 0; i < 90 && moving(f); ++i) frame();
    EXPECT_FALSE(moving(f));
    VEC3 p;
    f->GetPosition(&p);
    EXPECT_NEAR(p.z, 0.5f, 0.05f);
    EXPECT_EQ(FURNITURE::ActiveCount(), 0);
}

// A body striking something faster than 1.5 m/s plays one of its material's impact sounds
// where it strikes: a crate dropped from 1.5 m is heard landing, one set down 0.1 m above
// the floor (1.4 m/s) is not, and neither is heard while it rests.
TEST_F(SimLevelFixture, ACrateIsHeardStrikingTheFloorOnlyAboveTheImpactSpeed) {
    gameaudiotest::openGameEffects({"KNOCK"});
    COLLISMATERIAL material;
    COLLISMATERIAL_init(&material);
    AUDIO::FindEffect("GLOBAL_EFFECTS", "KNOCK", &material.impactSounds[0]);
    material.impactSoundCount = 1;
    ASSERT_NE(material.impactSounds[0].bank, nullptr);
    crateType.material = &material;
    struct Case {
        float x;
        float height;  // of the crate's centre; it rests at 0.5
        bool heard;
    };
    for (const Case& c : {Case{-3.0f, 2.0f, true}, Case{2.0f, 0.6f, false}}) {
        const size_t before = soundtest::activeVoicePositions().size();
        FURNITURE* f = crate(VEC3{c.x, 2, c.height});
        FURNITURE::Activate(f, 0);
        for (int i = 0; i < 90 && moving(f); ++i) frame();
        ASSERT_FALSE(moving(f)) << c.height;
        const auto at = soundtest::activeVoicePositions();
        EXPECT_EQ(at.size() > before, c.heard) << c.height;
        if (at.size() > before) {
            EXPECT_NEAR(at.back()[0], c.x, 0.5f);
            EXPECT_NEAR(at.back()[2], 0.0f, 0.05f) << "on the floor";
        }
        // At rest: nothing more to hear.
        const size_t resting = at.size();
        for (int i = 0; i < 10; ++i) frame();
        EXPECT_EQ(soundtest::activeVoicePositions().size(), resting) << c.height;
    }
    AUDIO::UnloadBanks();
}

TEST_F(SimLevelFixture, AFrameTimeOfZeroChangesNothing) {
    FURNITURE* a = crate(VEC3{-3, 2, 0.49f});
    FURNITURE::Activate(a, 0);
    a->contactGroup = 7;
    SIM_world->contactCount = 5;
    SIM_step(0.0f);
    EXPECT_EQ(a->contactGroup, 7);
    EXPECT_EQ(SIM_world->contactCount, 5);
    EXPECT_TRUE(moving(a));
}

TEST_F(SimLevelFixture, TwoTouchingMovingCratesMakeTheirContactsOnceAndShareAGroup) {
    // In the air, so that only the pair touches.
    FURNITURE* a = crate(VEC3{-3, 2, 3});
    FURNITURE* b = crate(VEC3{-3, 2.99f, 3});
    FURNITURE::Activate(a, 0);
    FURNITURE::Activate(b, 0);
    SIM_world->contactCount = 0;
    SIM_resetGroups();
    // The cell list holds the newest first: b, then a.
    ASSERT_EQ(hall->entities.first, b);
    SIM_collideEntities(b);
    const int32_t fromB = SIM_world->contactCount;
    SIM_collideEntities(a);
    EXPECT_GT(fromB, 0);
    EXPECT_EQ(SIM_world->contactCount, fromB) << "the pair is made by the earlier entity only";
    EXPECT_NE(a->contactGroup, -1);
    EXPECT_EQ(a->contactGroup, b->contactGroup);
    EXPECT_EQ(a->groupNext, b);
    EXPECT_EQ(b->groupNext, a);
}

TEST_F(SimLevelFixture, ACrateLandingOnARestingOneTreatsItAsGroundAndWakesIt) {
    FURNITURE* lower = crate(VEC3{-3, 2, 0.5f});
    FURNITURE* upper = crate(VEC3{-3, 2, 1.49f});
    FURNITURE::Activate(upper, 0);
    ASSERT_FALSE(moving(lower));
    SIM_world->contactCount = 0;
    SIM_resetGroups();
    SIM_collideEntities(upper);
    ASSERT_GT(SIM_world->contactCount, 0);
    for (int32_t i = 0; i < SIM_world->contactCount; ++i) {
        EXPECT_NE(SIM_world->contacts[i].bodyA, lower->body);
        EXPECT_NE(SIM_world->contacts[i].bodyB, lower->body);
    }
    EXPECT_NE(lower->stateBits & FURNITURE_STATE_WAKE, 0u);
    EXPECT_NE(upper->stateBits & FURNITURE_STATE_TOUCHED_STILL, 0u);
    SIM_updateGroups(1.0f / 30.0f);
    EXPECT_TRUE(moving(lower));
}

TEST_F(SimLevelFixture, NoRestingCrateWakesWhenTheMovingLimitIsReached) {
    FURNITURE* lower = crate(VEC3{-3, 2, 0.5f});
    FURNITURE* upper = crate(VEC3{-3, 2, 1.49f});
    FURNITURE::Activate(upper, 0);
    FURNITURE::SetActiveCount(FURNITURE_MAX_ACTIVE);
    SIM_world->contactCount = 0;
    SIM_resetGroups();
    SIM_collideEntities(upper);
    EXPECT_EQ(lower->stateBits & FURNITURE_STATE_WAKE, 0u);
    SIM_updateGroups(1.0f / 30.0f);
    EXPECT_FALSE(moving(lower));
    FURNITURE::SetActiveCount(1);
}

TEST_F(SimLevelFixture, ACrateAtADoorGetsTheStillBitAndNoGroupAndTheDoorStaysPut) {
    FURNITURE* d = door();
    ASSERT_NE(d, nullptr);
    ASSERT_GT(d->primitiveCount, 0);
    FURNITURE* f = crate(VEC3{4.5f, 0, 1.5f});
    FURNITURE::Activate(f, 0);
    SIM_world->contactCount = 0;
    SIM_resetGroups();
    SIM_collideDoors(f);
    ASSERT_GT(SIM_world->contactCount, 0);
    EXPECT_NE(f->stateBits & FURNITURE_STATE_TOUCHED_STILL, 0u);
    EXPECT_EQ(f->contactGroup, -1);
    EXPECT_EQ(d->contactGroup, -1);
    EXPECT_EQ(d->stateBits & FURNITURE_STATE_WAKE, 0u);
    EXPECT_FALSE(moving(d));
}

TEST_F(SimLevelFixture, ACarTakesNoDoorContacts) {
    FURNITURE* f = crate(VEC3{4.5f, 0, 1.5f});
    f->CELL_ENTITY::type = CELL_ENTITY_CAR;
    f->collisionMask |= 1u << CELL_ENTITY_CAR;
    FURNITURE::Activate(f, 0);
    SIM_step(1.0f / 30.0f);
    EXPECT_EQ(f->stateBits & FURNITURE_STATE_TOUCHED_STILL, 0u);
    f->CELL_ENTITY::type = CELL_ENTITY_FURNITURE;
}

TEST_F(SimLevelFixture, AGroupWhoseMembersAllRestStopsWithTimersCleared) {
    FURNITURE* a = crate(VEC3{-3, 2, 0.5f});
    FURNITURE* b = crate(VEC3{-3, 3, 0.5f});
    for (FURNITURE* f : {a, b}) FURNITURE::Activate(f, 0);
    SIM_resetGroups();
    FURNITURE::JoinContactGroup(a, b);
    // Both still: rest time 0.5 s reached in one call of 0.5 s.
    SIM_updateGroup(a->contactGroup, 0.5f);
    EXPECT_FALSE(moving(a));
    EXPECT_FALSE(moving(b));
    EXPECT_EQ(a->atRestTimer, 0.0f);
    EXPECT_EQ(b->atRestTimer, 0.0f);
    EXPECT_EQ(FURNITURE::ActiveCount(), 0);

    // One member still fast: the other, resting, is woken with it.
    FURNITURE::Activate(a, 0);
    a->body->velocity = VEC3{1, 0, 0};
    SIM_resetGroups();
    FURNITURE::JoinContactGroup(a, b);
    SIM_updateGroup(a->contactGroup, 0.5f);
    EXPECT_TRUE(moving(a));
    EXPECT_TRUE(moving(b));
}

TEST_F(SimLevelFixture, ACellWithoutGeometryStillPairsBodiesAndDoors) {
    FURNITURE* a = crate(VEC3{5.5f, 0, 1.5f}, kitchen);  // at the door from the other side
    FURNITURE* b = crate(VEC3{7, 0, 0.5f}, kitchen);
    FURNITURE* c = crate(VEC3{7, 0.99f, 0.5f}, kitchen);
    for (FURNITURE* f : {a, b, c}) FURNITURE::Activate(f, 0);
    kitchen->portalCount = 1;
    SIM_step(1.0f / 30.0f);
    EXPECT_NE(a->stateBits & FURNITURE_STATE_TOUCHED_STILL, 0u);
    EXPECT_NE(b->contactGroup, -1);
    EXPECT_EQ(b->contactGroup, c->contactGroup);
    EXPECT_EQ(b->stateBits & FURNITURE_STATE_TOUCHED, 0u) << "no level-triangle contacts in the kitchen";
}

TEST_F(SimLevelFixture, ABodyAboveItsBreakSpeedTakesOneHundredPerReaction) {
    FURNITURE* f = crate(VEC3{-3, 2, 0.45f});
    FURNITURE::Activate(f, 0);
    f->breakSpeed = 1.0f;
    f->body->velocity = VEC3{0, 0, -2.0f};
    CONTACT contact{};
    SIM_contactReaction(f, &contact, 1);
    EXPECT_FLOAT_EQ(f->damage, 100.0f);
    EXPECT_EQ(f->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u) << "no destruction effect: the crate stays";
    f->damage = 0.0f;
    f->body->velocity = VEC3{0, 0, -0.5f};
    SIM_contactReaction(f, &contact, 1);
    EXPECT_FLOAT_EQ(f->damage, 0.0f);
}

TEST_F(SimLevelFixture, ANonFinitePositionOrVelocityDeletesTheEntity) {
    struct Case {
        const char* what;
        int axis;
        bool velocity;
    };
    const Case cases[] = {{"x", 0, false}, {"y", 1, false}, {"z", 2, false}, {"velocity y", 1, true}};
    for (const Case& c : cases) {
        FURNITURE* f = crate(VEC3{-3, 2, 0.5f});
        FURNITURE::Activate(f, 0);
        if (c.velocity) {
            (&f->body->velocity.x)[c.axis] = std::numeric_limits<float>::quiet_NaN();
        } else {
            FURNITURE_renderMatrix(f)[0].m[3][c.axis] = std::numeric_limits<float>::quiet_NaN();
        }
        SIM_step(1.0f / 30.0f);
        EXPECT_NE(f->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u) << c.what;
        f->Delete(1);
    }
}

// A character walking into pushable furniture wakes its body and pushes it,
// unless the most bodies already move.
TEST_F(SimLevelFixture, APushableCrateTouchedByACharacterWakesAndIsPushedUnlessTooManyMove) {
    FURNITURE* chair = crate(VEC3{1, 2, 0.5f});
    ASSERT_NE(chair->body, nullptr);
    CHARACTER walker(nullptr, "walker");
    walker.positionCopy = VEC3{0, 0, 0.5f};
    const VEC3 before = chair->body->force;
    CHARMOTION_onTouchFurniture(&walker, chair);
    EXPECT_FLOAT_EQ(chair->body->force.x, before.x);  // not pushable
    crateType.flags |= COLLISION_MODEL_PUSHABLE;
    FURNITURE::SetActiveCount(FURNITURE_MAX_ACTIVE);
    CHARMOTION_onTouchFurniture(&walker, chair);
    EXPECT_FLOAT_EQ(chair->body->force.x, before.x);
    EXPECT_FALSE(moving(chair));
    FURNITURE::SetActiveCount(0);
    CHARMOTION_onTouchFurniture(&walker, chair);
    EXPECT_FLOAT_EQ(chair->body->force.x, before.x + 5.0f);
    EXPECT_FLOAT_EQ(chair->body->force.y, before.y + 10.0f);
    EXPECT_TRUE(moving(chair));
    EXPECT_EQ(FURNITURE::ActiveCount(), 1);
}

// The world queries see a crate through the shapes its body placed, and
// follow it when it moves.
TEST_F(SimLevelFixture, TheWorldQueriesSeeACrateWhereItsBodyIs) {
    FURNITURE* f = crate(VEC3{2, 2, 0.5f});
    COLLISION_PARTS parts;
    ASSERT_TRUE(COLLISION_entityParts(f, &parts));
    ASSERT_EQ(parts.primitiveCount, 1);
    EXPECT_EQ(parts.rigidBody, f->body);
    EXPECT_FLOAT_EQ(parts.primitives[0]->position.x, 2.0f);
    FURNITURE::MoveTo(f, VEC3{3, 1, 0.5f});
    ASSERT_TRUE(COLLISION_entityParts(f, &parts));
    EXPECT_FLOAT_EQ(parts.primitives[0]->position.x, 3.0f);
    EXPECT_FLOAT_EQ(parts.primitives[0]->position.y, 1.0f);
}

// Only the instances of a model the push does not pass by: an exempt model's crate at the
// centre stays still while the same crate of an ordinary model beside it is sent off.
TEST_F(SimLevelFixture, RadialPushWakesWithinTheRadiusOnly) {
    FURNITURE* inside = crate(VEC3{-3, 2, 0.5f});
    FURNITURE* edge = crate(VEC3{0, 2, 0.5f});
    FURNITURE_MODEL* fixed = makeBoxModel(&crateType, 1.0f);
    fixed->pushExempt = 1;
    FURNITURE* exempt = crate(VEC3{-3, -1, 0.5f}, nullptr, fixed);
    WORLD_pushFurnitureInRadius(hall, VEC3{-3, 2 - 3, 0.5f}, 3.0f, 2.0f);  // edge at 4.24, inside at exactly 3
    EXPECT_FALSE(moving(inside)) << "exactly at the radius: untouched";
    EXPECT_FALSE(moving(edge));
    EXPECT_FALSE(moving(exempt)) << "an exempt model's instance 1 m from the centre";
    WORLD_pushFurnitureInRadius(hall, VEC3{-3, 0, 0.5f}, 3.0f, 2.0f);
    EXPECT_TRUE(moving(inside));
    EXPECT_FLOAT_EQ(inside->body->velocity.y, 2.0f);
    EXPECT_FALSE(moving(edge));
    EXPECT_FALSE(moving(exempt));
    EXPECT_FLOAT_EQ(exempt->body->velocity.y, 0.0f);
    WORLD_pushFurnitureInRadius(nullptr, VEC3{}, 10.0f, 1.0f);
}

// A grid of small crates standing on a floor of shared-vertex squares as large
// as a crate's face: every corner of a crate, the top ones too, lies straight
// above a floor vertex. No contact may push a crate down into the floor, so
// none sinks below where it stands, and each comes to rest there, upright. The
// crates are woken a row at a time, so that the contacts of those moving fit
// the cell's table.
TEST_F(SimLevelFixture, CratesStandingCornerOnVertexComeToRestOnTheFloor) {
    constexpr float kSide = 0.25f;
    constexpr int kRows = 18;
    tools::TriangleMesh floor;
    tree_test::appendFloor(floor, 40, kSide);
    hallTree = std::make_unique<tree_test::BuiltTree>(std::move(floor));
    ASSERT_TRUE(hallTree->ok());
    hall->collision.tree = hallTree->owner();
    FURNITURE_MODEL* small = makeBoxModel(&crateType, kSide);
    std::vector<VEC3> places;
    std::vector<FURNITURE*> crates;
    for (int row = 0; row < kRows; ++row) {
        for (int k = 0; k < kRows; ++k) {
            // A gap of one square between neighbours, so that only the floor holds them.
            places.push_back(VEC3{-4.375f + 2 * kSide * k, -4.375f + 2 * kSide * row, kSide / 2});
            crates.push_back(crate(places.back(), hall, small));
            ASSERT_NE(crates.back(), nullptr);
        }
    }
    for (int row = 0; row < kRows; ++row) {
        const size_t first = size_t(row * kRows);
        for (int k = 0; k < kRows; ++k) FURNITURE::Activate(crates[first + k], 0);
        ASSERT_EQ(FURNITURE::ActiveCount(), kRows);
        std::vector<float> lowest(kRows, kSide);
        for (int i = 0; i < 60 && FURNITURE::ActiveCount() > 0; ++i) {
            frame();
            for (int k = 0; k < kRows; ++k) lowest[k] = std::fmin(lowest[k], crates[first + k]->body->position.z);
        }
        EXPECT_EQ(FURNITURE::ActiveCount(), 0) << "row " << row << " still moving after 2 s";
        // A resting crate may sit as deep as the solver lets a contact go before it corrects
        // it (the penetration tolerance and the contact buffer, 0.01 each); a crate pushed
        // through by its top corners sinks by its own height.
        const float restingDepth = SimInfo.penetration_tolerance + SimInfo.contact_buffer_width;
        for (int k = 0; k < kRows; ++k) {
            SCOPED_TRACE(testing::Message() << "crate " << k << " of row " << row);
            const RIGIDBODY* body = crates[first + k]->body;
            const VEC3& place = places[first + k];
            EXPECT_GT(lowest[k], place.z - restingDepth) << "sank into the floor";
            EXPECT_NEAR(body->position.x, place.x, 0.01f);
            EXPECT_NEAR(body->position.y, place.y, 0.01f);
            EXPECT_NEAR(body->position.z, place.z, restingDepth);
            EXPECT_GT(std::fabs(body->orientation.w), 0.999f) << "tipped over";
        }
        if (HasFailure()) break;
    }
}

// Ten crates dropped on the floor and the ramp; the hash of every body's pose.
struct TenCrates {
    SimLevelFixture* fixture;
    std::vector<FURNITURE*> crates;
};

uint64_t hashPoses(const std::vector<FURNITURE*>& crates) {
    uint64_t hash = 1469598103934665603ull;
    for (FURNITURE* f : crates) {
        const float values[7] = {f->body->position.x,    f->body->position.y,    f->body->position.z,
                                 f->body->orientation.x, f->body->orientation.y, f->body->orientation.z,
                                 f->body->orientation.w};
        uint8_t bytes[sizeof values];
        std::memcpy(bytes, values, sizeof values);
        for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

class SimSceneTest : public SimLevelFixture {
protected:
    std::vector<FURNITURE*> dropTen() {
        std::vector<FURNITURE*> crates;
        for (int i = 0; i < 10; ++i) {
            // Three over the ramp, seven over the floor in two rows, 0.5 m or more up.
            const int k = i - 3;
            const VEC3 at = i < 3 ? VEC3{0.6f + 1.1f * i, -2.5f, 1.2f + 0.3f * i}
                                  : VEC3{-4 + 1.5f * (k % 4), 3.0f - 2.0f * (k / 4), 1.0f + 0.1f * k};
            FURNITURE* f = crate(at);
            FURNITURE::Activate(f, 0);
            crates.push_back(f);
        }
        return crates;
    }
};

TEST_F(SimSceneTest, TenCratesSleepWithinTenSecondsAndStayAsleepWithoutDrift) {
    std::vector<FURNITURE*> crates = dropTen();
    int frames = 0;
    while (FURNITURE::ActiveCount() > 0 && frames < 300) {
        frame();
        ++frames;
    }
    ASSERT_EQ(FURNITURE::ActiveCount(), 0) << "still moving after 10 s";
    const uint64_t asleep = hashPoses(crates);
    for (int i = 0; i < 300; ++i) frame();
    EXPECT_EQ(FURNITURE::ActiveCount(), 0);
    EXPECT_EQ(hashPoses(crates), asleep) << "a sleeping crate drifted";
    for (FURNITURE* f : crates) {
        EXPECT_GT(f->body->position.z, 0.3f) << "fell through the level";
    }
    WORLD_pushFurnitureInRadius(hall, VEC3{-2, 3, 0.5f}, 3.0f, 1.0f);
    EXPECT_GT(FURNITURE::ActiveCount(), 0);
}

TEST_F(SimSceneTest, SixHundredStepsGiveTheSameStateTwice) {
    uint64_t hashes[2];
    for (uint64_t& hash : hashes) {
        std::vector<FURNITURE*> crates = dropTen();
        for (int i = 0; i < 600; ++i) frame();
        hash = hashPoses(crates);
        for (FURNITURE* f : crates) f->Delete(1);
        FURNITURE::SetActiveCount(0);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace

namespace {

// A slide that carries an object through the portal moves it into the kitchen: it is listed, drawn
// and lit with the cell it ends in, not the one it started from.
TEST_F(SimLevelFixture, ASlideThroughThePortalCarriesTheObjectIntoTheNextCell) {
    FURNITURE* f = crate(VEC3{4, 0, 1.5f});
    ASSERT_EQ(f->cell, hall);
    FURNITURE_SLIDE slide{1.0f, 2.0f, {1.0f, 0.0f, 0.0f}};
    FURNITURE_DOORS::SetSlideHook(f, &slide);
    for (int i = 0; i < 10; ++i) f->Update(0.1f);
    VEC3 at{};
    f->GetPosition(&at);
    EXPECT_NEAR(at.x, 6.0f, 1e-4f);
    EXPECT_EQ(f->cell, kitchen);
    EXPECT_EQ(f->updateHook, nullptr) << "the slide is over";
}

}  // namespace

namespace {

// A war bubble's blast sets loose crates moving away from it; a crate kept still stays where it is,
// as it does when a character or a projectile's blast touches it.
TEST_F(SimLevelFixture, AWarBubblesBlastPushesLooseCratesButNotOnesKeptStill) {
    FURNITURE* loose = crate(VEC3{1, 0, 0.5f});
    FURNITURE* still = crate(VEC3{-1, 0, 0.5f});
    still->flags |= ENTITY_FLAG_NOT_WOKEN_BY_TOUCH;
    WarBubble::Init();
    WarBubble::BeginSection("bubble1");
    WarBubble* bubble = WarBubble::Create();
    ASSERT_NE(bubble, nullptr);
    bubble->setup.effects[0].radius = 6.0f;
    bubble->currentEffect = 0;
    bubble->blastCell = hall;
    bubble->blastCentre = VEC3{0, 0, 0.5f};
    bubble->state = WARBUBBLE_FIRED;
    bubble->StepBlast(0.01f);  // the targets are gathered
    bubble->StepBlast(0.01f);  // radius 3: both inside
    EXPECT_TRUE(moving(loose));
    EXPECT_GT(loose->body->velocity.x, 0.0f) << "away from the blast";
    EXPECT_FALSE(moving(still));
    EXPECT_EQ(still->body->velocity.x, 0.0f);
    WarBubble::Shutdown();
}

}  // namespace
