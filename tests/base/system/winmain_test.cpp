/*
 * Runs the real WinMain on a headless backend and checks what an application sees from start-up to
 * shutdown. Each test installs its hooks and then calls WinMain, which runs the game main inside
 * itself. The hooks, the step observer and the shutdown handler write into one GameRun reached
 * through a global pointer, and the test reads that record after WinMain has returned. Time moves
 * only when the game main advances the manual clock, so frame values and game times can be
 * compared with fixed numbers.
 */
#include "base/system/winmain.h"

#include "base/messages/message.h"
#include "base/system/app_info.h"
#include "base/system/clock.h"
#include "base/system/frame.h"
#include "base/system/library_test_support.h"
#include "base/system/settings.h"
#include "base/system/startup.h"
#include "base/system/test_clock.h"
#include "platform/backend.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What the test's application saw, filled in by its hooks.
struct GameRun {
    // Library steps and the application's own steps share this list, so their relative order can
    // be checked.
    std::vector<std::string> steps;
    std::vector<SYS_FRAME_VALUES> frames;
    std::vector<uint32_t> gameTimes;
    uint32_t gameClockAtStart = 0;
    bool windowDuringGame = false;
    uint32_t runningDuringGame = 0;
    uint32_t hooksAfterSeventeen = 0;
    int exitCode = 0;
};
// The hooks are plain functions with no context argument, so they find the current fixture's
// record here. SetUp must point it at a live record before WinMain runs.
GameRun* g_run;

void recordRunStep(const char* step) {
    g_run->steps.push_back(step);
}

uint32_t onShutdown(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    g_run->steps.push_back("SYSMSG_SHUTDOWN");
    return 0;
}

// Runs during start-up, before the game main. The handler and close hooks registered here put the
// application's entries among the library's own shutdown steps.
int testAppInit() {
    MSG_addHandler("SYSMSG_SHUTDOWN", onShutdown, 0);
    SYS_setMediaCloseHooks(
        []() -> int {
            g_run->steps.push_back("movie closed");
            return 1;
        },
        [] { g_run->steps.push_back("archives closed"); });
    return 0;
}

LRESULT noHook(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// Frame intervals the game main steps through, in microseconds.
constexpr uint64_t kIntervals[] = {20000, 20000, 1000000, 20000, 20000, 20000};

void testGameMain() {
    g_run->steps.push_back("game main");
    g_run->windowDuringGame = SYS_getWindow() != nullptr;
    g_run->runningDuringGame = SYS_getAppInfo()->running;
    // One registration more than the table holds: the count must stop at 16.
    for (int i = 0; i < 17; ++i) {
        MSG_send("WIN_REGMESS_HANDLER", reinterpret_cast<void*>(&noHook));
    }
    g_run->hooksAfterSeventeen = SYS_getAppInfo()->hookCount;

    // This sync sets the starting point for the intervals below. Its values are not recorded, so
    // frames[0] belongs to kIntervals[0].
    SYS_frameSync();  // the first frame after start
    g_run->gameClockAtStart = SYS_getGameTimeMs();
    for (size_t i = 0; i < std::size(kIntervals); ++i) {
        // Pausing before the fourth interval is advanced keeps that interval and the two after it
        // out of the game time. Frame values are still measured while paused.
        if (i == 3) {
            SYS_setTimePaused(1);
        }
        ManualClock::advance(kIntervals[i]);
        SYS_frameSync();
        g_run->frames.push_back(SYS_getFrameValues());
        g_run->gameTimes.push_back(SYS_getGameTimeMs());
    }
    SYS_setTimePaused(0);
    SYS_setQuit(1);
    // Stored after the quit request; WinMain is expected to return this value.
    SYS_getAppInfo()->exitCode = g_run->exitCode;
}

class WinMainTest : public testing::Test {
protected:
    void SetUp() override {
        g_run = &m_run;
        // An earlier test may have left the library started, so it is closed before the backend
        // changes under it.
        closeLibraryIfStarted();
        m_startDirectory = std::filesystem::current_path();
        // A fresh host each time: WinMain registers its window class, which outlives its window.
        ASSERT_TRUE(PLATFORM_selectBackend(PLATFORM_BACKEND_HEADLESS));
        SYS_setStepObserver(recordRunStep);
    }
    void TearDown() override {
        // The observer and hooks write through g_run, which points into this fixture, so they must
        // not stay installed once it is gone.
        SYS_setStepObserver(nullptr);
        SYS_setAppHooks(nullptr, nullptr);
        PLATFORM_shutdownBackend();
        std::filesystem::current_path(m_startDirectory);  // WinMain starts in the data tree
    }

    int runWinMain() {
        return WinMain(PLATFORM_getInstance(), nullptr, const_cast<char*>("level=m01"), SW_SHOWDEFAULT);
    }

    GameRun m_run;
    ManualClock m_clock;
    std::filesystem::path m_startDirectory;
};

}  // namespace

TEST_F(WinMainTest, RunsTheGameBetweenStartUpAndAnOrderedShutdown) {
    SYS_setAppHooks(testAppInit, testGameMain);
    m_run.exitCode = 0;
    EXPECT_EQ(runWinMain(), 0);

    EXPECT_TRUE(m_run.windowDuringGame);
    EXPECT_EQ(m_run.runningDuringGame, 1u);
    EXPECT_EQ(SYS_getAppInfo()->running, 0u);
    EXPECT_STREQ(SYS_getAppInfo()->commandLine, "level=m01");
    EXPECT_EQ(m_run.hooksAfterSeventeen, 16u);

    // Start-up ends with the application's hook; the game runs; then the media
    // close, the shutdown message reaches the application, and the library
    // closes its modules in order.
    const std::vector<std::string>& steps = m_run.steps;
    // Gives the index of the first match, or steps.size() when the step is missing. If the game
    // main never ran, the tail below is empty and the comparison fails.
    auto at = [&](const std::string& step) { return std::find(steps.begin(), steps.end(), step) - steps.begin(); };
    ASSERT_LT(at("APP_init"), at("game main"));
    const std::vector<std::string> tail(steps.begin() + at("game main"), steps.end());
    // Comparing the whole tail also catches extra or repeated steps. Each media close appears as a
    // pair: the library's step, then the application's hook.
    EXPECT_EQ(tail, (std::vector<std::string>{"game main", "MOVIE_close", "movie closed", "MFS_close",
                                              "archives closed", "SYSMSG_SHUTDOWN", "ENV_close", "INPUT_close",
                                              "ENV_clearRegion", "FILE_clear", "EVENT_closeAll", "TIMER_stop",
                                              "MSG_close", "DEBUG_close", "MEM_close", "LOCK_deleteAll"}));
}

TEST_F(WinMainTest, TheGameSeesFrameValuesFromTheClock) {
    SYS_setAppHooks(testAppInit, testGameMain);
    runWinMain();
    ASSERT_EQ(m_run.frames.size(), std::size(kIntervals));
    // 20 ms frames.
    for (size_t i : {0u, 1u, 3u, 4u, 5u}) {
        SCOPED_TRACE(i);
        // 20000 microseconds is 0.02 s, which gives a rate of 1 / 0.02 = 50. The scaled steps are
        // 0.02 x 30 = 0.6 and 0.02 x 60 = 1.2.
        EXPECT_FLOAT_EQ(m_run.frames[i].frameRate, 50.0f);
        EXPECT_FLOAT_EQ(m_run.frames[i].dt, 0.02f);
        EXPECT_FLOAT_EQ(m_run.frames[i].dt30, 0.6f);
        EXPECT_FLOAT_EQ(m_run.frames[i].dt60, 1.2f);
    }
    // The one-second stall counts as 1/15 s.
    EXPECT_EQ(m_run.frames[2].frameRate, 15.0f);
    EXPECT_FLOAT_EQ(m_run.frames[2].dt, 1.0f / 15.0f);
    // The game clock ran for 20 + 20 + 1000 ms, then froze with the pause.
    EXPECT_EQ(m_run.gameTimes[2] - m_run.gameClockAtStart, 1040u);
    EXPECT_EQ(m_run.gameTimes[3] - m_run.gameClockAtStart, 1040u);
    EXPECT_EQ(m_run.gameTimes[5] - m_run.gameClockAtStart, 1040u);
}

TEST_F(WinMainTest, TheExitCodeIsTheLastWindowMessagesParameter) {
    SYS_setAppHooks(testAppInit, testGameMain);
    m_run.exitCode = 3;
    EXPECT_EQ(runWinMain(), 3);
}

TEST_F(WinMainTest, WithoutAGameTheDefaultRunsAFixedNumberOfFrames) {
    // Clears both hooks, so WinMain falls back to its built-in loop, which is expected to end with
    // the quit flag set.
    SYS_setAppHooks(nullptr, nullptr);
    EXPECT_EQ(runWinMain(), 0);
    EXPECT_EQ(SYS_getFrameCount(), SYS_DEFAULT_FRAMES);
    EXPECT_EQ(SYS_getQuit(), 1u);
}

TEST_F(WinMainTest, StartsInTheDataTree) {
    namespace fs = std::filesystem;
    // Resolves symbolic links, so the path can match the one the system reports as the current
    // directory.
    const fs::path root = fs::canonical(PLATFORM_getDataRoot());
    const fs::path sub = root / "winmain-start-test";
    fs::create_directories(sub);
    // Starting one level below the root means that ending up in the root shows WinMain changed the
    // directory itself.
    ASSERT_TRUE(SetCurrentDirectoryA(sub.c_str()));
    // No init hook is needed; the game main just asks to quit.
    SYS_setAppHooks(nullptr, [] { SYS_setQuit(1); });
    runWinMain();
    char current[MAX_PATH] = {};
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, current), 0u);
    EXPECT_EQ(fs::path(current), root);
    fs::remove(sub);
}
