// The per-frame loop of the game main: the order of a frame, pause and
// resume, quitting, the settle loop after a dead player's restart, capture
// timing, and how the outer loop picks a level.
#include "game/app/game_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/system/clock.h"
#include "base/system/startup.h"
#include "game/app/game_ui.h"
#include "game/app/loading_screen.h"
#include "game/core/settings.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_table.h"
#include "game/movie/movie_open_fixture.h"
#include "game/player/player_fixture.h"
#include "game/ui/front_screens.h"
#include "game/ui/pause_screen.h"
#include "game/ui/pips.h"
#include "game_call_log.h"
#include "lib/ini_text_writer.h"
#include "lm/resources/lm_texture_fixture.h"
#include "support/temp_folder.h"

namespace {

using game_app_test::GameFrameTest;

class GameLoop : public GameFrameTest {
protected:
    void SetUp() override {
        SYS_init();
        SYS_setQuit(0);
        SYS_setTimePaused(0);
        SETTINGS_reset();
        GameFrameTest::SetUp();
    }
    void TearDown() override {
        SYS_setQuit(0);
        SYS_setTimePaused(0);
        SETTINGS_reset();
        GameFrameTest::TearDown();
    }
    // Index of the first call of that name (calls.size() when absent).
    size_t at(const std::string& name) const {
        const auto names = log.names();
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    }
};

TEST_F(GameLoop, AFrameRunsItsStepsInOrder) {
    GAME_runFrame();
    const char* order[] = {"LM_immFlip",       "FLASH_update",         "SCREENFX_update",       "FADE_update",
                           "CONTROLS::Update", "PIPS_update",          "TRIGGER::UpdateActive", "Sound Entity manager",
                           "CUTSCENE_update",  "LMCONTEXT_renderFrame"};
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) {
        EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " before " << order[i];
    }
    EXPECT_LT(at("LMCONTEXT_renderFrame"), log.calls.size());
    EXPECT_EQ(GAME_STATE.frameCounter, 1u);
    EXPECT_EQ(PROFILE_getSlot(PROFILE_SLOT_MAIN)->depth, 0u);
}

TEST_F(GameLoop, PauseOpensThePausePageAndResumeTheHud) {
    GAMEUI_setInputMode(4);
    GAME_setPaused(1);
    EXPECT_EQ(GAME_STATE.paused, 1);
    EXPECT_STREQ(GAMEUI_lastPage(), "PAUSE");
    EXPECT_EQ(GAMEUI_setInputMode(1), 1);
    EXPECT_EQ(SYS_isTimePaused(), 1u);
    log.calls.clear();
    GAME_setPaused(1);  // twice in a row changes nothing
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(GAME_STATE.savedUiInputMode, 4);

    // While paused the effects and the update get 0, the UI and cutscenes the real dt.
    GAME_runFrame();
    EXPECT_EQ(log.dtOf("FLASH_update"), 0.0f);
    EXPECT_EQ(log.dtOf("TRIGGER::UpdateActive"), 0.0f);
    EXPECT_GT(log.dtOf("PIPS_update"), 0.0f);
    EXPECT_GT(log.dtOf("CUTSCENE_update"), 0.0f);

    GAME_setPaused(0);
    EXPECT_EQ(GAME_STATE.paused, 0);
    EXPECT_STREQ(GAMEUI_lastPage(), "HUD");
    EXPECT_EQ(GAMEUI_setInputMode(0), 4);
    EXPECT_EQ(SYS_isTimePaused(), 0u);
}

TEST_F(GameLoop, ThePauseActionPausesOnceAndThePausePageResumesThroughTheGame) {
    LEVEL_FLAGS.store(0x10);
    PLAYER* player = playertest::makePlayer1();
    player->health = 100.0f;
    pressPause(true);
    GAME_runFrame();
    EXPECT_EQ(GAME_STATE.paused, 1);
    EXPECT_STREQ(GAMEUI_lastPage(), "PAUSE");
    // Held on, the key does not pause again; let go, nothing changes.
    log.calls.clear();
    GAME_runFrame();
    pressPause(false);
    GAME_runFrame();
    EXPECT_EQ(GAME_STATE.paused, 1);
    EXPECT_EQ(log.count("PAUSE"), 0);
    // The pause page resumes through the game's own switch, which the UI's start-up hands it.
    GAMEUI_init();
    ASSERT_EQ(FRONTEND_gameHooks().setPaused, &GAME_setPaused);
    player->combatLatch = 0;
    player->tapLatch[0] = player->tapLatch[1] = 0;
    PAUSE_resume();
    EXPECT_EQ(GAME_STATE.paused, 0);
    EXPECT_STREQ(GAMEUI_lastPage(), "HUD");
    // A button held through the resume must be let go before it acts.
    EXPECT_EQ(player->combatLatch, 1);
    EXPECT_EQ(player->tapLatch[0], 1);
    EXPECT_EQ(player->tapLatch[1], 1);
    GAME_runFrame();
    EXPECT_EQ(GAME_STATE.paused, 0);
    PLAYER::DestroyAll();
    // The UI started here without the engine; a later test's start would find its manager.
    GAMEUI_releaseAll();
}

TEST_F(GameLoop, TheHudOpensOnlyOverARunningLevelWithNothingElseShown) {
    struct Case {
        const char* what;
        uint32_t levelFlags;
        int pageOpen;
        int movie;
        int hudAllowed;
        bool opens;
    };
    const Case cases[] = {
        {"running level", 0x10, 0, 0, 1, true},    {"no level running", 0, 0, 0, 1, false},
        {"a page is open", 0x10, 1, 0, 1, false},  {"a movie plays", 0x10, 0, 1, 1, false},
        {"HUD not allowed", 0x10, 0, 0, 0, false},
    };
    // An in-game UI whose one page (no layout file behind it) is open.
    PIPS_init("T");
    PIP* inGame = PIPS_open("GAMEUI", nullptr);
    ASSERT_NE(inGame, nullptr);
    PIPS_setPageOf(inGame, PIPS_loadPage(inGame, "ui\\none.slf", -1));
    for (const Case& c : cases) {
        log.calls.clear();
        LEVEL_FLAGS.store(c.levelFlags);
        GAME_STATE.inGameUi = c.pageOpen ? inGame : nullptr;
        GAME_STATE.hudAllowed = c.hudAllowed;
        if (c.movie) {
            const MovieHeldOpen movie;
            GAME_runFrame();
        } else {
            GAME_runFrame();
        }
        EXPECT_EQ(log.has("HUD"), c.opens) << c.what;
    }
    GAME_STATE.inGameUi = nullptr;
    PIPS_shutdown();
}

TEST_F(GameLoop, QuitComesFromTheBaseLibraryOrTheFrameLimit) {
    GAME_runFrame();
    EXPECT_EQ(GAME_STATE.quit, 0u);
    SYS_setQuit(1);  // the window was closed
    GAME_runFrame();
    EXPECT_EQ(GAME_STATE.quit & GAME_QUIT_PROGRAM, GAME_QUIT_PROGRAM);

    SYS_setQuit(0);
    GAME_STATE.quit = 0;
    GAME_STATE.frameCounter = 0;
    GAME_setFrameLimit(3);
    int frames = 0;
    while (GAME_STATE.quit == 0 && frames < 10) {
        GAME_runFrame();
        ++frames;
    }
    EXPECT_EQ(frames, 3);
}

TEST_F(GameLoop, LoadingFramesAreCountedApartFromTheGameFramesOfTheLimit) {
    GAME_STATE.frameCounter = 0;
    GAME_setFrameLimit(2);
    int loading = 0;
    while (!GAME_noteOutsideFrame() && loading < 1000) ++loading;
    EXPECT_EQ(loading + 1, 200);  // a hundred loading frames per frame of the limit
    GAME_setFrameLimit(2);
    for (int i = 0; i < 150; ++i) EXPECT_EQ(GAME_noteOutsideFrame(), 0);
    int frames = 0;
    while (GAME_STATE.quit == 0 && frames < 10) {
        GAME_runFrame();
        ++frames;
    }
    EXPECT_EQ(frames, 2);
    GAME_setFrameLimit(0);
}

TEST_F(GameLoop, AFixedFrameStepIsEveryFramesTimeWhateverTheClockSays) {
    GAME_setFixedFrameStep(1.0f / 30.0f);
    for (int frame = 0; frame < 3; ++frame) {
        GAME_runFrame();
        EXPECT_FLOAT_EQ(SYS_getFrameTime(), 1.0f / 30.0f);
        EXPECT_FLOAT_EQ(log.dtOf("HITFX_update"), 1.0f / 30.0f);
    }
    EXPECT_FLOAT_EQ(instance.gameTime, 3.0f / 30.0f);
    // Three of the world's fixed steps a frame.
    EXPECT_EQ(log.count("SIM_step"), 9);
    // A loading frame (a load ends inside a game frame, whose later steps read the clock's
    // time) takes the same step, however long the load took.
    log.calls.clear();
    LOADSCREEN_renderScreenOnly();
    EXPECT_FLOAT_EQ(log.dtOf("SCREENFX_update"), 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(SYS_getFrameTime(), 1.0f / 30.0f);
    GAME_setFixedFrameStep(0.0f);
}

TEST_F(GameLoop, CaptureModeRunsTheEngineAtFifteenAndTheGameAtThirty) {
    SCREENSHOT_create()->setRecording(1);
    GAME_runFrame();
    EXPECT_FLOAT_EQ(SYS_getFrameTime(), 1.0f / 15.0f);
    EXPECT_FLOAT_EQ(SYS_getFrameRate(), 15.0f);
    EXPECT_FLOAT_EQ(GAME_STATE.frameTimeMs, 1000.0f / 15.0f);
    EXPECT_FLOAT_EQ(log.dtOf("HITFX_update"), 1.0f / 30.0f);
    EXPECT_EQ(log.count("SIM_step"), 3);
    EXPECT_FLOAT_EQ(instance.gameTime, 1.0f / 30.0f);
}

TEST_F(GameLoop, SettleEndsWhenThePlayerIsReady) {
    playertest::makePlayer1();
    GAME_STATE.settleRequested = 1;
    GAME_runFrame();
    PLAYER::DestroyAll();
    EXPECT_EQ(GAME_STATE.settleRequested, 0);
    EXPECT_EQ(log.count("LEVEL::UpdateGlobalEntities"), 0);
    EXPECT_LT(at("GAME_settle"), at("PIPS_update"));
    EXPECT_LT(at("sound on"), at("cover fade in"));
    EXPECT_FLOAT_EQ(log.dtOf("cover fade in"), 0.1666667f);
}

TEST_F(GameLoop, SettleWithAPlayerThatNeverGetsReadyGivesUp) {
    // A player in a scripted move is not ready.
    playertest::makePlayer1()->health = 100.0f;
    PLAYER::SetMoveState(PLAYER_STATE_SCRIPTED);
    GAME_STATE.settleRequested = 1;
    GAME_runFrame();
    PLAYER::DestroyAll();
    EXPECT_EQ(GAME_STATE.settleRequested, 0);
    EXPECT_EQ(log.count("LEVEL::UpdateGlobalEntities"), GAME_SETTLE_STEP_LIMIT);
    // Loading frames while 2 s of frame time are left, rendered frames after.
    const int loading = log.count("LEVEL::RenderLoadingFrame");
    EXPECT_GE(loading, 1);
    EXPECT_LE(loading, 21);
    EXPECT_GE(log.count("LMCONTEXT_renderFrame"), GAME_SETTLE_STEP_LIMIT - loading);
    EXPECT_FLOAT_EQ(log.dtOf("HITFX_update"), 0.1f);
    // Each settle step of 0.1 s is nine of the world's fixed steps; the frame's own game update
    // after the settle adds the steps its clock time is due, at most nine.
    EXPECT_GE(log.count("SIM_step"), 9 * GAME_SETTLE_STEP_LIMIT);
    EXPECT_LE(log.count("SIM_step"), 9 * GAME_SETTLE_STEP_LIMIT + 9);
}

TEST_F(GameLoop, SettleStopsWhenTheGameQuitsOrTheNextLevelIsRequested) {
    for (int which = 0; which < 3; ++which) {
        log.calls.clear();
        GAME_STATE.quit = 0;
        GAME_STATE.nextLevelRequested = 0;
        SYS_setQuit(0);
        if (which == 0) GAME_STATE.quit = GAME_QUIT_LEVEL;
        if (which == 1) GAME_STATE.nextLevelRequested = 1;
        if (which == 2) SYS_setQuit(1);  // the window closes during the settle
        GAME_settle();
        EXPECT_LE(log.count("LEVEL::UpdateGlobalEntities"), 0) << which;
    }
    EXPECT_NE(GAME_STATE.quit & GAME_QUIT_PROGRAM, 0u);
}

TEST_F(GameLoop, LevelRequests) {
    // A data tree holding the rows' levels but the last's: the set-up file a start asks for.
    test_support::TempFolder tree;
    lmtest::startFileLayerOn(tree.path());
    tools::IniTextWriter setup;
    setup.section("FILES");
    for (int32_t r = 0; r + 1 < LEVEL_ROW_COUNT; ++r) {
        const std::filesystem::path folder = tree.path() / LEVEL_rowByIndex(r)->folder;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "setup.ini") << setup.text();
    }
    LEVEL_resetSelection();
    // A level in the settings starts on every pass; the text database loads on the first only.
    std::strcpy(SETTINGS_get()->level, "m05");
    GAME_STATE.firstPass = 1;
    GAME_STATE.nextLevelRequested = 1;
    EXPECT_EQ(GAME_checkLevelRequest(), 1);
    GAME_STATE.firstPass = 0;
    EXPECT_EQ(GAME_checkLevelRequest(), 1);
    EXPECT_NE(std::string(LEVEL::Folder()).find("m05"), std::string::npos) << LEVEL::Folder();
    EXPECT_NE(LEVEL_FLAGS.load() & LEVEL_FLAG_LOAD_REQUESTED, 0u);
    EXPECT_EQ(log.count("TEXTDB_loadLanguage"), 1);
    // The named level's start answers a level end's request for the next level: left standing,
    // every later frame would count as one that hands the level over, and no pause would open.
    EXPECT_EQ(GAME_STATE.nextLevelRequested, 0);

    // The level's checkpoint, which the next level must not inherit.
    ASSERT_NE(instance.saveRecord, nullptr);
    instance.saveRecord[0] = 3;
    instance.saveRecord[1] = 7;

    // Without a named level, the level end's request starts the next row.
    GAME_STATE.nextLevelRequested = 1;
    SETTINGS_get()->level[0] = '\0';
    EXPECT_EQ(GAME_checkLevelRequest(), 1);  // the next row: m07 follows m05
    EXPECT_EQ(GAME_STATE.nextLevelRequested, 0);
    EXPECT_EQ(LEVEL_getCurrentRow(), LEVEL_rowByIndex(6));
    EXPECT_NE(std::string(LEVEL::Folder()).find("m07"), std::string::npos) << LEVEL::Folder();
    EXPECT_EQ(LEVEL::StartPoint(), 1);
    EXPECT_EQ(LEVEL_getFurthestRow(), LEVEL_rowByIndex(6));
    ASSERT_NE(instance.saveRecord, nullptr);
    EXPECT_EQ(instance.saveRecord[0], GAMEINST_SAVE_EMPTY);
    EXPECT_EQ(GAME_checkLevelRequest(), 0);  // nothing requested: the front end

    // The last row completed, or one whose next the data tree does not hold: nothing starts and
    // the front end follows.
    for (int32_t last : {LEVEL_ROW_COUNT - 1, LEVEL_ROW_COUNT - 2}) {
        SCOPED_TRACE(last);
        LEVEL_start(LEVEL_rowByIndex(last), 1);
        LEVEL_FLAGS.store(LEVEL_FLAG_RUNNING);
        GAME_STATE.quit = 0;
        GAME_STATE.nextLevelRequested = 1;
        EXPECT_EQ(GAME_checkLevelRequest(), 0);
        EXPECT_EQ(GAME_STATE.quit, GAME_QUIT_LEVEL);
        EXPECT_EQ(LEVEL_getCurrentRow(), LEVEL_rowByIndex(last));
        EXPECT_EQ(LEVEL_FLAGS.load() & LEVEL_FLAG_LOAD_REQUESTED, 0u);
    }
    GAMEINST_release(&instance);
    LEVEL_resetSelection();
    lmtest::stopFileLayer();
}

}  // namespace
