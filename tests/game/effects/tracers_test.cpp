// Tracer trails, bullet streaks and muzzle flashes: the pool of one and a half tracers a shot,
// a trail's growth, fade and end, the streak's shape, what a flash makes for each shot flag, and
// the streak and trail textures held from start-up to shutdown.
#include "game/effects/tracers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/maths/random.h"
#include "game/cells/cell_entity.h"
#include "game/characters/point_lights.h"
#include "game/core/constants.h"
#include "game/effects/hit_effects.h"
#include "game/effects/hit_shots.h"
#include "game/effects/lights.h"
#include "lm/core/lm_engine.h"
#include "lm/resources/lm_texture.h"
#include "lm/resources/lm_texture_fixture.h"

namespace {

// The constants are global, so every test starts from a reset and sets the few it depends on. The
// two trail widths must not both be zero, as a trail's look then comes back finished even at age
// 0.
class Tracers : public ::testing::Test {
protected:
    void SetUp() override {
        CONSTANTS_reset();
        CONSTANTS.trailWidth[0] = 0.5f;
        CONSTANTS.trailWidth[1] = 2.0f;
        CONSTANTS.trailAlphaScale = 1.0f;
        // The argument is a number of shots, not of tracers: 100 shots give a pool of 150.
        HITFX_initTracers(100);
    }
    void TearDown() override {
        HITFX_freeTracers();
        CONSTANTS_reset();
    }
};

// The textures are taken once with the engine open and outlive every level's tracer pools; a
// run without an engine takes none.
class TracerTextures : public lmtest::TextureEngineTest {
protected:
    // The base set-up must run first, since the planting helpers belong to it. The files are
    // planted with their .wim ending, while the lookups in the test leave the ending off.
    void SetUp() override {
        TextureEngineTest::SetUp();
        plantSolid("effects/textures/gunfire_tral.wim", 0xFFFFC080u);
        plantSolid("effects/textures/trail4.wim", 0xFFFFFFFFu);
    }
    void TearDown() override {
        // The textures go back before the base fixture tears down the engine. The test below has
        // unloaded them already when it passes, so a second unload must do nothing; this one
        // covers a test stopped early by an ASSERT.
        HITFX_unload();
        TextureEngineTest::TearDown();
    }
};

TEST_F(TracerTextures, TheStreakAndTrailTexturesAreHeldFromStartUpThroughEveryLevel) {
    // The fixture's engine is shut first, so this load finds none and has to leave both textures
    // null. The load after LMLIB_open shows that the empty attempt does not block a later one.
    LMLIB_close();
    HITFX_load();
    EXPECT_EQ(HITFX_streakTexture(), nullptr) << "no engine, nothing to take them from";
    EXPECT_EQ(HITFX_trailTexture(), nullptr);
    ASSERT_EQ(LMLIB_open(), 1);
    HITFX_load();
    LM_Texture* streak = HITFX_streakTexture();
    LM_Texture* trail = HITFX_trailTexture();
    ASSERT_NE(streak, nullptr);
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(LMTEXTURE_find("effects/textures/gunfire_tral"), streak);
    EXPECT_EQ(LMTEXTURE_find("effects/textures/trail4"), trail);
    // The reference count is the measure for the rest of the test: neither two rounds of pools nor
    // a repeated load may move it, and the unload must lower it by exactly one.
    const uint16_t held = trail->references;
    for (int level = 0; level < 2; ++level) {
        HITFX_initTracers(10);
        HITFX_freeTracers();
    }
    EXPECT_EQ(HITFX_trailTexture(), trail) << "a level's unload keeps them";
    EXPECT_EQ(trail->references, held);
    HITFX_load();
    EXPECT_EQ(trail->references, held) << "taken once";
    HITFX_unload();
    EXPECT_EQ(HITFX_streakTexture(), nullptr);
    EXPECT_EQ(HITFX_trailTexture(), nullptr);
    // Once given back, the texture may be gone or may still be found with one reference fewer, and
    // both are accepted. The null check comes first so that a missing texture is not read.
    LM_Texture* after = LMTEXTURE_find("effects/textures/trail4");
    EXPECT_TRUE(after == nullptr || after->references + 1 == held) << "given back";
}

TEST_F(Tracers, ThePoolHoldsOneAndAHalfTracersAShotAndReusesFreedOnes) {
    HITFX_TRACER* first = nullptr;
    for (int32_t i = 0; i < 150; ++i) {
        HITFX_TRACER* t = HITFX_allocTracer();
        ASSERT_NE(t, nullptr) << i;
        if (i == 0) first = t;
    }
    // The 151st request gets null instead of taking over a live tracer, so callers have to handle
    // a full pool.
    EXPECT_EQ(HITFX_allocTracer(), nullptr);
    EXPECT_EQ(HITFX_activeTracers(), 150);
    // With the pool full, this is the one free record, so the next allocation must return the same
    // address.
    HITFX_freeTracer(first);
    EXPECT_EQ(HITFX_activeTracers(), 149);
    EXPECT_EQ(HITFX_allocTracer(), first);
    EXPECT_EQ(HITFX_firstTracer(), first);  // new ones go to the head
}

TEST_F(Tracers, ATrailStartsAtAlphaPointEightAndEndsJustBeforeAgeTwenty) {
    const HITFX_TRAIL_LOOK start = HITFX_trailLook(0.0f);
    EXPECT_FLOAT_EQ(start.width, 0.5f);
    EXPECT_FLOAT_EQ(start.alpha, 0.8f);
    // The end lies between 19.9 and 19.99, a little short of 20, so callers should go by the
    // finished field and not compare the age with 20 themselves.
    EXPECT_FALSE(HITFX_trailLook(19.9f).finished);
    EXPECT_TRUE(HITFX_trailLook(19.99f).finished);
    EXPECT_TRUE(HITFX_trailLook(20.0f).finished);
    // Widths that could never fade give no trail rather than a division by zero.
    CONSTANTS.trailWidth[0] = CONSTANTS.trailWidth[1] = 0.0f;
    EXPECT_TRUE(HITFX_trailLook(0.0f).finished);
}

TEST_F(Tracers, TrailsGrowAtTheirSpeedUpToTheFullLengthAndGoWhenFaded) {
    HITFX_TRACER* t = HITFX_allocTracer();
    HITFX_initTracer(t, {1.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 0.0f}, 100.0f);
    EXPECT_EQ(t->length, 0.0f);
    // HITFX_initTracer sets the speed, 100 here, but is given no full length, so the test sets the
    // limit itself.
    t->fullLength = 25.0f;
    HITFX_updateTrails(0.1f);
    EXPECT_FLOAT_EQ(t->length, 10.0f);
    EXPECT_FLOAT_EQ(t->age, 0.1f);
    // Growth is speed times time: 100 x 0.1 gave 10, and another 100 x 0.2 would make 30, which is
    // held at 25.
    HITFX_updateTrails(0.2f);
    EXPECT_FLOAT_EQ(t->length, 25.0f);
    // The age is now 0.3 + 19 = 19.3, still short of the end. The next step takes it to 20.3 and
    // the update frees the tracer, so t must not be read after that.
    HITFX_updateTrails(19.0f);
    EXPECT_EQ(HITFX_activeTracers(), 1);
    HITFX_updateTrails(1.0f);
    EXPECT_EQ(HITFX_activeTracers(), 0);
}

TEST_F(Tracers, AShotsTrailFollowsItsFlightUntilTheRecordFliesAgain) {
    HITFX_SHOT shot{};
    shot.start = {0.0f, 0.0f, 0.0f};
    shot.direction = {0.0f, 1.0f, 0.0f};
    shot.speed = 300.0f;
    shot.stopDistance = 40.0f;
    // The trail first gets the whole stop distance as its full length; drawing the streak then
    // cuts it to what the shot has travelled, 40 down to 12.
    HITFX_startTracer(&shot);
    HITFX_TRACER* trail = HITFX_firstTracer();
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->fullLength, 40.0f);
    shot.travelled = 12.0f;
    HITFX_drawStreak(&shot);
    EXPECT_EQ(trail->fullLength, 12.0f);
    HITFX_startTracer(&shot);  // the record starts another shot
    shot.travelled = 3.0f;
    // The shot record now drives its new trail only. The old one keeps the 12 it had reached, and
    // the new one, at the head of the list, takes the 3.
    HITFX_drawStreak(&shot);
    EXPECT_EQ(trail->fullLength, 12.0f);
    EXPECT_EQ(HITFX_firstTracer()->fullLength, 3.0f);
}

// A shot hit-tested along the view's line keeps its trail at the muzzle: the trail runs from
// there to the wall the line ends on, and turns onto a body the bullet meets short of it.
TEST_F(Tracers, AViewLineShotsTrailRunsFromTheMuzzleToWhereTheBulletIs) {
    HITFX_SHOT shot{};
    shot.start = {0.0f, 0.0f, 0.0f};
    shot.direction = {0.0f, 1.0f, 0.0f};
    shot.speed = 300.0f;
    shot.stopDistance = 10.0f;
    shot.trailFrom = {0.3f, 2.0f, 0.0f};
    // This makes the trail begin at trailFrom, while the bullet itself still flies from start.
    shot.trailApart = 1;
    HITFX_startTracer(&shot);
    HITFX_TRACER* trail = HITFX_firstTracer();
    ASSERT_NE(trail, nullptr);
    EXPECT_FLOAT_EQ(trail->start.x, 0.3f);
    EXPECT_FLOAT_EQ(trail->start.y, 2.0f);
    // To the wall at (0, 10): 8 along y, 0.3 back across.
    const float toWall = std::sqrt(0.09f + 64.0f);
    EXPECT_FLOAT_EQ(trail->fullLength, toWall);
    EXPECT_FLOAT_EQ(trail->direction.x, -0.3f / toWall);
    // The bullet stops on a body at (0, 6).
    shot.travelled = 6.0f;
    // Drawing aims the trail again from the fixed muzzle point at the bullet, now at (0, 6): 4
    // along y and 0.3 across, a length of about 4.01. The last check follows the trail to its end
    // and lands on the bullet's own line, x = 0.
    HITFX_drawStreak(&shot);
    const float toBody = std::sqrt(0.09f + 16.0f);
    EXPECT_FLOAT_EQ(trail->fullLength, toBody);
    EXPECT_FLOAT_EQ(trail->direction.y, 4.0f / toBody);
    EXPECT_FLOAT_EQ(trail->start.x + trail->direction.x * trail->fullLength, 0.0f);
}

TEST_F(Tracers, AShortStreakIsAsLongAsItsPathAndItsLastCornerFadesIn) {
    CONSTANTS.bulletLength = 4.0f;
    CONSTANTS.bulletWidth[0] = 0.25f;
    CONSTANTS.bulletWidth[1] = 0.5f;
    CONSTANTS.bulletWidth[2] = 0.5f;
    CONSTANTS.bulletAlpha = 0.8f;
    HITFX_STREAK_VERTEX v[6];
    // The path of 2 is shorter than the bullet length of 4, so the tail stops at the start point
    // instead of falling behind it at -2.
    HITFX_streakVertices({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 2.0f, v);
    EXPECT_FLOAT_EQ(v[1].position.x, 2.0f);  // the head
    EXPECT_FLOAT_EQ(v[2].position.x, 0.0f);  // the tail at the start
    EXPECT_FLOAT_EQ(v[0].position.x, 1.5f);
    EXPECT_FLOAT_EQ(v[0].position.y, 0.5f);
    EXPECT_FLOAT_EQ(v[5].position.y, -0.5f);
    EXPECT_FLOAT_EQ(v[0].alpha, 0.4f);
    EXPECT_FLOAT_EQ(v[5].alpha, 0.4f);  // 0.8 x 2 / 4
    EXPECT_FLOAT_EQ(v[0].v, 0.75f);
    // After 10 units the streak has its full length, with the tail at 10 - 4 = 6. The fade factor
    // 10 / 4 is held at one, so the alpha stays at 0.8.
    HITFX_streakVertices({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 10.0f, v);
    EXPECT_FLOAT_EQ(v[2].position.x, 6.0f);
    EXPECT_FLOAT_EQ(v[5].alpha, 0.8f);
}

class MuzzleFlash : public Tracers {
protected:
    void SetUp() override {
        Tracers::SetUp();
        LIGHTS_reset();
        LIGHTS_createPointLightPool();
        CONSTANTS.modelColour[0] = 1.0f;
        CONSTANTS.modelTime[0] = 0.05f;
        CONSTANTS.modelTime[1] = 0.1f;
        // A fixed seed makes the random picks the same on each run, so the bounds on the
        // alternative count cannot fail by chance.
        RAND_seed(122);
    }
    void TearDown() override {
        LIGHTS_freePointLightPool();
        Tracers::TearDown();
    }
    // Dynamic lights are chained through cellNext like the entities of a cell, so the count walks
    // that chain.
    static int32_t flashLights() {
        int32_t count = 0;
        for (ENTITY* e = LIGHTS_dynamicList()->first; e != nullptr; e = e->cellNext) ++count;
        return count;
    }
};

TEST_F(MuzzleFlash, AFlashLightsTheModelsAtTheShotStartUnlessTheShotHasNoFlash) {
    const VEC3 start = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(HITFX_muzzleFlash(start, start, {1.0f, 0.0f, 0.0f}, nullptr, HITFX_FLAG_NO_FLASH, nullptr), 0u);
    EXPECT_EQ(flashLights(), 0);
    EXPECT_EQ(HITFX_muzzleFlash(start, start, {1.0f, 0.0f, 0.0f}, nullptr, 0, nullptr), HITFX_FLASHED_LIGHT);
    ASSERT_EQ(flashLights(), 1);
    // The cast holds only because the one entry in the list is the light this flash has just made.
    const auto* light = static_cast<const POINTLIGHT*>(LIGHTS_dynamicList()->first);
    EXPECT_EQ(light->position.z, 3.0f);
    EXPECT_EQ(light->colour.x, 1.0f);
    EXPECT_EQ(light->riseTime, 0.05f);
    EXPECT_EQ(light->fallTime, 0.1f);
    // The light lives for its rise and fall, 0.05 + 0.1 = 0.15, so a single step of 0.2 ends it.
    LIGHTS_updateTemporary(0.2f);
    EXPECT_EQ(flashLights(), 0);
}

TEST_F(MuzzleFlash, AlternatingFlashesPickAnAlternativeThreeTimesInFiveAndTheMainOneEverySecondShot) {
    int32_t alternatives = 0;
    int32_t mains = 0;
    for (int32_t i = 0; i < 1000; ++i) {
        const uint32_t made =
            HITFX_muzzleFlash({}, {}, {1.0f, 0.0f, 0.0f}, nullptr, HITFX_FLAG_ALTERNATE_FLASH, nullptr);
        if (made & HITFX_FLASHED_ALTERNATIVE) ++alternatives;
        if (made & HITFX_FLASHED_EFFECT) ++mains;
        // A step of 1.0 outlasts the light's 0.15, so lights do not pile up over the 1000 shots.
        LIGHTS_updateTemporary(1.0f);
    }
    // Three in five of 1000 is 600, and the bounds leave 50 either way for chance. The main flash
    // takes strict turns, so its count is exact. The result is a set of bits, and one shot may
    // count towards both.
    EXPECT_GT(alternatives, 550);
    EXPECT_LT(alternatives, 650);
    EXPECT_EQ(mains, 500);
}

}  // namespace
