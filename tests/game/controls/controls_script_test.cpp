// The controls as a run uses them: the headless back end plays an input script (keys, the
// mouse, a pad's stick) through the input manager's frame step, and the sample control.ini's
// actions answer it frame by frame.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/system/clock.h"
#include "base/system/frame.h"
#include "base/system/library_test_support.h"
#include "base/system/startup.h"
#include "base/system/test_clock.h"
#include "base/system/winmain.h"
#include "game/controls/controls.h"
#include "game/core/settings.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/window/input_script.h"

namespace {

// What one frame's actions answered.
struct FrameActions {
    float forward, backward, aimLeft, aimRight, attackPressed, attackHeld, pausePressed;
};

std::vector<FrameActions>* g_controlsScriptFrames;

constexpr int kControlsScriptFrames = 12;

int controlsScriptAppInit() {
    return 0;
}

void controlsScriptGameMain() {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/data/global/inis/control.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SETTINGS_get()->keyboard = 1;
    CONTROLS::Reset();
    CONTROLS::InitMouse();
    CONTROLS::ParseSettings(text.data(), text.size());
    for (int slot = 0; slot < CONTROLS_PAD_COUNT; ++slot) CONTROLS::EnablePad(slot, 1);
    for (int frame = 0; frame < kControlsScriptFrames; ++frame) {
        ManualClock::advance(20000);
        SYS_frameSync();
        CONTROLS::Update();
        const auto held = [](int id) { return CONTROLS::IsActionActive(id, CONTROLS_QUERY_HELD); };
        const auto pressed = [](int id) { return CONTROLS::IsActionActive(id, CONTROLS_QUERY_PRESSED); };
        g_controlsScriptFrames->push_back(
            {held(ACTION_FORWARD), held(ACTION_BACKWARD), held(40), held(41), pressed(58), held(58), pressed(11)});
    }
    CONTROLS::Reset();
}

TEST(ControlsScript, TheSampleBindingsAnswerAScriptedRunFrameByFrame) {
    ManualClock clock;
    std::vector<FrameActions> frames;
    g_controlsScriptFrames = &frames;
    const int keyboard = SETTINGS_get()->keyboard;
    closeLibraryIfStarted();
    ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS));
    // W held over frames 2-4, the mouse moved left on frame 3, the left button down on frames
    // 5-6, a pad's left stick pulled back from frame 7, escape pressed on frame 9.
    const char script[] =
        "1 pad_attach\n"
        "2 key_down DIK_W\n"
        "3 mouse_move -10 0\n"
        "5 key_up DIK_W\n"
        "5 mouse_down left\n"
        "7 mouse_up left\n"
        "7 pad_axis 0 y 65535\n"
        "9 key_down DIK_ESCAPE\n"
        "10 key_up DIK_ESCAPE\n";
    char error[128] = "";
    ASSERT_TRUE(PLATFORM_setInputScript(script, std::strlen(script), error, sizeof error)) << error;
    SYS_setAppHooks(controlsScriptAppInit, controlsScriptGameMain);
    WinMain(PLATFORM_getInstance(), nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    SYS_setAppHooks(nullptr, nullptr);
    PLATFORM_shutdownBackend();
    SETTINGS_get()->keyboard = keyboard;

    ASSERT_EQ(frames.size(), static_cast<size_t>(kControlsScriptFrames));
    for (size_t f = 0; f < frames.size(); ++f) {
        const FrameActions& a = frames[f];
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(a.forward, f >= 2 && f <= 4 ? 1.0f : 0.0f);
        EXPECT_EQ(a.attackHeld, f >= 5 && f <= 6 ? 1.0f : 0.0f);
        EXPECT_EQ(a.attackPressed, f == 5 ? 1.0f : 0.0f);
        EXPECT_EQ(a.pausePressed != 0.0f, f == 9);
        // The mouse's ten counts scaled by the default sensitivity, on the one frame it moved.
        EXPECT_FLOAT_EQ(a.aimLeft, f == 3 ? 10.0f * (0.39f * 0.34f + 0.06f) : 0.0f);
        EXPECT_EQ(a.aimRight, 0.0f);
        // Stick Y down is the backward half, past the dead zone's outer edge: full.
        EXPECT_EQ(a.backward, f >= 7 ? 1.0f : 0.0f);
    }
}

}  // namespace
