#include "base/system/timer.h"

#include "platform/windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace {

// Slot work is stepped by hand here (TIMER_step), never by the platform timer,
// except in the tests that start it on purpose.
class TimerSlotsTest : public testing::Test {
protected:
    void SetUp() override {
        TIMER_clearAll();
        s_calls = 0;
        // The step uses the delay of the previous step as the time that passed;
        // an idle step leaves it at 20 ms.
        ASSERT_EQ(TIMER_step(), TIMER_IDLE_DELAY_MS);
    }

    static void count() { ++s_calls; }
    static inline int s_calls = 0;
};

}  // namespace

TEST_F(TimerSlotsTest, WithNoActiveSlotEveryTickWaitsTwentyMilliseconds) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TIMER_step(), TIMER_IDLE_DELAY_MS);
        EXPECT_EQ(TIMER_getCurrentDelay(), TIMER_IDLE_DELAY_MS);
        EXPECT_EQ(TIMER_getDueSlot(), nullptr);
    }
}

TEST_F(TimerSlotsTest, ASlotIsCalledOncePerPeriod) {
    TIMER_SLOT* slot = TIMER_addSlot(count, 50);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->remaining, 50);
    // The first step takes 20 ms off and waits for the rest.
    EXPECT_EQ(TIMER_step(), 30u);
    EXPECT_EQ(TIMER_getDueSlot(), slot);
    EXPECT_EQ(s_calls, 0);
    // From then on each step fires the due slot and waits one period.
    for (int call = 1; call <= 4; ++call) {
        EXPECT_EQ(TIMER_step(), 50u);
        EXPECT_EQ(s_calls, call);
    }
}

TEST_F(TimerSlotsTest, ASlotBeyondASecondWaitsForIdleTicksFirst) {
    TIMER_SLOT* slot = TIMER_addSlot(count, 1500);
    ASSERT_NE(slot, nullptr);
    int idleTicks = 0;
    while (TIMER_step() == TIMER_IDLE_DELAY_MS) {
        ++idleTicks;
        ASSERT_LT(idleTicks, 100);
    }
    // 1500 - 26 x 20 = 980 is the first remaining time below 1000.
    EXPECT_EQ(idleTicks, 25);
    EXPECT_EQ(slot->remaining, 980);
    EXPECT_EQ(TIMER_getCurrentDelay(), 980u);
    EXPECT_EQ(TIMER_getDueSlot(), slot);
}

TEST_F(TimerSlotsTest, TheNextDelayFollowsTheEarliestSlot) {
    struct Case {
        const char* name;
        int32_t remainingA;
        int32_t remainingB;
        int dueIndex;  // -1 none
        uint32_t delay;
    };
    const Case cases[] = {
        {"earlier slot wins", 300, 100, 1, 100},
        {"a tie goes to the slot first in the table", 100, 100, 0, 100},
        {"a late slot fires after 2 ms", -40, 500, 0, TIMER_LATE_DELAY_MS},
        {"a slot due right now waits 1 ms", 0, 500, 0, 1},
        {"both beyond the horizon", 1000, 2000, -1, TIMER_IDLE_DELAY_MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIMER_clearAll();
        TIMER_SLOT* a = TIMER_addSlot(count, 10);
        TIMER_SLOT* b = TIMER_addSlot(count, 10);
        ASSERT_EQ(a, TIMER_getSlot(0));
        ASSERT_EQ(b, TIMER_getSlot(1));
        // Remaining times are set as the step will see them once it has taken
        // off the 20 ms of the previous delay.
        a->remaining = c.remainingA + 20;
        b->remaining = c.remainingB + 20;
        EXPECT_EQ(TIMER_step(), c.delay);
        EXPECT_EQ(TIMER_getDueSlot(), c.dueIndex < 0 ? nullptr : TIMER_getSlot(c.dueIndex));
        // Bring the elapsed time back to 20 ms for the next case.
        TIMER_clearAll();
        TIMER_step();
    }
}

TEST_F(TimerSlotsTest, SixteenSlotsAtMost) {
    for (int i = 0; i < TIMER_SLOT_COUNT; ++i) {
        ASSERT_EQ(TIMER_addSlot(count, 100 + i), TIMER_getSlot(i));
    }
    EXPECT_EQ(TIMER_addSlot(count, 100), nullptr);
    EXPECT_EQ(TIMER_clearSlot(TIMER_getSlot(5)), 1);
    EXPECT_EQ(TIMER_getSlot(5)->flags, 0u);
    EXPECT_EQ(TIMER_addSlot(count, 7), TIMER_getSlot(5));
    EXPECT_EQ(TIMER_getSlot(5)->period, 7u);
}

TEST_F(TimerSlotsTest, FiringASlotAddsItsPeriodAndCallsIt) {
    TIMER_SLOT* slot = TIMER_addSlot(count, 40);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(TIMER_setPeriod(slot, 60), 1);
    slot->remaining = -5;
    TIMER_fireSlot(slot);
    EXPECT_EQ(slot->remaining, 55);
    EXPECT_EQ(s_calls, 1);
    TIMER_SLOT* silent = TIMER_addSlot(nullptr, 10);
    TIMER_fireSlot(silent);  // no callback: only the time moves
    EXPECT_EQ(silent->remaining, 20);
}

namespace {

struct Beat {
    HANDLE reached = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> calls{0};
    int target = 0;
};
Beat* g_beat;

void beat() {
    if (g_beat->calls.fetch_add(1) + 1 == g_beat->target) {
        SetEvent(g_beat->reached);
    }
}

}  // namespace

TEST(TimerTest, ThePlatformTimerServesASlotUntilStopped) {
    Beat state;
    state.target = 3;
    g_beat = &state;
    TIMER_clearAll();
    ASSERT_NE(TIMER_addSlot(beat, 5), nullptr);
    TIMER_init();
    EXPECT_NE(TIMER_getEventId(), 0u);
    // A failure guard, not a synchronisation: the slot ticks every 5 ms.
    ASSERT_EQ(WaitForSingleObject(state.reached, 10000), WAIT_OBJECT_0);
    TIMER_stop();
    EXPECT_EQ(TIMER_getEventId(), 0u);
    CloseHandle(state.reached);
}

// A tick re-arms the timer from the timer thread; a stop that raced with it
// would leave a new timer armed behind it.
TEST(TimerTest, StoppingNeverLeavesATimerArmed) {
    Beat state;
    g_beat = &state;
    for (int cycle = 0; cycle < 25; ++cycle) {
        SCOPED_TRACE(cycle);
        TIMER_clearAll();
        state.calls = 0;
        state.target = 1 + cycle % 3;
        ASSERT_NE(TIMER_addSlot(beat, 1), nullptr);
        TIMER_init();
        ASSERT_EQ(WaitForSingleObject(state.reached, 10000), WAIT_OBJECT_0);
        TIMER_stop();
        const int callsAtStop = state.calls.load();
        EXPECT_EQ(TIMER_getEventId(), 0u);
        // Nothing is left to kill, and no tick is left to run.
        TIMER_stop();
        EXPECT_EQ(state.calls.load(), callsAtStop);
    }
    CloseHandle(state.reached);
}

TEST(TimerClockTest, CounterReadingsConvertExactlyWithoutOverflow) {
    struct Case {
        uint64_t counter;
        uint64_t frequency;
    };
    const Case cases[] = {
        {0, 10000000},
        {10000000, 10000000},
        {12345, 1000},
        {3579545ull * 86400 * 365, 3579545},  // a year on an ACPI counter
        {(1ull << 63) - 1, 3000000000ull},    // far past where counter x 1e6 overflows
        {~0ull, 10000000},
        {999, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        const unsigned __int128 exact = static_cast<unsigned __int128>(c.counter) * 1000000u / c.frequency;
        EXPECT_EQ(TIMER_countsToMicroseconds(c.counter, c.frequency), static_cast<uint64_t>(exact));
    }
    EXPECT_EQ(TIMER_countsToMicroseconds(5, 0), 0u);
}

TEST(TimerClockTest, TheMicrosecondClockNeverGoesBack) {
    uint64_t previous = TIMER_getMicroseconds();
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = TIMER_getMicroseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
    // Both clocks read the same time base.
    const uint64_t ms = TIMER_getMilliseconds();
    EXPECT_LE(ms, uint32_t(TIMER_getMicroseconds() / 1000) + 1);
}

namespace {
uint64_t fixedClock() {
    return 7000123456ull;
}
}  // namespace

TEST(TimerClockTest, AClockSourceReplacesBothClocks) {
    TIMER_setClockSource(fixedClock);
    EXPECT_EQ(TIMER_getMicroseconds(), 7000123456ull);
    EXPECT_EQ(TIMER_getMilliseconds(), 7000123u);
    TIMER_setClockSource(nullptr);
    EXPECT_NE(TIMER_getMicroseconds(), 7000123456ull);
}

TEST(TimerClockTest, SecondsUseTheSinglePrecisionFactor) {
    EXPECT_EQ(TIMER_toSeconds(20000), 20000.0 * static_cast<double>(1e-6f));
    EXPECT_NEAR(TIMER_toSeconds(20000), 0.02, 1e-9);
    EXPECT_EQ(TIMER_toSeconds(0), 0.0);
}
