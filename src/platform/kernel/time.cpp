/*
 * Derives every clock from CLOCK_MONOTONIC in nanoseconds, scaled down to 100 ns ticks or
 * milliseconds, and sleeps with nanosleep. Sleep checks for a pending suspension both before and
 * after it rests.
 */
#include "platform/kernel/time.h"

#include "platform/kernel/wait_dispatcher.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace {

constexpr LONGLONG kCounterFrequency = 10000000;  // 100-nanosecond ticks
constexpr UINT kPeriodMin = 1;
constexpr UINT kPeriodMax = 1000000;

int64_t monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
    if (!counter) return FALSE;
    // Must match kCounterFrequency: one second is 1000000000 / 100 = 10000000 ticks.
    counter->QuadPart = monotonicNanoseconds() / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}

DWORD timeGetTime() {
    // The cast keeps the low 32 bits, which wrap after about 49.7 days; unsigned differences stay
    // right across one wrap.
    return static_cast<DWORD>(GetTickCount64());
}

DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}

ULONGLONG GetTickCount64() {
    return static_cast<ULONGLONG>(monotonicNanoseconds() / 1000000);
}

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = kPeriodMin;
    caps->wPeriodMax = kPeriodMax;
    return MMSYSERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
    return period >= kPeriodMin && period <= kPeriodMax ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

MMRESULT timeEndPeriod(UINT period) {
    return period >= kPeriodMin && period <= kPeriodMax ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

void Sleep(DWORD milliseconds) {
    THREADS_honourPendingSuspend();
    if (milliseconds == 0) {
        sched_yield();
    } else if (milliseconds == INFINITE) {
        for (;;) {
            timespec day{86400, 0};
            nanosleep(&day, nullptr);
        }
    } else {
        // 2500 ms becomes 2 s and 500000000 ns.
        timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
        // nanosleep writes back the time not yet slept, so a signal neither shortens the sleep nor
        // starts it afresh.
        while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
        }
    }
    // Catches a suspension that arrived during the sleep.
    THREADS_honourPendingSuspend();
}
