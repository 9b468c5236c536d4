// Window classes, window creation and show state, the message queue and the
// default procedure (headless back end).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/window/cursor.h"
#include "window_test_support.h"

using namespace window_test;
using ::testing::ElementsAre;

namespace {

// Starts each test without a window of its own, as creation itself is under test. createAnswer and
// maxSize set what the recording procedure answers to WM_CREATE and WM_GETMINMAXINFO.
class WindowQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS));
        // The recording procedure's log and answers are the process's.
        seen().clear();
        createAnswer() = 0;
        maxSize() = POINT{0, 0};
    }
    // The answers go back to the plain ones: the window tests of other suites in this process
    // make their windows through the same procedure, and a refused WM_CREATE makes none.
    void TearDown() override {
        createAnswer() = 0;
        maxSize() = POINT{0, 0};
        seen().clear();
        PLATFORM_shutdownBackend();
    }
};

TEST_F(WindowQueue, ClassRegistrationRefusesBadRecordsAndTakenNames) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = recordingProcedure;
    c.lpszClassName = "BaseLibClass";
    EXPECT_NE(RegisterClassExA(&c), 0);
    c.lpszClassName = "baselibclass";
    EXPECT_EQ(RegisterClassExA(&c), 0) << "class names compare without case";

    // Both copies get a name that is still free, so the missing procedure or the wrong size is the
    // only reason left for a refusal.
    WNDCLASSEXA noProcedure = c;
    noProcedure.lpszClassName = "Other";
    noProcedure.lpfnWndProc = nullptr;
    WNDCLASSEXA wrongSize = c;
    wrongSize.lpszClassName = "Other";
    wrongSize.cbSize = 12;
    EXPECT_EQ(RegisterClassExA(&noProcedure), 0);
    EXPECT_EQ(RegisterClassExA(&wrongSize), 0);
    EXPECT_EQ(RegisterClassExA(nullptr), 0);

    HWND w = CreateWindowExA(0, "BASELIBCLASS", "t", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    // The window made above still uses the class, so it must be destroyed before the class can go.
    EXPECT_FALSE(UnregisterClassA("BaseLibClass", nullptr)) << "a class in use stays";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClassA("BaseLibClass", nullptr));
    EXPECT_EQ(CreateWindowExA(0, "BaseLibClass", "t", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowQueue, CreationSendsItsMessagesAndKeepsTheClientSize) {
    HWND w = makeWindow(100, 80, 640, 480);
    ASSERT_NE(w, nullptr);
    // The size limits are asked for before the window is created, and the size and position are
    // reported once WM_CREATE has been answered; the checks below use this order for their
    // indexes.
    EXPECT_THAT(messagesOf(seen()), ElementsAre(WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE));
    EXPECT_EQ(seen()[3].wParam, SIZE_RESTORED);
    // WM_SIZE carries the client size and WM_MOVE the screen position of the client's corner, so
    // neither includes the frame.
    EXPECT_EQ(seen()[3].lParam, MAKELPARAM(640, 480));
    EXPECT_EQ(seen()[4].lParam, MAKELPARAM(100, 80));

    RECT client, outer;
    ASSERT_TRUE(GetClientRect(w, &client));
    ASSERT_TRUE(GetWindowRect(w, &outer));
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // Sizing frame 4 on every side, caption 19 above.
    EXPECT_EQ(outer.left, 96);
    // The client top at 80 less the 4 of the frame and the 19 of the caption gives 57. The width
    // below is 640 with 4 on either side, 648.
    EXPECT_EQ(outer.top, 80 - 4 - GetSystemMetrics(SM_CYCAPTION));
    EXPECT_EQ(outer.right - outer.left, 648);

    POINT p{10, 20};
    ClientToScreen(w, &p);
    // The client corner is at (100, 80), so (10, 20) becomes (110, 100) on the screen, and the way
    // back must undo it exactly.
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, 100);
    ScreenToClient(w, &p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
}

TEST_F(WindowQueue, CreateAnswerOfMinusOneDestroysTheWindow) {
    createAnswer() = -1;
    EXPECT_EQ(makeWindow(0, 0, 10, 10), nullptr);
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().message, WM_NCDESTROY);
    // Creation returned null, so the log is the only place to find the handle the window had for a
    // short time.
    HWND created = seen().front().window;
    EXPECT_FALSE(IsWindow(created));
}

TEST_F(WindowQueue, ShowingMaximisedUsesTheProcedureLimitsAndActivates) {
    // Grows an 800 by 600 client area to its outer size. The left and top edges turn negative on
    // the way, so the width and height must be taken as differences: with a frame of 4, the width
    // is 4 + 800 + 4 = 808.
    RECT r{0, 0, 800, 600};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    maxSize() = POINT{r.right - r.left, r.bottom - r.top};
    HWND w = makeWindow(50, 50, 640, 480);
    seen().clear();
    // ShowWindow answers whether the window was visible before, not whether the call worked; hence
    // false here and true for the minimise below.
    EXPECT_FALSE(ShowWindow(w, SW_SHOWMAXIMIZED)) << "it was hidden";
    EXPECT_THAT(messagesOf(seen()), ElementsAre(WM_GETMINMAXINFO, WM_SIZE, WM_MOVE, WM_ACTIVATE, WM_SETFOCUS));
    EXPECT_EQ(seen()[1].wParam, SIZE_MAXIMIZED);
    // The outer size is the procedure's, so the client keeps the asked size.
    EXPECT_EQ(seen()[1].lParam, MAKELPARAM(800, 600));
    EXPECT_EQ(LOWORD(seen()[3].wParam), WA_ACTIVE);
    EXPECT_EQ(GetActiveWindow(), w);

    seen().clear();
    EXPECT_TRUE(ShowWindow(w, SW_MINIMIZE));
    // The window loses activation and focus before it shrinks, and the size it reports is then 0
    // by 0.
    EXPECT_THAT(messagesOf(seen()), ElementsAre(WM_ACTIVATE, WM_KILLFOCUS, WM_SIZE));
    EXPECT_EQ(LOWORD(seen()[0].wParam), WA_INACTIVE);
    EXPECT_EQ(seen()[2].wParam, SIZE_MINIMIZED);
    EXPECT_EQ(seen()[2].lParam, 0);

    seen().clear();
    UpdateWindow(w);
    EXPECT_TRUE(seen().empty()) << "nothing to paint while minimised";
    ShowWindow(w, SW_RESTORE);
    // The first update after the restore paints; the second finds nothing left to paint, so one
    // WM_PAINT is counted.
    UpdateWindow(w);
    UpdateWindow(w);
    EXPECT_EQ(std::count_if(seen().begin(), seen().end(), [](const Seen& s) { return s.message == WM_PAINT; }), 1);
}

TEST_F(WindowQueue, QuitStopsAPumpAndLaterMessagesWait) {
    HWND w = makeWindow(0, 0, 64, 64);
    PostMessageA(w, WM_USER + 1, 1, 0);
    PostMessageA(w, WM_USER + 2, 2, 0);
    // Quit keeps its place among the posted messages: those before it are pumped first, and the
    // one posted after it waits for the next pump.
    PostQuitMessage(7);
    PostMessageA(w, WM_USER + 3, 3, 0);

    EXPECT_EQ(HIWORD(GetQueueStatus(QS_ALLEVENTS)), QS_POSTMESSAGE);
    std::vector<UINT> pumped;
    MSG m{};
    // The high word tells which kinds of message are waiting, so the pump stops by itself when the
    // queue is empty. Here it leaves earlier, at WM_QUIT, with one message still queued.
    while (HIWORD(GetQueueStatus(QS_ALLEVENTS))) {
        if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) continue;
        if (m.message == WM_QUIT) break;
        pumped.push_back(m.message);
    }
    EXPECT_THAT(pumped, ElementsAre(WM_USER + 1, WM_USER + 2));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    // Quit belongs to the thread and not to a window; its wParam is the exit code given to
    // PostQuitMessage.
    EXPECT_EQ(m.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 3);
    EXPECT_EQ(GetQueueStatus(QS_ALLEVENTS), 0u);
}

TEST_F(WindowQueue, PeekFiltersByWindowAndRangeButQuitAlwaysPasses) {
    HWND a = makeWindow(0, 0, 64, 64);
    HWND b = makeWindow(100, 0, 64, 64);
    PostMessageA(a, WM_USER, 0, 0);
    PostMessageA(b, WM_USER + 5, 0, 0);
    PostQuitMessage(0);
    MSG m;
    // The window filter passes over the older message for a. PM_NOREMOVE leaves the match in the
    // queue, so the range filter below can find it again and take it.
    ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 1, WM_USER + 9, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 5);
    // Nothing for b or in the key range is waiting, yet quit is returned, so a filtered pump
    // cannot miss it.
    ASSERT_TRUE(PeekMessageA(&m, b, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    // The oldest message is still there, as the filters skipped it without removing it.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, a);
}

TEST_F(WindowQueue, DestroyingAWindowDropsItsMessagesAndItsHandle) {
    HWND a = makeWindow(0, 0, 64, 64);
    HWND b = makeWindow(100, 0, 64, 64);
    // Only a is shown, which makes it the active window, so destroying it has to send the
    // deactivation messages first.
    ShowWindow(a, SW_SHOW);
    PostMessageA(a, WM_USER, 0, 0);
    PostMessageA(b, WM_USER + 1, 0, 0);
    seen().clear();
    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_THAT(messagesOf(seen()), ElementsAre(WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(a));
    // From here on the handle is dead: posting and destroying fail, and sending answers 0 without
    // reaching a procedure.
    EXPECT_FALSE(PostMessageA(a, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(a, WM_USER, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(a));
    const auto left = drain();
    // Of the two posted messages only the one for b remains. The active window becomes none, as b
    // was never shown.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].hwnd, b);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowQueue, DefaultProcedureClosesOnCloseCommandsAndAltF4) {
    HWND w = makeWindow(0, 0, 64, 64);
    SendMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(w)) << "SC_CLOSE sends WM_CLOSE, which destroys";

    HWND v = makeWindow(0, 0, 64, 64);
    // The default procedure turns Alt+F4 into a posted WM_SYSCOMMAND, not a sent one, so the
    // window lives until that message is taken and dispatched. The SC_CLOSE sent above acts within
    // the call.
    SendMessageA(v, WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, v, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_SYSCOMMAND);
    EXPECT_EQ(m.wParam, SC_CLOSE);
    DispatchMessageA(&m);
    EXPECT_FALSE(IsWindow(v));
}

TEST_F(WindowQueue, RegisteredMessagesAreStableNumbersAboveTheReservedRange) {
    const UINT a = RegisterWindowMessageA("UWM_CONNECT");
    const UINT b = RegisterWindowMessageA("UWM_DISCONNECT");
    EXPECT_GE(a, WM_REGISTERED_FIRST);
    EXPECT_NE(a, b);
    // Names compare without case, as class names do, so the same number comes back.
    EXPECT_EQ(RegisterWindowMessageA("uwm_connect"), a);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST_F(WindowQueue, OtherThreadsMayPost) {
    HWND w = makeWindow(0, 0, 64, 64);
    std::thread poster([w] {
        for (int i = 0; i < 100; ++i) PostMessageA(w, WM_USER, static_cast<WPARAM>(i), 0);
    });
    // Joining first means that all 100 posts are done before the queue is read. wParam carries the
    // loop index, so the check covers order as well as number.
    poster.join();
    const auto got = drain();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].wParam, static_cast<WPARAM>(i));
}

TEST_F(WindowQueue, WorkAreaAndStickyKeysParameters) {
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, GetSystemMetrics(SM_CXSCREEN));
    // The work area spans the whole width but ends above the bottom of the screen.
    EXPECT_LT(work.bottom, GetSystemMetrics(SM_CYSCREEN));
    STICKYKEYS keys{sizeof(STICKYKEYS), 0};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(keys), &keys, 0));
    // Clears some of the flags and keeps the rest, so the value written back is built on what was
    // read.
    keys.dwFlags &= 0xFE40;
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof(keys), &keys, 0));
    // Starts with a flag bit that the mask above has cleared, so a read that wrote nothing would
    // not match.
    STICKYKEYS back{sizeof(STICKYKEYS), 1};
    SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof(back), &back, 0);
    EXPECT_EQ(back.dwFlags, keys.dwFlags);
    // The size field says 4, less than the record itself, so the call must refuse it.
    STICKYKEYS wrong{4, 0};
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETSTICKYKEYS, 4, &wrong, 0));
}

}  // namespace
