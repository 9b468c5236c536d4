// Pixel programs over four pixels at a time: one SSE lane a pixel, one register a component.
//
// Only ps_1_1 .. ps_1_3 programs of plain arithmetic (mov, add, sub, mul, mad, lrp, dp3, dp4,
// cnd, cmp) and the tex and texcoord instructions run here, the forms a fixed-function stage
// would otherwise do; anything else stays with SHADERVM_runPixel. Every lane computes the same
// float operations in the same order as SHADERVM_runPixel, so the pixels are the same to the bit.
#pragma once

#include "platform/shader/shader_vm.h"

#if defined(__SSE2__)
#include <emmintrin.h>

// A register of four pixels: components x, y, z, w (r, g, b, a), each holding the four lanes.
struct SHADER_Wide {
    __m128 c[4];
};

// Samples `stage` at four lanes' (u, v); writes r, g, b, a of the four.
struct SHADER_WideSampler {
    void (*sample)(const void* context, uint32_t stage, __m128 u, __m128 v, __m128 out[4]) = nullptr;
    const void* context = nullptr;
};

// What a program needs of a four-pixel run, found once per program.
struct SHADER_WidePlan {
    uint64_t zeroSlots = 0;      // register slots read before the program may have written them
    uint32_t stagesSampled = 0;  // bit n: tex reads stage n
    uint32_t texcoordsRead = 0;  // bit n: coordinate set n is read
};

// True when the program can run four pixels at a time; fills `plan`.
bool SHADERVM_planWide(const SHADER_Program& program, SHADER_WidePlan* plan);

// Runs a planned program for four pixels. `texcoord` holds the interpolated coordinate sets
// (at least those the plan reads); `color` gets the saturated output colour.
void SHADERVM_runPixelWide(const SHADER_Program& program, const SHADER_WidePlan& plan, const SHADER_Wide& diffuse,
                           const SHADER_Wide& specular, const SHADER_Wide* texcoord, const float* constants,
                           uint32_t constantCount, const SHADER_WideSampler& sampler, SHADER_Wide* color);
#endif
