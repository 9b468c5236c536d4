// Transform oscillators: a base matrix moved by up to six channels (turns about x, y, z and
// shifts along x, y, z), each a sine wave or a constant rate. Texture projectors and animated
// furniture declare channels with "transform" lines and ask for the moved matrix every frame.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct INIFILE_TOKENS;

constexpr int OSCILLATOR_CHANNELS = 6;

struct OSCILLATOR {
    MATRIX base;
    uint32_t channelMask;  // bit c: channel c in use
    uint32_t paused;
    float step;                            // the last time step applied (0 while paused)
    float time;                            // seconds
    float amplitude[OSCILLATOR_CHANNELS];  // degrees for turns, units for shifts
    float frequency[OSCILLATOR_CHANNELS];  // 1 / (2 x period), 0 for a constant rate
    float value[OSCILLATOR_CHANNELS];      // accumulated value of constant-rate channels
};

// Base = the matrix or the identity; no channels, everything else 0.
void OSCILLATOR_init(const MATRIX* base, OSCILLATOR* oscillator);
void OSCILLATOR_setBase(OSCILLATOR* oscillator, const MATRIX* base);
// A period of 0 makes a constant-rate channel (amplitude per second). A non-zero phase sets the
// time shared by all channels (and starts a constant-rate channel at amplitude x phase).
void OSCILLATOR_setChannel(int channel, OSCILLATOR* oscillator, float phase, float period, float amplitude);
// From the tokens after index i: channel name ("rx" "ry" "rz" "tx" "ty" "tz", any case; another
// name selects "rx"), amplitude, period and phase, each missing value 0.
void OSCILLATOR_readChannel(int i, OSCILLATOR* oscillator, const INIFILE_TOKENS* line);
void OSCILLATOR_clearChannel(OSCILLATOR* oscillator, int channel);
// Advances by dt unless paused and writes the moved base into out; without channels out is left
// as it is.
void OSCILLATOR_update(OSCILLATOR* oscillator, MATRIX* out, float dt);
// Takes a source's time, steps once by dt and stays paused (an oscillator that follows another's
// clock).
void OSCILLATOR_sync(OSCILLATOR* oscillator, float sourceTime, float dt);
