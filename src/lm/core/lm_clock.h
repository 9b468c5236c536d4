// The engine's frame counter and its three clocks (game time, pause time, real time), kept by
// the library's "SYSMSG_FRAMESYNC" handler so that the rest of the engine reads them instead of
// asking the base library.
#pragma once

#include <cstdint>

struct LM_ClockReading {
    uint32_t milliseconds;
    uint32_t seconds;  // milliseconds / 1000
    float fraction;    // (milliseconds mod 1000) x 0.001
};

enum LM_ClockIndex { LM_CLOCK_GAME = 0, LM_CLOCK_PAUSE = 1, LM_CLOCK_REAL = 2, LM_CLOCK_COUNT = 3 };

struct LM_FrameClock {
    uint32_t frame;
    LM_ClockReading timers[LM_CLOCK_COUNT];
    uint32_t defaultTimer;  // the timer animated textures and texture programs follow
};

LM_FrameClock* LM_getFrameClock();
// A reading from milliseconds.
LM_ClockReading LM_clockReading(uint32_t milliseconds);
// Milliseconds of the default timer.
uint32_t LM_getTimerMs();
// Zero frame, game and pause clocks from the base library, real clock from its millisecond
// clock.
void LM_resetFrameClock();
// One frame step: the frame counter and the three clocks.
void LM_stepFrameClock();
