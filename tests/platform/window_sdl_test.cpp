// The windowed back end over SDL2, with SDL's dummy video driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/dinput/dinput.h"
#include "platform/window/cursor.h"
#include "window_test_support.h"

#ifdef VANTREL_HAVE_SDL2
#include <SDL.h>
#endif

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

// The host's window of a window record.
SDL_Window* sdlWindowOf(HWND w) {
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window && SDL_GetWindowData(window, "vantrel") == w) return window;
    }
    return nullptr;
}

// A 400 x 300 window record shown on SDL's dummy video driver, and its host window (null when the
// back end or the window did not come up).
SDL_Window* shownSdlWindow(HWND* w) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!PLATFORM_selectBackend(PLATFORM_BACKEND_SDL)) return nullptr;
    *w = makeWindow(40, 40, 400, 300);
    ShowWindow(*w, SW_SHOWNORMAL);
    return sdlWindowOf(*w);
}

// The colour the host shows at a point of the window, as 0xRRGGBB.
uint32_t shownAt(SDL_Window* window, int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || x >= surface->w || y >= surface->h) return 0xDEADBEEFu;
    Uint32 pixel = 0;
    std::memcpy(&pixel,
                static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * surface->format->BytesPerPixel,
                surface->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(pixel, surface->format, &r, &g, &b);
    return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

TEST(SdlBackend, AFullScreenWindowCoversTheDesktopWithTheFrameScaledBetweenBlackBars) {
    HWND w = nullptr;
    SDL_Window* window = shownSdlWindow(&w);
    ASSERT_NE(window, nullptr);
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);

    PLATFORM_setWindowFullScreen(w, 1);
    PLATFORM_pollHost();
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 400) << "the record keeps the device's size; the host's screen size is no resize";

    // A frame four times as wide as high on a screen that is not: bars above and below.
    const int frameWidth = 400, frameHeight = 100;
    std::vector<uint32_t> frame(frameWidth * frameHeight, 0xFF336699u);
    PLATFORM_presentFrame(w, frame.data(), frameWidth, frameHeight, frameWidth * 4);
    const int shownHeight = desktop.w * frameHeight / frameWidth;
    const int top = (desktop.h - shownHeight) / 2;
    ASSERT_GT(top, 8);
    EXPECT_EQ(shownAt(window, desktop.w / 2, top / 2), 0x000000u);
    EXPECT_EQ(shownAt(window, desktop.w / 2, desktop.h / 2), 0x336699u);
    EXPECT_EQ(shownAt(window, desktop.w / 2, desktop.h - top / 2), 0x000000u);

    PLATFORM_setWindowFullScreen(w, 0);
    PLATFORM_pollHost();
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    DestroyWindow(w);
    PLATFORM_shutdownBackend();
}

// A desktop pointer over the window is where the user points: the window's own client point of
// it comes back through GetCursorPos and ScreenToClient, whatever frame and caption the record
// counts around its client area and wherever the host placed the window.
TEST(SdlBackend, APointerOverTheWindowLandsOnItsOwnClientPoint) {
    HWND w = nullptr;
    SDL_Window* window = shownSdlWindow(&w);
    ASSERT_NE(window, nullptr);
    SDL_SetWindowPosition(window, 240, 109);
    PLATFORM_pollHost();

    for (const POINT at : {POINT{123, 45}, POINT{0, 0}, POINT{399, 299}}) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(window);
        e.motion.x = at.x;
        e.motion.y = at.y;
        e.motion.xrel = 1;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        PLATFORM_pollHost();
        POINT cursor{-1, -1};
        ASSERT_TRUE(GetCursorPos(&cursor));
        ScreenToClient(w, &cursor);
        EXPECT_EQ(cursor.x, at.x);
        EXPECT_EQ(cursor.y, at.y);
    }
    DestroyWindow(w);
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

TEST(FullScreenWindow, AFullScreenDeviceHoldsItsWindowUntilItIsWindowedAgain) {
    ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS));
    HWND w = makeWindow(40, 40, 320, 240);
    HWND other = makeWindow(0, 0, 100, 100);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    auto parameters = [&](BOOL windowed, HWND window) {
        D3DPRESENT_PARAMETERS p{};
        p.Windowed = windowed;
        p.BackBufferWidth = windowed ? 320 : 640;
        p.BackBufferHeight = windowed ? 240 : 480;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = windowed ? 1 : 2;
        p.SwapEffect = windowed ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_FLIP;
        p.hDeviceWindow = window;
        return p;
    };
    D3DPRESENT_PARAMETERS p = parameters(FALSE, w);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    // The engine's display switch: windowed, full screen again, then full screen in another window.
    struct Step {
        BOOL windowed;
        HWND window;
        int wFull, otherFull;
    };
    const Step steps[] = {
        {TRUE, w, 0, 0}, {FALSE, w, 1, 0}, {FALSE, other, 0, 1}, {TRUE, other, 0, 0}, {FALSE, w, 1, 0}};
    EXPECT_EQ(PLATFORM_isWindowFullScreen(w), 1) << "created full screen";
    int n = 0;
    for (const Step& step : steps) {
        p = parameters(step.windowed, step.window);
        ASSERT_EQ(device->Reset(&p), D3D_OK) << n;
        EXPECT_EQ(PLATFORM_isWindowFullScreen(w), step.wFull) << n;
        EXPECT_EQ(PLATFORM_isWindowFullScreen(other), step.otherFull) << n;
        ++n;
    }
    device->Release();
    EXPECT_EQ(PLATFORM_isWindowFullScreen(w), 0) << "a released device lets its window go";
    d3d->Release();
    DestroyWindow(w);
    DestroyWindow(other);
    PLATFORM_shutdownBackend();
}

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
