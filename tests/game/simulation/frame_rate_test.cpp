// The game update over falling crates at different frame rates: the same
// scene comes to rest at the same game time, whether the frames come 30, 60
// or 200 times a second.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/app/game_update.h"
#include "game/core/game_state.h"
#include "game/entities/level_flags.h"
#include "sim_fixture.h"

namespace {

// The step clock: frames of any length hand out whole fixed steps and keep
// the rest; a long frame gets at most nine and drops what is beyond.
TEST(SimStepClock, FramesHandOutWholeFixedStepsAndKeepTheRest) {
    const struct {
        const char* what;
        std::vector<float> frames;
        std::vector<int32_t> steps;
    } cases[] = {
        {"30 a second", {1.0f / 30, 1.0f / 30}, {3, 3}},
        {"60 a second", {1.0f / 60, 1.0f / 60, 1.0f / 60, 1.0f / 60}, {1, 2, 1, 2}},
        {"200 a second", {0.005f, 0.005f, 0.005f, 0.005f, 0.005f}, {0, 0, 1, 0, 1}},
        {"the settle loop's step", {0.1f, 0.1f}, {9, 9}},
        {"a long stall", {0.5f, 0.005f, 0.005f, 0.005f}, {9, 0, 0, 1}},
        {"paused, or not a time", {0.0f, -1.0f, std::nanf(""), 0.011112f}, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SIM_resetClock();
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(SIM_dueSteps(c.frames[i]), c.steps[i]) << c.what << ", frame " << i;
        }
    }
}

class SimFrameRate : public SimLevelFixture {
protected:
    void SetUp() override {
        SimLevelFixture::SetUp();
        GAME_STATE = GAME_STATE_RECORD{};
        GAME_STATE.instance = &instance;
        LEVEL_FLAGS.store(LEVEL_FLAG_RUNNING);
    }
    void TearDown() override {
        GAME_STATE = GAME_STATE_RECORD{};
        SimLevelFixture::TearDown();
    }

    // Three crates dropped onto the hall's floor, one of them onto another:
    // the game time (from the first frame) at which the last of them came to
    // rest, or a negative time when they still move after `limit` seconds.
    float restTime(float framesPerSecond, float limit = 12.0f) {
        std::vector<FURNITURE*> crates = {crate(VEC3{-3, 2, 0.5f}), crate(VEC3{-3.2f, 2.1f, 2.5f}),
                                          crate(VEC3{-1, 3, 1.5f})};
        for (FURNITURE* f : crates) FURNITURE::Activate(f, 0);
        const float dt = 1.0f / framesPerSecond;
        while (instance.gameTime < limit) {
            GAME_update(&instance, dt);
            if (FURNITURE::ActiveCount() == 0) return instance.gameTime;
        }
        return -1.0f;
    }

    GAMEINST instance{};
};

TEST_F(SimFrameRate, CratesComeToRestAtTheSameGameTimeAtAnyFrameRate) {
    const float rates[] = {30.0f, 60.0f, 200.0f};
    float times[3];
    for (int i = 0; i < 3; ++i) {
        instance = GAMEINST{};
        SIM_resetClock();
        times[i] = restTime(rates[i]);
        EXPECT_GT(times[i], 0.5f) << rates[i] << " frames a second";
        while (hall->entities.first != nullptr) hall->entities.first->Delete(1);
    }
    for (int i = 1; i < 3; ++i) {
        EXPECT_NEAR(times[i], times[0], 0.2f)
            << "at rest after " << times[i] << " s at " << rates[i] << " frames a second, " << times[0] << " s at 30";
    }
}

}  // namespace
