/*
 * Keeps one frame counter and three clock readings in a single static record. A reset zeroes the
 * counter and a step adds one to it; both take new readings, and the getters return what was last
 * stored without asking any clock.
 */
#include "lm/core/lm_clock.h"

#include "base/system/clock.h"
#include "platform/kernel/mm_timer.h"
#include "platform/kernel/time.h"

namespace {

LM_FrameClock g_clock{};

// The multimedia timer read at its finest period, as the base library's millisecond clock is.
uint32_t realMilliseconds() {
    TIMECAPS caps{};
    const bool raised = timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR;
    if (raised) timeBeginPeriod(caps.wPeriodMin);
    const uint32_t now = timeGetTime();
    // Ends the period begun above with the same value, as each timeBeginPeriod needs.
    if (raised) timeEndPeriod(caps.wPeriodMin);
    return now;
}

}  // namespace

LM_FrameClock* LM_getFrameClock() {
    return &g_clock;
}

LM_ClockReading LM_clockReading(uint32_t milliseconds) {
    // 12345 ms gives 12 seconds and a fraction of 0.345.
    return LM_ClockReading{milliseconds, milliseconds / 1000, static_cast<float>(milliseconds % 1000) * 0.001f};
}

uint32_t LM_getTimerMs() {
    // An index of 3 or more falls back to game time, which keeps the read inside the array.
    return g_clock.timers[g_clock.defaultTimer < LM_CLOCK_COUNT ? g_clock.defaultTimer : 0].milliseconds;
}

void LM_resetFrameClock() {
    // defaultTimer is not touched, so a choice made earlier outlives the reset.
    g_clock.frame = 0;
    g_clock.timers[LM_CLOCK_GAME] = LM_clockReading(SYS_getGameTimeMs());
    g_clock.timers[LM_CLOCK_PAUSE] = LM_clockReading(SYS_getPausedTimeMs());
    g_clock.timers[LM_CLOCK_REAL] = LM_clockReading(SYS_getMilliseconds());
}

void LM_stepFrameClock() {
    ++g_clock.frame;
    g_clock.timers[LM_CLOCK_GAME] = LM_clockReading(SYS_getGameTimeMs());
    g_clock.timers[LM_CLOCK_PAUSE] = LM_clockReading(SYS_getPausedTimeMs());
    g_clock.timers[LM_CLOCK_REAL] = LM_clockReading(realMilliseconds());
}
