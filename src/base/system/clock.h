// The system clock: the quit word, the frame counter and the two latest
// microsecond readings of the frame step, the game clock (stops while paused)
// and the paused clock (runs only while paused), and the frame values the frame
// step publishes (frame rate, dt, dt x 30, dt x 60).
//
// The main thread writes all of it; other threads may read the frame values
// and the quit word.
#pragma once

#include <cstdint>

struct SYS_CLOCK {
    uint32_t quit;        // 0 while the program runs
    uint32_t frameCount;  // frames stepped since the clock started
    uint64_t previous;    // the two latest microsecond readings
    uint64_t current;
    uint32_t paused;    // non-zero while the game clock is paused
    uint32_t gameMs;    // last value of the game clock
    uint32_t pausedMs;  // last value of the paused clock
    uint32_t baseMs;    // the reading both clocks count from
};

struct SYS_FRAME_VALUES {
    float frameRate;  // frames per second, at least SYS_MIN_FRAME_RATE
    float dt;         // seconds
    float dt30;       // dt counted in frames of 30 Hz
    float dt60;       // dt counted in frames of 60 Hz
};

// A frame never counts as longer than 1/15 s.
constexpr float SYS_MIN_FRAME_RATE = 15.0f;

// Zero-fills the clock record.
void SYS_resetClock();
// Starts the clocks: quit word 0; the millisecond clock becomes game and paused
// milliseconds and the low halves of both microsecond readings; base and frame
// counter 0 (the message system's start-up does this).
void SYS_startClock();

// Takes the next frame's microsecond reading and derives the frame values, or publishes the
// fixed frame time's values when one is set.
void SYS_advanceFrameClock();
// A run whose frames nobody watches (headless) steps every frame by one fixed time: the
// loading screens' and settle frames' included, so that what a run does after a load does not
// depend on how long the machine took over it. 0 (the default) measures each frame again.
void SYS_setFixedFrameTime(float seconds);
float SYS_getFixedFrameTime();

const SYS_CLOCK* SYS_getClock();
SYS_FRAME_VALUES SYS_getFrameValues();
// Overrides this frame's values (the game's capture mode and settle steps run
// on a fixed step); the next frame step derives them again.
void SYS_setFrameValues(const SYS_FRAME_VALUES& values);
float SYS_getFrameRate();
float SYS_getFrameTime();
float SYS_getFrameTime30();
float SYS_getFrameTime60();
uint32_t SYS_getFrameCount();

// The microsecond reading of the latest frame step.
uint64_t SYS_getFrameMicroseconds();
// The latest frame interval in milliseconds; 0xFFFFFFFF when it does not fit.
uint32_t SYS_getFrameIntervalMs();

uint32_t SYS_getQuit();
void SYS_setQuit(uint32_t quit);

// The millisecond clock (timeGetTime at the finest period).
uint32_t SYS_getMilliseconds();
uint32_t SYS_getGameTimeMs();
uint32_t SYS_getPausedTimeMs();
// Pausing freezes the game clock and continues the paused clock from where it
// stopped; resuming does the reverse. Setting the current state changes nothing.
void SYS_setTimePaused(uint32_t paused);
uint32_t SYS_isTimePaused();
