// Texture-coordinate animation: scrolling, rotating, scaling, wobbling and flipbook playback of
// a texture stage, told by a small program of 32-bit tokens kept in the material's data block.
// Each draw runs the program into the stage's 4x3 texture transform (rows 0 to 2 the linear
// part, row 3 the translation; only the 2D part is ever changed).
//
// A token is its code followed by its argument words; code 0 ends the program:
//    0 end                         1 timer index (the following tokens use that engine timer)
//   16 rotate, degrees per second 17 rotate by wave x 2 pi
//   32 scale factor               33 scale by wave
//   48 translate u, v             49 / 50 translate along u / v by wave
//   96 scroll, u and v per second 128 flipbook: columns, rows, frame time in seconds
// A wave is five words: mode (non-zero: constant), base, amplitude, phase, frequency.
#pragma once

#include "lm/core/lm_clock.h"

#include <cstddef>
#include <cstdint>

using LM_TexTransform = float[4][3];

enum LM_TexToken : uint32_t {
    LMTOK_END = 0,
    LMTOK_TIMER = 1,
    LMTOK_ROTATE = 16,
    LMTOK_ROTATE_WAVE = 17,
    LMTOK_SCALE = 32,
    LMTOK_SCALE_WAVE = 33,
    LMTOK_TRANSLATE = 48,
    LMTOK_TRANSLATE_WAVE_U = 49,
    LMTOK_TRANSLATE_WAVE_V = 50,
    LMTOK_SCROLL = 96,
    LMTOK_FLIPBOOK = 128
};

struct LM_TexWave {
    uint32_t mode;  // non-zero: the value is always the base
    float base;
    float amplitude;
    float phase;
    float frequency;  // per second; 0 holds the wave at its phase
};

// The 2D transform operations. Scale and rotate work about the image of texture point
// (0.5, 0.5); translate moves along the transform's own axes.
float (*LMTEXMAT_identity(LM_TexTransform m))[3];
float (*LMTEXMAT_scale(LM_TexTransform m, float factor))[3];
void LMTEXMAT_rotate(LM_TexTransform m, float radians);
float (*LMTEXMAT_translate(LM_TexTransform m, float u, float v))[3];

// A wave's value on a timer reading.
float LMTEXANIM_wave(const LM_TexWave& wave, const LM_ClockReading& timer);

// Sets the transform to the identity, then applies the program (null: identity only) on the
// engine's frame clock, starting with its default timer.
void LMTEXANIM_run(const void* program, LM_TexTransform out);
// The same on a table of timer readings. A timer token naming no timer of the table keeps the
// timer in use; rates, frequencies, frame times and flipbook grids of 0 animate nothing.
void LMTEXANIM_runWith(const void* program, const LM_ClockReading* timers, uint32_t timerCount, uint32_t defaultTimer,
                       LM_TexTransform out);

// The words of the program that starts at `program` and may use at most `bytes` bytes, its end
// token included; 0 when a token runs past them or no end is reached. A token of an unknown
// code ends the program where it stands, as the interpreter stops there.
size_t LMTEXANIM_programWords(const void* program, size_t bytes);

// Installs LMTEXANIM_run as the render-state cache's program evaluator.
void LMTEXANIM_install();

// Token writers: each writes its token when `buffer` is not null and returns its length in
// words, so that a first pass with a null buffer sizes a program. Flipbook tokens are written
// by the data's producer.
uint32_t LMTOK_end(uint32_t* buffer);
uint32_t LMTOK_timer(uint32_t* buffer, uint32_t timerIndex);
uint32_t LMTOK_rotate(uint32_t* buffer, float degreesPerSecond);
uint32_t LMTOK_rotateWave(uint32_t* buffer, const LM_TexWave& wave);
uint32_t LMTOK_scale(uint32_t* buffer, float factor);
uint32_t LMTOK_scaleWave(uint32_t* buffer, const LM_TexWave& wave);
uint32_t LMTOK_translate(uint32_t* buffer, float u, float v);
uint32_t LMTOK_translateWaveU(uint32_t* buffer, const LM_TexWave& wave);
uint32_t LMTOK_translateWaveV(uint32_t* buffer, const LM_TexWave& wave);
uint32_t LMTOK_scroll(uint32_t* buffer, float uPerSecond, float vPerSecond);
