// A level load as the frame sees it: two frames pass before the load, the
// loader thread loads a generated level while the main thread draws loading
// frames, the start section streams its cells through the "Scene Load"
// thread, and the unload releases the components in their order. The loading
// screen's logo scrolls by frame time and wraps.
#include "game/app/loading_screen.h"
#include "game/camera/camera.h"
#include "game/camera/npc_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../app/game_call_log.h"
#include "../cells/world_view_fixture.h"
#include "../characters/anim_db_support.h"
#include "../entities/level_fixture.h"
#include "../script/script_fixture.h"
#include "base/files/environment.h"
#include "base/memory/memory_pool.h"
#include "base/system/clock.h"
#include "base/system/debug.h"
#include "base/system/library_test_support.h"
#include "base/system/startup.h"
#include "base/system/thread.h"
#include "base/text/name_hash.h"
#include "collide/primitive.h"
#include "game/app/game_update.h"
#include "game/audio/game_audio.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/cell_internal.h"
#include "game/cells/cell_scene.h"
#include "game/cells/portal.h"
#include "game/cells/section.h"
#include "game/cells/skybox.h"
#include "game/characters/char_anim.h"
#include "game/characters/char_bones.h"
#include "game/characters/character.h"
#include "game/characters/chars_ini.h"
#include "game/characters/corpse.h"
#include "game/effects/decal_mesh.h"
#include "game/effects/decals.h"
#include "game/effects/lights.h"
#include "game/entities/entity_manager.h"
#include "game/entities/level_flags.h"
#include "game/entities/level_lock.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_table.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_door.h"
#include "game/furniture/furniture_model.h"
#include "game/furniture/pickup.h"
#include "game/level/animated_objects.h"
#include "game/level/level_entities.h"
#include "game/level/level_load.h"
#include "game/level/war_bubble.h"
#include "game/nav/navigation.h"
#include "game/nav/path.h"
#include "game/objectives/objective.h"
#include "game/player/player.h"
#include "game/ragdoll/ragdoll.h"
#include "game/ragdoll/ragdoll_internal.h"
#include "game/screen/screen_fx.h"
#include "game/script/timer.h"
#include "game/script/trigger.h"
#include "game/ui/profile_file.h"
#include "game/vehicles/car.h"
#include "game/vehicles/car_buildinfo.h"
#include "game/weapons/armoury.h"
#include "game/weapons/inventory.h"
#include "game/weapons/weapon.h"
#include "game/weapons/world_weapon.h"
#include "lib/ani_writer.h"
#include "lib/car_ini_writer.h"
#include "lib/car_model_writer.h"
#include "lib/char_model_writer.h"
#include "lib/collis_ini_writer.h"
#include "lib/cpr_writer.h"
#include "lib/cribs_ini_writer.h"
#include "lib/level_builder.h"
#include "lm/context/lm_context_std.h"
#include "lm/core/lm_pool.h"
#include "lm/database/lm_model_cache.h"
#include "lm/device/lm_device_reset.h"
#include "lm/device/lm_engine_fixture.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/resources/lm_light.h"
#include "lm/resources/lm_resource.h"
#include "lm/resources/lm_texture.h"
#include "lm/text/lm_text_window.h"
#include "physics/collision_material.h"
#include "physics/crib.h"
#include "physics/rigid_body.h"
#include "platform/d3d9_test_device.h"
#include "support/level_load_state.h"

namespace {

using game_app_test::CallLog;

constexpr const char* kLevelFolder = "places/test/l01";

// Five cells in a row; section 1 loads a and b, 2 loads b, c and d, 3 loads d and e.
const char* const kThreeSections = R"(
cell setup
light ambient colour=0.3,0.3,0.3
cell a centre=0,0,2 half=5,5,2
cell b centre=10,0,2 half=5,5,2
cell c centre=20,0,2 half=5,5,2
cell d centre=30,0,2 half=5,5,2
cell e centre=40,0,2 half=5,5,2
nocollision e
section 1 cell=a pos=1,2,0.5 angle=450
load a
load b
section 2 cell=c checkpoint=true
load b
load c
load d
section 3 cell=e alert=5 checkpoint=no
load d
load e
setup [FILES]
setup video intro.bik
entities
[navnode start_node]
pos 1 2 0.5
set entry
[sound hum]
pos 1 1 1
[unknown_kind ignored]
pos 0 0 0
[trigger last_one]
pos 3 3 3
)";

class LevelLoad : public WorldLevelFixture {
protected:
    void SetUp() override {
        SYS_init();
        SYS_setQuit(0);
        WorldLevelFixture::SetUp();
        test_support::resetForLevelLoad();
        // The ambient records outlast a level on purpose; a level that names no second ambient
        // takes its first only if none is left from before, as for the first level of a run.
        savedAmbient_ = *LIGHTS_slotRecord(LIGHTS_SLOT_AMBIENT);
        savedAmbient2_ = *LIGHTS_slotRecord(LIGHTS_SLOT_AMBIENT2);
        LIGHTS_clearLight(LIGHTS_slotRecord(LIGHTS_SLOT_AMBIENT2));
        game_app_test::g_callLog = &log;
        GAME_setCallObserver(game_app_test::recordCall);
        writeHostFile("global/inis/collis.ini", tools::writeCollisIni({}));
        COLLISMATERIAL_load();
        // The engine on the software device, as the game opens it: the cells' scenes and the
        // furniture's models are its databases.
        D3D9SIM_resetConfig();
        SYS_setRenderer("Lumora Engine", LMLIB_getRendererCallbacks());
        const SYS_VIDEOMODE_VALUES mode{{0, 0}, 320, 240, 32, SYS_VIDEO_ABORT_BOX};
        SYS_setVideoMode(&mode);
        lmtest::dropAppWindow();
        ASSERT_EQ(LMLIB_open(), 1);
    }
    void TearDown() override {
        if ((LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING) != 0) LEVEL::Unload();
        // A load and an unload leave the black cover over the picture (the level-start fade, the
        // closing one): a later test's game would take the frame as still covered.
        SCREENFX_reset();
        if (LMLIB_isOpen()) LMLIB_close();
        lmtest::dropAppWindow();
        D3D9SIM_resetConfig();
        GAME_setCallObserver(nullptr);
        game_app_test::g_callLog = nullptr;
        COLLISMATERIAL_free();
        CHARS_unloadAll();
        if (armouryLoaded_) ARMOURY::Shutdown();
        GAME_STATE = GAME_STATE_RECORD{};
        *LIGHTS_slotRecord(LIGHTS_SLOT_AMBIENT) = savedAmbient_;
        *LIGHTS_slotRecord(LIGHTS_SLOT_AMBIENT2) = savedAmbient2_;
        WorldLevelFixture::TearDown();
    }

    bool armouryLoaded_ = false;
    LIGHT savedAmbient_{};
    LIGHT savedAmbient2_{};

    void writeLevel(const char* description) {
        // A level that places NPCs needs their models in the global chars.ini, which the game
        // reads at start-up.
        if (std::strstr(description, "\nplacement ") != nullptr && CHARS_findModel(NAMEID("sample_guard")) == nullptr) {
            for (const auto& [path, bytes] : tools::sampleCharacterFiles()) {
                writeHostFile(path, std::string(bytes.begin(), bytes.end()));
            }
            CHARS_load("places/global/", CHARS_GLOBAL_BANK);
        }
        // An NPC placed with a gun needs the gun's armoury record for its pose (the sample's guards
        // carry the Beretta): the sample armoury, as the game reads it at start-up.
        if (std::strstr(description, " weapon1=") != nullptr && ARMOURY::FindType(NAMEID("Beretta")) == nullptr) {
            std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/global/inis/armoury.ini");
            const std::string armoury((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ARMOURY::LoadText(armoury.data(), armoury.size());
            armouryLoaded_ = true;
        }
        std::vector<tools::LevelFile> files;
        std::string error;
        ASSERT_TRUE(tools::buildLevelFiles(description, "setup", &files, &error)) << error;
        for (const tools::LevelFile& file : files) {
            std::string path(kLevelFolder);
            path.append("/").append(file.first);
            writeHostFile(path, std::string(file.second.begin(), file.second.end()));
        }
    }

    // The sample car's model, shapes and car file where a car type of folder "cars/" finds them.
    tools::CarModel writeSampleCar() {
        const tools::CarModel saloon = tools::sampleCarModel();
        const std::vector<uint8_t> lmd =
            tools::lmdDatabaseBytes(tools::buildLmdDatabase(tools::carModelMesh(saloon, "cars")));
        const std::vector<uint8_t> cpr = tools::writeCpr(tools::carModelCpr(saloon));
        writeHostFile("cars/saloon.lmd", std::string(lmd.begin(), lmd.end()));
        writeHostFile("cars/saloon.cpr", std::string(cpr.begin(), cpr.end()));
        writeHostFile("cars/saloon.ini", tools::writeCarIni(saloon.ini));
        return saloon;
    }

    // Level updates until the level runs; the results of each call.
    std::vector<int> loadLevel(int32_t mode) {
        LEVEL::Select(kLevelFolder, 1, mode);
        std::vector<int> results;
        for (int call = 0; call < 5 && (LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING) == 0; ++call) {
            results.push_back(LEVEL::Update(0.1f, 0.1f));
        }
        return results;
    }

    static CELL* cell(const char* name) { return CELL::FindByName(STRING_hashNoCase(0, name)); }
    static bool loaded(const char* name) { return (cell(name)->flags & CELL_FLAG_LOADED) != 0; }
    static int loadedCount() {
        int n = 0;
        for (int32_t i = 0; i < CELL::Count(); ++i) n += (CELL::At(i)->flags & CELL_FLAG_LOADED) != 0 ? 1 : 0;
        return n;
    }
    size_t firstAt(const std::string& name) const {
        const std::vector<std::string> names = log.names();
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    CallLog log;
};

// The database and the level's animation classes load on the loader thread, and the unload frees
// them; the next load starts again from the global table.
TEST_F(LevelLoad, TheLevelsAnimationClassesLoadWithItAndGoWithIt) {
    animdbtest::loadNames(dataRoot(), {"stand", "crouch"});
    tools::AnimDbEntry crouch;
    crouch.name = "crouch";
    crouch.animation = tools::writeAni(tools::walkCycleAni());
    animdbtest::writeDatabase(dataRoot(), "SOLDIER", {crouch});
    writeLevel(("setup [animclass]\nsetup load soldier\n" + std::string(kThreeSections)).c_str());
    ASSERT_EQ(loadLevel(LEVEL_MODE_PLAIN).back(), 1);
    EXPECT_LT(firstAt("ANIMDB_loadGlobal"), firstAt("LEVEL::ReadSections"));
    const int32_t index = ANIMDB_findByName("crouch");
    ASSERT_EQ(index, 1);
    EXPECT_NE(ANIMDB_getLoaded(index)->controller, nullptr) << "the class filled its placeholder";

    LEVEL::Unload();
    EXPECT_EQ(ANIMDB_get()->count, 0);
    EXPECT_EQ(ANIMDB_findByName("crouch"), -1);
    ANIMDB_shutdown();
}

TEST_F(LevelLoad, TheLevelsCharacterModelsLoadOnTheLoaderThreadAndGoWithIt) {
    writeHostFile("places/global/chars.ini", "[guard]\nbody global_guard\n");
    writeHostFile(std::string(kLevelFolder) + "/chars.ini", "[guard]\nbody level_guard\n[thief]\nbody thief\n");
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    writeLevel(kThreeSections);
    ASSERT_EQ(loadLevel(LEVEL_MODE_PLAIN).back(), 1);
    EXPECT_LT(firstAt("CHARS_load"), firstAt("CELL::LoadLevel"));
    ASSERT_NE(CHARS_findModel(NAMEHASH_fromString("thief")), nullptr);
    EXPECT_STREQ(CHARS_findModel(NAMEHASH_fromString("guard"))->body, "level_guard");

    LEVEL::Unload();
    EXPECT_EQ(CHARS_findModel(NAMEHASH_fromString("thief")), nullptr);
    EXPECT_STREQ(CHARS_findModel(NAMEHASH_fromString("guard"))->body, "global_guard");
    CHARS_unloadAll();
}

TEST_F(LevelLoad, TwoIdleFramesThenTheLoaderThreadLoadsWhileLoadingFramesAreDrawn) {
    writeLevel(kThreeSections);
    // A letterbox and a white flash that a script left on: the loading's first frame ends them.
    SCREENFX_set(SCREENFX_LETTERBOX, 0, 1.0f, 1.0f, SCREENFX_ACTIVE);
    SCREENFX_set(SCREENFX_WHITE, 0, 1.0f, 1.0f, SCREENFX_ACTIVE | SCREENFX_RAMP_DOWN);
    LEVEL::Select(kLevelFolder, 1, LEVEL_MODE_PLAIN);
    EXPECT_EQ(LEVEL_FLAGS.load() & 0x1C, LEVEL_FLAG_LOAD_REQUESTED);
    EXPECT_EQ(LEVEL::Update(0.1f, 0.1f), 0);
    EXPECT_EQ(LEVEL_FLAGS.load() & 0x1C, LEVEL_FLAG_LOADING);
    EXPECT_EQ(SCREENFX_isActive(SCREENFX_LETTERBOX), 0);
    EXPECT_EQ(SCREENFX_isActive(SCREENFX_WHITE), 0);
    EXPECT_EQ(LEVEL::Update(0.1f, 0.1f), 0);
    EXPECT_EQ(log.count("LEVEL::RenderLoadingFrame"), 0);
    EXPECT_FALSE(log.has("LEVEL::Load"));

    EXPECT_EQ(LMD3D_getForceReset(), 0);
    EXPECT_EQ(LEVEL::Update(0.1f, 0.1f), 1);
    EXPECT_EQ(LEVEL_FLAGS.load() & 0x1C, LEVEL_FLAG_RUNNING);
    EXPECT_EQ(LEVEL::LoaderWorking(), 0);
    // The load's end asks for a device reset, which the next frame's check makes.
    EXPECT_EQ(LMD3D_getForceReset(), 1);
    EXPECT_EQ(LMD3D_restoreDevice(), 1);
    EXPECT_EQ(LMD3D_getForceReset(), 0);
    EXPECT_EQ(log.count("LEVEL::LoadingProcess"), 3);
    // The closing fade's frames and two more, after any drawn during the load.
    EXPECT_GE(log.count("LEVEL::RenderLoadingFrame"), 3);
    EXPECT_EQ(log.count("black screen"), 3);  // before the screen, after it, after the intro
    EXPECT_EQ(log.count("level-start fade"), 3) << "each black screen starts the level-start fade";
    EXPECT_LT(firstAt("LEVEL::Load"), firstAt("CELL::LoadLevel"));
    EXPECT_LT(firstAt("CELL::LoadLevel"), firstAt("LEVEL::ReadEntities"));
    EXPECT_LT(firstAt("LEVEL::ReadEntities"), firstAt("loader thread done"));
    EXPECT_TRUE(log.has("MOVIE_start"));  // the intro of a plain start

    // The start section and the one after it were streamed in before the level ran.
    EXPECT_EQ(CELL::Count(), 5);
    EXPECT_EQ(SECTION::Current(), 1);
    for (const char* name : {"a", "b", "c", "d"}) EXPECT_TRUE(loaded(name)) << name;
    EXPECT_FALSE(loaded("e"));
    EXPECT_NE(cell("a")->flags & CELL_FLAG_ACTIVE, 0u);

    // Collision from COLLISION.BIN: every cell its floor and walls, but the one without a
    // model. A line across a room stops at its wall; the floor is found under a point.
    ASSERT_NE(cell("a")->collisionModel, nullptr);
    EXPECT_EQ(cell("a")->collisionMesh.triangleCount, 10u);
    EXPECT_EQ(cell("e")->collisionModel, nullptr);
    CELL_LINE_QUERY across;
    across.direction = VEC3{1.0f, 0.0f, 0.0f};
    across.length = 20.0f;
    ASSERT_TRUE(CELL::RayTestCell(cell("a"), VEC3{0.0f, 0.0f, 1.0f}, &across));
    EXPECT_NEAR(across.hitPoint.x, 5.0f, 1e-4f);
    EXPECT_NEAR(across.normal.x, -1.0f, 1e-5f);
    CELL* under = nullptr;
    EXPECT_NEAR(CELL::FindFloorBelow(VEC3{1.0f, 2.0f, 0.5f}, 0.5f, nullptr, &under), 0.0f, 1e-5f);
    EXPECT_EQ(under, cell("a"));

    // entities.ini: the node and the trigger of the last section were made.
    EXPECT_NE(NAVNODE::FindByName(STRING_hashNoCase(0, "start_node")), nullptr);
    EXPECT_EQ(log.count("TRIGGER::Create"), 1);
    EXPECT_EQ(LEVEL::EntitySectionCount(), 3);
    // The trigger stands in the cell that holds its centre.
    const auto* trigger = static_cast<const TRIGGER*>(ENTITY_MANAGER::FindByName(TRIGGER::Pool(), "last_one"));
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->cell, cell("a"));

    // A running level goes on with the level update's own answer.
    log.calls.clear();
    EXPECT_EQ(LEVEL::Update(0.1f, 0.1f), 1);
    EXPECT_FALSE(log.has("LEVEL::LoadingProcess"));
}

// The loader threads are started once and resumed for each load. A system shut-down frees the
// thread registry, whose slots the next start-up hands out again: a record kept past it named
// another thread, and the next load waited for ever on a loader never resumed.
TEST_F(LevelLoad, ALoadAfterASystemShutDownAndStartUpStartsItsLoadersAfresh) {
    writeLevel(kThreeSections);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before the shut-down" : "after the shut-down");
        loadLevel(LEVEL_MODE_PLAIN);
        ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
        // The level's first section streamed in on the scene loader.
        for (const char* name : {"a", "b", "c", "d"}) EXPECT_TRUE(loaded(name)) << name;
        LEVEL::Unload();
        if (round == 0) {
            TearDown();
            closeLibraryIfStarted();
            SetUp();
            writeLevel(kThreeSections);
        }
    }
}

TEST_F(LevelLoad, ASectionSwitchStreamsOneCellPerStepOnTheSceneLoader) {
    writeLevel(kThreeSections);
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_EQ(loadedCount(), 4);
    // The level gives an ambient light and no second one: the second takes the first's.
    const LIGHT* ambient2 = LIGHTS_slotRecord(LIGHTS_SLOT_AMBIENT2);
    EXPECT_EQ(ambient2->active, 1u);
    EXPECT_EQ(ambient2->colour.x, LIGHTS_slotRecord(LIGHTS_SLOT_AMBIENT)->colour.x);
    EXPECT_GT(ambient2->colour.x, 0.0f);

    // Cell a, shown, has a mark, a mesh decal still building on its scene's model and a projector
    // on: the unload releases the marks, the mesh with them, and switches the projector off.
    DECAL_init(4);
    CELL* first = cell("a");
    ASSERT_NE(first->scene, nullptr);
    DECAL_place(DECAL_alloc(), &first->decals, VEC3{0.0f, 0.0f, 1.0f}, VEC3{1.0f, 2.0f, 0.0f}, nullptr, 0.5f);
    DECALMESH_init(DECALMESH_alloc(), &first->meshDecals, VEC3{1.0f, 2.0f, 0.0f}, VEC3{0.0f, 0.0f, 1.0f}, nullptr,
                   first->scene->first, 0.5f);
    ASSERT_NE(first->decals.first, nullptr);
    ASSERT_NE(first->meshDecals.first, nullptr);
    auto* lamp = LMLIGHT_initResource(LM_allocResourceOf<LM_LIGHT>(LM_KIND_LIGHT));
    lamp->nameHash = NAMEID("unload_lamp");
    ASSERT_EQ(LMLIGHT_add(lamp), 1);
    first->projectorsOn[0] = NAMEID("unload_lamp");
    CELL_showScene(first->scene, 1);
    CELLS_INTERNAL_projectorsShown(first);
    ASSERT_NE(lamp->resource.flags & LMLIGHT_RESOURCE_ACTIVE, 0);
    ASSERT_EQ(CELL_projectorUsers(NAMEID("unload_lamp")), 1);

    SECTION::SetCurrent(3, 1, 0);
    int previous = loadedCount();
    int steps = 0;
    bool done = false;
    // Bounded by time, not by steps: under a sanitizer or a loaded machine the loader thread
    // may take many of the game thread's steps for one cell.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(done = SECTION::LoadScene()) && std::chrono::steady_clock::now() < deadline) {
        ++steps;
        // Cell flags are the loader's while it works: count between requests.
        if (CELL::LoaderBusy()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const int now = loadedCount();
        EXPECT_LE(std::abs(now - previous), 1) << "step " << steps;
        previous = now;
    }
    ASSERT_TRUE(done);
    // d is kept (it belongs to section 3 as well); a, b and c went, e came.
    for (const char* name : {"d", "e"}) EXPECT_TRUE(loaded(name)) << name;
    for (const char* name : {"a", "b", "c"}) EXPECT_FALSE(loaded(name)) << name;
    EXPECT_EQ(cell("a")->scene, nullptr);
    EXPECT_NE(cell("e")->flags & CELL_FLAG_ACTIVE, 0u);
    EXPECT_TRUE(SECTION::LoadScene());  // nothing left
    EXPECT_EQ(first->decals.first, nullptr);
    EXPECT_EQ(first->meshDecals.first, nullptr);
    EXPECT_EQ(DECALMESH_usedCount(), 0);
    EXPECT_EQ(lamp->resource.flags & LMLIGHT_RESOURCE_ACTIVE, 0) << "the unloaded cell's projector is dark";
    EXPECT_EQ(CELL_projectorUsers(NAMEID("unload_lamp")), 0);
    LMLIGHT_destroy(lamp);
    DECAL_shutdown();
}

// The game instance of a checkpoint restart, its save record holding a checkpoint or not.
struct CheckpointInstance {
    uint32_t save[GAMEINST_SAVE_WORDS] = {};
    GAMEINST instance = {0.0f, save, 0, 0};
    explicit CheckpointInstance(bool holdsCheckpoint) {
        save[0] = holdsCheckpoint ? 3 : GAMEINST_SAVE_EMPTY;
        GAME_STATE.instance = &instance;
    }
    ~CheckpointInstance() { GAME_STATE.instance = nullptr; }
};

TEST_F(LevelLoad, ACheckpointRestartSkipsTheIntroAndRunsTheEnterScripts) {
    writeLevel(kThreeSections);
    CheckpointInstance game(true);
    const std::vector<int> results = loadLevel(LEVEL_MODE_CHECKPOINT_RESTART);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results.back(), 1);
    EXPECT_FALSE(log.has("MOVIE_start"));
    EXPECT_LT(firstAt("PLAYER::ResetInventory"), firstAt("SECTION::RunEnterScripts"));
    EXPECT_LT(firstAt("SECTION::RunEnterScripts"), firstAt("loader thread done"));
}

// A saved game started from the profile page restarts at its checkpoint: at the first start
// point the section's enter scripts, which the checkpoint has run already, are skipped.
TEST_F(LevelLoad, ACheckpointRestartFromAProfileWithACheckpointSkipsTheEnterScripts) {
    writeLevel(kThreeSections);
    CheckpointInstance game(true);
    PROFILE_RECORD profile{};
    profile.block[PROFILE_WORD_CHECKPOINT] = 3;
    PROFILE_setCurrent(&profile);
    const std::vector<int> results = loadLevel(LEVEL_MODE_CHECKPOINT_RESTART);
    PROFILE_setCurrent(nullptr);
    EXPECT_EQ(results.back(), 1);
    EXPECT_TRUE(log.has("PLAYER::ResetInventory"));
    EXPECT_FALSE(log.has("SECTION::RunEnterScripts"));
}

// With no checkpoint in the save record (or no game instance) the restart keeps the player's
// inventory and still runs the section's enter scripts.
TEST_F(LevelLoad, ACheckpointRestartWithoutACheckpointKeepsTheInventory) {
    writeLevel(kThreeSections);
    for (const bool instance : {true, false}) {
        SCOPED_TRACE(instance ? "an empty save record" : "no game instance");
        LEVEL::Unload();
        log.calls.clear();
        std::optional<CheckpointInstance> game;
        if (instance) game.emplace(false);
        const std::vector<int> results = loadLevel(LEVEL_MODE_CHECKPOINT_RESTART);
        EXPECT_EQ(results.back(), 1);
        EXPECT_FALSE(log.has("PLAYER::ResetInventory"));
        EXPECT_TRUE(log.has("SECTION::RunEnterScripts"));
    }
}

TEST_F(LevelLoad, OnlyTheFirstFrontEndBackgroundLoadSkipsTheBlackFrames) {
    writeLevel(kThreeSections);
    for (int load = 0; load < 2; ++load) {
        LEVEL::Unload();
        log.calls.clear();
        loadLevel(LEVEL_MODE_FRONTEND_BACKGROUND);
        EXPECT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u) << "load " << load;
        // The black frame after the load is drawn either way; the one before only later.
        EXPECT_EQ(log.count("black screen"), load == 0 ? 1 : 2) << "load " << load;
        EXPECT_FALSE(log.has("MOVIE_start"));
        EXPECT_FALSE(log.has("HUD fade in"));
    }
    // A request while the level runs unloads it in the same frame.
    log.calls.clear();
    LEVEL::Select(kLevelFolder, 1, LEVEL_MODE_PLAIN);
    EXPECT_EQ(LEVEL::Update(0.1f, 0.1f), 0);
    EXPECT_EQ(log.count("LEVEL::Unload"), 1);
    EXPECT_EQ(LEVEL_FLAGS.load() & 0x1C, LEVEL_FLAG_LOADING);
    EXPECT_EQ(CELL::Count(), 0);
}

TEST_F(LevelLoad, TheUnloadReleasesInItsOrderAndClearsTheRunningBit) {
    writeLevel(kThreeSections);
    loadLevel(LEVEL_MODE_PLAIN);
    log.calls.clear();
    LEVEL::Unload();
    EXPECT_EQ(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    const std::vector<std::string> order = {"SECTION::UnloadAll",
                                            "Sound Entity",
                                            "PATH::FreeAll",
                                            "NAVNODE::Shutdown",
                                            "WAYPOINTS::FreeAll",
                                            "FURNITURE::Unload",
                                            "CELL::UnloadLevel",
                                            "CHARS_unload",
                                            "POINT LIGHTS",
                                            "objectives",
                                            "CONSTRAINTS_releaseColliders",
                                            "AUDIO::Shutdown"};
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_LT(firstAt(order[i]), firstAt(order[i + 1])) << order[i] << " before " << order[i + 1];
    }
    EXPECT_LT(firstAt(order.back()), log.calls.size());
    EXPECT_EQ(CELL::Count(), 0);
    EXPECT_EQ(SECTION::Count(), 0);

    // Nothing running: an unload releases nothing.
    log.calls.clear();
    LEVEL::Unload();
    EXPECT_FALSE(log.has("CELL::UnloadLevel"));
}

// A level's intro and outro movies each end as the loading screen does: the cover closes over
// loading frames, and only then comes the black screen (the intro's starts the level-start fade).
TEST_F(LevelLoad, AMoviesLastPictureGoesUnderTheCoverBeforeTheBlackScreen) {
    std::string level(kThreeSections);
    level.replace(level.find("setup video intro.bik\n"), 22, "setup video intro.bik\nsetup video2 outro.bik\n");
    writeLevel(level.c_str());
    struct Case {
        const char* what;
        const char* blackScreen;
    };
    for (const Case& c : {Case{"intro", "level-start fade"}, Case{"outro", "black screen"}}) {
        log.calls.clear();
        if (std::strcmp(c.what, "intro") == 0) {
            loadLevel(LEVEL_MODE_PLAIN);
            ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
        } else {
            GAME_STATE.nextLevelRequested = 1;
            LEVEL::Unload();
            GAME_STATE.nextLevelRequested = 0;
        }
        const std::vector<std::string> names = log.names();
        const auto movie = std::find(names.begin(), names.end(), "MOVIE_start");
        ASSERT_NE(movie, names.end()) << c.what;
        const auto cover = std::find(movie, names.end(), "cover fade");
        const auto frame = std::find(cover, names.end(), "LEVEL::RenderLoadingFrame");
        const auto black = std::find(frame, names.end(), c.blackScreen);
        EXPECT_NE(black, names.end()) << c.what << ": the cover fade's frames, then the black screen";
    }
}

// The unload lets go of the current row's name, not of the row: a start that follows has nothing
// left to release, and the next row and the pages still find the row last played.
TEST_F(LevelLoad, TheUnloadForgetsWhichRowRunsButKeepsTheRow) {
    writeLevel(kThreeSections);
    LEVEL_startByName(kLevelFolder);
    const LEVEL_ROW* row = LEVEL_getCurrentRow();
    ASSERT_NE(row, nullptr);
    for (int call = 0; call < 5 && (LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING) == 0; ++call) LEVEL::Update(0.1f, 0.1f);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    EXPECT_EQ(LEVEL_getCurrentRowId(), NAMEID("l01"));
    LEVEL::Unload();
    EXPECT_EQ(LEVEL_getCurrentRowId(), 0u);
    EXPECT_EQ(LEVEL_getCurrentRow(), row);
    LEVEL_resetSelection();
}

// Each cell counts what its loads took from the pools, the engine's own pool apart; a
// section's line of the debug overlay sums its cells, and a switch measures from the end of its
// unload phase.
TEST_F(LevelLoad, CellsCountTheMemoryTheirLoadsTakeAndSectionsSumIt) {
    writeLevel(kThreeSections);
    loadLevel(LEVEL_MODE_PLAIN);

    // A sample sees the engine's pool on its own and within every pool's total.
    CELL probe{};
    const CELL_MEMORY_SAMPLE sample = CELL::SampleMemory();
    void* engineBlock = LM_alloc(64 * 1024, 0);
    ASSERT_NE(engineBlock, nullptr);
    CELL::AddMemorySince(&probe, sample);
    MEM_freeMemory(engineBlock);
    EXPECT_GE(probe.memoryEngine, 64u * 1024u);
    EXPECT_GE(probe.memoryAll, 64u * 1024u);

    LM_TextWindow* window =
        LMTEXTWIN_init("$(LM)/arial", 10, 10, 0.05f, 0.08f, 0, 0.003f, 0.0f, 0.01f, 5, 1024, 8192, 1, 0);
    ASSERT_NE(window, nullptr);
    const uint64_t bytes = SECTION::PrintStats(2, SECTION::Find(1));
    EXPECT_EQ(bytes, cell("a")->memoryAll + cell("b")->memoryAll);
    std::vector<std::string> texts;
    for (const LM_TextItem* item = window->items; item != nullptr; item = item->next) {
        texts.emplace_back(item->text);
        // Row 2: y 44 of the 480-line screen.
        EXPECT_NEAR(item->y, 1.0f - 44.0f / 240.0f, 1e-5f);
    }
    char total[64];
    std::snprintf(total, sizeof total, " - Cells=2 Total=%dk", static_cast<int>(bytes >> 10));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Section 1"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), total), texts.end());
    LMTEXTWIN_destroyAll();

    // Section 3 streams e in on the scene loader while this thread only waits: e's total grows by
    // at least its scene's record.
    const uint64_t eBefore = cell("e")->memoryAll;
    SECTION::SetCurrent(3, 1, 0);
    for (int steps = 0; steps < 200 && !SECTION::LoadScene(); ++steps) CELL::WaitForLoader(10);
    ASSERT_TRUE(loaded("e"));
    EXPECT_GE(static_cast<int64_t>(cell("e")->memoryAll - eBefore), static_cast<int64_t>(sizeof(CELL_SCENE)));

    // What the level took before the switch does not count; what is taken after it does.
    const int64_t since = SECTION::MemorySinceSwitch();
    EXPECT_LT(since, static_cast<int64_t>(CELL::SampleMemory().all) / 2);
    // Taken from a pool by name: the global new goes to the system heap in sanitizer builds.
    void* held = LM_alloc(1 << 20, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_GE(SECTION::MemorySinceSwitch() - since, 1 << 20);
    MEM_freeMemory(held);
}

TEST_F(LevelLoad, AnUnloadWhileTheSceneLoaderWorksWaitsWithoutTheLevelLock) {
    writeLevel(kThreeSections);
    loadLevel(LEVEL_MODE_PLAIN);
    SECTION::SetCurrent(3, 1, 0);
    // Step until a request is out: the loader then takes the level lock for it.
    for (int steps = 0; steps < 100 && !CELL::LoaderBusy(); ++steps) SECTION::LoadScene();
    LEVEL::Unload();  // would never return if it held the lock while waiting
    EXPECT_EQ(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    EXPECT_FALSE(CELL::LoaderBusy());
}

// A device reset and a display switch take the level lock for their whole release, reset and
// rebuild: one the main thread comes to while a loader holds the lock (a level load, a scene
// request) waits until the loader leaves it, so no loader makes a device object meanwhile.
TEST_F(LevelLoad, ADeviceResetOrDisplaySwitchWaitsForTheLoaderHoldingTheLevelLock) {
    struct Case {
        const char* what;
        void (*ask)();
    };
    const Case cases[] = {
        {"a reset asked for", [] { LMD3D_setForceReset(1); }},
        {"a new full-screen resolution", [] { LMD3D_requestResolutionChange(320, 240); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> held{false}, leave{false}, reset{false};
        std::thread loader([&] {
            LEVEL_lock();
            held = true;
            while (!leave.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            LEVEL_unlock();
        });
        while (!held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        c.ask();
        std::atomic<int> result{-1};
        std::thread frame([&] {
            result = LMD3D_restoreDevice();
            reset = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(reset.load()) << "the device was reset under the loader";
        leave = true;
        loader.join();
        frame.join();
        EXPECT_EQ(result.load(), 1);
    }
}

TEST_F(LevelLoad, ARunThatMustStopStopsDrawingButLetsTheLoaderFinish) {
    writeLevel(kThreeSections);
    GAME_setFrameLimit(1);
    LEVEL::Select(kLevelFolder, 1, LEVEL_MODE_PLAIN);
    int result = 1;
    for (int call = 0; call < 3; ++call) result = LEVEL::Update(0.1f, 0.1f);
    // Which comes first is the machine's: the hundredth loading frame (the run stops, 0) or the
    // end of the load (1). Either way the loader has finished and no more frames were drawn.
    EXPECT_TRUE(result == 0 || result == 1) << result;
    EXPECT_EQ(LEVEL::LoaderWorking(), 0);
    EXPECT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    // A limit of one game frame allows a hundred loading frames.
    EXPECT_LE(log.count("LEVEL::RenderLoadingFrame"), 100);
    GAME_setFrameLimit(0);
}

TEST_F(LevelLoad, BadCellFilesEndTheProgramWithAMessage) {
    struct Case {
        const char* what;
        const char* description;
        std::string collision;  // replaces COLLISION.BIN when not empty
        const char* message;
    };
    const Case cases[] = {
        {"a global CELLPORT.BIN without cells", "cell a\n", "", "holds no cell record"},
        {"a COLLISION.BIN cut short", "cell setup\ncell a\n", std::string("\x01\x00", 2), "COLLISION.BIN ends inside"},
        {"a model flag over garbage", "cell setup\ncell a\n", std::string("\x01\x00\x00\x00XXXXXXXX", 12), "refused"},
    };
    // The global file exists but holds no cell.
    writeHostFile("places/global/cells/CELLPORT.BIN", std::string(12, '\0'));
    for (const Case& c : cases) {
        writeLevel(c.description);
        std::string collisionPath(kLevelFolder);
        collisionPath.append("/cells/COLLISION.BIN");
        if (!c.collision.empty()) writeHostFile(collisionPath, c.collision);
        LEVEL::Select(kLevelFolder, 1, LEVEL_MODE_PLAIN);
        EXPECT_EXIT(CELL::LoadLevel(), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), c.message) << c.what;
    }
}

TEST_F(LevelLoad, SectionsKeepTheirLimitsAndDefaults) {
    std::string text = "[section 3]\nalert 5\ncheckpoint no\n[section 4]\ncell b 1 2 3 45\nload a\nload b\n";
    text += "[section 5]\n";
    for (int i = 0; i < SECTION_MAX_CELLS + 1; ++i) text += "load c" + std::to_string(i) + "\n";
    writeHostFile("sections.ini", text);
    testing::internal::CaptureStderr();
    SECTION::LoadAllFrom("sections.ini");
    const std::string message = testing::internal::GetCapturedStderr();
    ASSERT_EQ(SECTION::Count(), 3);
    const SECTION* three = SECTION::Find(3);
    EXPECT_EQ(three->alert, 2);
    EXPECT_EQ(three->checkpoint, 0);
    const SECTION* four = SECTION::Find(4);
    EXPECT_EQ(four->checkpoint, 1);
    EXPECT_EQ(four->startIndex, 1);
    EXPECT_FLOAT_EQ(four->startPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(four->startAngle, 45.0f);
    EXPECT_EQ(SECTION::Find(5)->cellCount, SECTION_MAX_CELLS);
    EXPECT_NE(message.find("more than 256 cells"), std::string::npos) << message;

    // Switching 3 -> 4 with the next one: 3 and 4 marked for unloading, then 4
    // and 5 for loading, so 4 keeps its cells.
    SECTION::SetCurrent(3, 1, 0);
    SECTION::SetCurrent(4, 1, 1);
    EXPECT_EQ(SECTION::Find(3)->flags, SECTION_FLAG_UNLOAD);
    EXPECT_EQ(SECTION::Find(4)->flags, SECTION_FLAG_LOAD);
    EXPECT_EQ(SECTION::Find(5)->flags, SECTION_FLAG_LOAD);
    const uint32_t state = SECTION::StateWord();
    SECTION::SetCurrent(4, 1, 1);  // the current number: nothing
    EXPECT_EQ(SECTION::StateWord(), state);
    SECTION::LoadAllFrom("none.ini");
    EXPECT_TRUE(SECTION::LoadScene());
}

// A switch runs its unload phase, a purge, its load phase and a purge. LoadScene answers true
// only when nothing is left to do, so the purge between the phases answers false: a caller
// that steps until true (the loader thread) must not stop with the load phase waiting.
TEST_F(LevelLoad, ThePurgeBetweenASwitchsPhasesIsNotItsEnd) {
    writeHostFile("sections.ini", "[section 1]\n[section 2]\n");
    SECTION::LoadAllFrom("sections.ini");
    ASSERT_EQ(SECTION::Count(), 2);
    SECTION::SetCurrent(1, 1, 0);
    SECTION::SetCurrent(2, 1, 0);
    EXPECT_FALSE(SECTION::LoadScene()) << "the unload phase ends with a purge to come";
    EXPECT_NE(SECTION::StateWord() & SECTION_STATE_PURGE, 0u);
    EXPECT_FALSE(SECTION::LoadScene());
    EXPECT_EQ(SECTION::StateWord() & SECTION_STATE_PURGE, 0u);
    EXPECT_NE(SECTION::StateWord() & SECTION_STATE_LOAD, 0u) << "the load phase still waits";
    SECTION::LoadAllFrom("none.ini");
}

TEST_F(LevelLoad, TheLogoScrollsByFrameTimeAndWraps) {
    LOADING_SCREEN* screen = LOADSCREEN_create(0);
    ASSERT_NE(screen, nullptr);
    EXPECT_FLOAT_EQ(screen->scroll, 110.0f);
    EXPECT_FLOAT_EQ(screen->textX, 192.0f);
    EXPECT_FLOAT_EQ(screen->textY, 370.0f);
    LOADSCREEN_draw(screen, 1.0f);
    EXPECT_FLOAT_EQ(screen->scroll, 35.0f);
    EXPECT_EQ(screen->drawnOnce, 1u);
    screen->scroll = -419.0f;
    LOADSCREEN_draw(screen, 2.0f / 75.0f);
    EXPECT_NEAR(screen->scroll, 219.0f, 1e-3f);  // -421 wraps
    LOADSCREEN_release(screen);

    // Mode 1 draws nothing and holds nothing.
    screen = LOADSCREEN_create(1);
    ASSERT_NE(screen, nullptr);
    LOADSCREEN_draw(screen, 1.0f);
    EXPECT_FLOAT_EQ(screen->scroll, 110.0f);
    EXPECT_EQ(screen->drawnOnce, 0u);
    for (LM_Texture* texture : screen->textures) EXPECT_EQ(texture, nullptr);
    LOADSCREEN_release(screen);
}

// The sample level's first room holds a pistol and a box of its clips, each a pickup whose
// record is the sample armoury's of its name; the pistol's record hands out the Beretta, the
// box is an ammunition box of the Beretta's.
TEST_F(LevelLoad, TheSampleLevelsPickupsFindTheirArmouryRecords) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/global/inis/armoury.ini");
    const std::string armoury((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(armoury.empty());
    ARMOURY::Shutdown();
    ARMOURY::LoadText(armoury.data(), armoury.size());
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    ASSERT_NE(Pickup::Manager(), nullptr);
    const struct {
        const char* name;
        const char* item;
        int32_t kind;
    } pickups[] = {{"ammo_pickup", nullptr, BOX_KIND_AMMO}};
    for (const auto& p : pickups) {
        auto* pickup = static_cast<Pickup*>(ENTITY_MANAGER::FindByName(Pickup::Manager(), p.name));
        ASSERT_NE(pickup, nullptr) << p.name;
        EXPECT_EQ(pickup->cell, CELL::FindByName(NAMEID("entry"))) << p.name;
        ASSERT_NE(pickup->pickupType, nullptr) << p.name;
        EXPECT_EQ(pickup->pickupType, ARMOURY::FindBox(NAMEHASH_fromString(p.name))) << p.name;
        EXPECT_EQ(pickup->pickupType->kind, p.kind) << p.name;
        if (p.item != nullptr) {
            EXPECT_EQ(pickup->pickupType->pickupId, NAMEHASH_fromString(p.item)) << p.name;
        }
    }
    EXPECT_EQ(ARMOURY::FindBox(NAMEHASH_fromString("ammo_pickup"))->weaponId, NAMEID("Beretta"));
    // The pistol beside it lies in the world as the Beretta itself, with its spare clips and a
    // loaded one.
    ENTITY* pistol = ENTITY_MANAGER::FindByName(FURNITURE::Manager(), "pistol_on_floor");
    ASSERT_NE(pistol, nullptr);
    int32_t rounds = 0;
    EXPECT_EQ(WORLDWEAPON_type(pistol, &rounds), ARMOURY::FindType(NAMEID("Beretta")));
    EXPECT_EQ(rounds, 6 * 15 + 15);
    EXPECT_NE(ARMOURY::FindType(NAMEID("Beretta")), nullptr);
    EXPECT_NE(ARMOURY::FindAmmoBox(NAMEID("ammo_beretta")), nullptr);
    // The weapons' models joined the level's furniture models.
    EXPECT_NE(ARMOURY::FindType(NAMEID("Beretta"))->model, nullptr);
    EXPECT_EQ(ARMOURY::FindType(NAMEID("Beretta"))->model, FURNITURE_MODEL::Find("beretta"));
    // The level goes before the armoury, as in the game: player1's inventory holds its types.
    LEVEL::Unload();
    ARMOURY::Shutdown();
}

// The sample's level-wide lights fill the light tables (the sun displaceable), its hall has a
// lamp of radius 12 tinted by the level's point template, and its store a locked light of its own.
TEST_F(LevelLoad, TheSampleLevelsLightsReachTheTablesAndItsCells) {
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    EXPECT_EQ(LIGHTS_slotRecord(0)->active, 1u);
    EXPECT_EQ(LIGHTS_slotRecord(LIGHTS_SLOT_AMBIENT)->active, 1u);
    EXPECT_EQ(LIGHTS_slotRecord(LIGHTS_SLOT_POINT)->active, 1u);
    ASSERT_EQ(LIGHTS_displaceableCount(), 1);
    EXPECT_EQ(LIGHTS_displaceable(0), 0);
    const CELL* hall = CELL::FindByName(NAMEID("hall"));
    ASSERT_NE(hall, nullptr);
    ASSERT_EQ(hall->pointLights.count, 1);
    const auto* lamp = static_cast<const POINTLIGHT*>(hall->pointLights.first);
    EXPECT_EQ(lamp->rangeSquared, 144.0f);
    EXPECT_GT(lamp->colour.x, 0.0f);  // the template is white, not the black of no template
    const CELL* store = CELL::FindByName(NAMEID("store"));
    ASSERT_NE(store, nullptr);
    ASSERT_NE(store->lights[0], nullptr);
    EXPECT_EQ(store->lights[0]->type, 1u);
    EXPECT_EQ(store->lights[0]->direction.z, -1.0f);
}

// The yard's war bubble comes from entities.ini with the level and goes with it.
TEST_F(LevelLoad, TheSampleYardHasAWarBubbleForTheLevelsLife) {
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    ENTITY_MANAGER* bubbles = WarBubble::Manager();
    ASSERT_NE(bubbles, nullptr);
    auto* bubble = static_cast<WarBubble*>(ENTITY_MANAGER::FindByName(bubbles, "yard_battle"));
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->setup.active, 1);
    EXPECT_EQ(bubble->setup.npcs.all, 1);
    ASSERT_EQ(bubble->cellCount, 1);
    EXPECT_EQ(bubble->cells[0], CELL::FindByName(NAMEID("yard")));
    ASSERT_EQ(bubble->setup.effectCount, 1);
    EXPECT_EQ(bubble->setup.effects[0].radius, 1.5f);
    LEVEL::Unload();
    EXPECT_EQ(WarBubble::Manager(), nullptr);
}

// A camera of the level's entities.ini lives with the level: made at its load as the file
// describes it (not one of cameras.ini's, and disabled here), gone at its unload with the
// NPC watchers.
TEST_F(LevelLoad, TheSampleLevelsCameraComesWithItAndGoesWithIt) {
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    CAMERA* watch = CAMERA::FindByName("yard_watch");
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->cameraFlags & (CAMERA_FLAG_PERSISTENT | CAMERA_FLAG_ENABLED), 0u);
    EXPECT_EQ(watch->source.mode, uint32_t(CAMERA_MODE_FIXED));
    EXPECT_FLOAT_EQ(watch->source.fixedPosition.x, 24.0f);
    EXPECT_FLOAT_EQ(watch->dest.fixedPosition.z, 1.0f);
    EXPECT_NE(NPCWATCHER::Manager(), nullptr);
    LEVEL::Unload();
    EXPECT_EQ(CAMERA::FindByName("yard_watch"), nullptr);
    EXPECT_EQ(NPCWATCHER::Manager(), nullptr);
    CAMERA::Destroy();
}

// The sample level as a new user runs it, at 30 frames a second: the crate
// thrown at the start wakes the stack it hits, and all come to rest; the log
// says so in two lines.
TEST_F(LevelLoad, TheSampleLevelsCratesFallAndSettleWithOneLineEach) {
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    ENTITY_MANAGER* furniture = FURNITURE::Manager();
    ASSERT_NE(furniture, nullptr);
    auto placed = [&](const char* name) {
        auto* f = static_cast<FURNITURE*>(ENTITY_MANAGER::FindByName(furniture, name));
        VEC3 p{};
        if (f != nullptr) f->GetPosition(&p);
        return p;
    };
    ASSERT_FLOAT_EQ(placed("crate6").z, 2.0f);

    GAMEINST instance{};
    testing::internal::CaptureStderr();
    float seconds = 0.0f;
    for (; seconds < 20.0f; seconds += 1.0f / 30.0f) {
        GAME_update(&instance, 1.0f / 30.0f);
        if (seconds > 1.0f && FURNITURE::ActiveCount() == 0) break;
    }
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(FURNITURE::ActiveCount(), 0) << seconds << " s\n" << output;
    const size_t moving = output.find("SIM > bodies moving: 1\n");
    const size_t rest = output.find("SIM > all bodies at rest after");
    ASSERT_NE(moving, std::string::npos) << output;
    ASSERT_NE(rest, std::string::npos) << output;
    EXPECT_LT(moving, rest);
    // One line each: no line a frame.
    EXPECT_EQ(output.find("SIM > bodies moving", moving + 1), std::string::npos) << output;
    // The thrown crate woke the whole stack, came down beside it and lies on the floor; no
    // crate went through the floor.
    EXPECT_NE(output.find("(at most 7 moving at once)"), std::string::npos) << output;
    const VEC3 thrown = placed("thrown_crate");
    EXPECT_GT(thrown.x, -0.5f);
    EXPECT_NEAR(thrown.z, 0.4f, 0.05f);
    for (const char* name : {"crate1", "crate2", "crate3", "crate4", "crate5", "crate6"}) {
        EXPECT_GT(placed(name).z, 0.35f) << name;
    }
}

// The sample level's objective bound to its second section: while the first section is current
// it waits, however many frames pass; once the section switches (as a trigger's script will
// switch it), the next game update checks it and runs its outcome, once.
TEST_F(LevelLoad, TheSampleLevelsSecondSectionObjectiveChecksOnceTheSectionSwitches) {
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    ASSERT_NE(OBJECTIVE_find("reach_yard"), nullptr);
    ASSERT_EQ(SECTION::Current(), 1);
    const std::string outcome = "SCRIPT command yard_reached";

    GAMEINST instance{};
    for (int frame = 0; frame < 5; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    EXPECT_EQ(log.count(outcome), 0);
    EXPECT_NE(OBJECTIVE_find("reach_yard")->flags & OBJECTIVE_FLAG_ACTIVE, 0u);

    // The frames run while the scene loader streams the new section's cells: it changes their
    // load bits in the same flag words the frames' visibility passes change.
    SECTION::SetCurrent(2, 1, 1);
    for (int frame = 0; frame < 5; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    EXPECT_EQ(log.count(outcome), 1);
    EXPECT_EQ(OBJECTIVE_find("reach_yard")->flags & OBJECTIVE_FLAG_ACTIVE, 0u);
}

// A timers file with a name too long to keep: the reader says where it stands, the level loads
// and the file's other timer runs.
TEST_F(LevelLoad, AMalformedTimersFileIsReportedAndTheLevelLoadsItsOtherTimers) {
    const std::string timers =
        "timers [timer ok]\ntimers time 0.5\ntimers run yes\ntimers outcome note ok_rang\n"
        "timers [timer " +
        std::string(300, 'n') + "]\ntimers run yes\ntimers \"unclosed\n";
    writeLevel((timers + kThreeSections).c_str());
    testing::internal::CaptureStderr();
    loadLevel(LEVEL_MODE_PLAIN);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    EXPECT_NE(said.find("timers.ini:5: timer name of 300 characters refused"), std::string::npos) << said;
    EXPECT_EQ(TIMER::Count(), 2);
    GAMEINST instance{};
    for (int frame = 0; frame < 20; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    EXPECT_EQ(log.count("SCRIPT command ok_rang"), 1);
}

// The unload gives the engine back what the level held: the furniture's model templates and
// every texture the level's scenes and models used go with the purge at its end.
TEST_F(LevelLoad, TheUnloadPurgesTheLevelsModelsAndTextures) {
    auto textures = [] {
        int count = 0;
        for (LM_Texture* t = LMTEXTURE_getList(); t != nullptr; t = t->listNext) ++count;
        return count;
    };
    auto templates = [] {
        int count = 0;
        for (LM_Instance* m = LM_getModelList(); m != nullptr; m = m->nextModel) ++count;
        return count;
    };
    const int texturesBefore = textures();
    const int templatesBefore = templates();
    const uint32_t databasesBefore = LM_getDatabaseCount();
    // The sample where this test's level folder is, so that its textures are found.
    std::string sample = tools::sampleLevelDescription();
    const std::string samplePath = "places/sample/s01";
    sample.replace(sample.find(samplePath), samplePath.size(), kLevelFolder);
    writeLevel(sample.c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    // The crate and door models, the first section's scenes and their textures.
    ASSERT_GT(templates(), templatesBefore);
    ASSERT_GT(textures(), texturesBefore);
    LEVEL::Unload();
    EXPECT_EQ(templates(), templatesBefore);
    EXPECT_EQ(LM_getDatabaseCount(), databasesBefore);
    EXPECT_EQ(textures(), texturesBefore);
}

// The sample level's "furniture" section turns a crate apart from the stack a quarter turn a
// second about z, in place.
TEST_F(LevelLoad, TheSampleLevelsTurningCrateTurnsAQuarterTurnInASecond) {
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    auto* turner = static_cast<FURNITURE*>(ENTITY_MANAGER::FindByName(FURNITURE::Manager(), "turner"));
    ASSERT_NE(turner, nullptr);
    ASSERT_NE(turner->animated, nullptr);
    ASSERT_NE(turner->renderInstance, nullptr);
    const MATRIX start = *FURNITURE_renderMatrix(turner);
    GAMEINST instance{};
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 30; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    testing::internal::GetCapturedStderr();
    ASSERT_NE(turner->animated, nullptr) << "nothing woke it";
    const MATRIX& now = *FURNITURE_renderMatrix(turner);
    // The x axis now points along y; the place has not moved.
    EXPECT_NEAR(now.m[0][0], 0.0f, 1e-3f);
    EXPECT_NEAR(now.m[0][1], 1.0f, 1e-3f);
    EXPECT_NEAR(now.m[3][0], start.m[3][0], 1e-4f);
    EXPECT_NEAR(now.m[3][1], start.m[3][1], 1e-4f);
    EXPECT_NEAR(start.m[3][0], -4.2f, 1e-4f);
}

// The sample level's "animate" object carries a crate from the first room into the hall along
// its generated path: the crate follows the bone, changes cell at the doorway, ends in the hall's
// entity list with its shapes placed there, and the path's last frame runs its command once.
TEST_F(LevelLoad, TheSampleLevelsCargoIsCarriedIntoTheHall) {
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    EXPECT_TRUE(log.has("ANIMATE_register"));
    auto* cargo = static_cast<FURNITURE*>(ENTITY_MANAGER::FindByName(FURNITURE::Manager(), "cargo"));
    ASSERT_NE(cargo, nullptr);
    ASSERT_EQ(cargo->cell, cell("entry"));
    const ANIMATE_OBJECT* run = ANIMATE_find(STRING_hashNoCase(0, "cargo_run"));
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->flags & (ANIMATE_ACTIVE | ANIMATE_TRAVERSE_CELLS), ANIMATE_ACTIVE | ANIMATE_TRAVERSE_CELLS);

    GAMEINST instance{};
    testing::internal::CaptureStderr();
    // One second: a third of the way, still in the first room.
    for (int frame = 0; frame < 30; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    VEC3 at{};
    cargo->GetPosition(&at);
    EXPECT_NEAR(at.x, 1.5f + 5.5f * 30.0f / 89.0f, 0.05f);
    EXPECT_EQ(cargo->cell, cell("entry"));
    for (int frame = 30; frame < 120; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    testing::internal::GetCapturedStderr();

    cargo->GetPosition(&at);
    EXPECT_NEAR(at.x, 7.0f, 1e-3f);
    EXPECT_NEAR(at.y, -0.5f, 1e-3f);
    EXPECT_NEAR(at.z, 3.0f, 1e-3f);
    ASSERT_EQ(cargo->cell, cell("hall"));
    EXPECT_EQ(CELL::FindEntityByName("cargo", &cell("hall")->entities), cargo);
    EXPECT_EQ(CELL::FindEntityByName("cargo", &cell("entry")->entities), nullptr);
    ASSERT_GT(cargo->primitiveCount, 0);
    EXPECT_NEAR(cargo->primitives[0]->position.x, 7.0f, 1e-3f);
    EXPECT_NEAR(cargo->primitives[0]->position.y, -0.5f, 1e-3f);
    EXPECT_EQ(log.count("SCRIPT command cargo_in_hall"), 1);

    LEVEL::Unload();
    EXPECT_TRUE(log.has("ANIMATE_deleteTable"));
    EXPECT_EQ(ANIMATE_getTable(), nullptr);
}

// A script's object motion slides the named crate along its direction at its speed for its time
// (here 1 unit along -y: half a second at 2 a second) as the game updates, and then lets it go
// where it stopped; a line naming no object moves nothing.
TEST_F(LevelLoad, AScriptLineSlidesANamedCrateForItsTimeAndThenStops) {
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    auto* crate = static_cast<FURNITURE*>(ENTITY_MANAGER::FindByName(FURNITURE::Manager(), "crate1"));
    ASSERT_NE(crate, nullptr);
    GAMEINST instance{};
    testing::internal::CaptureStderr();
    // Settled on the floor first, so that only the slide moves it.
    for (int frame = 0; frame < 30; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    VEC3 start{};
    crate->GetPosition(&start);
    runScriptLine("O object nothing motion 0 -1 0 0.5 2");
    runScriptLine("O object crate1 motion 0 -1 0 0.5 2");
    EXPECT_NE(crate->updateHook, nullptr);
    for (int frame = 0; frame < 30; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    VEC3 slid{};
    crate->GetPosition(&slid);
    EXPECT_EQ(crate->updateHook, nullptr) << "the time ran out";
    EXPECT_EQ(crate->parameters, nullptr);
    EXPECT_NEAR(slid.y, start.y - 1.0f, 0.07f);  // within one frame's step
    EXPECT_NEAR(slid.x, start.x, 0.01f);
    for (int frame = 0; frame < 30; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    testing::internal::GetCapturedStderr();
    VEC3 after{};
    crate->GetPosition(&after);
    EXPECT_NEAR(after.y, slid.y, 1e-3f) << "it stays where the slide ended";
}

// Bound furniture without "traverse_cells" keeps its cell wherever its bone takes it; with it, a
// place in no cell sends it to the current section's start cell.
TEST_F(LevelLoad, BoundFurnitureChangesCellOnlyWhenTheObjectTraversesCells) {
    const std::string level = std::string(kThreeSections)
                                  .insert(std::string(kThreeSections).find("setup [FILES]"),
                                          R"(type box
model box box=0.5,0.5,0.5
furniture a stays box pos=1,1,0.3
furniture b strays box pos=11,1,0.3
path across.ani frames=10 from=1,1,0.3 to=11,1,0.3
path away.ani frames=10 from=11,1,0.3 to=11,100,0.3
setup [animate across]
setup file across.ani
setup bone 0 stays
setup enable yes
setup [animate away]
setup file away.ani
setup bone 0 strays
setup traverse_cells yes
setup enable yes
)");
    writeLevel(level.c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    auto* stays = static_cast<FURNITURE*>(ENTITY_MANAGER::FindByName(FURNITURE::Manager(), "stays"));
    auto* strays = static_cast<FURNITURE*>(ENTITY_MANAGER::FindByName(FURNITURE::Manager(), "strays"));
    ASSERT_NE(stays, nullptr);
    ASSERT_NE(strays, nullptr);
    ASSERT_EQ(strays->cell, cell("b"));
    GAMEINST instance{};
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 15; ++frame) GAME_update(&instance, 1.0f / 30.0f);
    testing::internal::GetCapturedStderr();
    VEC3 at{};
    stays->GetPosition(&at);
    EXPECT_NEAR(at.x, 11.0f, 1e-3f);
    EXPECT_EQ(stays->cell, cell("a"));
    strays->GetPosition(&at);
    EXPECT_NEAR(at.y, 100.0f, 1e-3f);
    EXPECT_EQ(strays->cell, cell("a"));
}

TEST(LoadingScreenClip, TheVirtualScreensCornersAreTheClipCorners) {
    EXPECT_FLOAT_EQ(LOADSCREEN_clipX(0.0f), -1.0f);
    EXPECT_FLOAT_EQ(LOADSCREEN_clipX(640.0f), 1.0f);
    EXPECT_FLOAT_EQ(LOADSCREEN_clipY(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(LOADSCREEN_clipY(480.0f), -1.0f);
    EXPECT_FLOAT_EQ(LOADSCREEN_clipX(320.0f), 0.0f);
}

// The sample level's car and door as the level makes them, the engine open: the car is an
// instance of the car model the tools write, and finds its wheel, door and window nodes on it
// where the model puts them; the door between the hall and the yard stands closed in its
// doorway.
TEST_F(LevelLoad, TheSampleCarFindsItsPartNodesAndTheDoorStandsInItsDoorway) {
    const tools::CarModel saloon = writeSampleCar();
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);

    ASSERT_NE(CCar::Manager(), nullptr);
    auto* car = static_cast<CCar*>(ENTITY_MANAGER::FindByName(CCar::Manager(), "car1"));
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->renderInstance, nullptr);
    ASSERT_NE(car->rig, nullptr);
    for (const tools::CarModelNode& node : saloon.nodes) {
        int32_t part = 0;
        while (part < CAR_PART_COUNT && node.name != CAR_PART_NAMES[part]) ++part;
        ASSERT_LT(part, CAR_PART_COUNT) << node.name;
        const LM_Object* found = car->rig->partNodes[part];
        ASSERT_NE(found, nullptr) << node.name;
        EXPECT_EQ(found->ownerInstance, car->renderInstance) << node.name;
    }
    // The wheel geometry comes from the nodes: the tracks and the wheelbase of the model.
    const LM_Object* frontRight = car->rig->partNodes[CAR_PART_FRONT_RIGHT_WHEEL];
    EXPECT_FLOAT_EQ(frontRight->local.m[3][0], 0.8f);
    EXPECT_FLOAT_EQ(frontRight->local.m[3][1], 1.3f);
    // Placed a quarter turn about z in the hall: the front right wheel's world place is the
    // car's place plus (-1.3, 0.8) once the car's nodes follow it.
    const MATRIX& world = *FURNITURE_renderMatrix(car);
    EXPECT_NEAR(frontRight->world.m[3][0], world.m[3][0] - 1.3f, 1e-4f);
    EXPECT_NEAR(frontRight->world.m[3][1], world.m[3][1] + 0.8f, 1e-4f);

    PORTAL* doorway = PORTAL::FindByName("hall_yard");
    ASSERT_NE(doorway, nullptr);
    FURNITURE* door = doorway->doors[0];
    ASSERT_NE(door, nullptr);
    ASSERT_NE(door->renderInstance, nullptr);
    VEC3 at{};
    door->GetPosition(&at);
    EXPECT_FLOAT_EQ(at.x, 15.0f);
    EXPECT_FLOAT_EQ(at.z, 1.75f);
    EXPECT_EQ(doorway->flags & PORTAL_FLAG_OPEN, 0u);
}

// entities.ini's hidden crate and a car's section: the crate is hidden with its body, so it stands
// in nobody's way, and comes back where it was placed when a script shows it; the car takes its
// parts' opening angles, its place among the global entities and its rounds.
const char* const kPlacedEntities = R"(
cell setup
light ambient colour=0.3,0.3,0.3
cell a centre=0,0,2 half=6,6,2
section 1 cell=a pos=-4,-4,0.5
load a
type crate flags=1 mass=40,100
model crate box=0.8,0.8,0.8 colour=FFB08040
type saloon kind=5 folder=cars/
entities
[furniture hidden_crate]
refname crate
pos 2 2 0.4
visible no
[furniture shown_crate]
refname crate
pos -2 2 0.4
[furniture van1]
refname saloon
pos 0 -2 0.1
bonnet 30
front_left_door 60
always_on yes
ammo 12
)";

TEST_F(LevelLoad, AHiddenPlacedCrateLeavesWithItsBodyAndAPlacedCarTakesItsKeys) {
    writeSampleCar();
    writeLevel(kPlacedEntities);
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);

    auto* hidden = static_cast<FURNITURE*>(ENTITY_MANAGER::FindByName(FURNITURE::Manager(), "hidden_crate"));
    auto* shown = static_cast<FURNITURE*>(ENTITY_MANAGER::FindByName(FURNITURE::Manager(), "shown_crate"));
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(hidden->flags & ENTITY_FLAG_HIDDEN_FURNITURE, 0u);
    EXPECT_GT(hidden->bodyPosition.x, 50000.0f) << "the body left with the model";
    EXPECT_LT(shown->bodyPosition.x, 0.0f);
    EXPECT_EQ(hidden->ammo, -1);
    FURNITURE::SetHidden(hidden, 0);  // as a script's object line shows it
    VEC3 at{};
    hidden->GetPosition(&at);
    EXPECT_NEAR(at.x, 2.0f, 1e-4f);
    EXPECT_NEAR(at.y, 2.0f, 1e-4f);
    EXPECT_NEAR(hidden->bodyPosition.x, 2.0f, 0.5f);
    EXPECT_EQ(hidden->flags & ENTITY_FLAG_HIDDEN_FURNITURE, 0u);

    ASSERT_NE(CCar::Manager(), nullptr);
    auto* car = static_cast<CCar*>(ENTITY_MANAGER::FindByName(CCar::Manager(), "van1"));
    ASSERT_NE(car, nullptr);
    EXPECT_NEAR(car->partAngle[CAR_PART_BONNET], 30.0f * 0.017453292f, 1e-6f);
    EXPECT_NEAR(car->partAngle[CAR_PART_FRONT_LEFT_DOOR], 60.0f * 0.017453292f, 1e-6f);
    EXPECT_EQ(car->partAngle[CAR_PART_BOOT], 0.0f);
    EXPECT_NE(car->flags & ENTITY_FLAG_GLOBAL, 0u);
    EXPECT_EQ(car->ammo, 12);
}

// Each section's sky while the game thread draws the World: the scene loader thread loads a
// sky, the game thread installs it between its frames and drops the one it replaces.
const char* const kSkySections = R"(
cell setup
light ambient colour=0.3,0.3,0.3
cell a centre=0,0,2 half=5,5,2
cell b centre=10,0,2 half=5,5,2
cell e centre=40,0,2 half=5,5,2
section 1 cell=a pos=1,2,0.5 skybox=skies\dusk
load a
load b
section 3 cell=e skybox=skies\dawn
load e
)";

class SkyboxSectionSwitch : public LevelLoad {
protected:
    void SetUp() override {
        LevelLoad::SetUp();
        ENV_setValue("LM", "lm");
        plant("lm/default.wim", worldview::solidWim(0xFFFFFFFFu));
        for (const auto& file : worldview::skyFiles("dusk", 0xFF3366CCu)) plant(file.first, file.second);
        for (const auto& file : worldview::skyFiles("dawn", 0xFFCC6633u)) plant(file.first, file.second);
        makeContexts();
    }
    void TearDown() override {
        if ((LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING) != 0) LEVEL::Unload();
        destroyContexts();
        LevelLoad::TearDown();
    }

    // The game's contexts and a camera of the World.
    void makeContexts() {
        LMCONTEXT_init();
        LMCONTEXT_registerGameContexts();
        CONTEXT_init();
        // Looking up out of the rooms, which have no ceilings: only the sky is in view.
        view = worldview::addWorldCamera(D3DXVECTOR3(1, 2, 1), D3DXVECTOR3(1.5f, 2, 10));
    }
    void destroyContexts() {
        CONTEXT_destroyAll();
        worldview::destroyWorldCamera(&view);
        LMCONTEXT_destroyAll();
    }

    void plant(const std::string& path, const std::vector<uint8_t>& bytes) {
        writeHostFile(path, std::string(bytes.begin(), bytes.end()));
    }

    worldview::WorldCamera view;
};

TEST_F(SkyboxSectionSwitch, TheSkyChangesBetweenFramesWhileTheLoaderWorks) {
    writeLevel(kSkySections);
    ASSERT_EQ(loadLevel(LEVEL_MODE_PLAIN).back(), 1);
    LM_Context* world = CONTEXT_get(CONTEXT_WORLD);
    SKYBOX_commit();
    SKYBOX_SLOT* dusk = SKYBOX_getCurrent();
    ASSERT_NE(dusk, nullptr);
    ASSERT_EQ(SKYBOX_isLoaded(dusk), 1);
    EXPECT_EQ(LMCONTEXT_stdGetSky(world), dusk->model);
    EXPECT_TRUE(d3d9test::near(worldview::middlePixel(), 0x3366CC, 4));

    SECTION::SetCurrent(3, 1, 0);
    bool done = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(done = SECTION::LoadScene()) && std::chrono::steady_clock::now() < deadline) {
        // The World is drawn between the steps, whatever the loader is doing.
        worldview::middlePixel();
    }
    ASSERT_TRUE(done);
    SKYBOX_SLOT* dawn = SKYBOX_getCurrent();
    ASSERT_NE(dawn, nullptr);
    EXPECT_NE(dawn, dusk);
    EXPECT_EQ(SKYBOX_isLoaded(dusk), 0);
    EXPECT_EQ(LMCONTEXT_stdGetSky(world), dawn->model);
    EXPECT_TRUE(d3d9test::near(worldview::middlePixel(), 0xCC6633, 4));

    // The unload leaves every slot without its model and the World without a sky.
    LEVEL::Unload();
    EXPECT_EQ(SKYBOX_isLoaded(dawn), 0);
    EXPECT_EQ(LMCONTEXT_stdGetSky(world), nullptr);
}

// The loaders' hand-over while the game thread draws the World: the level loader builds a level
// while the loading frames are drawn, and the scene loader streams sections of cells with
// furniture in and out while the World is drawn between the steps. Nothing a loader writes is
// read by the game thread before the loader hands it over, which ThreadSanitizer checks. The
// sections are the sky sections' with a crate in each of their cells.
const std::string kFurnishedSkySections = std::string(kSkySections) + R"(type box
model box box=0.5,0.5,0.5
furniture a crate_a box pos=1,1,0.3
furniture b crate_b box pos=11,1,0.3
furniture e crate_e box pos=41,1,0.3
)";

class LoaderHandOver : public SkyboxSectionSwitch {
protected:
    // Whether the named crate is built and its parts are on the World's lists.
    static bool crateDrawn(const char* name) {
        ENTITY_MANAGER* manager = FURNITURE::Manager();
        const auto* crate =
            manager != nullptr ? static_cast<FURNITURE*>(ENTITY_MANAGER::FindByName(manager, name)) : nullptr;
        return crate != nullptr && crate->renderInstance != nullptr &&
               LM_renderListContains(CONTEXT_get(CONTEXT_WORLD), crate->renderInstance) != 0;
    }
};

TEST_F(LoaderHandOver, TheLoadingFramesReadNothingTheLevelLoaderBuilds) {
    writeLevel(kFurnishedSkySections.c_str());
    // The World is the context the loading frames would draw.
    CONTEXT_select(CONTEXT_WORLD);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int before = log.count("LEVEL::RenderLoadingFrame");
        ASSERT_EQ(loadLevel(LEVEL_MODE_PLAIN).back(), 1);
        EXPECT_GT(log.count("LEVEL::RenderLoadingFrame"), before);
        EXPECT_TRUE(crateDrawn("crate_a"));
        EXPECT_TRUE(crateDrawn("crate_b"));
        SKYBOX_commit();
        EXPECT_TRUE(d3d9test::near(worldview::middlePixel(), 0x3366CC, 4));
        LEVEL::Unload();
        EXPECT_FALSE(crateDrawn("crate_a"));
    }
}

// The scene loader outlives a level and the "World" context it loaded into: here the context is
// made again between two loads, as a restarted engine would, and the second level streams into
// the new one.
TEST_F(LoaderHandOver, SectionsStreamInAndOutWhileTheWorldIsDrawnBetweenTheSteps) {
    writeLevel(kFurnishedSkySections.c_str());
    ASSERT_EQ(loadLevel(LEVEL_MODE_PLAIN).back(), 1);
    LEVEL::Unload();
    destroyContexts();
    makeContexts();
    ASSERT_EQ(loadLevel(LEVEL_MODE_PLAIN).back(), 1);
    const struct {
        int32_t section;
        const char* in;
        const char* out;
        uint32_t sky;
    } kSwitches[] = {{3, "crate_e", "crate_a", 0xCC6633},
                     {1, "crate_a", "crate_e", 0x3366CC},
                     {3, "crate_e", "crate_b", 0xCC6633},
                     {1, "crate_b", "crate_e", 0x3366CC}};
    for (const auto& step : kSwitches) {
        SCOPED_TRACE(step.section);
        SECTION::SetCurrent(step.section, 1, 0);
        bool done = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(done = SECTION::LoadScene()) && std::chrono::steady_clock::now() < deadline) {
            worldview::middlePixel();
        }
        ASSERT_TRUE(done);
        EXPECT_TRUE(crateDrawn(step.in));
        EXPECT_FALSE(crateDrawn(step.out));
        EXPECT_TRUE(d3d9test::near(worldview::middlePixel(), step.sky, 4));
    }
}

// A car that entities.ini places hidden waits out of sight until a script puts it on a path: then
// it is drawn where the path takes it.
const std::string kHiddenCarOnARoad = std::string(kSkySections) + R"(type saloon kind=5 folder=cars/
entities
[furniture van_hidden]
refname saloon
pos 0 0 0
visible no
[waypoint road1]
group road
pos 0 0 0
order 1
velocity 20
[waypoint road2]
group road
pos 8 0 0
order 2
velocity 20
)";

TEST_F(LoaderHandOver, ACarPlacedHiddenIsDrawnOncePutOnAPath) {
    writeSampleCar();
    writeLevel(kHiddenCarOnARoad.c_str());
    ASSERT_EQ(loadLevel(LEVEL_MODE_PLAIN).back(), 1);
    auto* car = static_cast<CCar*>(ENTITY_MANAGER::FindByName(CCar::Manager(), "van_hidden"));
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->renderInstance, nullptr);
    const PATH* road = PATH::Find("road");
    ASSERT_NE(road, nullptr);
    // Drawn at a place: on the World's list, its model standing there.
    auto drawnNear = [car](float x) {
        const MATRIX& world = *FURNITURE_renderMatrix(car);
        return LM_renderListContains(CONTEXT_get(CONTEXT_WORLD), car->renderInstance) != 0 &&
               std::fabs(world.m[3][0] - x) < 1.0f && std::fabs(world.m[3][1]) < 1.0f;
    };
    EXPECT_EQ(car->visible, 0u);
    EXPECT_FALSE(drawnNear(0.0f)) << "placed hidden";

    car->SetPath(road->nameId, CAR_END_STOP);
    EXPECT_EQ(car->visible, 1u);
    EXPECT_TRUE(drawnNear(0.0f)) << "on the road's start";
    for (int frame = 0; frame < 30; ++frame) car->Update(1.0f / 30.0f);
    const float x = FURNITURE_renderMatrix(car)->m[3][0];
    EXPECT_GT(x, 1.0f) << "it drives the road";
    EXPECT_TRUE(drawnNear(x)) << "and is drawn where it drives";
}

// The sample level's characters: one NPC built in the hall from a placement in memory (its model
// from the sample tree's chars.ini), shot through the chest, lies as a corpse of "CORPSEs" and
// goes limp in a ragdoll slot; the unload takes both managers away.
TEST_F(LevelLoad, AnNpcBuiltInTheSampleHallIsShotDeadAndGoesLimp) {
    for (const auto& [path, bytes] : tools::sampleCharacterFiles()) {
        writeHostFile(path, std::string(bytes.begin(), bytes.end()));
    }
    writeHostFile("chars/global/cribs.ini", tools::writeCribsIni(tools::sampleCribRig()));
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/global/inis/armoury.ini");
    const std::string armoury((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(armoury.empty());
    ARMOURY::Shutdown();
    ARMOURY::LoadText(armoury.data(), armoury.size());
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    ENTITY_MANAGER* npcs = ENTITY_MANAGER::Find(NPCS_MANAGER_NAME);
    ENTITY_MANAGER* corpses = ENTITY_MANAGER::Find(CORPSES_MANAGER_NAME);
    ASSERT_NE(npcs, nullptr);
    ASSERT_NE(corpses, nullptr);
    EXPECT_LT(firstAt("NPCS_init"), firstAt("CORPSE_init"));
    EXPECT_LT(firstAt("CRIBS_init"), firstAt("NPCS_init"));

    // Each frame of the running level hands the audio the cell it hears from: with no camera
    // drawing, player1's, where the first section starts him.
    PLAYER* player1 = GAME_getPlayer1();
    ASSERT_NE(player1, nullptr);
    ASSERT_NE(player1->cell, nullptr);
    AUDIO::SetCurrentCell(0);
    EXPECT_EQ(LEVEL::Update(0.1f, 0.1f), 1);
    EXPECT_EQ(AUDIO::CurrentCell(), cell("entry")->nameId);

    NPC_PLACEMENT p{};
    std::strcpy(p.name, "hall_guard");
    p.modelNameId = NAMEHASH_fromString(tools::kSampleCharacterName);
    p.position[0] = 10.0f;
    p.position[2] = 0.5f;
    p.weapon1 = NAMEHASH_fromString("Beretta");
    p.recordFlags = NPC_RECORD_ENABLED | NPC_RECORD_VULNERABLE;
    p.idleAnimation = -1;
    p.initialState = -1;
    p.initialParameter = 0xFFFF;
    p.maxHealth = 100.0f;
    p.side = 2;
    p.propDropThreshold = 100.0f;
    CHARACTER* npc = CHAR_createNPC(ENTITY_MANAGER::CreateEntity(npcs), &p);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->cell, cell("hall"));
    ASSERT_NE(npc->animation, nullptr);
    ASSERT_NE(CHARMODEL_skeleton(&npc->animation->model), nullptr);

    // A shot across the hall through the guard's spine.
    VEC3 at{};
    ANIM_getBoneWorldPos(npc->animation, 1, &at);
    CHAR_SHOT shot{};
    shot.bullet = dynamic_cast<const WeaponTypeGun*>(ARMOURY::FindType(NAMEHASH_fromString("Beretta")))->bullet;
    shot.segmentStart = VEC3{at.x - 4.0f, at.y, at.z};
    shot.segmentDelta = VEC3{8.0f, 0.0f, 0.0f};
    shot.direction = VEC3{1.0f, 0.0f, 0.0f};
    shot.range = 100.0f;
    shot.instaKill = 1;
    CHAR_HIT hit{};
    ASSERT_EQ(CHAR_rayHit(npc, shot, &hit), 1);
    EXPECT_NE(npc->lastHitPart, 0);
    npc->lastHitPart = CHARACTER_PART_TORSO;
    CHAR_takeHit(npc, shot, hit);
    EXPECT_TRUE(npc->Dead());
    CORPSE* corpse = CORPSE_ringAt(0);
    ASSERT_NE(corpse, nullptr);
    EXPECT_EQ(ENTITY_MANAGER::First(corpses), corpse);
    EXPECT_EQ(corpse->cell, cell("hall"));
    EXPECT_EQ(corpse->ragdoll.state, RAGDOLL_STATE_RAGDOLL);
    ASSERT_GE(corpse->ragdoll.slot, 0);
    EXPECT_EQ(RAGDOLL_slotFlag(corpse->ragdoll.slot), RAGDOLL_SLOT_IN_USE);
    EXPECT_EQ(RAGDOLL_slotOwner(corpse->ragdoll.slot), corpse);

    // The yard's war bubble going off beside the corpse throws it away from the blast and up.
    auto* bubble = static_cast<WarBubble*>(ENTITY_MANAGER::First(WarBubble::Manager()));
    ASSERT_NE(bubble, nullptr);
    CRIB* rig = RAGDOLL_rigOf(&corpse->ragdoll);
    ASSERT_NE(rig, nullptr);
    ASSERT_GT(rig->liveBodyCount, 0);
    VEC3 lying{};
    corpse->GetPosition(&lying);
    const VEC3 before = rig->liveBodies[0].velocity;
    bubble->currentEffect = 0;
    bubble->blastCell = corpse->cell;
    bubble->blastCentre = {lying.x - 1.0f, lying.y, lying.z};
    bubble->state = WARBUBBLE_FIRED;
    for (int step = 0; step < 4; ++step) bubble->StepBlast(0.02f);
    const VEC3 after = rig->liveBodies[0].velocity;
    EXPECT_GT(after.x - before.x, 0.0f) << "away from the blast";
    EXPECT_GT(after.z - before.z, 0.0f) << "and up";
    EXPECT_NEAR(after.y - before.y, 0.0f, 1e-4f);

    LEVEL::Unload();
    EXPECT_EQ(ENTITY_MANAGER::Find(NPCS_MANAGER_NAME), nullptr);
    EXPECT_EQ(ENTITY_MANAGER::Find(CORPSES_MANAGER_NAME), nullptr);
    ARMOURY::Shutdown();
}

// A guard of the sample walking up to the door between the hall and the yard pushes it open away
// from him, from either side; a locked door stays shut, and one whose middle (1.75 up) lies 2
// units or more from his feet is left be.
TEST_F(LevelLoad, AGuardWalkingUpToTheSampleYardDoorPushesItOpenAwayFromHim) {
    for (const auto& [path, bytes] : tools::sampleCharacterFiles()) {
        writeHostFile(path, std::string(bytes.begin(), bytes.end()));
    }
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    PORTAL* doorway = PORTAL::FindByName("hall_yard");
    ASSERT_NE(doorway, nullptr);
    ASSERT_GT(doorway->doorCount, 0);
    const FURNITURE_DOOR* wing = FURNITURE_DOORS::Door(doorway->doors[0]);
    ASSERT_NE(wing, nullptr);
    NPC_PLACEMENT p{};
    std::strcpy(p.name, "door_walker");
    p.modelNameId = NAMEHASH_fromString(tools::kSampleCharacterName);
    p.recordFlags = NPC_RECORD_ENABLED;
    p.idleAnimation = -1;
    p.initialState = -1;
    p.initialParameter = 0xFFFF;
    p.maxHealth = 100.0f;
    CHARACTER* npc = CHAR_createNPC(ENTITY_MANAGER::CreateEntity(ENTITY_MANAGER::Find(NPCS_MANAGER_NAME)), &p);
    ASSERT_NE(npc, nullptr);
    struct Case {
        const char* what;
        float x;
        bool locked;
        bool opens;
    };
    const Case cases[] = {
        {"from the hall", 14.2f, false, true},
        {"from the yard", 15.8f, false, true},
        {"locked", 14.2f, true, false},
        {"too far", 13.5f, false, false},
    };
    float fromHall = 0.0f;
    for (const Case& c : cases) {
        PORTAL::SetDoorsTime(doorway, 0.0f);
        doorway->flags = c.locked ? doorway->flags | PORTAL_FLAG_LOCKED : doorway->flags & ~PORTAL_FLAG_LOCKED;
        CHAR_setPosition(npc, c.x, 0.0f, 0.1f);
        CHAR_moveStep(npc, 1.0f / 30.0f);
        EXPECT_EQ(wing->state == DOOR_START_OPENING, c.opens) << c.what;
        if (!c.opens) continue;
        if (fromHall == 0.0f) {
            fromHall = wing->direction;
        } else {
            EXPECT_EQ(wing->direction, -fromHall) << "the door swings away from whoever pushes it";
        }
    }
    doorway->flags &= ~PORTAL_FLAG_LOCKED;
    LEVEL::Unload();
}

// Player1 in the sample hall, killed by a shot through the spine: the body goes limp and every
// part of it takes the shot's push along the shot; the hit part the bullet's own impulse too.
TEST_F(LevelLoad, APlayerShotDeadInTheSampleHallFallsAlongTheShot) {
    for (const auto& [path, bytes] : tools::sampleCharacterFiles()) {
        writeHostFile(path, std::string(bytes.begin(), bytes.end()));
    }
    writeHostFile("chars/global/cribs.ini", tools::writeCribsIni(tools::sampleCribRig()));
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    writeLevel(tools::sampleLevelDescription().c_str());
    loadLevel(LEVEL_MODE_PLAIN);
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    PLAYER* player = GAME_getPlayer1();
    ASSERT_NE(player, nullptr);
    player->playerFlags = 0;
    player->armour = 0.0f;
    VEC3 at{};
    ANIM_getBoneWorldPos(&player->anim, 1, &at);
    const VEC3 along{0.0f, 1.0f, 0.0f};
    const VEC3 from{at.x, at.y - 5.0f, at.z};
    PLAYER::OnHit(player, from, at, VEC3{0.0f, -1.0f, 0.0f}, along, player->health + 50.0f, 4.0f, 2.0f, 0);
    ASSERT_LE(player->health, 0.0f);
    ASSERT_EQ(player->ragdoll.state, RAGDOLL_STATE_RAGDOLL);
    const CRIB* rig = RAGDOLL_slotCrib(player->ragdoll.slot);
    ASSERT_NE(rig, nullptr);
    float pushed = 0.0f;
    for (int32_t k = 0; k < rig->liveBodyCount; ++k) {
        EXPECT_FLOAT_EQ(rig->liveBodies[k].velocity.y, 4.0f * 0.5f) << "body " << k << " takes the blast's push";
        pushed = std::max(pushed, rig->liveBodies[k].force.y);
    }
    EXPECT_GT(pushed, 0.0f) << "the part the shot passes takes the bullet's impulse";
    LEVEL::Unload();
}

}  // namespace

namespace {

// The sample level with its player lines damaged as a fuzzer damages setup files: the model line
// given twice and weapon counts beyond 32 bits either way. The level loads, the first model
// stays, the damaged counts are refused with the file and line, and the good line after them
// gives the pistol its four clips.
TEST_F(LevelLoad, DamagedPlayerLinesInTheSetUpAreRefusedWithTheirFileAndLine) {
    for (const auto& [path, bytes] : tools::sampleCharacterFiles()) {
        writeHostFile(path, std::string(bytes.begin(), bytes.end()));
    }
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/global/inis/armoury.ini");
    const std::string armoury((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(armoury.empty());
    ARMOURY::Shutdown();
    ARMOURY::LoadText(armoury.data(), armoury.size());
    CHARS_load("places/global/", CHARS_GLOBAL_BANK);
    std::string description = tools::sampleLevelDescription();
    const std::string model = "setup model sample_guard\n";
    const size_t at = description.find(model);
    ASSERT_NE(at, std::string::npos);
    description.insert(at + model.size(), model +
                                              "setup weapon_add Beretta 99999999999999999999\n"
                                              "setup weapon_add Beretta -2147483649\n"
                                              "setup weapon_add Beretta 2 99999999999999999999\n");
    writeLevel(description.c_str());
    testing::internal::CaptureStderr();
    loadLevel(LEVEL_MODE_PLAIN);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_RUNNING, 0u);
    PLAYER* player = GAME_getPlayer1();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->modelRecord, CHARS_findModel(NAMEID("sample_guard")));
    EXPECT_NE(player->anim.model.instance, nullptr);
    for (const char* refused : {"the model is given twice; the second (sample_guard) is refused",
                                "weapon_add Beretta 99999999999999999999 is out of range",
                                "weapon_add Beretta -2147483649 is out of range"}) {
        EXPECT_NE(said.find(refused), std::string::npos) << refused << "\n" << said;
    }
    EXPECT_NE(said.find(std::string(kLevelFolder) + "/setup.ini line "), std::string::npos) << said;
    const GunInstance* gun = WEAPON::AsGun(player->inventory->GetWeapon(NAMEID("Beretta")));
    ASSERT_NE(gun, nullptr);
    const int32_t clipSize = gun->ClipSize();
    EXPECT_EQ(gun->clip, clipSize);
    EXPECT_EQ(gun->reserve, 3 * clipSize);
    LEVEL::Unload();
    ARMOURY::Shutdown();
}

}  // namespace
