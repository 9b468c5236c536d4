// What characters leave in the world and read from it: blood by zone and severity, footprints
// on the surface under a foot, and a global character leaving the drawn world with its cell.
#include "game/characters/char_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "anim/anm_system.h"
#include "anim_db_support.h"
#include "char_body_support.h"
#include "character_fixture.h"
#include "game/cells/cell_entity.h"
#include "game/characters/char_bones.h"
#include "game/collision/world_query.h"
#include "game/effects/hit_effects.h"
#include "game/ui/hud.h"
#include "lib/anim_db_writer.h"
#include "physics/collision_material.h"

namespace {

using chartest::CharacterRoom;

// The newest effect still playing, or null.
PARTICLESYS* newestEffect() {
    PARTICLESYS* newest = nullptr;
    ENTITY_MANAGER* effects = PARTICLES_manager();
    for (ENTITY* e = ENTITY_MANAGER::First(effects); e != nullptr; e = ENTITY_MANAGER::Next(effects, e)) {
        if ((e->flags & ENTITY_FLAG_DELETE_REQUESTED) == 0) newest = static_cast<PARTICLESYS*>(e);
    }
    return newest;
}

// The table and variant follow the part hit and how hard: a lethal head shot sprays the head's
// third variant, a point-blank torso shot the body's second, a spent shot in a limb the first.
TEST_F(CharacterRoom, AHitBleedsFromItsZonesTableBySeverity) {
    struct Row {
        const char* name;
        int32_t part;
        int headInstaKill;
        float travelled;
        const char* blood;
    };
    for (const Row& row : {Row{"head insta-kill", CHARACTER_PART_HEAD, 1, 0.0f, "effects\\headblood3.pea"},
                           Row{"torso at the muzzle", CHARACTER_PART_TORSO, 0, 0.0f, "effects\\bodyblood2.pea"},
                           Row{"limb half way", 5, 0, 50.0f, "effects\\limbblood.pea"}}) {
        CHARACTER* c = guard(row.name);
        ASSERT_NE(c, nullptr);
        c->lastHitPart = row.part;
        CHAR_SHOT shot{};
        shot.bullet = bullet("beretta");
        shot.travelled = row.travelled;
        shot.range = 100.0f;
        shot.headInstaKill = row.headInstaKill;
        CHAR_HIT hit{};
        hit.point = VEC3{1.0f, 0.0f, 1.5f};
        hit.normal = VEC3{0.0f, -1.0f, 0.0f};
        const int32_t before = effectsLive();
        CHAR_takeHit(c, shot, hit);
        EXPECT_EQ(effectsLive(), before + 1) << row.name;
        const PARTICLESYS* blood = newestEffect();
        EXPECT_TRUE(plays(blood, row.blood)) << row.name;
        ASSERT_NE(blood, nullptr);
        EXPECT_FLOAT_EQ(blood->position.z, 1.5f) << row.name << ": starts at the hit";
    }
}

// Effects load only while a level loads: the flames the characters set up with the level still
// catch once loading is over, on the body's matrix.
TEST_F(CharacterRoom, FlamesLoadedWithTheLevelCatchOnceLoadingIsOver) {
    PARTICLES_loadingGlobals = 0;
    ASSERT_EQ(PARTICLES_loadSystem(1, "effects\\limbblood2.pea", "late"), nullptr) << "no loading now";
    CHARACTER* c = guard();
    ASSERT_NE(c, nullptr);
    CHAR_setOnFire(c);
    EXPECT_TRUE(plays(c->fire, CHAR_FIRE_EFFECT));
    EXPECT_NE(c->characterFlags & CHARACTER_FLAG_BURNING, 0u);
}

// A boss's health shows on the HUD's meter while it is flagged; its death fades the meter out,
// and a dead character's body no longer turns its head after anything.
TEST_F(CharacterRoom, ABossMeterFadesAtDeathAndTheBodyStopsLooking) {
    HudScreen hud(nullptr, nullptr);
    CHARACTER* boss = guard("boss");
    ASSERT_NE(boss, nullptr);
    CHAR_setBossMeter(boss, 1, 0);
    EXPECT_EQ(hud.flags & (HUD_FLAG_METER | HUD_FLAG_FADE_IN | HUD_FLAG_FADE_OUT), HUD_FLAG_METER | HUD_FLAG_FADE_IN);
    CHAR_setBossMeter(boss, 0, 0);
    EXPECT_NE(hud.flags & HUD_FLAG_FADE_OUT, 0u) << "taken off by hand";
    CHAR_setBossMeter(boss, 1, 0);
    EXPECT_EQ(hud.flags & HUD_FLAG_FADE_OUT, 0u);
    boss->animation->flags |= CHARANIM_LOOK | CHARANIM_LOOK_TARGET;
    CHAR_damage(boss, 1000.0f);
    EXPECT_NE(hud.flags & HUD_FLAG_FADE_OUT, 0u) << "gone with the boss";
    ASSERT_EQ(liveCorpses(), 1);
    const CORPSE* body = CORPSE_ringAt(0);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->animation, nullptr);
    EXPECT_EQ(body->animation->flags & (CHARANIM_LOOK | CHARANIM_LOOK_TARGET | CHARANIM_LOOK_CALLBACK), 0u);
}

// A footstep leaves the print its surface names where the ground is, only for an owner that
// wants footprints and only on ground within reach of the foot.
TEST_F(CharacterRoom, AFootstepLeavesTheSurfacesPrintOnTheGroundUnderTheFoot) {
    writeHostFile("mats/collis.ini", "[ROCK]\n[WATER]\n");
    COLLISMATERIAL_readFile("mats");
    // Off the ground the table's default stands in for the surface: it leaves a print too, so
    // that only the missing ground keeps one from being laid in the air.
    PARTICLEDEF* print = PARTICLES_findSystem("effects\\bodyblood.pea");
    COLLISMATERIAL_get(0)->footstepParticle = print;
    WORLD_defaultMaterial()->footstepParticle = print;
    tools::TriangleMesh floor;
    tree_test::appendFloor(floor, 4, 2.0f);
    const std::vector<uint16_t> rock(floor.triangleCount(), 0);
    const std::vector<uint16_t> water(floor.triangleCount(), 1);
    attachTree(cellAt(0), std::move(floor));
    CHARACTER* walker = guard("walker");
    ASSERT_NE(walker, nullptr);
    struct Row {
        const char* name;
        uint32_t flags;
        const std::vector<uint16_t>* materials;
        float footHeight;
        int32_t prints;
    };
    // Without a skeleton every bone stands at the model's origin, above the floor's middle.
    chartest::BareTemplate body;
    for (const Row& row : {Row{"rock", CHARANIM_FOOTPRINTS, &rock, 0.1f, 1},
                           Row{"no footprints wanted", CHARANIM_FOOTSTEP_SOUNDS, &rock, 0.1f, 0},
                           Row{"water leaves none", CHARANIM_FOOTPRINTS, &water, 0.1f, 0},
                           Row{"in the air", CHARANIM_FOOTPRINTS, &rock, 1.0f, 0}}) {
        cellAt(0)->collision.triangleMaterials = row.materials->data();
        CHARANIM foot;
        CHARMODEL_setBody(&foot.model, body.instance(false));
        CHARMODEL_world(&foot.model)->m[3][2] = row.footHeight;
        foot.owner = walker;
        foot.flags |= row.flags;
        const int32_t before = effectsLive();
        ANIM_footstep(&foot, ANIM_LEFT_FOOT_BONE);
        EXPECT_EQ(effectsLive() - before, row.prints) << row.name;
        if (row.prints > 0) {
            const PARTICLESYS* print = newestEffect();
            ASSERT_NE(print, nullptr);
            EXPECT_NEAR(print->position.z, 0.0f, 1e-4f) << "on the ground, not at the foot";
        }
    }
    cellAt(0)->collision.triangleMaterials = nullptr;
    WORLD_defaultMaterial()->footstepParticle = nullptr;
}

// The foot events of a walk lay prints on the floor at both feet, for an owner that wants them.
TEST_F(CharacterRoom, AWalkLaysPrintsAtItsFootEvents) {
    animdbtest::loadGlobal(dataRoot(), tools::walkAnimDbEntries());
    const int32_t walk = ANIMDB_get()->count - 1;
    ANM_getSystem()->frameTime = 1.0f / 30.0f;
    writeHostFile("mats/collis.ini", "[ROCK]\n");
    COLLISMATERIAL_readFile("mats");
    COLLISMATERIAL_get(0)->footstepParticle = PARTICLES_findSystem("effects\\bodyblood.pea");
    const std::vector<uint16_t> rock(2 * 4 * 4, 0);
    tools::TriangleMesh floor;
    tree_test::appendFloor(floor, 4, 2.0f);
    attachTree(cellAt(0), std::move(floor));
    cellAt(0)->collision.triangleMaterials = rock.data();
    CHARACTER* walker = guard("walker");
    ASSERT_NE(walker, nullptr);
    chartest::BareTemplate body;
    for (uint32_t flags : {0u, CHARANIM_FOOTPRINTS}) {
        CHARANIM legs;
        CHARMODEL_setBody(&legs.model, body.instance());
        legs.owner = walker;
        legs.flags |= flags;
        ANIM_playBase(&legs, walk, 0, 0.0f, 0.1333333f, 0.0f, 1.0f, 0.0f);
        const int32_t before = effectsLive();
        float lowest = 100.0f;
        for (int i = 0; i < 31; ++i) {
            legs.Update(nullptr);
            VEC3 foot{};
            ANIM_getBoneWorldPos(&legs, ANIM_LEFT_FOOT_BONE, &foot);
            lowest = std::min(lowest, foot.z);
        }
        EXPECT_LT(lowest, 0.1f) << "the ankles come down to a sole's height over the floor";
        if (flags != 0) {
            EXPECT_EQ(effectsLive() - before, 2) << "a print at each foot";
        } else {
            EXPECT_EQ(effectsLive(), before);
        }
    }
    cellAt(0)->collision.triangleMaterials = nullptr;
    ANIMDB_shutdown();
}

// A global character whose cell is released stops being drawn and lit; one the level does not
// keep globally is left to its cell; a body lying there goes, unseen at once.
TEST_F(CharacterRoom, AGlobalCharacterLeavesTheDrawnWorldWithItsCell) {
    CHARACTER* kept = guard("kept", NPC_RECORD_GLOBAL);
    CHARACTER* local = guard("local");
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(kept->flags & ENTITY_FLAG_GLOBAL, 0u);
    CHAR_damage(guard("dead"), 1000.0f);
    CORPSE* body = CORPSE_ringAt(0);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->cell, cellAt(0));
    CELL::UnloadInstances(cellAt(0), 0);
    EXPECT_EQ(body->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u) << "a cell put to sleep keeps its bodies";
    EXPECT_NE(kept->flags & ENTITY_FLAG_GLOBAL, 0u);
    CELL::UnloadInstances(cellAt(0), 1);
    EXPECT_NE(body->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    EXPECT_NE(body->animation->model.flags & MODELINST_HIDDEN, 0u);
    EXPECT_EQ(kept->flags & ENTITY_FLAG_GLOBAL, 0u);
    EXPECT_NE(kept->animation->model.flags & MODELINST_HIDDEN, 0u);
    EXPECT_NE(kept->animation->model.light.flags & LIGHTS_MODEL_UNLIT, 0u);
    EXPECT_EQ(local->animation->model.flags & MODELINST_HIDDEN, 0u);
}

}  // namespace
