// The program's window: creation, the window procedure's messages, hooks and the pump.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/input/input_test_support.h"
#include "base/input/keys.h"
#include "base/input/mouse.h"
#include "base/input/window.h"
#include "base/system/clock.h"
#include "platform/window/cursor.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "vantrel_version.h"

using namespace input_test;

namespace {

// Sends window messages to the program's real window procedure, directly, through the host or
// through the queue, and checks what the program does with them. SetUp hooks a recorder onto the
// resize and activation messages, which are delivered at once, so system() is already filled when
// the call that caused them returns. Resizes are passed on only while the application is marked as
// running, so tests that expect one set that flag first. Tests that post to the queue need
// pumpEachFrame() and then a frame before anything arrives.
class WindowProcedure : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        for (const char* name : {"SYSMSG_VIDEO_RESIZE", "SYSMSG_WIN_ACTIVATE"}) {
            MSG_register(name, nullptr, MSG_TYPES(MSG_ARG_WORD), MSG_IMMEDIATE);
            MSG_addHandler(name, recordSystem, 0);
        }
        system().clear();
    }

    // For a resize the word is a pointer to the sender's record, so the recorder copies the
    // numbers into size and the tests compare those.
    struct SystemMessage {
        std::string name;
        uintptr_t word;
        int32_t size[4];
    };

    static std::vector<SystemMessage>& system() {
        static std::vector<SystemMessage> list;
        return list;
    }

    static uint32_t recordSystem(MSG_MESSAGE* message, const MSG_ARGS& args, void*) {
        SystemMessage m{message->name, args.word[0], {}};
        if (m.name == "SYSMSG_VIDEO_RESIZE") {
            const auto* size = static_cast<const SYS_VIDEO_RESIZE*>(args.pointer(0));
            m.size[0] = static_cast<int32_t>(size->lead[0]);
            m.size[1] = static_cast<int32_t>(size->lead[1]);
            m.size[2] = size->width;
            m.size[3] = size->height;
        }
        system().push_back(m);
        return 0;
    }

    HWND window() { return WINDOW_getHandle(); }

    static void setVideoMode(int width, int height, uint32_t flags) {
        // Starts from the current mode so that only the size and the flags change.
        SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
        mode.width = width;
        mode.height = height;
        mode.modeFlags = flags;
        SYS_setVideoMode(&mode);
    }
};

TEST_F(WindowProcedure, WindowIsCentredWithTheRequestedClientSize) {
    RECT client, outer;
    GetClientRect(window(), &client);
    GetWindowRect(window(), &outer);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // Halves round toward zero: an odd size sits half a pixel off the centre.
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
    EXPECT_EQ(WINDOW_registerClass(WINDOW_getInstance()), 0) << "registered once";
    EXPECT_EQ(WINDOW_ensure(), 1);
    char title[64] = "";
    GetWindowTextA(window(), title, sizeof title);
    EXPECT_STREQ(title, "Vantrel " VANTREL_VERSION) << "the title names the build's version";
}

TEST_F(WindowProcedure, AWindowLargerThanTheWorkAreaIsCutAndTheCutSizeKept) {
    // The stored handle is cleared along with the window, so that a new one is made from the mode
    // set next.
    DestroyWindow(window());
    SYS_setWindow(nullptr);
    setVideoMode(4000, 900, 4);
    testing::internal::CaptureStderr();
    HWND w = WINDOW_create(WINDOW_getInstance());
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(w, nullptr);
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT client;
    GetClientRect(w, &client);
    // One line says why the window is smaller than the settings asked for.
    const long room = work.bottom - GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(said, "WINDOW > width=4000 height=900 does not fit the desktop's " + std::to_string(work.right) + " x " +
                        std::to_string(room) + ": the window is " + std::to_string(work.right) + " x 900\n");
    EXPECT_EQ(client.right, work.right);
    EXPECT_EQ(client.bottom, 900);
    // The cut width is written back to both the requested and the current size, so later code
    // works with the window that really exists and not with 4000.
    EXPECT_EQ(SYS_getVideoModeRecord()->requestedWidth, work.right);
    EXPECT_EQ(SYS_getVideoModeRecord()->currentWidth, work.right);

    setVideoMode(4000, 3000, 4 | SYS_VIDEO_FULL_SCREEN);
    testing::internal::CaptureStderr();
    HWND full = WINDOW_create(WINDOW_getInstance());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "full screen is not cut";
    GetClientRect(full, &client);
    EXPECT_EQ(client.right, 4000) << "full screen keeps the size";
}

TEST_F(WindowProcedure, ResizeIsSentWhileRunningAndNotForMinimising) {
    PLATFORM_hostResize(window(), 800, 600, SIZE_RESTORED);
    EXPECT_TRUE(system().empty()) << "not running yet";
    SYS_getAppInfo()->running = 1;
    PLATFORM_hostResize(window(), 1024, 700, SIZE_RESTORED);
    PLATFORM_hostResize(window(), 0, 0, SIZE_MINIMIZED);
    ASSERT_EQ(system().size(), 1u);
    EXPECT_EQ(system()[0].name, "SYSMSG_VIDEO_RESIZE");
    EXPECT_THAT(system()[0].size, ::testing::ElementsAre(0, 0, 1024, 700));
}

TEST_F(WindowProcedure, ActivationFollowsTheLowWord) {
    show();
    PLATFORM_hostFocus(window(), 0);
    EXPECT_EQ(SYS_getAppInfo()->active, 0u);
    PLATFORM_hostFocus(window(), 1);
    EXPECT_EQ(SYS_getAppInfo()->active, 1u);
    // The low word says inactive and the high word says minimised, so the whole parameter is
    // 0x10000. Testing it against zero as one number would take this for an activation.
    SendMessageA(window(), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
    EXPECT_EQ(SYS_getAppInfo()->active, 0u) << "inactive while minimised is inactive";
    std::vector<uintptr_t> words;
    for (const auto& m : system()) {
        if (m.name == "SYSMSG_WIN_ACTIVATE") words.push_back(m.word);
    }
    // The first 1 comes from showing the window, and the other three from the two focus changes
    // and the message sent by hand.
    EXPECT_THAT(words, ::testing::ElementsAre(1u, 0u, 1u, 0u));
}

TEST_F(WindowProcedure, FullScreenFocusPutsTheCursorBackWhereTheMouseWas) {
    show();
    setVideoMode(640, 480, 4 | SYS_VIDEO_FULL_SCREEN);
    SYS_getAppInfo()->mouseX = 30;
    SYS_getAppInfo()->mouseY = 40;
    PLATFORM_hostFocus(window(), 0);
    PLATFORM_hostFocus(window(), 1);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 30);
    // The mouse position is in client coordinates, while the system cursor is placed on the
    // screen, so the height of the title bar is added going out. The stored position must come
    // through unchanged as 40.
    EXPECT_EQ(cursor.y, 40 + GetSystemMetrics(SM_CYCAPTION));
    int32_t x, y;
    MOUSE_getPosition(&x, &y);
    EXPECT_EQ(y, 40);
}

// Alt+Enter is a key like any other: the press and the release reach the keyboard, and the
// screen stays as settings.ini's windowed setting made it, in a window and on the whole screen.
TEST_F(WindowProcedure, AltEnterReachesTheKeyboardAndLeavesTheScreenAlone) {
    show();
    // The keyboard read from window messages, as the procedure hands them on when no device reads it.
    INPUT_setMode(INPUT_MODE_MOUSE);
    SYS_getAppInfo()->running = 1;
    // The scan code sits from bit 16 of the parameter upwards, and the 1 added below is the repeat
    // count.
    constexpr LPARAM enterScan = LPARAM{0x1C} << 16;
    // Both screen flags are compared, so a flag that was added fails the test just like one that
    // was lost.
    const uint32_t screen = SYS_VIDEO_FULL_SCREEN | SYS_VIDEO_ABORT_BOX;
    for (const uint32_t start : {uint32_t{SYS_VIDEO_ABORT_BOX}, uint32_t{SYS_VIDEO_FULL_SCREEN}}) {
        SCOPED_TRACE(start);
        setVideoMode(640, 480, 4 | start);
        events().clear();
        SendMessageA(window(), WM_SYSKEYDOWN, VK_RETURN, 1 | enterScan | KF_ALTDOWN_BIT);
        SendMessageA(window(), WM_SYSKEYUP, VK_RETURN, 1 | enterScan | KF_ALTDOWN_BIT | KF_REPEAT_BIT | KF_UP_BIT);
        EXPECT_EQ(SYS_getVideoModeFlags() & (screen | 4u), start | 4u);
        const auto keys = named("KEYBOARD_INPUT");
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0].code, INPUT_KEY_PRESS);
        EXPECT_EQ(keys[0].key, KEY_ENTER);
        EXPECT_EQ(keys[1].code, INPUT_KEY_RELEASE);
        EXPECT_EQ(keys[1].key, KEY_ENTER);
    }
    SYS_getAppInfo()->running = 0;
    INPUT_setMode(INPUT_MODE_KEYBOARD | INPUT_MODE_MOUSE);
}

TEST_F(WindowProcedure, ClosingAsksToQuitAndTheSystemMenuDoesNothing) {
    // The close command of the system menu and Alt+F4 are swallowed. Only a real close request
    // raises the quit flag, and even then the window must survive it.
    SendMessageA(window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    SendMessageA(window(), WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT);
    EXPECT_TRUE(IsWindow(window()));
    EXPECT_EQ(SYS_getQuit(), 0u);
    PLATFORM_hostCloseRequest(window());
    EXPECT_TRUE(IsWindow(window())) << "the game shuts down in order; the window stays";
    EXPECT_EQ(SYS_getQuit(), 1u);
}

TEST_F(WindowProcedure, MaximisedSizeIsTheRequestedClientSize) {
    SYS_getAppInfo()->running = 1;
    ShowWindow(window(), SW_SHOWMAXIMIZED);
    ASSERT_FALSE(system().empty());
    // The sizes are those the video mode asked for, not the larger area a maximised window would
    // cover.
    EXPECT_THAT(system()[0].size, ::testing::ElementsAre(0, 0, 640, 480));
}

std::vector<int>& hookOrder() {
    static std::vector<int> order;
    return order;
}

// Each number makes a function of its own, so two hooks with different addresses can be registered
// from one body. They return 1 so that the test can tell their result from the procedure's 0.
template <int N>
LRESULT hook(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_USER) hookOrder().push_back(N);
    return 1;
}

TEST_F(WindowProcedure, HooksSeeEveryMessageInTableOrderFirst) {
    hookOrder().clear();
    MSG_register("WIN_REGMESS_HANDLER", nullptr, MSG_TYPES(MSG_ARG_WORD), MSG_IMMEDIATE);
    MSG_addHandler("WIN_REGMESS_HANDLER", SYS_windowHookHandler, 0);
    // The message is delivered at once, so a hook is in the table when the call returns, and the
    // order of these two lines is the order they run in.
    MSG_send("WIN_REGMESS_HANDLER", reinterpret_cast<void*>(&hook<1>));
    MSG_send("WIN_REGMESS_HANDLER", reinterpret_cast<void*>(&hook<2>));
    EXPECT_EQ(SendMessageA(window(), WM_USER, 0, 0), 0) << "the hooks' results are ignored";
    EXPECT_THAT(hookOrder(), ::testing::ElementsAre(1, 2));
}

TEST_F(WindowProcedure, QuitStopsThePumpAndKeepsTheExitCode) {
    pumpEachFrame();
    PostMessageA(window(), WM_USER, 0, 0);
    // The quit keeps its place among the posted messages here. The first frame takes WM_USER and
    // then the quit and stops there, leaving WM_USER + 1 in the queue. The second frame takes that
    // one, which overwrites lastMessage, so the exit code has to be kept apart from it.
    PostQuitMessage(5);
    PostMessageA(window(), WM_USER + 1, 0, 0);
    frame();
    EXPECT_EQ(SYS_getAppInfo()->lastMessage.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(SYS_getAppInfo()->lastMessage.wParam, 5u);
    MSG left;
    ASSERT_TRUE(PeekMessageA(&left, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(left.message, static_cast<UINT>(WM_USER + 1)) << "waits for the next frame";
    frame();
    EXPECT_FALSE(PeekMessageA(&left, nullptr, 0, 0, PM_NOREMOVE));
    // The message pumped after the quit does not replace its code.
    EXPECT_EQ(SYS_getAppInfo()->lastMessage.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(SYS_getExitCode(), 5);
}

TEST_F(WindowProcedure, DestroyingTheWindowPostsQuit) {
    pumpEachFrame();
    DestroyWindow(window());
    frame();
    EXPECT_EQ(SYS_getAppInfo()->lastMessage.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(SYS_getAppInfo()->lastMessage.wParam, 0u);
}

TEST_F(WindowProcedure, ToolMessagesAreRegisteredAndAnswered) {
    SYS_WINDOW_MESSAGE_IDS* ids = SYS_getWindowMessageIds();
    // Registering the same name again gives the same number, which is how another program finds
    // these messages. The procedure knows them by the numbers stored here and answers with the
    // message's own number.
    ids->getAppInfo = RegisterWindowMessageA("UWM_GET_APP_INFO");
    ids->connect = RegisterWindowMessageA("UWM_CONNECT");
    const UINT connect = ids->connect;
    EXPECT_EQ(SendMessageA(window(), connect, 0, 0), static_cast<LRESULT>(connect));
    const UINT info = RegisterWindowMessageA("UWM_GET_APP_INFO");
    EXPECT_EQ(SendMessageA(window(), info, 0, 0), static_cast<LRESULT>(info));
}

TEST(WindowLanguage, UserLocaleGivesTheLanguageCode) {
    struct Case {
        const char* locale;
        int code;
    };
    // Only the language part decides: de_AT gives German's 2, with or without an encoding behind
    // it. A locale that names no language, such as C, falls back to 0, the same as English.
    const Case cases[] = {{"en_GB.UTF-8", 0}, {"fr_FR.UTF-8", 1}, {"de_AT", 2},  {"it_IT", 3}, {"es_ES", 4},
                          {"ja_JP", 7},       {"ko_KR", 8},       {"pl_PL", 12}, {"C", 0}};
    for (const Case& c : cases) {
        // LC_ALL outranks the other locale variables, so the machine's own settings cannot change
        // the result.
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(SYS_getUserLanguage(), c.code) << c.locale;
    }
    unsetenv("LC_ALL");
}

}  // namespace
