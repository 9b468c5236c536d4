/*
 * Checks the frame step, SYS_frameSync, with the values it measures, the messages it delivers, and
 * the game and paused clocks. Time comes from a ManualClock that the tests move by hand, so each
 * interval is known to the microsecond. The fixture starts the library afresh for each test and
 * shuts it down afterwards. A timing test first runs one frame to use up the special first step,
 * then advances the clock, steps again and reads the values.
 */
#include "base/system/frame.h"

#include "base/messages/message.h"
#include "base/system/clock.h"
#include "base/system/library_test_support.h"
#include "base/system/startup.h"
#include "base/system/test_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

class SysFrameTest : public testing::Test {
protected:
    void SetUp() override {
        closeLibraryIfStarted();
        SYS_init();
    }
    // The library closed again, so that the next start-up starts it afresh.
    void TearDown() override { SYS_sendShutdown(); }
    // The millisecond reading at start-up (the clock has not moved since).
    static uint32_t startMs() { return static_cast<uint32_t>(ManualClock::microseconds() / 1000u); }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so both the
    // start-up and the shutdown run on the manual clock.
    ManualClock m_clock;  // installed before the clock starts
};

}  // namespace

// No time has passed since start-up, yet the step yields 1/15 s. A later step with no time in
// between gives 0 instead, as the "no time at all" case shows.
TEST_F(SysFrameTest, TheFirstFrameAfterStartRunsWithTheLongestFrameTime) {
    EXPECT_EQ(SYS_frameSync(), 0);
    EXPECT_EQ(SYS_getFrameCount(), 1u);
    EXPECT_FLOAT_EQ(SYS_getFrameRate(), 15.0f);
    EXPECT_FLOAT_EQ(SYS_getFrameTime(), 1.0f / 15.0f);
}

TEST_F(SysFrameTest, FrameValuesFollowTheMeasuredInterval) {
    // The rate is in frames per second and dt in seconds; dt30 and dt60 are dt times 30 and 60, so
    // 0.02 s gives 0.6 and 1.2.
    struct Case {
        const char* name;
        uint64_t microseconds;
        float rate;
        float dt;
        float dt30;
        float dt60;
        uint32_t intervalMs;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Milliseconds are truncated, so 16667 us reads 16. The cap touches only the rate and the
    // frame times: the 2.5 s stall still reads 2500 ms. 5000000000000 us would be 5000000000 ms,
    // above the 32-bit limit of 4294967295, so the interval stops at 0xFFFFFFFF instead of
    // wrapping.
    const Case cases[] = {
        {"50 frames per second", 20000, 50.0f, 0.02f, 0.6f, 1.2f, 20},
        {"60 frames per second", 16667, 59.9988f, 0.0166670f, 0.500010f, 1.00002f, 16},
        {"exactly 1/15 s", 66667, 14.99993f, 1.0f / 15.0f, 2.0f, 4.0f, 66},
        {"a stall is capped at 1/15 s", 2500000, 15.0f, 1.0f / 15.0f, 2.0f, 4.0f, 2500},
        {"no time at all", 0, inf, 0.0f, 0.0f, 0.0f, 0},
        {"an interval too long for 32-bit milliseconds", 5000000000000ull, 15.0f, 1.0f / 15.0f, 2.0f, 4.0f,
         0xFFFFFFFFu},
    };
    // Uses up the first step after start, which would give the first case 1/15 s whatever its
    // interval.
    SYS_frameSync();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t frames = SYS_getFrameCount();
        ManualClock::advance(c.microseconds);
        EXPECT_EQ(SYS_frameSync(), 0);
        EXPECT_EQ(SYS_getFrameCount(), frames + 1);
        // Infinity minus infinity is not a number, so a tolerance is no use for the zero interval
        // and the rate is tested for being infinite.
        if (std::isinf(c.rate)) {
            EXPECT_TRUE(std::isinf(SYS_getFrameRate()));
        } else if (c.rate == 15.0f) {
            // A capped rate is set, not computed from the interval, so it has to be exactly 15.
            EXPECT_EQ(SYS_getFrameRate(), 15.0f);
        } else {
            // The tolerance scales with the rate: at 50 frames per second it is 0.0005.
            EXPECT_NEAR(SYS_getFrameRate(), c.rate, c.rate * 1e-5f);
        }
        EXPECT_NEAR(SYS_getFrameTime(), c.dt, 1e-6f);
        EXPECT_NEAR(SYS_getFrameTime30(), c.dt30, 1e-5f);
        EXPECT_NEAR(SYS_getFrameTime60(), c.dt60, 1e-5f);
        EXPECT_EQ(SYS_getFrameIntervalMs(), c.intervalMs);
        // This is the clock's reading at the step, not the length of the frame.
        EXPECT_EQ(SYS_getFrameMicroseconds(), ManualClock::microseconds());
    }
}

TEST_F(SysFrameTest, TwentyMillisecondsGiveTheExactSinglePrecisionValues) {
    SYS_frameSync();
    ManualClock::advance(20000);
    SYS_frameSync();
    // Compared within a few units in the last place, tighter than the tolerances of the table
    // above.
    const SYS_FRAME_VALUES values = SYS_getFrameValues();
    EXPECT_FLOAT_EQ(values.frameRate, 50.0f);
    EXPECT_FLOAT_EQ(values.dt, 0.02f);
    EXPECT_FLOAT_EQ(values.dt30, 0.6f);
    EXPECT_FLOAT_EQ(values.dt60, 1.2f);
}

// A fixed frame time holds for every frame step whatever time passed, a stall's or none, and
// the measured interval still reads the clock; taken off, the next step measures again.
TEST_F(SysFrameTest, AFixedFrameTimeIsEveryFrameStepsTimeUntilTakenOff) {
    SYS_frameSync();
    SYS_setFixedFrameTime(1.0f / 30.0f);
    for (const uint64_t microseconds : {0ull, 3000ull, 2500000ull}) {
        SCOPED_TRACE(microseconds);
        ManualClock::advance(microseconds);
        SYS_frameSync();
        EXPECT_FLOAT_EQ(SYS_getFrameTime(), 1.0f / 30.0f);
        EXPECT_FLOAT_EQ(SYS_getFrameRate(), 30.0f);
        EXPECT_FLOAT_EQ(SYS_getFrameTime30(), 1.0f);
        EXPECT_FLOAT_EQ(SYS_getFrameTime60(), 2.0f);
        EXPECT_EQ(SYS_getFrameIntervalMs(), microseconds / 1000u);
    }
    // Zero means no fixed time; it is not taken as a frame time of 0.
    SYS_setFixedFrameTime(0.0f);
    ManualClock::advance(20000);
    SYS_frameSync();
    EXPECT_FLOAT_EQ(SYS_getFrameTime(), 0.02f);
}

namespace {

// Lives for the whole process, so a test that uses it has to clear it first.
std::vector<std::string>& frameLog() {
    static std::vector<std::string> log;
    return log;
}

uint32_t logFrameSync(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    frameLog().push_back("framesync");
    return 0;
}

uint32_t logPosted(MSG_MESSAGE*, const MSG_ARGS& args, void*) {
    frameLog().push_back("posted " + std::to_string(args.integer(0)));
    return 0;
}

}  // namespace

TEST_F(SysFrameTest, MessagesFromOtherThreadsArriveInTheFrameStepAfterTheFrameHandlers) {
    frameLog().clear();
    ASSERT_NE(MSG_register("LOADER_DONE", nullptr, MSG_TYPES(MSG_ARG_INT), 0), nullptr);
    MSG_addHandler("LOADER_DONE", logPosted, 0);
    // Added after the other handler, yet it is expected to run first: the order comes from the
    // frame step, not from the order of adding.
    MSG_addHandler("SYSMSG_FRAMESYNC", logFrameSync, 0);

    // The join comes before the log is read, so the two threads never touch it together. The send
    // has only queued the message by then; its handler waits for the frame step.
    std::thread([] { MSG_send("LOADER_DONE", 5); }).join();
    EXPECT_TRUE(frameLog().empty());
    EXPECT_EQ(MSG_countQueued(), 1u);

    SYS_frameSync();
    EXPECT_EQ(frameLog(), (std::vector<std::string>{"framesync", "posted 5"}));
    EXPECT_EQ(MSG_countQueued(), 0u);
}

namespace {

// The handler needs its own record to remove itself, and that is known only once MSG_addHandler
// has returned, so the test fills it in before the first frame.
struct SelfRemoving {
    MSG_HANDLER* handler = nullptr;
    int calls = 0;
};

uint32_t removeSelf(MSG_MESSAGE*, const MSG_ARGS&, void* context) {
    auto* state = static_cast<SelfRemoving*>(context);
    ++state->calls;
    MSG_removeHandlerRef(state->handler);
    return 0;
}

uint32_t ignore(MSG_MESSAGE*, const MSG_ARGS&, void*) {
    return 0;
}

}  // namespace

TEST_F(SysFrameTest, HandlersRemovedDuringTheFrameAreReleasedAtItsEnd) {
    SelfRemoving state;
    state.handler = MSG_addHandler("SYSMSG_FRAMESYNC", removeSelf, 0, &state);
    ASSERT_NE(state.handler, nullptr);
    SYS_frameSync();
    EXPECT_EQ(state.calls, 1);
    // The record went back to its list: the next handler takes the freed slot.
    EXPECT_EQ(MSG_addHandler("SYSMSG_FRAMESYNC", ignore, 0), state.handler);
    // This frame runs the new handler in the reused slot; the count staying at 1 shows that the
    // removed one is not called through it.
    SYS_frameSync();
    EXPECT_EQ(state.calls, 1);
}

TEST_F(SysFrameTest, PausingFreezesTheGameClockAndRunsThePausedClock) {
    const uint32_t start = startMs();
    // The clock counts microseconds, so this is 3000 ms. The clocks are read without any frame
    // step in between.
    ManualClock::advance(3000 * 1000);
    const uint32_t game = SYS_getGameTimeMs();
    EXPECT_EQ(game, start + 3000);
    const uint32_t pausedBefore = SYS_getPausedTimeMs();

    SYS_setTimePaused(1);
    EXPECT_EQ(SYS_isTimePaused(), 1u);
    ManualClock::advance(5000 * 1000);
    EXPECT_EQ(SYS_getGameTimeMs(), game);
    EXPECT_EQ(SYS_getPausedTimeMs(), pausedBefore + 5000);

    SYS_setTimePaused(1);  // already paused: nothing moves
    EXPECT_EQ(SYS_getPausedTimeMs(), pausedBefore + 5000);

    SYS_setTimePaused(0);
    ManualClock::advance(1000 * 1000);
    EXPECT_EQ(SYS_getGameTimeMs(), game + 1000);
    EXPECT_EQ(SYS_getPausedTimeMs(), pausedBefore + 5000);
}

// Both clocks start at the millisecond reading of start-up, and each keeps the time it ran
// whether or not it was read before a pause or a resume.
TEST_F(SysFrameTest, ClocksKeepTheirTimeWhenPausedBeforeTheFirstRead) {
    const uint32_t start = startMs();
    ManualClock::advance(2000 * 1000);
    SYS_setTimePaused(1);
    ManualClock::advance(500 * 1000);
    EXPECT_EQ(SYS_getGameTimeMs(), start + 2000);
    EXPECT_EQ(SYS_getPausedTimeMs(), start + 500);
    SYS_setTimePaused(0);
    ManualClock::advance(100 * 1000);
    EXPECT_EQ(SYS_getPausedTimeMs(), start + 500);
    EXPECT_EQ(SYS_getGameTimeMs(), start + 2100);
    // Unread while paused, the paused clock still stops at the resume.
    SYS_setTimePaused(1);
    ManualClock::advance(300 * 1000);
    SYS_setTimePaused(0);
    // The first pause gave 500 ms and the second 300, so 800 in all, while the game clock keeps
    // the 2000 + 100 ms it ran outside the pauses.
    EXPECT_EQ(SYS_getPausedTimeMs(), start + 800);
    EXPECT_EQ(SYS_getGameTimeMs(), start + 2100);
}

TEST_F(SysFrameTest, TheQuitWordIsTheApplicationsToSet) {
    EXPECT_EQ(SYS_getQuit(), 0u);
    SYS_setQuit(1);
    EXPECT_EQ(SYS_getQuit(), 1u);
    // A frame step leaves the word alone; SYS_resetClock below clears it together with the frame
    // count.
    SYS_frameSync();
    EXPECT_EQ(SYS_getQuit(), 1u);
    SYS_resetClock();
    EXPECT_EQ(SYS_getQuit(), 0u);
    EXPECT_EQ(SYS_getFrameCount(), 0u);
}
