// The game update: the order of its steps, the time each step is given (slow
// motion, capture, pause), the early return while a level loads, and the
// player checks at its end.
#include "game/app/game_update.h"

#include "anim/anm_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/text/ini_file.h"
#include "game/core/cover_latch.h"
#include "game/effects/lights.h"
#include "game/entities/level_selection.h"
#include "game/level/animated_objects.h"
#include "game/player/player_fixture.h"
#include "game/screen/screen_fx.h"
#include "game_call_log.h"

namespace {

using game_app_test::GameFrameTest;

class GameUpdate : public GameFrameTest {};

TEST_F(GameUpdate, StepsRunInTheirFixedOrder) {
    GAME_update(&instance, 0.02f);
    // The level update runs the cameras' visibility passes ("CAMERA::Update").
    const std::vector<std::string> expected = {
        "entity frame",           "NPC stimuli",          "animation step",   "TRIGGER::UpdateActive",
        "LEVEL::Update",          "CAMERA::Update",       "LIGHTS_frameStep", "SCREENFOG_update",
        "PROJECTOR_updateAll",    "ANIMATE_updateAll",    "watcher manager",  "speech timers",
        "CELL::UpdateTransition", "HITFX_update",         "OBJECTIVE_update", "TIMER::UpdateAll",
        "PARTICLES_update",       "RAGDOLL_update",       "SIM_step",         "TARGET::Update",
        "AUDIO::Update",          "Sound Entity manager",
    };
    EXPECT_EQ(log.names(), expected);
    EXPECT_FLOAT_EQ(instance.gameTime, 0.02f);
}

TEST_F(GameUpdate, TimeStepsPerSystem) {
    struct Case {
        const char* what;
        int slowMotion;
        int capturing;
        float dt;
        float world;  // triggers, effects, the simulation's clock
        float particles;
        float unscaled;  // game time, audio, sound entities, targeting
        int fixedSteps;  // the world's fixed steps the world time completes
    };
    const Case cases[] = {
        {"plain", 0, 0, 0.04f, 0.04f, 0.04f, 0.04f, 3},
        {"slow motion", 1, 0, 0.04f, 0.01f, 0.01f, 0.04f, 0},
        {"slow motion flag other than 1", 2, 0, 0.04f, 0.04f, 0.04f, 0.04f, 3},
        {"capture", 0, 1, 0.2f, 1.0f / 30.0f, 1.0f / 30.0f, 1.0f / 30.0f, 3},
        {"paused", 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        log.calls.clear();
        instance = GAMEINST{};
        SIM_resetClock();
        GAME_STATE.slowMotion = c.slowMotion;
        SCREENSHOT_create()->setRecording(static_cast<uint32_t>(c.capturing));
        GAME_update(&instance, c.dt);
        EXPECT_FLOAT_EQ(log.dtOf("TRIGGER::UpdateActive"), c.world) << c.what;
        EXPECT_FLOAT_EQ(ANM_getSystem()->frameTime, c.world) << c.what;
        EXPECT_FLOAT_EQ(log.dtOf("HITFX_update"), c.world) << c.what;
        EXPECT_FLOAT_EQ(log.dtOf("PARTICLES_update"), c.particles) << c.what;
        EXPECT_FLOAT_EQ(log.dtOf("AUDIO::Update"), c.unscaled) << c.what;
        EXPECT_FLOAT_EQ(log.dtOf("Sound Entity manager"), c.unscaled) << c.what;
        EXPECT_FLOAT_EQ(instance.gameTime, c.unscaled) << c.what;
        EXPECT_EQ(log.count("RAGDOLL_update"), c.fixedSteps) << c.what;
        EXPECT_EQ(log.count("SIM_step"), c.fixedSteps) << c.what;
        if (c.fixedSteps > 0) {
            EXPECT_FLOAT_EQ(log.dtOf("RAGDOLL_update"), SIM_FIXED_STEP) << c.what;
            EXPECT_FLOAT_EQ(log.dtOf("SIM_step"), SIM_FIXED_STEP) << c.what;
        }
    }
}

// The world's fixed steps follow the world time, not the frames: over one
// second of frames at any rate, ninety of them, alternating with the ragdolls.
TEST_F(GameUpdate, FixedStepsFollowTheWorldTimeAtAnyFrameRate) {
    for (const int rate : {30, 60, 144, 200}) {
        log.calls.clear();
        SIM_resetClock();
        for (int frame = 0; frame < rate; ++frame) GAME_update(&instance, 1.0f / static_cast<float>(rate));
        EXPECT_NEAR(log.count("SIM_step"), 90, 1) << rate;
        EXPECT_EQ(log.count("RAGDOLL_update"), log.count("SIM_step")) << rate;
    }
}

TEST_F(GameUpdate, ALoadingLevelStopsTheUpdateAfterTheLevelStep) {
    LEVEL_FLAGS.store(0);  // no level running
    GAME_update(&instance, 0.02f);
    const std::vector<std::string> expected = {"entity frame", "NPC stimuli", "animation step", "TRIGGER::UpdateActive",
                                               "LEVEL::Update"};
    EXPECT_EQ(log.names(), expected);
    EXPECT_EQ(PROFILE_getSlot(PROFILE_SLOT_ALL)->depth, 0u);
    EXPECT_EQ(PROFILE_getSlot(PROFILE_SLOT_LEVEL)->depth, 0u);
}

TEST_F(GameUpdate, EndFlagBecomesQuitWordTwoAndNothingElseRuns) {
    instance.flags = GAMEINST_END_REQUESTED;
    GAME_update(&instance, 0.02f);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(GAME_STATE.quit, GAME_QUIT_LEVEL);
    EXPECT_EQ(instance.flags & GAMEINST_END_REQUESTED, 0u);
}

TEST_F(GameUpdate, FrontEndBackgroundLevelSkipsTargetingAndPlayerChecks) {
    // No player: not alive.
    LEVEL_FLAGS.store(LEVEL_FLAG_FRONTEND_BACKGROUND | LEVEL_FLAG_RUNNING);
    pressPause(true);
    GAME_update(&instance, 0.02f);
    EXPECT_FALSE(log.has("TARGET::Update"));
    EXPECT_EQ(GAME_STATE.settleRequested, 0);
}

TEST_F(GameUpdate, PlayerChecks) {
    struct Case {
        const char* what;
        int alive;
        int dead;
        int blocked;
        int action;
        int pauseMode;
        int cover;
        int settle;
        int paused;
        uint32_t levelFlags;
    };
    const Case cases[] = {
        {"suspended player presses pause: settle", 0, 1, 0, 1, 0, 0, 1, 0, 0x10},
        {"suspended player, no press: nothing", 0, 1, 0, 0, 0, 0, 0, 0, 0x10},
        {"live player presses pause: paused", 1, 0, 0, 1, 0, 0, 0, 1, 0x10},
        {"pause blocked", 1, 0, 1, 1, 0, 0, 0, 0, 0x10},
        {"black cover on: no pause", 1, 0, 0, 1, 0, 1, 0, 0, 0x10},
        {"other mode, dead: reload at start", 1, 1, 0, 1, 1, 0, 0, 0, 0x16},
        {"other mode, not dead: nothing", 1, 0, 0, 1, 1, 0, 0, 0, 0x10},
    };
    for (const Case& c : cases) {
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.instance = &instance;
        GAME_STATE.pauseActionMode = c.pauseMode;
        uint32_t save[GAMEINST_SAVE_WORDS] = {GAMEINST_SAVE_EMPTY, 42};
        instance.saveRecord = save;
        LEVEL_FLAGS.store(0x10);
        PLAYER* player = playertest::makePlayer1();
        player->health = 100.0f;
        if (!c.alive) player->flags |= PLAYER_ENTITY_SUSPENDED;
        if (c.dead) PLAYER::SetMoveState(PLAYER_STATE_DEAD);
        player->wumoBlock = c.blocked;
        pressPause(c.action != 0);
        SCREENFX_reset();
        if (c.cover) {
            // The cover only starts under the loading screen.
            SCREENFX_setLoadingScreenQuery([] { return 1; });
            SCREENFX_fadeOut(SCREENFX_COVER, 0, 1.0f);
        }
        GAME_update(&instance, 0.02f);
        SCREENFX_reset();
        EXPECT_EQ(GAME_STATE.settleRequested, c.settle) << c.what;
        EXPECT_EQ(GAME_STATE.paused, c.paused) << c.what;
        EXPECT_EQ(LEVEL_FLAGS.load(), c.levelFlags) << c.what;
        if (c.levelFlags == 0x16) {
            EXPECT_EQ(LEVEL::StartPoint(), 42) << c.what;  // the save record's restart value
        }
        instance.saveRecord = nullptr;
        PLAYER::DestroyAll();
    }
}

// A pause press the game cannot take in its frame (the cover still fading, a level loading) is
// kept, and the pause opens in the first frame that allows it; a player blocked by a move keeps
// it as long as any press is kept; a dead player, or the front end's background level, loses it.
TEST_F(GameUpdate, APausePressUnderTheCoverOrALoadIsKeptUntilThePauseCanOpen) {
    struct Case {
        const char* what;
        uint32_t pressFlags;  // the level's flags in the frame of the press
        bool cover;           // the cover fades in the frame of the press and the next
        int blockedAfter;     // the player blocked in the frames after the press
        bool deadAfter;
        int paused;  // at the end
    };
    const Case cases[] = {
        {"under the cover", LEVEL_FLAG_RUNNING, true, 0, false, 1},
        {"in a loading frame", 0, false, 0, false, 1},
        // Blocked by a move for less than the kept half second, the press waits for it too.
        {"in a loading frame, then blocked for a frame", 0, false, 1, false, 1},
        {"under the cover, then dead", LEVEL_FLAG_RUNNING, true, 0, true, 0},
        {"in the menu's background level", LEVEL_FLAG_RUNNING | LEVEL_FLAG_FRONTEND_BACKGROUND, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.instance = &instance;
        PLAYER* player = playertest::makePlayer1();
        player->health = 100.0f;
        SCREENFX_reset();
        if (c.cover) {
            SCREENFX_setLoadingScreenQuery([] { return 1; });
            SCREENFX_fadeOut(SCREENFX_COVER, 0, 1.0f);
        }
        LEVEL_FLAGS.store(c.pressFlags);
        pressPause(true);
        GAME_update(&instance, 0.02f);
        pressPause(false);
        EXPECT_EQ(GAME_STATE.paused, 0) << "nothing opens in the frame of the press";
        if ((c.pressFlags & LEVEL_FLAG_FRONTEND_BACKGROUND) == 0) LEVEL_FLAGS.store(LEVEL_FLAG_RUNNING);
        player->wumoBlock = c.blockedAfter;
        if (c.deadAfter) player->flags |= PLAYER_ENTITY_SUSPENDED;
        GAME_update(&instance, 0.02f);
        // Without the cover, the first running frame opens it.
        const bool open = !c.cover && c.blockedAfter == 0 && c.paused != 0;
        EXPECT_EQ(GAME_STATE.paused, open ? 1 : 0) << "the cover still fades, or the player may not pause";
        SCREENFX_reset();
        player->wumoBlock = 0;
        player->flags &= ~PLAYER_ENTITY_SUSPENDED;
        GAME_update(&instance, 0.02f);
        EXPECT_EQ(GAME_STATE.paused, c.paused);
        EXPECT_EQ(GAME_STATE.settleRequested, 0) << "a kept press restarts nothing";
        GAME_update(&instance, 0.02f);
        PLAYER::DestroyAll();
    }
}

// A pause press made while a move will not let him pause (a finishing move's block) waits for the
// move as every press does: the pause opens in the first free frame when that is within half a
// second of the press, and never after that.
TEST_F(GameUpdate, APausePressInABlockingMoveOpensThePauseOnlyWithinHalfASecond) {
    struct Case {
        int blockedFrames;  // frames of 0.1 s blocked after the press's own
        int paused;
    };
    for (const Case c : {Case{1, 1}, Case{4, 1}, Case{6, 0}, Case{20, 0}}) {
        SCOPED_TRACE(c.blockedFrames);
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.instance = &instance;
        LEVEL_FLAGS.store(LEVEL_FLAG_RUNNING);
        SCREENFX_reset();
        PLAYER* player = playertest::makePlayer1();
        player->health = 100.0f;
        player->wumoBlock = 1;
        pressPause(true);
        GAME_update(&instance, 0.1f);
        pressPause(false);
        for (int i = 0; i < c.blockedFrames; ++i) GAME_update(&instance, 0.1f);
        EXPECT_EQ(GAME_STATE.paused, 0) << "nothing opens while he is blocked";
        player->wumoBlock = 0;
        GAME_update(&instance, 0.1f);
        EXPECT_EQ(GAME_STATE.paused, c.paused);
        PLAYER::DestroyAll();
    }
}

TEST_F(GameUpdate, SettleStepRunsTheReducedSetWithoutSlowMotion) {
    GAME_STATE.slowMotion = 1;
    GAME_settleStep(0.1f);
    EXPECT_FALSE(log.has("LEVEL::Update"));
    EXPECT_FALSE(log.has("SCREENFOG_update"));
    EXPECT_FALSE(log.has("AUDIO::Update"));
    EXPECT_FALSE(log.has("TARGET::Update"));
    EXPECT_TRUE(log.has("LEVEL::UpdateGlobalEntities"));
    EXPECT_FLOAT_EQ(log.dtOf("HITFX_update"), 0.1f);
    EXPECT_FLOAT_EQ(log.dtOf("PARTICLES_update"), 0.1f);
    EXPECT_FLOAT_EQ(ANM_getSystem()->frameTime, 0.1f);
    // 0.1 s of world time, slow motion or not: nine fixed steps.
    EXPECT_EQ(log.count("SIM_step"), 9);
    EXPECT_FLOAT_EQ(log.dtOf("SIM_step"), SIM_FIXED_STEP);
}

// The settle step updates each active animated object itself; the game update runs them all.
TEST_F(GameUpdate, BothStepsRunTheActiveAnimatedObjects) {
    INIFILE_TOKENS* tokens = INIFILE_allocTokens();
    for (const char* line : {"animate one", "enable yes", "animate two", "enable yes", "animate idle"}) {
        INIFILE_tokenizeLine(line, line + std::strlen(line), tokens);
        ANIMATE_sectionHandler(std::strncmp(line, "animate", 7) == 0 ? 1 : 0, tokens);
    }
    INIFILE_freeTokens(tokens);
    GAME_settleStep(0.05f);
    EXPECT_EQ(log.count("ANIMATE_update"), 2);
    EXPECT_FALSE(log.has("ANIMATE_updateAll"));
    GAME_update(&instance, 0.05f);
    EXPECT_EQ(log.count("ANIMATE_updateAll"), 1);
    EXPECT_EQ(log.count("ANIMATE_update"), 2);
    ANIMATE_deleteTable();
}

// Light fades snap only in the frame that asked, the cover's hold on the lighting lasts one
// frame, and both steps hand their time to the lights.
TEST_F(GameUpdate, BothStepsAgeTheLightsAndClearTheSnap) {
    for (const bool settle : {false, true}) {
        LIGHTS_setSnap();
        SCREENFX_setCoverLatch();
        if (settle) {
            GAME_settleStep(0.05f);
        } else {
            GAME_update(&instance, 0.05f);
        }
        EXPECT_EQ(LIGHTS_snap(), 0u) << settle;
        EXPECT_FLOAT_EQ(LIGHTS_frameTime(), 0.05f) << settle;
        if (!settle) {
            EXPECT_EQ(SCREENFX_getCoverLatch(), 0u);
        }
    }
}

}  // namespace
