// An engine opened on the software device: the base library's renderer table holds the
// engine's callbacks, the video mode asks for a window of 320 x 240 in 32 or 16 bits (a window
// of its own, made by the open), and the adapters are whatever the test configured before LMLIB_open.
#pragma once

#include "base/input/window.h"
#include "base/system/app_info.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "lm/core/lm_lib.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_d3d_device.h"
#include "platform/d3d9/d3d9_sim.h"
#include "platform/kernel/message_box.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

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

// The program's window keeps the size it was made with, and the engine's windowed back buffer
// takes that size: a test that opens the engine drops the window before (one an earlier test made
// at another size) and after (so that the tests after it make their own at theirs).
// The program's window procedure answers its destruction with a quit message, as the program's
// end wants: the quit is taken off the queue again, or a later test's message pump would end on it.
inline void dropAppWindow() {
    SYS_APPINFO* app = SYS_getAppInfo();
    if (app->window == nullptr) return;
    DestroyWindow(app->window);
    app->window = nullptr;
    UnregisterClassA(WINDOW_CLASS_NAME, app->instance);
    MSG quit;
    while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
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
        dropAppWindow();
    }

    void TearDown() override {
        // A failed open leaves its pool, resource lists and locks for the caller to end; the test is
        // that caller, and the next test's system restart would leave them pointing into freed memory.
        if (LMLIB_isOpen() || LM_poolExists()) LMLIB_close();
        dropAppWindow();
        PLATFORM_setMessageBoxHandler(nullptr);
        D3D9SIM_resetConfig();
    }

    static void setMode(int width, int height, int depth, bool windowed) {
        const SYS_VIDEOMODE_VALUES mode{{0, 0}, width, height, depth, windowed ? SYS_VIDEO_ABORT_BOX : 0u};
        SYS_setVideoMode(&mode);
    }
};

}  // namespace lmtest
