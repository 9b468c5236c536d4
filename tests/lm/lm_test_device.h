// The engine on the software device of the platform's pixel tests: a 64 x 64 A8R8G8B8 back
// buffer whose D24S8 depth surface the engine takes as its own, the video mode of the same
// size, a fresh render-state record, and the device's call log.
#pragma once

#include "base/system/settings.h"
#include "lm/core/lm_engine.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3d9_test_device.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lmtest {

using d3d9test::hex;
using d3d9test::near;

class EngineDeviceTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        d3d9test::DeviceTest::SetUp();
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
        const SYS_VIDEOMODE_VALUES mode{{0, 0}, static_cast<int32_t>(kSize), static_cast<int32_t>(kSize), 32, 0};
        SYS_setVideoMode(&mode);
        LM_setDevice(device);
        LM_setDepthSurface(depth);
        D3DCAPS9 caps{};
        device->GetDeviceCaps(&caps);
        LM_recordDeviceCaps(caps);
        *LM_getEngineWords() = LM_EngineWords{};
        LMRS_init();
    }

    void TearDown() override {
        LM_setDevice(nullptr);
        LM_setDepthSurface(nullptr);
        if (depth) depth->Release();
        depth = nullptr;
        d3d9test::DeviceTest::TearDown();
    }

    void startLog() {
        D3D9SIM_enableCallLog(device, true);
        D3D9SIM_clearCallLog(device);
    }

    std::vector<std::string> takeLog() {
        std::vector<std::string> entries = D3D9SIM_callLog(device);
        D3D9SIM_clearCallLog(device);
        return entries;
    }

    IDirect3DSurface9* depth = nullptr;
};

inline std::string rs(int state, uint32_t value) {
    return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ")";
}

inline std::string tss(int stage, int state, uint32_t value) {
    return "SetTextureStageState(" + std::to_string(stage) + ", " + std::to_string(state) + ", " +
           std::to_string(value) + ")";
}

inline std::string samp(int stage, int state, uint32_t value) {
    return "SetSamplerState(" + std::to_string(stage) + ", " + std::to_string(state) + ", " + std::to_string(value) +
           ")";
}

}  // namespace lmtest
