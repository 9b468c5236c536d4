/*
 * Checks the platform layer's clocks, sleeps and timed waits, then its multimedia timers.
 * Durations are tested against lower bounds only, because a loaded machine may stretch a wait but
 * must never shorten it. Timer callbacks run on another thread and get a pointer to a probe record
 * through the user word; they count in atomics and set events that the test waits on. To show that
 * a timer stays quiet, a later one-shot marks the moment at which the count is read.
 */
#include "platform/kernel/time.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/mm_timer.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(Clocks, CountersMoveForwardAndAgreeOverASleep) {
    LARGE_INTEGER frequency, before, after;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // The counter runs at 10,000,000 a second, so one millisecond is 10,000 counts and the 20 ms
    // sleep below must show at least 200,000.
    EXPECT_EQ(frequency.QuadPart, 10000000);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    DWORD msBefore = timeGetTime();
    ULONGLONG ticksBefore = GetTickCount64();
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // A sleep never ends early: both clocks saw at least its length.
    EXPECT_GE(after.QuadPart - before.QuadPart, 20 * frequency.QuadPart / 1000);
    // Both values are unsigned 32-bit, so the difference stays right even if the clock wraps past
    // zero during the sleep.
    EXPECT_GE(timeGetTime() - msBefore, 20u);
    EXPECT_GE(GetTickCount64() - ticksBefore, 20u);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(Clocks, ATimedWaitLastsAtLeastItsTimeOut) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    LARGE_INTEGER before, after;
    QueryPerformanceCounter(&before);
    // Nobody sets this event, so only the timeout can end the wait.
    EXPECT_EQ(WaitForSingleObject(event, 25), WAIT_TIMEOUT);
    QueryPerformanceCounter(&after);
    // 25 ms at 10,000 counts each, 250,000 in all, which relies on the frequency checked in the
    // test above.
    EXPECT_GE(after.QuadPart - before.QuadPart, 25 * 10000);
    CloseHandle(event);
}

TEST(Clocks, TimerPeriodsAreCheckedAndTheFinestIsOneMillisecond) {
    TIMECAPS caps{};
    // Four bytes cannot hold the two fields of TIMECAPS, so the call must refuse.
    EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO);
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_GE(caps.wPeriodMax, 1000u);
    // Each accepted begin is paired with an end for the same period. The 0 further down lies under
    // the minimum of 1 and is refused, so it needs no end.
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
}

// Timer callbacks report through this record (the user word points at it).
struct TimerProbe {
    std::atomic<int> calls{0};
    std::atomic<int> rearms{0};
    // countCall stores the id it was called with, while rearmFiveTimes stores the id of the timer
    // it has just armed.
    std::atomic<UINT> lastId{0};
    std::atomic<DWORD> callbackThread{0};
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~TimerProbe() { CloseHandle(done); }
};

void CALLBACK countCall(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* probe = reinterpret_cast<TimerProbe*>(user);
    probe->lastId = id;
    probe->callbackThread = GetCurrentThreadId();
    probe->calls++;
}

void CALLBACK countToThree(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* probe = reinterpret_cast<TimerProbe*>(user);
    // Compares with exactly 3, so the event is set once while later ticks of the periodic timer
    // only go on counting.
    if (++probe->calls == 3) SetEvent(probe->done);
}

void CALLBACK signalDone(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    SetEvent(reinterpret_cast<TimerProbe*>(user)->done);
}

// What the base library's tick does: kill its own timer and arm the next one-shot.
void CALLBACK rearmFiveTimes(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* probe = reinterpret_cast<TimerProbe*>(user);
    probe->calls++;
    // The kill comes from inside the timer's own callback, so it must return without waiting for
    // that callback to end; otherwise the timer thread would wait for itself.
    timeKillEvent(id);
    // The first call comes from the test's own arming. Calls 1 to 4 find rearms at 0 to 3 and arm
    // another timer; call 5 finds 4 and signals done, which makes the 5 calls the test expects.
    if (probe->rearms < 4) {
        probe->rearms++;
        probe->lastId = timeSetEvent(2, 3, rearmFiveTimes, user, TIME_ONESHOT);
    } else {
        SetEvent(probe->done);
    }
}

TEST(MultimediaTimer, AOneShotTimerFiresOnceOnTheTimerThread) {
    TimerProbe probe, marker;
    UINT id = timeSetEvent(5, 3, countCall, reinterpret_cast<DWORD_PTR>(&probe), TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    // A later one-shot marks a moment well after the first was due.
    ASSERT_NE(timeSetEvent(40, 3, signalDone, reinterpret_cast<DWORD_PTR>(&marker), TIME_ONESHOT), 0u);
    ASSERT_EQ(WaitForSingleObject(marker.done, INFINITE), WAIT_OBJECT_0);
    // The marker is due 35 ms after the probe, room enough for a wrongly repeated 5 ms timer to
    // show a second call.
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.lastId, id);
    EXPECT_NE(probe.callbackThread, GetCurrentThreadId());
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);  // gone once it has fired
}

TEST(MultimediaTimer, AOneShotTimerReArmedFromItsCallbackKeepsTicking) {
    TimerProbe probe;
    ASSERT_NE(timeSetEvent(2, 3, rearmFiveTimes, reinterpret_cast<DWORD_PTR>(&probe), TIME_ONESHOT), 0u);
    // Should any re-arm fail, no further callback would come and done would never be set, so this
    // wait also covers the ids that rearmFiveTimes does not check.
    ASSERT_EQ(WaitForSingleObject(probe.done, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.calls, 5);
    EXPECT_NE(probe.lastId, 0u);
}

TEST(MultimediaTimer, APeriodicTimerRepeatsUntilKilled) {
    TimerProbe probe;
    UINT id = timeSetEvent(2, 1, countToThree, reinterpret_cast<DWORD_PTR>(&probe), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(WaitForSingleObject(probe.done, INFINITE), WAIT_OBJECT_0);

    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // Read after the kill has returned. More than three ticks may have passed by then, so the
    // later comparison uses this number and not 3.
    int callsAtKill = probe.calls;
    TimerProbe later;
    // Twenty milliseconds is ten periods of the killed timer, so a surviving one would raise the
    // count.
    ASSERT_NE(timeSetEvent(20, 1, signalDone, reinterpret_cast<DWORD_PTR>(&later), TIME_ONESHOT), 0u);
    ASSERT_EQ(WaitForSingleObject(later.done, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.calls, callsAtKill);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

// Handshake between three threads: the timer thread sits in the callback, a second one kills the
// timer, and the test decides when the callback may end.
struct SlowCallback {
    HANDLE inCallback = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE killReturned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> finished{false};
    // A plain field is enough, as it is written before the killer thread is created and the
    // callback does not read it.
    UINT id = 0;
    ~SlowCallback() {
        CloseHandle(inCallback);
        CloseHandle(release);
        CloseHandle(killReturned);
    }
};

void CALLBACK blockUntilReleased(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* slow = reinterpret_cast<SlowCallback*>(user);
    SetEvent(slow->inCallback);
    WaitForSingleObject(slow->release, INFINITE);
    // Set as the last step, so the test can tell a kill that waited for the whole callback from
    // one that returned early.
    slow->finished = true;
}

DWORD WINAPI killTimer(LPVOID parameter) {
    auto* slow = static_cast<SlowCallback*>(parameter);
    timeKillEvent(slow->id);
    // Comes after the kill has returned, so this event staying unset means that the kill is still
    // waiting.
    SetEvent(slow->killReturned);
    return 0;
}

TEST(MultimediaTimer, KillingFromAnotherThreadWaitsForARunningCallback) {
    SlowCallback slow;
    slow.id = timeSetEvent(1, 1, blockUntilReleased, reinterpret_cast<DWORD_PTR>(&slow), TIME_PERIODIC);
    ASSERT_NE(slow.id, 0u);
    ASSERT_EQ(WaitForSingleObject(slow.inCallback, INFINITE), WAIT_OBJECT_0);
    HANDLE killer = CreateThread(nullptr, 0, killTimer, &slow, 0, nullptr);
    // The callback is held at release, so the kill must still be waiting after 30 ms.
    EXPECT_EQ(WaitForSingleObject(slow.killReturned, 30), WAIT_TIMEOUT);
    // The event is manual-reset, so if the periodic timer fires again before the kill takes
    // effect, that callback passes straight through.
    SetEvent(slow.release);
    ASSERT_EQ(WaitForSingleObject(slow.killReturned, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(slow.finished);
    // The killer uses slow, which is on this stack, so it has to end before the record closes its
    // events.
    WaitForSingleObject(killer, INFINITE);
    CloseHandle(killer);
}

TEST(MultimediaTimer, EventFormSetsTheEventAndBadRequestsAreRefused) {
    // Auto-reset: the first successful wait clears the event, so the second wait can only be met
    // by the second timer.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // With TIME_CALLBACK_EVENT_SET the third argument is taken as an event handle to set, not as a
    // function to call, hence the cast.
    ASSERT_NE(timeSetEvent(3, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET),
              0u);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    // A delay of 0 (what a due slot re-arms with) fires at once rather than failing.
    ASSERT_NE(timeSetEvent(0, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET),
              0u);
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    CloseHandle(event);

    EXPECT_EQ(timeSetEvent(5, 1, nullptr, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(1000001, 1, countCall, 0, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(0xFFFFFF), MMSYSERR_INVALPARAM);
}

}  // namespace
