/*
 * Checks how an abort ends the process and what it reports, and how debug text and rectangles
 * reach a renderer. The abort cases run in GoogleTest's EXPECT_EXIT, which runs the statement in a
 * child process and compares its exit code and stderr with a pattern. What a statement sets up
 * inside the child is gone afterwards, while settings made outside it stay in force for the
 * following checks. The drawing cases run in the test process itself: the fixture registers two
 * callbacks that store each record in the global lists, and the tests read those lists.
 */
#include "base/system/debug.h"

#include "base/system/renderer.h"
#include "platform/windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<SYS_DEBUG_TEXT> g_texts;
// Holds the characters of each text record at the same index as in g_texts, so a check does not
// depend on the record's text outliving the callback.
std::vector<std::string> g_textCopies;
std::vector<SYS_DEBUG_RECT> g_rects;

int onText(void* record) {
    auto* text = static_cast<SYS_DEBUG_TEXT*>(record);
    g_texts.push_back(*text);
    g_textCopies.emplace_back(text->text);
    return 1;
}

int onRect(void* record) {
    g_rects.push_back(*static_cast<SYS_DEBUG_RECT*>(record));
    return 1;
}

class DebugTest : public testing::Test {
protected:
    void SetUp() override {
        g_texts.clear();
        g_textCopies.clear();
        g_rects.clear();
        // The print test expects output to be off when it begins, so state left by an earlier test
        // is closed first.
        DEBUG_close();
        SYS_clearRenderer();
        // Zero-initialised, so the slots not filled below stay null and are skipped when called.
        SYS_RENDERER_CALLBACK slots[SYS_RENDERER_SLOTS] = {};
        slots[SYS_RENDERER_DEBUG_TEXT] = onText;
        slots[SYS_RENDERER_DEBUG_RECT] = onRect;
        SYS_setRenderer("test renderer", slots);
    }
    void TearDown() override { SYS_clearRenderer(); }
};

// Differs from the plain 4 used further down only by the box flag, so the two sources together
// show that this flag decides.
uint32_t boxFlags() {
    return DEBUG_VIDEO_MODE_ABORT_BOX | 4;
}

}  // namespace

TEST_F(DebugTest, AbortReportsTheMessageOnceWithThePlaceWhereItIsKnown) {
    // The message's own newline is dropped and the place is put before a single new one. The
    // pattern is anchored at both ends, so a second report or stray output would fail the test.
    EXPECT_EXIT(
        {
            DEBUG_setAbortLocation("Blist", 614);
            DEBUG_abortPrintf("BLOCLIST_alloc(): NULL usedFlagPtr!\n");
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
        "^fatal: BLOCLIST_alloc\\(\\): NULL usedFlagPtr! \\(Blist, line 614\\)\n$");
    // DEBUG_exit ends with 0, so an abort must give something else for a caller to tell the two
    // apart.
    EXPECT_NE(DEBUG_ABORT_EXIT_CODE, 0);
    // No place recorded on this thread: none is made up.
    EXPECT_EXIT(
        {
            std::thread worker([] { DEBUG_abortPrintf("nobody said where\n"); });
            worker.join();
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "^fatal: nobody said where\n$");
}

TEST_F(DebugTest, TheAbortMacroRecordsTheCallersFileAndLine) {
    // The line is matched as digits only, since its number shifts with edits above, and the file
    // may carry a folder in front.
    EXPECT_EXIT(DEBUG_ABORT("value %d out of range", 42), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
                "^fatal: value 42 out of range \\([^\n]*debug_test\\.cpp, line [0-9]+\\)\n$");
}

TEST_F(DebugTest, AnAbortFromAWorkerThreadEndsTheProcessToo) {
    // If the abort ended only the worker, join would return, the statement would run to its end
    // and EXPECT_EXIT would fail.
    EXPECT_EXIT(
        {
            std::thread worker([] { DEBUG_ABORT("worker gave up"); });
            worker.join();
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "worker gave up");
}

TEST_F(DebugTest, ThreadsAbortingAtOnceWriteOneReportAndEndTheProcessOnce) {
    EXPECT_EXIT(
        {
            constexpr int kThreads = 8;
            std::atomic<int> ready{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i) {
                // Each thread counts itself in and spins until all eight are there, so the aborts
                // overlap as closely as possible. The index is captured by value because the loop
                // variable changes while the threads run.
                threads.emplace_back([&ready, i] {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads) {
                    }
                    DEBUG_ABORT("thread %d gave up", i);
                });
            }
            for (std::thread& t : threads) t.join();
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "^fatal: thread [0-7] gave up \\([^\n]*\\)\n$");
}

// The handler writes to stderr, so if it ran, its line would follow the report and break the
// anchored pattern.
TEST_F(DebugTest, AnAbortRunsNoExitHandlers) {
    // Another thread may still be using what the handlers would free.
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("exit handler ran\n", stderr); });
            DEBUG_ABORT("no handlers");
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "^fatal: no handlers \\([^\n]*\\)\n$");
}

TEST_F(DebugTest, AnOverlongMessageIsCutToTheBuffer) {
    // Far longer than the 1023 characters the pattern accepts. The place must still follow the cut
    // text, so cutting the message may not cost the location.
    const std::string longText(5000, 'x');
    EXPECT_EXIT(DEBUG_ABORT("%s", longText.c_str()), testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
                "^fatal: x{900,1023} \\([^\n]*\\)\n$");
}

namespace {

// Shows what the box would display, in one line ahead of the box text.
int describeBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // Writing the arguments to stderr makes them visible to the parent's pattern, and returning
    // IDOK at once keeps the child from waiting for a user.
    std::fprintf(stderr, "BOX owner=%p caption=%s type=%X text=%s", static_cast<void*>(owner), caption, type, text);
    return IDOK;
}

}  // namespace

TEST_F(DebugTest, TheMessageBoxShowsTheAbortTextOnlyWithVideoModeFlagBit3AndABoxToShow) {
    // Set outside the child, so it holds for the next checks too.
    DEBUG_setVideoModeFlagsSource(boxFlags);
    // The pattern has no leading anchor, so the report line may come before the box line. Unlike
    // the report, the box text names the place first and keeps the message's newline.
    EXPECT_EXIT(
        {
            PLATFORM_setMessageBoxHandler(describeBox);
            DEBUG_setAbortLocation("Blist", 614);
            DEBUG_abortPrintf("BLOCLIST_alloc(): NULL usedFlagPtr!\n");
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE),
        "BOX owner=\\(nil\\) caption=DEBUG_abortPrintf\\(\\)\\. type=41030 "
        "text=\nABORT in file Blist at line 614\n\n  BLOCLIST_alloc\\(\\): NULL usedFlagPtr!\n");
    // Without a handler a box would only print the text again: the line is all there is.
    EXPECT_EXIT(
        {
            PLATFORM_setMessageBoxHandler(nullptr);
            DEBUG_setAbortLocation("Blist", 614);
            DEBUG_abortPrintf("once");
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "^fatal: once \\(Blist, line 614\\)\n$");
    // A handler is present here but the box flag is not, so the report must stand alone.
    DEBUG_setVideoModeFlagsSource([]() -> uint32_t { return 4; });
    EXPECT_EXIT(
        {
            PLATFORM_setMessageBoxHandler(describeBox);
            DEBUG_ABORT("without box");
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "^fatal: without box \\([^\n]*\\)\n$");
    // Without a back end that shows boxes the box would only repeat the report.
    DEBUG_setVideoModeFlagsSource(boxFlags);
    EXPECT_EXIT(
        {
            PLATFORM_setMessageBoxHandler(nullptr);
            DEBUG_ABORT("headless");
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "^fatal: headless \\([^\n]*\\)\n$");
    // A box that gives up itself ends the process with the report already out.
    EXPECT_EXIT(
        {
            PLATFORM_setMessageBoxHandler([](HWND, LPCSTR, LPCSTR, UINT) -> int { DEBUG_ABORT("the box failed"); });
            DEBUG_ABORT("first");
        },
        testing::ExitedWithCode(DEBUG_ABORT_EXIT_CODE), "^fatal: first \\([^\n]*\\)\n$");
    // The fixture does not restore the flags source, so it is taken off here for the tests that
    // follow.
    DEBUG_setVideoModeFlagsSource(nullptr);
}

TEST_F(DebugTest, PrintAtReachesTheRendererOnlyWhileOutputIsOn) {
    DEBUG_printAt(10, 20, "hidden %d", 1);
    EXPECT_TRUE(g_texts.empty());
    DEBUG_start();
    EXPECT_EQ(DEBUG_getOutput(), 1);
    EXPECT_NE(DEBUG_getRecord()->flags & 2, 0u);
    DEBUG_printAt(10, 20, "shown %d", 2);
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_EQ(g_texts[0].x, 10);
    EXPECT_EQ(g_texts[0].y, 20);
    EXPECT_EQ(g_textCopies[0], "shown 2");
    // Output is still on here, so the unchanged count of 1 comes from the missing renderer alone.
    SYS_clearRenderer();
    DEBUG_printAt(0, 0, "no renderer");
    EXPECT_EQ(g_texts.size(), 1u);
}

TEST_F(DebugTest, DrawAtMovesTheRectangleByTheOffsets) {
    DEBUG_setOffsets(5, 0);
    // Only the position moves: x is 10 + 5 = 15 and y is 20 + 0 = 20, while the size stays. No
    // DEBUG_start is needed for a rectangle to arrive, unlike text.
    DEBUG_drawAt(10, 20, 30, 40, 0xFF00FF00u);
    ASSERT_EQ(g_rects.size(), 1u);
    EXPECT_EQ(g_rects[0].x, 15);
    EXPECT_EQ(g_rects[0].y, 20);
    EXPECT_EQ(g_rects[0].width, 30);
    EXPECT_EQ(g_rects[0].height, 40);
    EXPECT_EQ(g_rects[0].colour, 0xFF00FF00u);
    EXPECT_EQ(DEBUG_reset(), 1);
    // Start values other than 0 show that DEBUG_getOffsets really writes both.
    int x = -1;
    int y = -1;
    DEBUG_getOffsets(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(DEBUG_getRecord()->flags, 1u);
}

TEST_F(DebugTest, ErrorTextAndDiagnosticLines) {
    EXPECT_STREQ(DEBUG_errorText(-12), "code -12");
    testing::internal::CaptureStderr();
    // The newline in the captured text is added by DEBUG_printf.
    DEBUG_printf("table full: %s", "names");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "table full: names\n");
}

TEST(DebugExit, PlainExitEndsWithSuccess) {
    // The empty pattern accepts any stderr output, so only the exit code counts.
    EXPECT_EXIT(DEBUG_exit(), testing::ExitedWithCode(0), "");
}
