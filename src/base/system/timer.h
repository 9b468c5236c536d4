// The timer and the clocks.
//
// Sixteen timer slots are served by one one-shot multimedia timer that re-arms
// itself after every tick: with a slot due within a second it waits for that
// slot, otherwise it ticks again after 20 ms. Slot callbacks run on the
// platform's timer thread. The slot set-up operations are meant for start-up.
//
// The microsecond clock is the performance counter converted without overflow;
// the millisecond clock is timeGetTime read at the finest timer period. Tests
// may replace both with one microsecond source (TIMER_setClockSource).
#pragma once

#include "platform/win_types.h"

#include <cstdint>

constexpr int TIMER_SLOT_COUNT = 16;
constexpr uint32_t TIMER_SLOT_ACTIVE = 0x80000000u;
constexpr uint32_t TIMER_IDLE_DELAY_MS = 20;  // the re-arm delay with no slot due
constexpr uint32_t TIMER_LATE_DELAY_MS = 2;   // for a slot that is already late
constexpr int32_t TIMER_HORIZON_MS = 1000;    // slots further away wait for idle ticks
constexpr uint32_t TIMER_RESOLUTION_MS = 3;

using TIMER_CALLBACK = void (*)();

struct TIMER_SLOT {
    uint32_t flags;           // TIMER_SLOT_ACTIVE
    uint32_t period;          // milliseconds between two calls
    TIMER_CALLBACK callback;  // may be null
    int32_t remaining;        // milliseconds until due
    uint32_t spare;
};

// Clears the timer state, arms the timer for the first tick (20 ms) and reads
// the performance-counter frequency. The current delay stays 0 until the first
// tick. Calling it again while the timer runs changes nothing.
void TIMER_init();

// Kills the timer. A tick that is running finishes first and arms no further
// tick; no tick runs once this returns.
void TIMER_stop();

// One tick on the platform's timer thread (its arguments are not used).
void CALLBACK TIMER_callback(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

// The tick without re-arming: fires the slot recorded as due, then chooses the
// next one (TIMER_findNext with the current delay as the elapsed time). Returns
// the next delay: the chosen slot's remaining time (TIMER_LATE_DELAY_MS when it
// is negative, at least 1) or TIMER_IDLE_DELAY_MS with none chosen.
uint32_t TIMER_step();

// Subtracts elapsed from every active slot's remaining time and returns the
// slot due first within TIMER_HORIZON_MS (the earliest slot in the table wins
// a tie), or null.
TIMER_SLOT* TIMER_findNext(uint32_t elapsed);

// Takes the first inactive slot: active, period and remaining both = period.
// Null when all 16 are active.
TIMER_SLOT* TIMER_addSlot(TIMER_CALLBACK callback, uint32_t period);
int TIMER_setPeriod(TIMER_SLOT* slot, uint32_t period);  // 1
int TIMER_clearSlot(TIMER_SLOT* slot);                   // 1
int TIMER_clearAll();                                    // 0
// Adds the period to the remaining time and calls the callback when set.
void TIMER_fireSlot(TIMER_SLOT* slot);

// State (for tests and diagnostics).
uint32_t TIMER_getCurrentDelay();
UINT TIMER_getEventId();
TIMER_SLOT* TIMER_getDueSlot();
TIMER_SLOT* TIMER_getSlot(int index);

// --- Clocks -------------------------------------------------------------------

// Microseconds since an arbitrary origin; monotonic.
uint64_t TIMER_getMicroseconds();
// A performance-counter reading in microseconds, exact and without overflow of
// an intermediate product (0 for a frequency of 0).
uint64_t TIMER_countsToMicroseconds(uint64_t counter, uint64_t frequency);
// microseconds x 1e-6, the constant taken in single precision.
double TIMER_toSeconds(uint64_t microseconds);
// A 32-bit millisecond count (timeGetTime at the finest timer period).
uint32_t TIMER_getMilliseconds();

// Replaces the clock (null restores the platform's): the microsecond clock
// reads the source, the millisecond clock reads it divided by 1000.
using TIMER_CLOCK_SOURCE = uint64_t (*)();
void TIMER_setClockSource(TIMER_CLOCK_SOURCE source);
