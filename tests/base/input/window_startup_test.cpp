// The window and the input devices as start-up wires them: WinMain makes and
// shows the window, the frame step pumps its messages and polls the devices,
// and closing the window asks the game to quit.
#include <gtest/gtest.h>

#include <vector>

#include "base/input/events.h"
#include "base/input/manager.h"
#include "base/messages/message.h"
#include "base/system/app_info.h"
#include "base/system/clock.h"
#include "base/system/frame.h"
#include "base/system/library_test_support.h"
#include "base/system/startup.h"
#include "base/system/test_clock.h"
#include "base/system/winmain.h"
#include "platform/backend.h"
#include "platform/command_line.h"
#include "platform/dinput/dinput_keys.h"

namespace {

// What the game saw during the run. The hooks and handlers fill it while WinMain is running, and
// the test checks it only after WinMain has returned and shutdown is over.
struct GameRun {
    std::vector<int> keyCodes;
    std::vector<int> characters;
    uint32_t quitAfterClose = 0;
    bool windowShown = false;
};
// Set before WinMain is called, because the hooks and handlers are given no pointer to the test's
// local GameRun and dereference this one without a null check.
GameRun* g_run;

uint32_t onKey(MSG_MESSAGE*, const MSG_ARGS& args, void*) {
    g_run->keyCodes.push_back(args.integer(0));
    return 0;
}

uint32_t onCharacter(MSG_MESSAGE*, const MSG_ARGS& args, void*) {
    g_run->characters.push_back(args.integer(0));
    return 0;
}

int appInit() {
    MSG_addHandler("KEYBOARD_INPUT", onKey, 0);
    MSG_addHandler("KEYBOARD_ASCII", onCharacter, 0);
    return 0;
}

void gameMain() {
    g_run->windowShown = SYS_getAppInfo()->active != 0;
    for (int frame = 0; frame < 3; ++frame) {
        ManualClock::advance(20000);
        SYS_frameSync();  // the devices open once the window exists
    }
    // Press and release go into separate frames, so each is polled on its own and the recorded
    // order is press, character, release.
    PLATFORM_hostKey(DIK_M, 1);
    ManualClock::advance(20000);
    SYS_frameSync();
    PLATFORM_hostKey(DIK_M, 0);
    ManualClock::advance(20000);
    SYS_frameSync();
    // Quit is read only after one more frame step, since that step pumps the window's messages.
    PLATFORM_hostCloseRequest(SYS_getWindow());
    ManualClock::advance(20000);
    SYS_frameSync();
    g_run->quitAfterClose = SYS_getQuit();
}

TEST(WindowStartup, KeysReachTheGameThroughTheFrameStepAndClosingAsksToQuit) {
    ManualClock clock;
    GameRun run;
    g_run = &run;
    closeLibraryIfStarted();
    ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS));
    // Both hooks must be in place before WinMain, which runs them. They are cleared at the end so
    // that a later test in the same process does not inherit them.
    SYS_setAppHooks(appInit, gameMain);
    WinMain(PLATFORM_getInstance(), nullptr, const_cast<char*>(""), SW_SHOWDEFAULT);
    EXPECT_TRUE(run.windowShown);
    EXPECT_EQ(run.keyCodes, (std::vector<int>{INPUT_KEY_PRESS, INPUT_CHARACTER, INPUT_KEY_RELEASE}));
    EXPECT_EQ(run.characters, std::vector<int>{'m'});
    EXPECT_EQ(run.quitAfterClose, 1u);
    EXPECT_EQ(INPUT_getState()->flags, 0u) << "shutdown closed the input manager";
    SYS_setAppHooks(nullptr, nullptr);
    PLATFORM_shutdownBackend();
}

}  // namespace
