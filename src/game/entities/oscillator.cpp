/*
 * Moves a stored base matrix by up to six channels and hands the result to the caller.
 * OSCILLATOR_init comes first because it wipes the whole struct; channels are then set directly or
 * from a token line, and OSCILLATOR_update runs once per frame. The sine channels share one clock,
 * while each constant-rate channel keeps its own running value. Every update starts again from the
 * base, so rounding errors do not build up in the matrix.
 */
#include "game/entities/oscillator.h"

#include <cmath>

#include "base/maths/matrix.h"
#include "base/text/ini_file.h"

namespace {

const INIFILE_ENUM kOscillatorChannelNames[] = {{"rx", 0}, {"ry", 1}, {"rz", 2},   {"tx", 3},
                                                {"ty", 4}, {"tz", 5}, {nullptr, 0}};

constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

void OSCILLATOR_init(const MATRIX* base, OSCILLATOR* o) {
    *o = OSCILLATOR{};
    OSCILLATOR_setBase(o, base);
}

void OSCILLATOR_setBase(OSCILLATOR* o, const MATRIX* base) {
    if (base != nullptr)
        o->base = *base;
    else
        MAT_identity(&o->base);
}

void OSCILLATOR_setChannel(int channel, OSCILLATOR* o, float phase, float period, float amplitude) {
    if (channel < 0 || channel >= OSCILLATOR_CHANNELS) return;
    o->amplitude[channel] = amplitude;
    // A full sine cycle lasts twice the period. With period 2 the frequency is 0.25, so the value
    // peaks at 1 s and crosses zero at 2 s.
    o->frequency[channel] = period != 0.0f ? 1.0f / (2.0f * period) : 0.0f;
    o->channelMask |= 1u << channel;
    if (phase != 0.0f) {
        o->time = phase;
        if (period == 0.0f) o->value[channel] = amplitude * phase;
    }
}

void OSCILLATOR_readChannel(int i, OSCILLATOR* o, const INIFILE_TOKENS* line) {
    const int channel = INIFILE_getEnum(i, kOscillatorChannelNames, line);
    const float amplitude = INIFILE_getFloat(i + 1, line);
    const float period = INIFILE_getFloat(i + 2, line);
    const float phase = INIFILE_getFloat(i + 3, line);
    OSCILLATOR_setChannel(channel, o, phase, period, amplitude);
}

void OSCILLATOR_clearChannel(OSCILLATOR* o, int channel) {
    if (channel >= 0 && channel < OSCILLATOR_CHANNELS) o->channelMask &= ~(1u << channel);
}

void OSCILLATOR_update(OSCILLATOR* o, MATRIX* out, float dt) {
    if (o->paused) {
        o->step = 0.0f;
    } else {
        o->time += dt;
        o->step = dt;
    }
    if (o->channelMask == 0) return;
    *out = o->base;
    for (int c = 0; c < OSCILLATOR_CHANNELS; ++c) {
        if (!(o->channelMask & (1u << c))) continue;
        float value;
        if (o->frequency[c] == 0.0f) {
            o->value[c] += o->step * o->amplitude[c];
            value = o->value[c];
        } else {
            const float x = o->time * o->frequency[c];
            // Dropping the whole cycles leaves the sine the same and keeps its argument small, so
            // precision holds as time grows.
            value = o->amplitude[c] * std::sin(2.0f * 3.14159265f * (x - std::trunc(x)));
        }
        if (c < 3) {
            float angles[3] = {0.0f, 0.0f, 0.0f};
            angles[c] = value * kDegreesToRadians;
            MATRIX turn;
            MAT_fromEuler(&turn, angles[0], angles[1], angles[2]);
            // The translation row is saved and put back, so a turn changes only the orientation.
            const float tx = out->m[3][0], ty = out->m[3][1], tz = out->m[3][2];
            MAT_multiply3x3(&turn, out, out);
            out->m[3][0] = tx;
            out->m[3][1] = ty;
            out->m[3][2] = tz;
            out->m[3][3] = 1.0f;
        } else {
            out->m[3][c - 3] += value;
        }
    }
}

void OSCILLATOR_sync(OSCILLATOR* o, float sourceTime, float dt) {
    o->time = sourceTime;
    // Unpaused for this one update so that constant-rate channels advance by dt; the clock ends at
    // sourceTime + dt.
    o->paused = 0;
    MATRIX unused = o->base;
    OSCILLATOR_update(o, &unused, dt);
    o->paused = 1;
}
