// The game's start-up of the engine on the software device: whatever gamma was set before,
// the device shows the identity ramp once the game has started the engine.
#include "game/app/game_main.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/app/game_ui.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/device/lm_engine_fixture.h"

namespace {

class GameEngine : public lmtest::EngineTest {};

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

}  // namespace
