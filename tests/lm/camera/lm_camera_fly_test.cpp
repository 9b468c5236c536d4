// Debug fly cameras under a scripted pad 0: sticks inside the dead zone do nothing, each stick
// and pressure button turns or moves the camera the way the view shows it, the scaled form
// takes its own rates, and many frames of turning keep the world matrix a rigid frame.
#include "base/input/pad.h"
#include "lm/camera/lm_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class FlyCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        pad = PAD_getState(0);
        ASSERT_NE(pad, nullptr);
        saved = *pad;
        reset();
    }
    void TearDown() override { *pad = saved; }

    // Nothing held, and the camera at its start.
    void reset() {
        std::memset(pad, 0, sizeof(*pad));
        LM_initCamera(&camera, 1.0f, 0.0f, 1.0f, 100.0f, 0);
        // At (1, 2, 3) looking along +y with z up: the screen's right is +x.
        const D3DXVECTOR3 from(1, 2, 3), to(1, 12, 3);
        ASSERT_EQ(LMCAMERA_lookAt(&camera, &from, &to, 0.0f, 0.0f), 0);
    }

    D3DXVECTOR3 row(int r) const { return {camera.world.m[r][0], camera.world.m[r][1], camera.world.m[r][2]}; }
    D3DXVECTOR3 eye() const { return row(3); }

    PAD_STATE* pad = nullptr;
    PAD_STATE saved{};
    LM_Camera camera{};
};

void expectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST_F(FlyCameraTest, EachInputMovesOrTurnsTheCameraTheWayTheViewShowsIt) {
    const float turn = 0.025f;
    struct Case {
        const char* what;
        float stick[4];  // left x, left y, right x, right y
        int slot;        // a pressure button held fully, -1 none
        D3DXVECTOR3 eye;
        D3DXVECTOR3 view;  // row 2 afterwards
        D3DXVECTOR3 up;    // row 1 afterwards
    };
    const Case cases[] = {
        {"nothing held", {0, 0, 0, 0}, -1, {1, 2, 3}, {0, 1, 0}, {0, 0, 1}},
        {"sticks inside the dead zone", {0.49f, -0.49f, 0.4f, -0.3f}, -1, {1, 2, 3}, {0, 1, 0}, {0, 0, 1}},
        {"left stick right moves right", {1, 0, 0, 0}, -1, {1.25f, 2, 3}, {0, 1, 0}, {0, 0, 1}},
        {"left stick up moves ahead", {0, 0.8f, 0, 0}, -1, {1, 2.2f, 3}, {0, 1, 0}, {0, 0, 1}},
        {"left stick down moves back", {0, -1, 0, 0}, -1, {1, 1.75f, 3}, {0, 1, 0}, {0, 0, 1}},
        {"right stick right turns right", {0, 0, 1, 0}, -1, {1, 2, 3}, {std::sin(turn), std::cos(turn), 0}, {0, 0, 1}},
        {"right stick up looks up",
         {0, 0, 0, 1},
         -1,
         {1, 2, 3},
         {0, std::cos(turn), std::sin(turn)},
         {0, -std::sin(turn), std::cos(turn)}},
        {"R2 pushes ahead", {0, 0, 0, 0}, LMCAMERA_FLY_SLOT_FORWARD, {1, 2.2f, 3}, {0, 1, 0}, {0, 0, 1}},
        {"L2 pulls back", {0, 0, 0, 0}, LMCAMERA_FLY_SLOT_BACK, {1, 1.8f, 3}, {0, 1, 0}, {0, 0, 1}},
        {"R1 rolls right",
         {0, 0, 0, 0},
         LMCAMERA_FLY_SLOT_ROLL_RIGHT,
         {1, 2, 3},
         {0, 1, 0},
         {std::sin(turn), 0, std::cos(turn)}},
        {"L1 rolls left",
         {0, 0, 0, 0},
         LMCAMERA_FLY_SLOT_ROLL_LEFT,
         {1, 2, 3},
         {0, 1, 0},
         {-std::sin(turn), 0, std::cos(turn)}},
    };
    for (const Case& c : cases) {
        reset();
        pad->stickX[0] = c.stick[0];
        pad->stickY[0] = c.stick[1];
        pad->stickX[1] = c.stick[2];
        pad->stickY[1] = c.stick[3];
        if (c.slot >= 0) pad->analog[c.slot] = 1.0f;
        LMCAMERA_flyUpdate(&camera);
        expectNear(eye(), c.eye, 1e-5f, c.what);
        expectNear(row(2), c.view, 1e-5f, c.what);
        expectNear(row(1), c.up, 1e-5f, c.what);
    }
}

TEST_F(FlyCameraTest, TheScaledFormTakesItsOwnRates) {
    pad->stickX[1] = 1.0f;
    pad->stickY[0] = 1.0f;
    const float quarter = std::acos(0.0f);
    LMCAMERA_flyUpdateScaled(&camera, -quarter, 2.0f);
    // A quarter turn to the right (+x), then two units along the new view.
    expectNear(row(2), {1, 0, 0}, 1e-5f, "view");
    expectNear(eye(), {3, 2, 3}, 1e-5f, "eye");
}

TEST_F(FlyCameraTest, ManyFramesOfTurningKeepARigidFrame) {
    pad->stickX[1] = 0.9f;
    pad->stickY[1] = 0.7f;
    pad->analog[LMCAMERA_FLY_SLOT_ROLL_RIGHT] = 0.6f;
    for (int frame = 0; frame < 5000; ++frame) LMCAMERA_flyUpdate(&camera);
    for (int r = 0; r < 3; ++r) {
        const D3DXVECTOR3 a = row(r);
        EXPECT_NEAR(D3DXVec3Length(&a), 1.0f, 1e-4f) << r;
        const D3DXVECTOR3 b = row((r + 1) % 3);
        EXPECT_NEAR(D3DXVec3Dot(&a, &b), 0.0f, 1e-4f) << r;
    }
    // Still right-handed as the look matrix makes it: row 0 = row 1 x row 2.
    D3DXVECTOR3 cross;
    const D3DXVECTOR3 r1 = row(1), r2 = row(2);
    D3DXVec3Cross(&cross, &r1, &r2);
    expectNear(cross, row(0), 1e-4f, "handedness");
    expectNear(eye(), {1, 2, 3}, 1e-5f, "eye");
}

}  // namespace

// The whole road a player's pad takes: an input script plugs a pad in after start-up and
// pushes its sticks, the window hears of the new device, the pads are enumerated again, and
// pad 0 flies the camera. The base library runs as the program starts it.
#include "base/input/window.h"
#include "base/messages/message.h"
#include "base/system/app_info.h"
#include "base/system/frame.h"
#include "base/system/startup.h"
#include "platform/backend.h"
#include "platform/window/input_script.h"
#include "platform/window/window.h"

namespace {

class ScriptedFlyCamera : public ::testing::Test {
protected:
    void SetUp() override {
        SYS_init();
        ASSERT_TRUE(WINDOW_ensure());
        ShowWindow(WINDOW_getHandle(), SW_SHOW);
        // The pump plays the script at each frame's start, as WinMain hooks it.
        pump = MSG_addHandler("SYSMSG_FRAMESYNC", WINDOW_pumpMessages, MSG_HANDLER_NO_ARGS);
        LM_initCamera(&camera, 1.0f, 0.0f, 1.0f, 100.0f, 0);
        const D3DXVECTOR3 from(1, 2, 3), to(1, 12, 3);  // looking along +y, +x to the right
        ASSERT_EQ(LMCAMERA_lookAt(&camera, &from, &to, 0.0f, 0.0f), 0);
        saved = *PAD_getState(0);
    }
    void TearDown() override {
        PLATFORM_clearInputScript();
        if (pump) MSG_removeHandlerRef(pump);
        DINPUT_releasePads();
        *PAD_getState(0) = saved;
        if (HWND window = WINDOW_getHandle()) DestroyWindow(window);
        SYS_setWindow(nullptr);
        PLATFORM_shutdownBackend();
    }

    // Runs frames up to (not including) `end`, flying the camera after each frame step.
    void runTo(int end) {
        for (; next < end; ++next) {
            SYS_frameSync();
            LMCAMERA_flyUpdate(&camera);
        }
    }
    D3DXVECTOR3 row(int r) const { return {camera.world.m[r][0], camera.world.m[r][1], camera.world.m[r][2]}; }

    MSG_HANDLER* pump = nullptr;
    PAD_STATE saved{};
    LM_Camera camera{};
    int next = 0;
};

TEST_F(ScriptedFlyCamera, APadPluggedInLateMovesAndTurnsTheView) {
    // Each change may reach the camera a frame late, whichever frame handler runs first; the
    // phases are apart by more than that.
    const char script[] =
        "5 pad_attach Late\n"
        "10 pad_axis 0 y 0\n"  // left stick pushed up: ahead, for ten frames
        "20 pad_axis 0 y 32767\n"
        "25 pad_axis 0 z 65535\n"  // right stick to the right: turn right
        "35 pad_axis 0 z 32767\n";
    char error[128] = "";
    ASSERT_TRUE(PLATFORM_setInputScript(script, sizeof script - 1, error, sizeof error)) << error;

    runTo(10);
    EXPECT_EQ(PAD_getDeviceCount(), 1) << "found after start-up";
    expectNear(row(3), {1, 2, 3}, 1e-5f, "a resting pad leaves the camera where it was");

    runTo(25);
    const D3DXVECTOR3 moved = row(3);
    EXPECT_NEAR(moved.x, 1.0f, 1e-4f);
    EXPECT_NEAR(moved.z, 3.0f, 1e-4f);
    EXPECT_NEAR(moved.y, 2.0f + 10 * LMCAMERA_FLY_MOVE_RATE, 1e-3f) << "ten frames ahead";
    expectNear(row(2), {0, 1, 0}, 1e-5f, "moving does not turn");

    runTo(45);
    expectNear(row(3), moved, 1e-4f, "turning does not move");
    const D3DXVECTOR3 view = row(2);
    EXPECT_GT(view.x, 0.15f) << "the view turned to the right (+x)";
    EXPECT_NEAR(view.z, 0.0f, 1e-4f) << "about the up axis only";
    EXPECT_NEAR(view.x * view.x + view.y * view.y, 1.0f, 1e-4f);
}

}  // namespace
