// The arithmetic of one pixel, shared by the general pixel path and the spans specialised per
// draw. Every routine is forced inline so that a span that passes constant operations, factors
// or formats gets the switches folded away, while the general path passes run-time values and
// computes exactly the same floats.
#pragma once

#include "platform/d3d9/pipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9sim {

// Written as a maximum then a minimum, which compile to maxss and minss without branches: NaN
// and -0 give +0, as the comparison x > 0 fails for them.
[[gnu::always_inline]] inline float PIXELOPS_saturate(float x) {
    const float low = x > 0.0f ? x : 0.0f;
    return low < 1.0f ? low : 1.0f;
}

[[gnu::always_inline]] inline uint32_t PIXELOPS_toByte(float x) {
    return static_cast<uint32_t>(PIXELOPS_saturate(x) * 255.0f + 0.5f);
}

// 0xAARRGGBB of a saturated colour (c: r, g, b, a).
[[gnu::always_inline]] inline uint32_t PIXELOPS_pack(const float c[4]) {
#if defined(__SSE2__)
    // The same products per lane: max with 0 first (NaN gives 0), min with 1, * 255 + 0.5, truncated.
    __m128 x = _mm_loadu_ps(c);
    x = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    i = _mm_shuffle_epi32(i, _MM_SHUFFLE(3, 0, 1, 2));  // r, g, b, a -> b, g, r, a
    i = _mm_packs_epi32(i, i);
    i = _mm_packus_epi16(i, i);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(i));
#else
    return (PIXELOPS_toByte(c[3]) << 24) | (PIXELOPS_toByte(c[0]) << 16) | (PIXELOPS_toByte(c[1]) << 8) |
           PIXELOPS_toByte(c[2]);
#endif
}

[[gnu::always_inline]] inline bool PIXELOPS_compare(DWORD func, float value, float reference) {
    switch (func) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return value < reference;
        case D3DCMP_EQUAL: return value == reference;
        case D3DCMP_LESSEQUAL: return value <= reference;
        case D3DCMP_GREATER: return value > reference;
        case D3DCMP_NOTEQUAL: return value != reference;
        case D3DCMP_GREATEREQUAL: return value >= reference;
        default: return true;
    }
}

// What a stage's arguments may read: the channels of one pixel (float) or of several.
template <class Channels>
struct StageInputsOf {
    const Channels* diffuse;
    const Channels* specular;
    const Channels* current;
    const Channels* temp;
    const Channels* texture;
    const Channels* factor;
    const Channels* constant;
};
using StageInputs = StageInputsOf<float>;

// Where an argument's values come from (D3DTA_* select codes).
template <class Channels>
[[gnu::always_inline]] inline const Channels* PIXELOPS_source(DWORD code, const StageInputsOf<Channels>& in) {
    switch (code & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: return in.diffuse;
        case D3DTA_CURRENT: return in.current;
        case D3DTA_TEXTURE: return in.texture;
        case D3DTA_TFACTOR: return in.factor;
        case D3DTA_SPECULAR: return in.specular;
        case D3DTA_TEMP: return in.temp;
        case D3DTA_CONSTANT: return in.constant;
        default: return in.current;
    }
}

// The values of argument `code` read from src: src itself when no modifier applies (the common
// case, no copy), else the modified values in `scratch`.
[[gnu::always_inline]] inline const float* PIXELOPS_modify(DWORD code, const float* src, float scratch[4]) {
    if ((code & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0) return src;
    for (int k = 0; k < 4; ++k) scratch[k] = src[k];
    if (code & D3DTA_COMPLEMENT) {
        for (int k = 0; k < 4; ++k) scratch[k] = 1.0f - scratch[k];
    }
    if (code & D3DTA_ALPHAREPLICATE) scratch[0] = scratch[1] = scratch[2] = scratch[3];
    return scratch;
}

// One texture operation on components [first, first + count) of the arguments.
[[gnu::always_inline]] inline void PIXELOPS_operate(DWORD op, const float* a0, const float* a1, const float* a2,
                                                    const StageInputs& in, int first, int count, float* out) {
    for (int k = first; k < first + count; ++k) {
        float r;
        switch (op) {
            case D3DTOP_SELECTARG1: r = a1[k]; break;
            case D3DTOP_SELECTARG2: r = a2[k]; break;
            case D3DTOP_MODULATE: r = a1[k] * a2[k]; break;
            case D3DTOP_MODULATE2X: r = 2.0f * a1[k] * a2[k]; break;
            case D3DTOP_MODULATE4X: r = 4.0f * a1[k] * a2[k]; break;
            case D3DTOP_ADD: r = a1[k] + a2[k]; break;
            case D3DTOP_ADDSIGNED: r = a1[k] + a2[k] - 0.5f; break;
            case D3DTOP_ADDSIGNED2X: r = 2.0f * (a1[k] + a2[k] - 0.5f); break;
            case D3DTOP_SUBTRACT: r = a1[k] - a2[k]; break;
            case D3DTOP_ADDSMOOTH: r = a1[k] + a2[k] - a1[k] * a2[k]; break;
            case D3DTOP_BLENDDIFFUSEALPHA: r = a1[k] * in.diffuse[3] + a2[k] * (1.0f - in.diffuse[3]); break;
            case D3DTOP_BLENDTEXTUREALPHA: r = a1[k] * in.texture[3] + a2[k] * (1.0f - in.texture[3]); break;
            case D3DTOP_BLENDFACTORALPHA: r = a1[k] * in.factor[3] + a2[k] * (1.0f - in.factor[3]); break;
            case D3DTOP_BLENDCURRENTALPHA: r = a1[k] * in.current[3] + a2[k] * (1.0f - in.current[3]); break;
            case D3DTOP_BLENDTEXTUREALPHAPM: r = a1[k] + a2[k] * (1.0f - in.texture[3]); break;
            case D3DTOP_MODULATEALPHA_ADDCOLOR: r = k == 3 ? a1[k] : a1[k] + a1[3] * a2[k]; break;
            case D3DTOP_MODULATECOLOR_ADDALPHA: r = k == 3 ? a1[k] : a1[k] * a2[k] + a1[3]; break;
            case D3DTOP_MODULATEINVALPHA_ADDCOLOR: r = k == 3 ? a1[k] : (1.0f - a1[3]) * a2[k] + a1[k]; break;
            case D3DTOP_MODULATEINVCOLOR_ADDALPHA: r = k == 3 ? a1[k] : (1.0f - a1[k]) * a2[k] + a1[3]; break;
            case D3DTOP_DOTPRODUCT3:
                r = 4.0f * ((a1[0] - 0.5f) * (a2[0] - 0.5f) + (a1[1] - 0.5f) * (a2[1] - 0.5f) +
                            (a1[2] - 0.5f) * (a2[2] - 0.5f));
                break;
            case D3DTOP_MULTIPLYADD: r = a0[k] + a1[k] * a2[k]; break;
            case D3DTOP_LERP: r = a0[k] * a1[k] + (1.0f - a0[k]) * a2[k]; break;
            default: r = a1[k]; break;  // PREMODULATE and the bump operations pass their first argument
        }
        out[k] = PIXELOPS_saturate(r);
    }
}

[[gnu::always_inline]] inline float PIXELOPS_blendFactor(DWORD factor, int k, const float* src, const float* dst,
                                                         const float* constant) {
    switch (factor) {
        case D3DBLEND_ZERO: return 0.0f;
        case D3DBLEND_ONE: return 1.0f;
        case D3DBLEND_SRCCOLOR: return src[k];
        case D3DBLEND_INVSRCCOLOR: return 1.0f - src[k];
        case D3DBLEND_SRCALPHA: return src[3];
        case D3DBLEND_INVSRCALPHA: return 1.0f - src[3];
        case D3DBLEND_DESTALPHA: return dst[3];
        case D3DBLEND_INVDESTALPHA: return 1.0f - dst[3];
        case D3DBLEND_DESTCOLOR: return dst[k];
        case D3DBLEND_INVDESTCOLOR: return 1.0f - dst[k];
        case D3DBLEND_SRCALPHASAT: return k == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
        case D3DBLEND_BLENDFACTOR: return constant[k];
        case D3DBLEND_INVBLENDFACTOR: return 1.0f - constant[k];
        default: return 1.0f;
    }
}

[[gnu::always_inline]] inline float PIXELOPS_blendOne(DWORD op, float s, float sf, float d, float df) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return s * sf - d * df;
        case D3DBLENDOP_REVSUBTRACT: return d * df - s * sf;
        case D3DBLENDOP_MIN: return std::min(s, d);
        case D3DBLENDOP_MAX: return std::max(s, d);
        default: return s * sf + d * df;
    }
}

// Values of the bytes 0..255 as colour components: b * (1 / 255), as texels are read, and
// b / 255, as the frame buffer is read for blending. Tables give the same floats as the sums.
extern const std::array<float, 256> kPixelByteScaled;
extern const std::array<float, 256> kPixelByteDivided;

// The blended colour of source `color` over the frame-buffer pixel `old` (0xAARRGGBB). The
// source and destination factors have BOTHSRCALPHA and BOTHINVSRCALPHA already split.
[[gnu::always_inline]] inline void PIXELOPS_blend(DWORD src, DWORD dest, DWORD op, bool separateAlpha, DWORD srcAlpha,
                                                  DWORD destAlpha, DWORD opAlpha, const float* constant,
                                                  const float color[4], uint32_t old, float result[4]) {
    const float dst[4] = {kPixelByteDivided[(old >> 16) & 0xFF], kPixelByteDivided[(old >> 8) & 0xFF],
                          kPixelByteDivided[old & 0xFF], kPixelByteDivided[old >> 24]};
    for (int k = 0; k < 3; ++k) {
        result[k] = PIXELOPS_blendOne(op, color[k], PIXELOPS_blendFactor(src, k, color, dst, constant), dst[k],
                                      PIXELOPS_blendFactor(dest, k, color, dst, constant));
    }
    if (separateAlpha) {
        result[3] = PIXELOPS_blendOne(opAlpha, color[3], PIXELOPS_blendFactor(srcAlpha, 3, color, dst, constant),
                                      dst[3], PIXELOPS_blendFactor(destAlpha, 3, color, dst, constant));
    } else {
        result[3] = PIXELOPS_blendOne(op, color[3], PIXELOPS_blendFactor(src, 3, color, dst, constant), dst[3],
                                      PIXELOPS_blendFactor(dest, 3, color, dst, constant));
    }
}

// The alpha test and fog of a shaded colour (v: the pixel's varyings, w its depth in view
// space, z the interpolated depth); false when the alpha test discards it.
[[gnu::always_inline]] inline bool PIXELOPS_testAndFog(const PixelSetup& setup, const float* v, float w, float z,
                                                       float out[4]) {
    if (setup.alphaTest) {
        const float alpha = static_cast<float>(PIXELOPS_toByte(out[3]));
        if (!PIXELOPS_compare(setup.alphaFunc, alpha, static_cast<float>(setup.alphaRef))) return false;
    }
    if (setup.fog) {
        float f;
        if (setup.fogTableMode == D3DFOG_NONE) {
            f = v[kVaryingFog];
        } else {
            const float d = setup.fogUsesW ? w : z;
            switch (setup.fogTableMode) {
                case D3DFOG_EXP: f = std::exp(-setup.fogDensity * d); break;
                case D3DFOG_EXP2: f = std::exp(-(setup.fogDensity * d) * (setup.fogDensity * d)); break;
                default: {
                    const float range = setup.fogEnd - setup.fogStart;
                    f = range != 0.0f ? (setup.fogEnd - d) / range : (d < setup.fogEnd ? 1.0f : 0.0f);
                    break;
                }
            }
        }
        f = PIXELOPS_saturate(f);
        for (int k = 0; k < 3; ++k) out[k] = f * out[k] + (1.0f - f) * setup.fogColor[k];
    }
    return true;
}

// The texture of fixed-function stage `slot` at coordinates `coords`, with its projection and
// level of detail.
void PIXEL_sampleSlot(const PixelSetup& setup, const PixelContext& pixel, int slot, const float* coords, float out[4]);

// The sampling callback handed to pixel shaders; context is a ShaderSampleContext.
struct ShaderSampleContext {
    const PixelSetup* setup;
    const PixelContext* pixel;
};
void PIXEL_shaderSample(const void* context, UINT stage, const float coords[4], float out[4]);

}  // namespace d3d9sim
