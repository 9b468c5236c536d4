// Texture reads of four pixels at once (one pixel a lane) from a level that wraps by mask: the
// routines behind SAMPLER_wide, here so that a span can take them inline. Each lane computes what
// the one-pixel sampler computes, to the bit.
#pragma once

#include "platform/d3d9/pipeline.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// A second form of the bilinear read (and of the lean spans) for processors with AVX2, chosen at
// run time. Each function of that form carries this attribute, which GCC and clang both honour.
#define VANTREL_SAMPLER_AVX2 1
#define VANTREL_SAMPLER_AVX2_TARGET __attribute__((target("avx2")))
#endif

namespace d3d9sim {

#if defined(__SSE2__)
// floor() of values held within 2^24 (texelSpace), where truncation is exact.
[[gnu::always_inline]] inline __m128 SAMPLER_floorWide(__m128 x) {
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
}

// texelSpace of four coordinates.
[[gnu::always_inline]] inline __m128 SAMPLER_texelSpaceWide(__m128 t, int size) {
    __m128 x = _mm_mul_ps(t, _mm_set1_ps(static_cast<float>(size)));
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
    return _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-16777216.0f)), _mm_set1_ps(16777216.0f));
}

// r, g, b, a of four texels (one a lane) in 0..1, the products kPixelByteScaled holds.
[[gnu::always_inline]] inline void SAMPLER_texelChannels(__m128i t, __m128 out[4]) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 scale = _mm_set1_ps(1.0f / 255.0f);
    out[0] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(t, 16), byte)), scale);
    out[1] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(t, 8), byte)), scale);
    out[2] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(t, byte)), scale);
    out[3] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(t, 24)), scale);
}

[[gnu::always_inline]] inline __m128i SAMPLER_gatherTexels(const uint32_t* texels, __m128i index) {
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    return _mm_set_epi32(static_cast<int>(texels[i[3]]), static_cast<int>(texels[i[2]]), static_cast<int>(texels[i[1]]),
                         static_cast<int>(texels[i[0]]));
}

// The four texels a bilinear read of texel-space (x, y) takes from a level wrapped by mask: the
// columns ax0, ax1 and row offsets row0, row1, and the weights tx, ty.
struct SamplerCorners {
    __m128 tx, ty;
    __m128i ax0, ax1, row0, row1;
};

[[gnu::always_inline]] inline SamplerCorners SAMPLER_corners(const SamplerLevel& level, __m128 x, __m128 y) {
    const __m128i maskX = _mm_set1_epi32(level.width - 1), maskY = _mm_set1_epi32(level.height - 1);
    const int rowShift = std::countr_zero(static_cast<unsigned>(level.width));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 fx = _mm_sub_ps(x, half), fy = _mm_sub_ps(y, half);
    const __m128 x0f = SAMPLER_floorWide(fx), y0f = SAMPLER_floorWide(fy);
    const __m128i x0 = _mm_cvttps_epi32(x0f), y0 = _mm_cvttps_epi32(y0f);
    const __m128i one = _mm_set1_epi32(1);
    SamplerCorners q;
    q.tx = _mm_sub_ps(fx, x0f);
    q.ty = _mm_sub_ps(fy, y0f);
    q.ax0 = _mm_and_si128(x0, maskX);
    q.ax1 = _mm_and_si128(_mm_add_epi32(x0, one), maskX);
    q.row0 = _mm_slli_epi32(_mm_and_si128(y0, maskY), rowShift);
    q.row1 = _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(y0, one), maskY), rowShift);
    return q;
}

// sampleDirect<Linear, true> over four pixels: the same floors, weights and lerps per lane.
template <bool Linear>
[[gnu::always_inline]] inline void SAMPLER_wideMasked(const SamplerSetup& s, __m128 u, __m128 v, __m128 out[4]) {
    const SamplerLevel& level = s.levels[0][std::min(s.maxMipLevel, s.levelCount - 1)];
    const __m128 x = SAMPLER_texelSpaceWide(u, level.width);
    const __m128 y = SAMPLER_texelSpaceWide(v, level.height);
    const __m128i maskX = _mm_set1_epi32(level.width - 1), maskY = _mm_set1_epi32(level.height - 1);
    const int rowShift = std::countr_zero(static_cast<unsigned>(level.width));
    if constexpr (!Linear) {
        const __m128i ax = _mm_and_si128(_mm_cvttps_epi32(SAMPLER_floorWide(x)), maskX);
        const __m128i ay = _mm_and_si128(_mm_cvttps_epi32(SAMPLER_floorWide(y)), maskY);
        SAMPLER_texelChannels(SAMPLER_gatherTexels(level.texels, _mm_add_epi32(_mm_slli_epi32(ay, rowShift), ax)), out);
    } else {
        const SamplerCorners q = SAMPLER_corners(level, x, y);
        __m128 c00[4], c10[4], c01[4], c11[4];
        SAMPLER_texelChannels(SAMPLER_gatherTexels(level.texels, _mm_add_epi32(q.row0, q.ax0)), c00);
        SAMPLER_texelChannels(SAMPLER_gatherTexels(level.texels, _mm_add_epi32(q.row0, q.ax1)), c10);
        SAMPLER_texelChannels(SAMPLER_gatherTexels(level.texels, _mm_add_epi32(q.row1, q.ax0)), c01);
        SAMPLER_texelChannels(SAMPLER_gatherTexels(level.texels, _mm_add_epi32(q.row1, q.ax1)), c11);
        // Unrolled, so the corners stay in registers rather than in arrays on the stack.
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const __m128 top = _mm_add_ps(c00[k], _mm_mul_ps(_mm_sub_ps(c10[k], c00[k]), q.tx));
            const __m128 bottom = _mm_add_ps(c01[k], _mm_mul_ps(_mm_sub_ps(c11[k], c01[k]), q.tx));
            out[k] = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), q.ty));
        }
    }
}

#if defined(VANTREL_SAMPLER_AVX2)
// SAMPLER_wideMasked<true> on machines with AVX2: the texels of the left column (rows y0 and y0 + 1)
// share one register and those of the right column another, so the conversions and the first
// lerp run on both rows at once. Every lane takes the same operations in the same order (no
// fused multiply-add), so the values are those of the SSE2 routine to the bit.
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline void SAMPLER_bilinearAvx2(const SamplerSetup& s, __m128 u,
                                                                                    __m128 v, __m128 out[4]) {
    const SamplerLevel& level = s.levels[0][std::min(s.maxMipLevel, s.levelCount - 1)];
    const SamplerCorners q =
        SAMPLER_corners(level, SAMPLER_texelSpaceWide(u, level.width), SAMPLER_texelSpaceWide(v, level.height));
    const __m128 tx = q.tx, ty = q.ty;
    const __m256i left = _mm256_set_m128i(SAMPLER_gatherTexels(level.texels, _mm_add_epi32(q.row1, q.ax0)),
                                          SAMPLER_gatherTexels(level.texels, _mm_add_epi32(q.row0, q.ax0)));
    const __m256i right = _mm256_set_m128i(SAMPLER_gatherTexels(level.texels, _mm_add_epi32(q.row1, q.ax1)),
                                           SAMPLER_gatherTexels(level.texels, _mm_add_epi32(q.row0, q.ax1)));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256 scale = _mm256_set1_ps(1.0f / 255.0f);
    const __m256 weight = _mm256_set_m128(tx, tx);
    const int shifts[4] = {16, 8, 0, 24};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        const __m256i l = _mm256_and_si256(_mm256_srli_epi32(left, shifts[k]), byte);
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(right, shifts[k]), byte);
        const __m256 cl = _mm256_mul_ps(_mm256_cvtepi32_ps(l), scale);
        const __m256 cr = _mm256_mul_ps(_mm256_cvtepi32_ps(r), scale);
        // top in the low half, bottom in the high half
        const __m256 rows = _mm256_add_ps(cl, _mm256_mul_ps(_mm256_sub_ps(cr, cl), weight));
        const __m128 top = _mm256_castps256_ps128(rows), bottom = _mm256_extractf128_ps(rows, 1);
        out[k] = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), ty));
    }
}
#endif
#endif

}  // namespace d3d9sim
