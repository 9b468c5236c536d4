// The game's start-up of the engine on the software device: whatever gamma was set before,
// the device shows the identity ramp once the game has started the engine.
#include "game/app/game_main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/sound/library.h"
#include "base/sound/services.h"
#include "game/app/game_ui.h"
#include "game/app/loading_screen.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/device/lm_engine_fixture.h"
#include "platform/dsound/dsound_sim.h"

namespace {

// The engine's start loads the sound banks, which make the sound library's pool (some 19 MB of
// the main heap) if there was none: it goes again with the test, or it would stay for the rest
// of the process between the engine pools later tests make and free, and leave no room in one
// piece for the next.
class GameEngine : public lmtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        hadSoundPool_ = SOUNDSVC_hasPool();
    }
    void TearDown() override {
        if (!hadSoundPool_ && SOUND_isOpen() == 0) SOUND_destroyPool();
        EngineTest::TearDown();
    }
    bool hadSoundPool_ = false;
};

TEST_F(GameEngine, StartUpPutsTheIdentityGammaRampOnTheDevice) {
    ASSERT_EQ(LMLIB_open(), 1);
    IDirect3DDevice9* device = LM_getDevice();
    ASSERT_NE(device, nullptr);
    D3DGAMMARAMP identity{};
    LMD3D_buildGammaRamp(0.5f, &identity);
    // A brighter ramp left by an earlier run of the game.
    LMD3D_setGamma(0.8f);
    D3DGAMMARAMP ramp{};
    device->GetGammaRamp(0, &ramp);
    ASSERT_NE(std::memcmp(&ramp, &identity, sizeof ramp), 0);

    GAME_initEngine();
    EXPECT_FLOAT_EQ(LMD3D_getGamma(), 0.5f);
    device->GetGammaRamp(0, &ramp);
    EXPECT_EQ(std::memcmp(&ramp, &identity, sizeof ramp), 0);
    EXPECT_EQ(ramp.red[255], 255u * 257u);  // the identity reaches full output
    // The game's own order: the pages the engine start opened go before the engine does.
    GAMEUI_releaseAll();
    GAME_releaseEngine();
}

// What the stand-in for SDL's device search saw: it waits for the game's first presented
// picture, as a search on a loaded machine outlasts it, and gives up after a long while only so
// that a start that waits for it ends at all.
struct SlowSearch {
    std::atomic<bool> ended{false};
    std::atomic<bool> released{false};
    std::atomic<bool> gaveUp{false};
};
SlowSearch g_slowSearch;

void searchUntilReleased() {
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_slowSearch.released) {
        if (std::chrono::steady_clock::now() > giveUpAt) {
            g_slowSearch.gaveUp = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    g_slowSearch.ended = true;
}

// The start opens the sound device before its first frame; the device's search runs beside the
// frames, so the first picture is presented while the search still runs. A search that never
// answers (a hung sound server) does not hold up the engine's release either.
TEST_F(GameEngine, TheFirstPictureIsPresentedWhileTheSoundDeviceIsStillSearchedFor) {
    if (!DSOUND_hasSdlOutput()) GTEST_SKIP() << "built without SDL2";
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    DSOUND_setOutput(DSOUND_OUTPUT_SDL);
    SOUND_setEnabled(1);
    DSOUND_setDeviceSearchHook(searchUntilReleased);
    ASSERT_EQ(LMLIB_open(), 1);
    IDirect3DDevice9* device = LM_getDevice();
    ASSERT_NE(device, nullptr);

    const UINT before = D3D9SIM_presentCount(device);
    GAME_initEngine();
    // Two frames: a frame is presented when the next one starts.
    LOADSCREEN_renderScreenOnly();
    LOADSCREEN_renderScreenOnly();
    const UINT presented = D3D9SIM_presentCount(device);
    const bool stillSearching = !g_slowSearch.ended;
    EXPECT_GT(presented, before);
    EXPECT_TRUE(stillSearching) << "the picture came only after the search";
    EXPECT_FALSE(g_slowSearch.gaveUp) << "the start waited for the search";
    EXPECT_EQ(SOUND_isOpen(), 1) << "the sound library opened its device without waiting";

    // The search still hangs: the game's end goes without it.
    GAMEUI_releaseAll();
    GAME_releaseEngine();
    EXPECT_FALSE(g_slowSearch.ended) << "the release waited for the search";
    EXPECT_EQ(SOUND_isOpen(), 0);
    EXPECT_EQ(DSOUND_getRunningDeviceSearches(), 1u) << "the search was ended under its thread";
    // Left behind, it ends on its own once it returns.
    g_slowSearch.released = true;
    for (int i = 0; i < 1000 && DSOUND_getRunningDeviceSearches() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(DSOUND_getRunningDeviceSearches(), 0u);
    DSOUND_setDeviceSearchHook(nullptr);
    DSOUND_setOutput(DSOUND_OUTPUT_MEMORY);
    SOUND_setEnabled(0);
}

}  // namespace
