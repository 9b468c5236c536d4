// The windowed back end over SDL2, with SDL's dummy video driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/dinput/dinput.h"
#include "platform/window/cursor.h"
#include "window_test_support.h"

using namespace window_test;

namespace {

#ifdef VANTREL_HAVE_SDL2

TEST(SdlBackend, OpensPumpsPresentsAndCloses) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_SDL));
    EXPECT_STREQ(PLATFORM_getBackendName(), "sdl");
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);

    HWND w = makeWindow(40, 40, 320, 240);
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOWNORMAL);
    UpdateWindow(w);
    SetWindowTextA(w, "Vantrel");
    std::vector<uint32_t> frame(320 * 240, 0xFF336699u);
    PLATFORM_presentFrame(w, frame.data(), 320, 240, 320 * 4);

    // The host's keys reach the devices and the queue as with the headless back end.
    PLATFORM_hostKey(DIK_RETURN, 1);
    MSG m;
    int pumped = 0;
    while (HIWORD(GetQueueStatus(QS_ALLEVENTS))) {
        if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
            ++pumped;
        }
    }
    EXPECT_EQ(pumped, 2) << "key down and its character";
    ShowCursor(FALSE);
    SetCursorPos(10, 10);

    EXPECT_TRUE(DestroyWindow(w));
    PostQuitMessage(3);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    PLATFORM_shutdownBackend();
}

TEST(SdlBackend, FallsBackToHeadlessWhenSdlCannotStart) {
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(PLATFORM_selectBackend(PLATFORM_BACKEND_SDL));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(PLATFORM_getBackendKind(), PLATFORM_BACKEND_HEADLESS);
    EXPECT_NE(makeWindow(0, 0, 10, 10), nullptr);
    PLATFORM_shutdownBackend();
}

#endif

TEST(BackendChoice, EnvironmentChoosesWhenNothingElseDoes) {
    setenv("VANTREL_BACKEND", "headless", 1);
    PLATFORM_shutdownBackend();
    EXPECT_EQ(PLATFORM_getBackendKind(), PLATFORM_BACKEND_HEADLESS);
    PLATFORM_shutdownBackend();
    unsetenv("VANTREL_BACKEND");
    EXPECT_EQ(PLATFORM_getBackendKind(), PLATFORM_BACKEND_HEADLESS) << "tests set no command line";
    PLATFORM_shutdownBackend();
}

}  // namespace
