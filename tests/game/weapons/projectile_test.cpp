// Thrown objects in the two-room level: the hall (x -5..5) with its floor, the kitchen
// (x 5..15) behind a door at x = 5. A grenade is a crate given a flight; people stand in as
// the characters, and player1 is the real one, standing far off unless a test moves it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../effects/effect_files.h"
#include "../player/player_fixture.h"
#include "../simulation/sim_fixture.h"
#include "base/text/name_hash.h"
#include "collide/vec3_ops.h"
#include "game/characters/character.h"
#include "game/characters/corpse.h"
#include "game/core/call_trace.h"
#include "game/furniture/furniture_type.h"
#include "game/weapons/armoury.h"
#include "game/weapons/projectile.h"

namespace {

const char* const kThrowables = R"([missile Grenade]
type grenade
trigger_timer 3.0
effective_radius 6
set_on_fire_radius 2
damage_player_radius 4
strength 90
damage 400
life_timer 0.5
harms_player yes
effect_solid none x 1 x global_effects::grenade_boom x global_effects::grenade_clack
[missile Molotov]
type molotov
trigger_timer 10
explode_on_contact 1
effective_radius 4
set_on_fire 1
set_on_fire_radius 2
strength 10
[missile Dud]
trigger_timer 0.1
strength 90
)";

std::vector<std::string> g_calls;
void recordCall(const char* step, float) {
    g_calls.emplace_back(step);
}
int countCalls(const char* step) {
    int n = 0;
    for (const std::string& call : g_calls) n += call == step ? 1 : 0;
    return n;
}

class Projectiles : public SimLevelFixture {
protected:
    void SetUp() override {
        SimLevelFixture::SetUp();
        ARMOURY::LoadText(kThrowables, std::strlen(kThrowables));
        for (CELL* c : {hall, kitchen}) c->flags |= CELL_FLAG_VISIBLE;
        player = playertest::makePlayer1();
        ASSERT_NE(player, nullptr);
        player->health = 100.0f;
        player->armour = 0.0f;
        player->playerFlags = 0;
        player->SetModelPosition(VEC3{-4.5f, 4.5f, 0.0f});
        // A character burns only while its flames play.
        effects_test::plantEffectFile(dataRoot(), "effects/jfireperson.pea");
        ASSERT_EQ(PARTICLES_init(nullptr), 1);
        PARTICLES_loadingGlobals = 1;
        g_calls.clear();
        GAME_setCallObserver(recordCall);
    }
    void TearDown() override {
        GAME_setCallObserver(nullptr);
        people.clear();
        PARTICLES_loadingGlobals = 0;
        PARTICLES_shutdown();
        PLAYER::DestroyAll();
        ARMOURY::Clear();
        SimLevelFixture::TearDown();
    }

    FURNITURE* grenade(const VEC3& at, const char* type = "Grenade") {
        FURNITURE* object = crate(at);
        EXPECT_EQ(PROJECTILE::Attach(object, NAMEHASH_fromString(type), 0), 1);
        return object;
    }
    CHARACTER* person(const VEC3& at, CELL* in) {
        people.push_back(std::make_unique<CHARACTER>(nullptr, "guard"));
        CHARACTER* p = people.back().get();
        p->characterFlags = CHARACTER_FLAG_ACTIVE;
        p->positionCopy = at;
        p->maxHealth = p->health = 10000.0f;
        CELL_ENTITY::SetCell(p, in);
        return p;
    }
    // The flight's frames until it is done (or the frame budget runs out).
    static void runFlight(FURNITURE* object, float dt = 0.25f, int frames = 100) {
        for (int i = 0; i < frames && PROJECTILE::FlightOf(object) != nullptr; ++i) PROJECTILE_update(object, dt);
    }

    PLAYER* player = nullptr;
    std::vector<std::unique_ptr<CHARACTER>> people;
};

TEST_F(Projectiles, TheFuseBurnsOnlyWhileThePlayerLives) {
    FURNITURE* object = grenade(VEC3{0, 0, 2});
    PROJECTILE::FLIGHT* flight = PROJECTILE::FlightOf(object);
    player->stateWord = PLAYER_STATE_DEAD;
    for (int i = 0; i < 20; ++i) PROJECTILE_update(object, 0.25f);
    EXPECT_FLOAT_EQ(flight->fuse, 3.0f);
    EXPECT_EQ(flight->state, PROJECTILE::FLIGHT_ARMED);

    player->stateWord = PLAYER_STATE_NORMAL;
    // Twelve quarter seconds bring the fuse to exactly 0: it goes on the frame after.
    for (int i = 0; i < 12; ++i) PROJECTILE_update(object, 0.25f);
    EXPECT_EQ(flight->state, PROJECTILE::FLIGHT_ARMED);
    PROJECTILE_update(object, 0.25f);
    EXPECT_EQ(flight->state, PROJECTILE::FLIGHT_EXPLODING);
    EXPECT_EQ(countCalls("PROJECTILE explode"), 1);
}

TEST_F(Projectiles, CharactersTakeTheBlastByTheirDistance) {
    FURNITURE* object = grenade(VEC3{0, 0, 2});
    const VEC3 centre = PROJECTILE_blastCentre(object);
    struct Case {
        float distance;
        CELL* cell;
        float expected;  // damage x (R^2 - d^2) / R with R = 6
    };
    const Case cases[] = {
        {0.0f, hall, 90.0f * 6.0f},
        {3.0f, hall, 90.0f * 4.5f},
        {6.0f, hall, 0.0f},
        {7.5f, hall, 0.0f},
        // Over the portal: the blast reaches the neighbouring cell.
        {5.5f, kitchen, 90.0f * (36.0f - 30.25f) / 6.0f},
    };
    std::vector<CHARACTER*> targets;
    for (const Case& c : cases) {
        const VEC3 offset = c.cell == kitchen ? VEC3{c.distance, 0, 0} : VEC3{0, c.distance, 0};
        targets.push_back(person(cv::add(centre, offset), c.cell));
    }
    PROJECTILE::FlightOf(object)->fuse = 0.0f;
    runFlight(object);
    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_NEAR(10000.0f - targets[i]->health, cases[i].expected, 0.01f) << "at " << cases[i].distance;
    }
}

TEST_F(Projectiles, FireCatchesOnlyAtTheRimAndNeverOverWater) {
    ASSERT_NE(ARMOURY::FindType(NAMEID("Molotov")), nullptr);
    FURNITURE* object = grenade(VEC3{0, 0, 2}, "Molotov");
    PROJECTILE::FLIGHT* flight = PROJECTILE::FlightOf(object);
    CHARACTER* guard = person(VEC3{0, 0, 0}, hall);
    // f = (16 - d^2) / 4: 3.75 near the centre (above the fire radius 2), 0.484375 at 3.75.
    PROJECTILE_hurtCharacter(guard, 1.0f, flight);
    EXPECT_EQ(guard->characterFlags & CHARACTER_FLAG_BURNING, 0u);
    PROJECTILE_hurtCharacter(guard, 3.75f * 3.75f, flight);
    EXPECT_NE(guard->characterFlags & CHARACTER_FLAG_BURNING, 0u);
    EXPECT_NEAR(10000.0f - guard->health, 10.0f * (3.75f + 0.484375f), 0.01f);
    CHARACTER* wet = person(VEC3{0, 0, 0}, hall);
    flight->inWater = 1;
    PROJECTILE_hurtCharacter(wet, 3.75f * 3.75f, flight);
    EXPECT_EQ(wet->characterFlags & CHARACTER_FLAG_BURNING, 0u) << "over water nothing catches fire";
}

TEST_F(Projectiles, ABlastWithoutARadiusHurtsNoOne) {
    FURNITURE* object = grenade(VEC3{0, 0, 2}, "Dud");
    const PROJECTILE::FLIGHT* flight = PROJECTILE::FlightOf(object);
    const VEC3 centre = PROJECTILE_blastCentre(object);
    CHARACTER* guard = person(centre, hall);
    player->SetModelPosition(centre);
    PROJECTILE_hurtCharacter(guard, 0.0f, flight);
    PROJECTILE_hurtPlayer(centre, 0.0f, flight);
    EXPECT_FLOAT_EQ(guard->health, 10000.0f);
    EXPECT_FLOAT_EQ(player->health, 100.0f);
}

TEST_F(Projectiles, FurnitureBehindAShutDoorIsNeitherHitNorPushed) {
    FURNITURE* object = grenade(VEC3{3.5f, 0, 0.5f});
    FURNITURE* near = crate(VEC3{3.5f, 3.0f, 0.5f});
    FURNITURE* hidden = crate(VEC3{7.0f, 0.0f, 0.5f}, kitchen);
    ASSERT_TRUE(PORTAL::CloseDoors(portal("door_a"), 1));
    PROJECTILE::FlightOf(object)->fuse = 0.0f;
    runFlight(object);
    EXPECT_GT(near->damage, 0.0f);
    EXPECT_TRUE(moving(near));
    EXPECT_NE(near->flags & PROJECTILE_FLAG_BLASTED, 0u);
    EXPECT_FLOAT_EQ(hidden->damage, 0.0f);
    EXPECT_FALSE(moving(hidden));
    EXPECT_EQ(hidden->flags & PROJECTILE_FLAG_BLASTED, 0u);
    // The grenade had no type of its own to delete it: it stays as plain furniture.
    EXPECT_EQ(PROJECTILE::FlightOf(object), nullptr);
    EXPECT_EQ(object->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
}

TEST_F(Projectiles, ThePlayerInReachTakesFiveTimesTheFalloff) {
    FURNITURE* object = grenade(VEC3{0, 0, 2});
    const VEC3 centre = PROJECTILE_blastCentre(object);
    player->SetModelPosition(cv::add(centre, VEC3{0, 2.0f, 0}));
    CELL_ENTITY::SetCell(player, hall);
    player->health = 1000.0f;
    PROJECTILE::FlightOf(object)->fuse = 0.0f;
    runFlight(object);
    // P = 4, R = 6: f = (16 - 4) / 6 = 2.
    EXPECT_NEAR(1000.0f - player->health, 90.0f * 2.0f * 5.0f, 0.01f);
}

// The front moves 0.8 a frame: a player who steps from just ahead of it to behind it between two
// frames (sliding into cover beside the grenade) is hurt all the same, and one who stays inside
// while it runs on is hurt once.
TEST_F(Projectiles, ThePlayerIsHurtOnceEvenWhenHeStepsAcrossTheFrontBetweenTwoFrames) {
    struct Case {
        const char* what;
        float before;  // his distance while the first shell (0 to 0.8) passes
        float after;   // and from the second frame on
    };
    const Case cases[] = {{"steps in behind the front", 0.85f, 0.75f}, {"stands inside", 0.5f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FURNITURE* object = grenade(VEC3{0, 0, 2});
        const VEC3 centre = PROJECTILE_blastCentre(object);
        player->SetModelPosition(cv::add(centre, VEC3{0, c.before, 0}));
        CELL_ENTITY::SetCell(player, hall);
        player->health = 10000.0f;
        PROJECTILE::FlightOf(object)->fuse = 0.0f;
        PROJECTILE_update(object, 0.25f);  // goes off
        PROJECTILE_update(object, 0.25f);  // the first shell
        player->SetModelPosition(cv::add(centre, VEC3{0, c.after, 0}));
        runFlight(object);
        // P = 4, R = 6: f = (16 - d^2) / 6, five times over.
        EXPECT_NEAR(10000.0f - player->health, 90.0f * (16.0f - c.after * c.after) / 6.0f * 5.0f, 0.5f);
        EXPECT_EQ(countCalls("PROJECTILE hurt player"), 1);
        g_calls.clear();
    }
}

// A thrown object pressed through the hall's floor between two frames (a body that struck it
// down, faster than the world's steps catch) is put back on the floor's near side and bounced
// off it, keeping its speed along the floor; one that crossed nothing is left where it is.
TEST_F(Projectiles, AnObjectThatPassesThroughTheFloorBetweenTwoFramesIsPutBackAndBounces) {
    FURNITURE* object = grenade(VEC3{0, 0, 1.5f});
    ASSERT_NE(object->body, nullptr);
    PROJECTILE_update(object, 0.01f);  // the flight notes where it is
    PHYS_setPosition(object->body, VEC3{0.5f, 0, 1.2f});
    PROJECTILE_update(object, 0.01f);
    EXPECT_NEAR(object->body->position.z, 1.2f, 1e-4f) << "crossed nothing";
    PHYS_setPosition(object->body, VEC3{1.0f, 0, -0.4f});
    PHYS_setVelocity(object->body, VEC3{2.0f, 0, -3.0f});
    PROJECTILE_update(object, 0.01f);
    EXPECT_GT(object->body->position.z, 0.0f) << "back over the floor";
    EXPECT_LT(object->body->position.z, 0.2f) << "where it crossed it";
    EXPECT_GT(object->body->velocity.z, 0.0f) << "bounced up";
    EXPECT_NEAR(object->body->velocity.x, 2.0f, 1e-4f);
    EXPECT_EQ(countCalls("PROJECTILE bounces off the level"), 1);
}

// A thrown object faster than the world's steps can stop meets a wall in this frame's way: it is
// bounced off it now, on the near side, not found beyond the wall once the steps are taken (and
// drawn there for a frame). A slow one, or one with nothing in its way, is left to the world.
TEST_F(Projectiles, AFastObjectIsBouncedOffTheWallInItsWayBeforeTheWorldMovesIt) {
    // The hall's floor and a wall across it at x = -4, facing into the hall.
    tools::TriangleMesh mesh;
    tree_test::appendFloor(mesh, 10, 1.0f);
    const float a[3] = {-4, 2, 0}, b[3] = {-4, -2, 0}, c[3] = {-4, -2, 2}, d[3] = {-4, 2, 2};
    tree_test::appendQuad(mesh, a, d, c, b);
    hallTree = std::make_unique<tree_test::BuiltTree>(std::move(mesh));
    ASSERT_TRUE(hallTree->ok());
    hall->collision.tree = hallTree->owner();
    constexpr float kFrame = 1.0f / 30.0f;
    struct Case {
        const char* what;
        VEC3 at, velocity;
        bool bounced;
    };
    const Case cases[] = {
        {"thrown hard at the wall", {-3.6f, 0, 1.0f}, {-20.0f, -0.5f, 2.0f}, true},
        {"thrown hard, the wall beyond this frame's way", {-1.0f, 0, 1.0f}, {-20.0f, 0, 0}, false},
        {"rolling slowly up to the wall", {-3.9f, 0, 1.0f}, {-3.0f, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        FURNITURE* object = grenade(c.at);
        ASSERT_NE(object->body, nullptr);
        PHYS_setVelocity(object->body, c.velocity);
        PROJECTILE_update(object, kFrame);
        if (c.bounced) {
            EXPECT_GT(object->body->position.x, -4.0f) << "on the near side";
            EXPECT_LT(object->body->position.x, -3.8f) << "where it meets the wall";
            EXPECT_GT(object->body->velocity.x, 0.0f) << "bounced back into the hall";
            EXPECT_LT(object->body->velocity.x, 20.0f) << "losing speed to the wall";
            EXPECT_NEAR(object->body->velocity.z, c.velocity.z, 1e-3f) << "keeping its speed along the wall";
            EXPECT_EQ(countCalls("PROJECTILE bounces off the level"), 1);
        } else {
            EXPECT_NEAR(object->body->position.x, c.at.x, 1e-4f);
            EXPECT_NEAR(object->body->velocity.x, c.velocity.x, 1e-4f);
            EXPECT_EQ(countCalls("PROJECTILE bounces off the level"), 0);
        }
        object->flags |= ENTITY_FLAG_DELETE_REQUESTED;
        PROJECTILE::Detach(object);
    }
}

TEST_F(Projectiles, ALandingSoundsOnceUntilTheObjectLeavesTheGround) {
    FURNITURE* object = grenade(VEC3{0, 0, 0.1f});
    PROJECTILE::FLIGHT* flight = PROJECTILE::FlightOf(object);
    flight->fuse = 100.0f;
    for (int i = 0; i < 5; ++i) PROJECTILE_update(object, 0.1f);
    EXPECT_EQ(countCalls("PROJECTILE contact sound"), 1);
    FURNITURE::MoveTo(object, VEC3{0, 0, 2.0f});
    PROJECTILE_update(object, 0.1f);
    EXPECT_EQ(flight->contactLatch, 0u);
    FURNITURE::MoveTo(object, VEC3{0, 0, 0.1f});
    for (int i = 0; i < 3; ++i) PROJECTILE_update(object, 0.1f);
    EXPECT_EQ(countCalls("PROJECTILE contact sound"), 2);
}

// An object still moving when it goes off leaves the count of moving bodies: it keeps no body to
// come to rest with, and the world would never be still again.
TEST_F(Projectiles, AnObjectThatGoesOffInFlightLeavesTheMovingBodies) {
    FURNITURE* object = grenade(VEC3{0, 0, 2});
    const int32_t before = FURNITURE::ActiveCount();
    FURNITURE::Launch(object, VEC3{1, 0, 0}, VEC3{});
    ASSERT_EQ(FURNITURE::ActiveCount(), before + 1);
    PROJECTILE::FlightOf(object)->fuse = 0.0f;
    PROJECTILE_update(object, 0.1f);
    ASSERT_EQ(PROJECTILE::FlightOf(object)->state, PROJECTILE::FLIGHT_EXPLODING);
    EXPECT_EQ(FURNITURE::ActiveCount(), before);
}

TEST_F(Projectiles, AnExplodeOnContactTypeGoesOnTheFrameAfterItTouches) {
    FURNITURE* object = grenade(VEC3{0, 0, 2.0f}, "Molotov");
    PROJECTILE::FLIGHT* flight = PROJECTILE::FlightOf(object);
    PROJECTILE_update(object, 0.1f);
    EXPECT_EQ(flight->state, PROJECTILE::FLIGHT_ARMED);
    FURNITURE::MoveTo(object, VEC3{0, 0, 0.1f});
    PROJECTILE_update(object, 0.1f);
    EXPECT_FLOAT_EQ(flight->fuse, 0.0f);
    PROJECTILE_update(object, 0.1f);
    EXPECT_EQ(flight->state, PROJECTILE::FLIGHT_EXPLODING);
}

}  // namespace

namespace {

TEST_F(Projectiles, FurnitureThatExplodesWhenItBreaksGoesOffAsItsMissile) {
    crateType.explodes = 1;
    crateType.projectileId = NAMEID("Grenade");
    FURNITURE* barrel = crate(VEC3{0, 0, 0.5f});
    FURNITURE* neighbour = crate(VEC3{0, 2.5f, 0.5f});
    EXPECT_EQ(barrel->Hit(1000.0f, FURNITURE_HIT_CRUSH), 0) << "it stays to go off";
    PROJECTILE::FLIGHT* flight = PROJECTILE::FlightOf(barrel);
    ASSERT_NE(flight, nullptr);
    EXPECT_FLOAT_EQ(flight->fuse, 3.0f);
    runFlight(barrel);
    EXPECT_EQ(countCalls("PROJECTILE explode"), 1);
    EXPECT_GT(neighbour->damage, 0.0f);
    EXPECT_TRUE(moving(neighbour));
}

}  // namespace

namespace {

// A molotov's second phase over corpses: each one lets go of a victim's pose, and the bodies
// inside the fire radius burn unless the blast is over water.
TEST_F(Projectiles, CorpsesInTheBlastLetGoOfTheirPoseAndBurnInsideTheFireRadius) {
    FURNITURE* object = grenade(VEC3{0, 0, 2}, "Molotov");
    PROJECTILE::FLIGHT* flight = PROJECTILE::FlightOf(object);
    const VEC3 centre = PROJECTILE_blastCentre(object);
    struct Case {
        float distance;
        int inWater;
        bool burns;
    };
    const Case cases[] = {{1.5f, 0, true}, {2.0f, 0, true}, {2.5f, 0, false}, {1.0f, 1, false}};
    for (const Case& c : cases) {
        CORPSE body(nullptr);
        body.position = cv::add(centre, VEC3{c.distance, 0, 0});
        body.victimMode = CORPSE_VICTIM_OFFERED;
        CORPSE_targetOffer()->offered = 1;
        flight->inWater = c.inWater;
        PROJECTILE_hitCorpse(&body, centre, c.distance * c.distance, flight);
        EXPECT_EQ(body.victimMode, CORPSE_VICTIM_NONE) << c.distance;
        EXPECT_EQ(CORPSE_targetOffer()->offered, 0) << "the victim is no longer offered";
        EXPECT_EQ((body.corpseFlags & CORPSE_FLAG_BURNING) != 0, c.burns) << c.distance << " " << c.inWater;
    }
    EXPECT_EQ(countCalls("PROJECTILE push corpse"), 4);
}

}  // namespace
