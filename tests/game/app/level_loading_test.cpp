// A level load as the frame sees it: two frames pass before the load, then the
// loading screen is drawn frame after frame until the loader is done, and a
// run that must stop (frame limit, closed window) stops inside the load too.
// The loading screen's logo scrolls by frame time and wraps.
#include "game/app/loading_screen.h"

#include <gtest/gtest.h>

#include "base/system/clock.h"
#include "base/system/startup.h"
#include "game_call_log.h"

namespace {

using game_app_test::GameFrameTest;

class LevelLoading : public GameFrameTest {
protected:
    void SetUp() override {
        SYS_init();
        SYS_setQuit(0);
        GameFrameTest::SetUp();
        GAME_STATE.loadingAllowed = 1;
        STANDIN_get()->loaderFrames = 5;
    }
    void TearDown() override {
        SYS_setQuit(0);
        GameFrameTest::TearDown();
    }
    uint32_t flags() const { return STANDIN_get()->levelFlags; }
};

TEST_F(LevelLoading, TwoFramesPassThenTheScreenShowsUntilTheLevelRuns) {
    STANDIN_get()->levelFlags = STANDIN_LEVEL_LOAD_REQUESTED;
    EXPECT_EQ(STANDIN_levelUpdate(0.1f, 0.1f), 0);
    EXPECT_EQ(flags(), STANDIN_LEVEL_LOADING);
    EXPECT_EQ(STANDIN_levelUpdate(0.1f, 0.1f), 0);
    EXPECT_EQ(log.count("LEVEL::RenderLoadingFrame"), 0);

    EXPECT_EQ(STANDIN_levelUpdate(0.1f, 0.1f), 1);
    EXPECT_EQ(flags(), STANDIN_LEVEL_RUNNING);
    EXPECT_EQ(log.count("LEVEL::LoadingProcess"), 3);
    // The loader's five frames, the closing fade's frames and two more.
    EXPECT_GE(log.count("LEVEL::RenderLoadingFrame"), 5 + 1 + 2);
    EXPECT_EQ(log.count("black screen"), 2);  // before the screen and after it
    EXPECT_TRUE(log.has("LMPRINT_text"));
    EXPECT_EQ(GAME_STATE.pauseActionMode, 0);

    // A running level goes on with the level update's own answer.
    log.calls.clear();
    EXPECT_EQ(STANDIN_levelUpdate(0.1f, 0.1f), 1);
    EXPECT_FALSE(log.has("LEVEL::LoadingProcess"));
}

TEST_F(LevelLoading, WaitsWhileLoadingIsNotAllowedAndUnloadsARunningLevelFirst) {
    GAME_STATE.loadingAllowed = 0;
    STANDIN_get()->levelFlags = STANDIN_LEVEL_RUNNING | STANDIN_LEVEL_LOAD_REQUESTED;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(STANDIN_levelUpdate(0.1f, 0.1f), 0);
    EXPECT_EQ(log.count("LEVEL::Unload"), 1);
    EXPECT_FALSE(log.has("LEVEL::LoadingProcess"));
    EXPECT_EQ(flags(), STANDIN_LEVEL_LOADING);

    GAME_STATE.loadingAllowed = 1;
    EXPECT_EQ(STANDIN_levelUpdate(0.1f, 0.1f), 0);
    EXPECT_EQ(STANDIN_get()->loadingFrameCounter, 1);
}

TEST_F(LevelLoading, OnlyTheFirstFrontEndBackgroundLoadSkipsTheBlackFrames) {
    for (int load = 0; load < 2; ++load) {
        log.calls.clear();
        STANDIN_get()->levelFlags = STANDIN_LEVEL_BACKGROUND | STANDIN_LEVEL_LOAD_REQUESTED;
        int result = 0;
        for (int call = 0; call < 3; ++call) result = STANDIN_levelUpdate(0.1f, 0.1f);
        EXPECT_EQ(result, 1) << "load " << load;
        // The black frame after the load is drawn either way; the one before only later.
        EXPECT_EQ(log.count("black screen"), load == 0 ? 1 : 2) << "load " << load;
    }
}

TEST_F(LevelLoading, ARunThatMustStopLeavesTheLoadInsideItsFrames) {
    struct Case {
        const char* name;
        uint32_t frameLimit;
        int quit;
        int framesDrawn;
    };
    const Case cases[] = {
        {"frame limit", 4, 0, 4},
        {"window closed", 0, 1, 1},
    };
    for (const Case& c : cases) {
        STANDIN_reset();
        STANDIN_get()->loaderFrames = 1000;
        log.calls.clear();
        GAME_setFrameLimit(c.frameLimit);
        SYS_setQuit(c.quit);
        STANDIN_get()->levelFlags = STANDIN_LEVEL_LOAD_REQUESTED;
        int result = 1;
        for (int call = 0; call < 3; ++call) result = STANDIN_levelUpdate(0.1f, 0.1f);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(flags(), STANDIN_LEVEL_LOADING) << c.name;
        EXPECT_EQ(log.count("LEVEL::RenderLoadingFrame"), c.framesDrawn) << c.name;
        // The main loop then quits on the same count.
        GAME_STATE.quit = 0;
        GAME_runFrame();
        EXPECT_NE(GAME_STATE.quit & GAME_QUIT_PROGRAM, 0u) << c.name;
        SYS_setQuit(0);
    }
}

TEST_F(LevelLoading, TheLogoScrollsByFrameTimeAndWraps) {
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

TEST(LoadingScreenClip, TheVirtualScreensCornersAreTheClipCorners) {
    EXPECT_FLOAT_EQ(LOADSCREEN_clipX(0.0f), -1.0f);
    EXPECT_FLOAT_EQ(LOADSCREEN_clipX(640.0f), 1.0f);
    EXPECT_FLOAT_EQ(LOADSCREEN_clipY(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(LOADSCREEN_clipY(480.0f), -1.0f);
    EXPECT_FLOAT_EQ(LOADSCREEN_clipX(320.0f), 0.0f);
}

}  // namespace
