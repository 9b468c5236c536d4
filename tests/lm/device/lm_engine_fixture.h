// An engine opened on the software device: the base library's renderer table holds the
// engine's callbacks, the video mode asks for a window of 320 x 240 in 32 or 16 bits, and the
// adapters are whatever the test configured before LMLIB_open.
#pragma once

#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "lm/core/lm_lib.h"
#include "lm/device/lm_d3d_device.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/kernel/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lmtest {

// Message boxes shown, as "caption: text".
inline std::vector<std::string>& shownBoxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

inline int recordBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
    shownBoxes().push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
    return IDOK;
}

// The frame presented last, as 0xAARRGGBB rows; empty before the first.
inline std::vector<uint32_t> presentedFrame(IDirect3DDevice9* device, UINT* width = nullptr, UINT* height = nullptr) {
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    D3D9SIM_lastPresentedFrame(device, &pixels, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        D3D9SIM_resetConfig();
        shownBoxes().clear();
        PLATFORM_setMessageBoxHandler(recordBox);
        SYS_init();  // as the program does before the application registers the engine
        SYS_setRenderer("Lumora Engine", LMLIB_getRendererCallbacks());
        setMode(320, 240, 32, true);
    }

    void TearDown() override {
        if (LMLIB_isOpen()) LMLIB_close();
        PLATFORM_setMessageBoxHandler(nullptr);
        D3D9SIM_resetConfig();
    }

    static void setMode(int width, int height, int depth, bool windowed) {
        const SYS_VIDEOMODE_VALUES mode{{0, 0}, width, height, depth, windowed ? SYS_VIDEO_ABORT_BOX : 0u};
        SYS_setVideoMode(&mode);
    }
};

}  // namespace lmtest
