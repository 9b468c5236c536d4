// Game particle effects: definitions and their groups, lending systems to effects (turn order,
// reclaiming the oldest unkept one, refusing when every one is kept), emitter placement, the
// particles ini, the frame update with several views, and the fire zone's reach.
#include "effects_fixture.h"

#include "base/text/name_hash.h"
#include "game/particles/pe_engine.h"
#include "game/player/player_fixture.h"
#include "game/ui/hud.h"
#include "lm/node/lm_node.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

using effects_test::EffectsTest;
using effects_test::loopingEffect;

void updateEffects(int passes = 1) {
    for (int i = 0; i < passes; ++i) {
        ENTITY_setFrame(ENTITY_getFrameNumber() + 1, 0.0f);
        PARTICLES_update(0.0f);
    }
}

TEST_F(EffectsTest, LoadingKeepsTheTemplateInSlotZeroAndCountsBelowOneMeanFive) {
    plantEffect("effects/a.pea", loopingEffect());
    start();
    PARTICLEDEF* def = PARTICLES_loadSystem(0, "effects/a.pea", "a");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->instanceCount, 5u);
    EXPECT_EQ(def->group, 0u);
    EXPECT_EQ(def->nameId, NAMEID("a"));
    // The template is the parser's own system, and no system plays before it is lent.
    EXPECT_EQ(def->slots[0].system->active, 0u);
    for (uint32_t i = 1; i < def->instanceCount; ++i) {
        EXPECT_NE(def->slots[i].system, def->slots[0].system);
        EXPECT_EQ(def->slots[i].owner, nullptr);
    }
    EXPECT_EQ(PARTICLES_findSystem("A"), def);
    EXPECT_EQ(PARTICLES_findSystem("b"), nullptr);
    EXPECT_EQ(PARTICLES_loadSystem(3, "effects/missing.pea", "m"), nullptr);
}

TEST_F(EffectsTest, LoadsAreRefusedOutsideStartUpAndLevelLoadingAndForTheFrontEndsLevel) {
    plantEffect("effects/a.pea", loopingEffect());
    start();
    const struct {
        uint32_t levelFlags;
        bool loads;
    } cases[] = {
        {LEVEL_FLAG_LOADING, true},
        {LEVEL_FLAG_LOADING | LEVEL_FLAG_FRONTEND_BACKGROUND, false},
        {LEVEL_FLAG_RUNNING, false},
        {0, false},
    };
    for (const auto& c : cases) {
        LEVEL_FLAGS.store(c.levelFlags);
        EXPECT_EQ(PARTICLES_loadSystem(1, "effects/a.pea", "a") != nullptr, c.loads) << c.levelFlags;
    }
    // The global-loading flag lets start-up loads through whatever the level does.
    LEVEL_FLAGS.store(0);
    PARTICLES_loadingGlobals = 1;
    EXPECT_NE(PARTICLES_loadSystem(1, "effects/a.pea", "g"), nullptr);
    PARTICLES_loadingGlobals = 0;
}

// A file missing when asked for stays refused while the module runs, and only so long: once
// the module is shut down and started again the file, now written, loads.
TEST_F(EffectsTest, AFileRefusedBeforeAShutDownLoadsOnceItIsThere) {
    start();
    ASSERT_EQ(PARTICLES_loadSystem(1, "effects/late.pea", "late"), nullptr);
    plantEffect("effects/late.pea", loopingEffect());
    EXPECT_EQ(PARTICLES_loadSystem(1, "effects/late.pea", "late"), nullptr) << "refused for this run";
    PARTICLES_shutdown();
    start();
    EXPECT_NE(PARTICLES_loadSystem(1, "effects/late.pea", "late"), nullptr);
}

TEST_F(EffectsTest, UnloadingTheLevelKeepsStartUpEffectsAndDeletesEveryEntity) {
    plantEffect("effects/a.pea", loopingEffect());
    start();
    PARTICLES_loadingGlobals = 1;
    PARTICLEDEF* blood = PARTICLES_loadSystem(5, "effects/a.pea", "blood");
    PARTICLES_loadingGlobals = 0;
    PARTICLEDEF* level = PARTICLES_loadSystem(2, "effects/a.pea", "level");
    ASSERT_NE(blood, nullptr);
    ASSERT_NE(level, nullptr);
    PARTICLESYS* a = PARTICLESYS::CreateAt(&blood, VEC3{1, 2, 3});
    PARTICLESYS* b = PARTICLESYS::CreateAt(&level, VEC3{1, 2, 3});
    ASSERT_NE(a, nullptr);
    const PARTICLES_HANDLE ha = a->handle, hb = b->handle;
    PARTICLES_unloadLevel();
    EXPECT_EQ(PARTICLES_fromHandle(ha), nullptr);
    EXPECT_EQ(PARTICLES_fromHandle(hb), nullptr);
    EXPECT_EQ(PARTICLES_manager()->count, 0);
    EXPECT_EQ(PARTICLES_findSystem("blood"), blood);
    EXPECT_EQ(PARTICLES_findSystem("level"), nullptr);
    EXPECT_EQ(PARTICLES_definitionCount(), 1);
    // Its systems were given back when the entity went.
    for (uint32_t i = 0; i < blood->instanceCount; ++i) EXPECT_EQ(blood->slots[i].owner, nullptr);
}

TEST_F(EffectsTest, SystemsAreLentInTurnAndTheOldestUnkeptEffectIsReclaimed) {
    plantEffect("effects/a.pea", loopingEffect());
    start();
    PARTICLEDEF* def = PARTICLES_loadSystem(0, "effects/a.pea", "a");
    ASSERT_NE(def, nullptr);
    PARTICLESYS* effects[6] = {};
    for (int i = 0; i < 5; ++i) {
        effects[i] = PARTICLESYS::CreateAt(&def, VEC3{0, 0, 0});
        ASSERT_EQ(effects[i]->slot, &def->slots[i]) << i;
        EXPECT_EQ(effects[i]->system->active, 1u);
    }
    const PARTICLES_HANDLE first = effects[0]->handle;
    EXPECT_EQ(PARTICLES_fromHandle(first), effects[0]);
    effects[5] = PARTICLESYS::CreateAt(&def, VEC3{0, 0, 0});
    EXPECT_EQ(effects[5]->slot, &def->slots[0]);
    EXPECT_EQ(def->slots[0].owner, effects[5]);
    // The reclaimed effect is gone for its holders at once and freed by its manager later.
    EXPECT_EQ(PARTICLES_fromHandle(first), nullptr);
    EXPECT_EQ(effects[0]->slot, nullptr);
    EXPECT_NE(effects[0]->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    updateEffects(3);
    EXPECT_EQ(PARTICLES_manager()->count, 5);
    EXPECT_EQ(def->slots[0].owner, effects[5]);
}

TEST_F(EffectsTest, WhenEverySystemIsKeptANewEffectGetsNoneAndDeletesItself) {
    plantEffect("effects/a.pea", loopingEffect());
    start();
    PARTICLEDEF* def = PARTICLES_loadSystem(2, "effects/a.pea", "a");
    int released = 0;
    auto release = [](void* context) { ++*static_cast<int*>(context); };
    PARTICLESYS* kept[2];
    for (auto& k : kept) {
        k = PARTICLESYS::CreateAt(&def, VEC3{0, 0, 0});
        k->SetOwner(release, &released);
    }
    PARTICLESYS* late = PARTICLESYS::CreateAt(&def, VEC3{0, 0, 0});
    EXPECT_EQ(late->slot, nullptr);
    EXPECT_EQ(late->handle, 0u);
    updateEffects();
    EXPECT_NE(late->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    // A missing definition makes an effect without a system, which goes the same way.
    PARTICLEDEF* none = nullptr;
    PARTICLESYS* empty = PARTICLESYS::CreateAt(&none, VEC3{0, 0, 0});
    EXPECT_EQ(empty->slot, nullptr);
    updateEffects(3);
    EXPECT_EQ(PARTICLES_manager()->count, 2);
    // A kept effect tells its owner when it goes.
    kept[0]->Delete(1);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(def->slots[0].owner, nullptr);
    // The other goes too while its owner's count still lives: left to the module's shut-down, it
    // would count into this test's finished frame, wherever the shut-down keeps its own words.
    kept[1]->Delete(1);
    EXPECT_EQ(released, 2);
}

TEST_F(EffectsTest, AnEffectWhoseSystemStopsDeletesItself) {
    plantEffect("effects/a.pea", loopingEffect());
    start();
    PARTICLEDEF* def = PARTICLES_loadSystem(1, "effects/a.pea", "a");
    PARTICLESYS* e = PARTICLESYS::CreateAt(&def, VEC3{0, 0, 0});
    const PARTICLES_HANDLE h = e->handle;
    PE_EMITTER* emitter = e->system->firstEmitter;
    PE_update(1.0f);
    ASSERT_GT(emitter->liveCount, 0u);
    e->Stop();
    // Its particles live for ever, so the stop leaves it playing until they are gone.
    PE_update(1.0f);
    updateEffects();
    EXPECT_EQ(PARTICLES_fromHandle(h), e);
    for (uint32_t i = 0; i < emitter->capacity; ++i) {
        if (PE_lifespans(emitter)[i] != 0.0f) PE_killParticle(emitter, i);
    }
    PE_update(1.0f);
    updateEffects();
    EXPECT_EQ(PARTICLES_fromHandle(h), nullptr);
    updateEffects(2);
    EXPECT_EQ(PARTICLES_manager()->count, 0);
    EXPECT_EQ(def->slots[0].owner, nullptr);
}

TEST_F(EffectsTest, EmittersAreTurnedToTheDirectionEvenStraightUp) {
    plantEffect("effects/a.pea", loopingEffect());
    start();
    PARTICLEDEF* def = PARTICLES_loadSystem(1, "effects/a.pea", "a");
    PE_EMITTER* emitter = def->slots[0].system->firstEmitter;
    const VEC3 directions[] = {{0, 0, 1}, {0, 0, -3}, {1, 0, 0}, {0.6f, 0.8f, 0}};
    const uint32_t markers[] = {PE_EMITTER_NAME_X, PE_EMITTER_NAME_Y, PE_EMITTER_NAME_Z};
    for (uint32_t marker : markers) {
        for (const VEC3& d : directions) {
            emitter->flags = (emitter->flags & ~PE_EMITTER_NAME_MARKERS) | marker;
            PARTICLES_placeEmitter(emitter, VEC3{4, 5, 6}, &d, nullptr);
            const MATRIX& m = emitter->node.local;
            const int along = marker == PE_EMITTER_NAME_X ? 0 : marker == PE_EMITTER_NAME_Y ? 1 : 2;
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            EXPECT_NEAR(m.m[along][0], d.x / length, 1e-6f);
            EXPECT_NEAR(m.m[along][1], d.y / length, 1e-6f);
            EXPECT_NEAR(m.m[along][2], d.z / length, 1e-6f);
            // Three unit rows at right angles.
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    const float dot = m.m[i][0] * m.m[j][0] + m.m[i][1] * m.m[j][1] + m.m[i][2] * m.m[j][2];
                    EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5f) << marker << " rows " << i << j;
                }
            }
            EXPECT_EQ(m.m[3][0], 4.0f);
            EXPECT_EQ(m.m[3][2], 6.0f);
            EXPECT_EQ(emitter->flags & (PE_EMITTER_ENABLED | PE_EMITTER_WARMUP_PENDING),
                      PE_EMITTER_ENABLED | PE_EMITTER_WARMUP_PENDING);
        }
    }
}

TEST_F(EffectsTest, TheIniGivesRadiiAndFireEmittersFirstLineWinsOtherLinesIgnored) {
    tools::ParticlesIniWriter ini;
    ini.radius("fire.pea", 10.0f)
        .radius("fire.pea", 20.0f)
        .raw("radius four.pea 3 extra")
        .fire("fire.pea", "flame")
        .fire("fire.pea", "smoke")
        .radius("zero.pea", 0.0f);
    start(ini);
    EXPECT_EQ(PARTICLES_getBounds(NAMEID("fire.pea")), 10.0f);
    EXPECT_EQ(PARTICLES_getBounds(NAMEID("four.pea")), 1.0f);
    EXPECT_EQ(PARTICLES_getBounds(NAMEID("other.pea")), 1.0f);
    EXPECT_EQ(PARTICLES_getBounds(NAMEID("zero.pea")), 0.0f);
    EXPECT_EQ(PARTICLES_getFireEmitter(NAMEID("fire.pea")), NAMEID("flame"));
    EXPECT_EQ(PARTICLES_getFireEmitter(NAMEID("other.pea")), 0u);
}

TEST_F(EffectsTest, SeveralViewsAdvanceTheParticlesOnceByThirtyTimesDt) {
    plantEffect("effects/timed.pea", loopingEffect("flame", 100.0f));
    start();
    PARTICLEDEF* def = PARTICLES_loadSystem(1, "effects/timed.pea", "t");
    PARTICLESYS* e = PARTICLESYS::CreateAt(&def, VEC3{0, 0, 0});
    PE_EMITTER* emitter = e->system->firstEmitter;
    EXPECT_EQ(emitter->timeLeft, 100.0f);
    // Views without an engine camera see everything.
    LM_Camera* views[2] = {nullptr, nullptr};
    PARTICLES_setViewCameras(views, 2);
    PARTICLES_update(0.1f);
    EXPECT_NEAR(emitter->timeLeft, 97.0f, 1e-4f);
    PARTICLES_setViewCameras(views, 0);
    PARTICLES_update(0.1f);
    EXPECT_NEAR(emitter->timeLeft, 97.0f, 1e-4f);
}

TEST_F(EffectsTest, AFireZoneOfRadiusTenHurtsThePlayerAt5Point7ButNot5Point8) {
    plantEffect("effects/fire.pea", loopingEffect("flame"));
    start(tools::ParticlesIniWriter{}.radius("fire", 10.0f).fire("fire", "flame"));
    PARTICLEDEF* def = PARTICLES_loadSystem(1, "effects/fire.pea", "fire");
    PARTICLESYS* e = PARTICLESYS::CreateAt(&def, VEC3{0, 0, 0});
    EXPECT_NE(e->flags & PARTICLESYS_FLAG_FIRE_ZONE, 0u);
    EXPECT_EQ(e->boundsRadius, 10.0f);
    EXPECT_EQ(e->system->firstEmitter->gameValue, 10.0f);
    PLAYER* player = playertest::makePlayer1();
    ASSERT_NE(player, nullptr);
    player->health = 50.0f;
    player->armour = 0.0f;
    player->SetModelPosition(VEC3{5.8f, 0, 0});
    HudScreen hud(nullptr, nullptr);
    e->Update(0.0f);
    EXPECT_EQ(player->health, 50.0f);
    player->SetModelPosition(VEC3{0, 5.7f, 0});
    e->Update(0.0f);
    e->Update(0.0f);
    EXPECT_EQ(player->health, 48.0f) << "one point each frame inside";
    EXPECT_EQ(hud.indicators[1], 1.0f) << "the hit from ahead lights the front indicator";
    EXPECT_EQ(hud.indicators[0] + hud.indicators[2] + hud.indicators[3], 0.0f);
    // Killing fire zones asks each to go once.
    PARTICLES_killFlagged();
    EXPECT_NE(e->flags & ENTITY_FLAG_DELETE_REQUESTED, 0u);
    PLAYER::DestroyAll();
    e->Update(0.0f);  // no player, no damage
}

// Flames hung under a body burn where the body is, not at their offset from it.
TEST_F(EffectsTest, AFireZoneHungOnABodyBurnsAtTheBodysPlace) {
    plantEffect("effects/fire.pea", loopingEffect("flame"));
    start(tools::ParticlesIniWriter{}.radius("fire", 10.0f).fire("fire", "flame"));
    PARTICLEDEF* def = PARTICLES_loadSystem(1, "effects/fire.pea", "fire");
    LM_Node body;
    LMNODE_init(&body);
    body.local.m[3][0] = 20.0f;
    LMNODE_updateWorld(&body);
    PARTICLESYS* e = PARTICLESYS::Create(&def, VEC3{0, 0, -0.5f}, nullptr, &body);
    ASSERT_NE(e, nullptr);
    PLAYER* player = playertest::makePlayer1();
    ASSERT_NE(player, nullptr);
    player->health = 50.0f;
    player->armour = 0.0f;
    player->SetModelPosition(VEC3{0, 1.0f, 0});
    e->Update(0.0f);
    EXPECT_EQ(player->health, 50.0f) << "nothing burns at the offset near the origin";
    player->SetModelPosition(VEC3{20.0f, 1.0f, 0});
    e->Update(0.0f);
    EXPECT_EQ(player->health, 49.0f);
    e->AttachEmitters(nullptr);
    PLAYER::DestroyAll();
}

// A bound radius that is no number of 0 or more is refused naming the file and line, and the
// effect keeps the bound an effect without a line has.
TEST_F(EffectsTest, ABoundRadiusThatIsNoNumberIsRefusedNamingTheLine) {
    struct Case {
        const char* value;
        float bound;
    };
    const Case cases[] = {{"2.5", 2.5f}, {"0", 0.0f}, {"nan", 1.0f}, {"1e39", 1.0f}, {"-3", 1.0f}, {"wide", 1.0f}};
    plantEffect("effects/smoke.pea", loopingEffect());
    for (const Case& c : cases) {
        PARTICLES_shutdown();
        plant("particles.ini", std::string("[particle_bounds]\nradius effects\\smoke.pea ") + c.value + "\n");
        testing::internal::CaptureStderr();
        ASSERT_EQ(PARTICLES_init("particles.ini"), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(PARTICLES_getBounds(NAMEID("effects\\smoke.pea")), c.bound) << c.value;
        if (c.bound != 1.0f) {
            EXPECT_EQ(said, "") << c.value;
            continue;
        }
        EXPECT_EQ(said, "PARTICLES > particles.ini line 2: radius effects\\smoke.pea " + std::string(c.value) +
                            " is refused: it takes a radius of 0 or more; effects\\smoke.pea keeps the bound of 1\n")
            << c.value;
    }
}

// A bound or fire line without its effect and value is refused naming the file and line; the
// effect keeps the bound of 1.
TEST_F(EffectsTest, ABoundOrFireLineWithoutItsValuesIsRefusedNamingTheLine) {
    struct Case {
        const char* line;
        const char* said;  // after "PARTICLES > particles.ini line 2: "; empty for nothing
    };
    const Case cases[] = {
        {"radius effects\\smoke.pea 2", ""},
        {"radius", "radius (no value) is refused: it takes an effect and a radius"},
        {"radius effects\\smoke.pea", "radius effects\\smoke.pea is refused: it takes an effect and a radius"},
        {"radius effects\\smoke.pea 2 3", "radius effects\\smoke.pea 2 3 is refused: it takes an effect and a radius"},
        {"fire effects\\smoke.pea", "fire effects\\smoke.pea is refused: it takes an effect and an emitter"},
        {"radius effects\\gone.pea 2",
         "radius effects\\gone.pea 2: the effect file effects\\gone.pea was not found; the line is kept for it"},
        {"fire effects\\gone.pea flame",
         "fire effects\\gone.pea flame: the effect file effects\\gone.pea was not found; the line is kept for it"},
    };
    plantEffect("effects/smoke.pea", loopingEffect());
    for (const Case& c : cases) {
        PARTICLES_shutdown();
        plant("particles.ini", std::string("[particle_bounds]\n") + c.line + "\n");
        testing::internal::CaptureStderr();
        ASSERT_EQ(PARTICLES_init("particles.ini"), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said,
                  c.said[0] == '\0' ? std::string() : "PARTICLES > particles.ini line 2: " + std::string(c.said) + "\n")
            << c.line;
        EXPECT_EQ(PARTICLES_getBounds(NAMEID("effects\\smoke.pea")), c.said[0] == '\0' ? 2.0f : 1.0f) << c.line;
    }
}

// An effect's bound or fire line given again keeps the first and says the later one, after its
// own value is checked (a bad radius in a repeat is still said as bad); a file of other bytes
// says its first lines and counts the rest, as every reader does.
TEST_F(EffectsTest, AnEffectGivenAgainKeepsItsFirstLineAndSaysTheLaterOne) {
    plantEffect("effects/smoke.pea", loopingEffect());
    plant("particles.ini",
          "[particle_bounds]\nradius effects\\smoke.pea 2\nradius effects\\smoke.pea nan\nradius effects\\smoke.pea "
          "5\nfire effects\\smoke.pea flame\nfire effects\\smoke.pea smoke\n");
    testing::internal::CaptureStderr();
    ASSERT_EQ(PARTICLES_init("particles.ini"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "PARTICLES > particles.ini line 3: radius effects\\smoke.pea nan is refused: it takes a radius of 0 or "
              "more; effects\\smoke.pea keeps the bound of 2\n"
              "PARTICLES > particles.ini line 4: radius effects\\smoke.pea 5 is given a second time (first at line 2); "
              "the first stays and the line is passed over\n"
              "PARTICLES > particles.ini line 6: fire effects\\smoke.pea smoke is given a second time (first at line "
              "5); the first stays and the line is passed over\n");
    EXPECT_EQ(PARTICLES_getBounds(NAMEID("effects\\smoke.pea")), 2.0f);
    EXPECT_EQ(PARTICLES_getFireEmitter(NAMEID("effects\\smoke.pea")), NAMEID("flame"));

    PARTICLES_shutdown();
    std::string bytes;
    for (int line = 0; line < 10; ++line) bytes += std::string("\x89PNG\xff\xfe\n", 7);
    plant("particles.ini", bytes);
    testing::internal::CaptureStderr();
    ASSERT_EQ(PARTICLES_init("particles.ini"), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("PARTICLES > particles.ini line 1: '?PNG?"
                        "?' stands before any section; the line is passed over\n"),
              0u)
        << said;
    EXPECT_NE(said.find("PARTICLES > particles.ini: 2 more lines are passed over\n"), std::string::npos) << said;
}

TEST_F(EffectsTest, EveryEffectTheGameNamesLoadsAndTheSampleIniBurnsWithTheFireEmitter) {
    for (const auto& [name, text] : tools::particlesGameEffects()) plant("effects/" + name, text);
    plant("particles.ini", tools::particlesSampleIni());
    ASSERT_EQ(PARTICLES_init("particles.ini"), 1);
    for (const auto& [name, text] : tools::particlesGameEffects()) {
        std::string path = "effects\\" + name;
        for (char& c : path) c = c == '/' ? '\\' : c;
        EXPECT_NE(PARTICLES_loadSystem(1, path.c_str(), path.c_str()), nullptr) << path;
    }
    const uint32_t fire = NAMEID("effects\\jfireperson.pea");
    EXPECT_EQ(PARTICLES_getFireEmitter(fire), NAMEID("flames"));
    EXPECT_EQ(PARTICLES_getBounds(fire), 3.0f);
    EXPECT_EQ(PARTICLES_findSystem("effects\\jfireperson.pea")->slots[0].system->firstEmitter->nameId,
              NAMEID("flames"));
    // The tree's particles.ini is the writer's.
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/global/inis/particles.ini", std::ios::binary);
    const std::string checkedIn((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(checkedIn, tools::particlesSampleIni());
}

}  // namespace
