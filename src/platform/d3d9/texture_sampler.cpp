// Texture sampling: address modes, point and bilinear filters, mip selection and cube faces.
#include "platform/d3d9/pipeline.h"

#include "platform/d3d9/pixel_ops.h"
#include "platform/d3d9/sampler_wide.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9sim {
namespace {

// Maps an integer texel coordinate into 0..size-1 by the address mode; -1 = border.
int address(int i, int size, DWORD mode) {
    // The size must be at least 1. Except for the border marker, each result is used as an index
    // without a further check.
    switch (mode) {
        case D3DTADDRESS_WRAP: {
            // Power-of-two sizes (nearly every texture) wrap by mask, negative coordinates too.
            if ((size & (size - 1)) == 0) return i & (size - 1);
            // The remainder keeps the sign of i: for size 6, -1 gives -1, which becomes 5.
            int r = i % size;
            return r < 0 ? r + size : r;
        }
        case D3DTADDRESS_MIRROR: {
            // One period is the texture followed by its mirror image. For size 4, coordinate 5
            // lands in the mirrored half and gives 7 - 5 = 2, while -1 becomes 7 and then 0. Twice
            // a power of two is again one, so the mask works here too.
            const int period = 2 * size;
            int r;
            if ((size & (size - 1)) == 0) {
                r = i & (period - 1);
            } else {
                r = i % period;
                if (r < 0) r += period;
            }
            return r < size ? r : period - 1 - r;
        }
        case D3DTADDRESS_MIRRORONCE: {
            // Reflects once around zero, so -1 gives 0 and -2 gives 1, and then holds the last
            // texel further out on both sides.
            int m = i < 0 ? -i - 1 : i;
            return m < size ? m : size - 1;
        }
        case D3DTADDRESS_BORDER: return (i < 0 || i >= size) ? -1 : i;
        default:  // CLAMP
            return i < 0 ? 0 : (i >= size ? size - 1 : i);
    }
}

// The texel at addressed coordinates (ax, ay), or the border colour when either is -1.
void texel(const SamplerSetup& s, const SamplerLevel& level, int ax, int ay, float out[4]) {
    if (ax < 0 || ay < 0) {
        for (int k = 0; k < 4; ++k) out[k] = s.border[k];
        return;
    }
    const uint32_t t = level.texels[ay * level.width + ax];
    // Reorders 0xAARRGGBB into r, g, b, a: 0xFF800000 yields the scaled 0x80 first and the scaled
    // 0xFF last.
    out[0] = kPixelByteScaled[(t >> 16) & 0xFF];
    out[1] = kPixelByteScaled[(t >> 8) & 0xFF];
    out[2] = kPixelByteScaled[t & 0xFF];
    out[3] = kPixelByteScaled[t >> 24];
}

// A texel-space coordinate held where floor() fits an int; NaN reads as 0. Beyond 2^24 a float
// no longer tells texels apart, so nothing is lost.
float texelSpace(float t, int size) {
    const float x = t * static_cast<float>(size);
    // Only NaN differs from itself. It has to be caught before the clamp, which would let it
    // through to an undefined conversion to int; infinities end at the bounds.
    return x != x ? 0.0f : std::clamp(x, -16777216.0f, 16777216.0f);
}

// Reads one mip level with the given filter. Both address modes are parameters because cube faces
// override those of the setup.
void sampleLevel(const SamplerSetup& s, const SamplerLevel& level, float u, float v, bool linear, DWORD modeU,
                 DWORD modeV, float out[4]) {
    const float x = texelSpace(u, level.width);
    const float y = texelSpace(v, level.height);
    if (!linear) {
        // Floor matters for negative coordinates: -0.25 must become texel -1, which wrapping turns
        // into the last texel, where a cast would give 0.
        texel(s, level, address(static_cast<int>(std::floor(x)), level.width, modeU),
              address(static_cast<int>(std::floor(y)), level.height, modeV), out);
        return;
    }
    // Texel centres lie at half positions, so half a texel is taken off first. With width 4 and u
    // 0.5, x is 2 and fx is 1.5, which mixes texels 1 and 2 equally.
    const float fx = x - 0.5f, fy = y - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    // Each column and row is addressed once for the four texels.
    const int ax0 = address(x0, level.width, modeU), ax1 = address(x0 + 1, level.width, modeU);
    // The neighbour is addressed separately and not derived from the first result: wrapping may
    // send it to row 0, and border mode may put just one of the two outside.
    const int ay0 = address(y0, level.height, modeV), ay1 = address(y0 + 1, level.height, modeV);
    float c00[4], c10[4], c01[4], c11[4];
    texel(s, level, ax0, ay0, c00);
    texel(s, level, ax1, ay0, c10);
    texel(s, level, ax0, ay1, c01);
    texel(s, level, ax1, ay1, c11);
    for (int k = 0; k < 4; ++k) {
        const float top = c00[k] + (c10[k] - c00[k]) * tx;
        const float bottom = c01[k] + (c11[k] - c01[k]) * tx;
        out[k] = top + (bottom - top) * ty;
    }
}

// Picks the cube face of a direction and the face coordinates (0..1).
int cubeFace(float x, float y, float z, float* u, float* v) {
    // The component of largest magnitude chooses the face, and ties go to x, then y. Faces 0 to 5
    // are +x, -x, +y, -y, +z, -z. The direction (1, 0, -0.5) gives face 0 with sc 0.5, so u is
    // 0.75 and v is 0.5.
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float sc, tc, ma;
    int face;
    if (ax >= ay && ax >= az) {
        face = x >= 0 ? 0 : 1;
        sc = x >= 0 ? -z : z;
        tc = -y;
        ma = ax;
    } else if (ay >= az) {
        face = y >= 0 ? 2 : 3;
        sc = x;
        tc = y >= 0 ? z : -z;
        ma = ay;
    } else {
        face = z >= 0 ? 4 : 5;
        sc = z >= 0 ? x : -x;
        tc = -y;
        ma = az;
    }
    // This happens only for a zero direction, which then reads the centre of face 0 and avoids a
    // division by zero.
    if (ma <= 0.0f) ma = 1.0f;
    *u = 0.5f * (sc / ma + 1.0f);
    *v = 0.5f * (tc / ma + 1.0f);
    return face;
}

#if defined(__SSE2__)
// r, g, b, a of a texel in 0..1 in one register: the same products as kPixelByteScaled.
inline __m128 texelVector(uint32_t t) {
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zeros twice widens the four bytes to 32-bit integers. The lowest byte
    // comes first, so the order is b, g, r, a until the shuffle.
    __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(t)), zero), zero);
    x = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 0, 1, 2));  // b, g, r, a -> r, g, b, a
    return _mm_mul_ps(_mm_cvtepi32_ps(x), _mm_set1_ps(1.0f / 255.0f));
}
#endif

// The direct path: the most detailed level, filter `Linear`; `Masked` when both address modes
// wrap and both sizes are powers of two, so addressing is a mask and no texel is a border.
template <bool Linear, bool Masked>
void sampleDirect(const SamplerSetup& s, float u, float v, float out[4]) {
    // Reads face 0 without checking, so it relies on SAMPLER_direct having refused cubes and empty
    // level lists.
    const SamplerLevel& level = s.levels[0][std::min(s.maxMipLevel, s.levelCount - 1)];
    if constexpr (!Masked) {
        sampleLevel(s, level, u, v, Linear, s.addressU, s.addressV, out);
    } else {
        const float x = texelSpace(u, level.width);
        const float y = texelSpace(v, level.height);
        const int maskX = level.width - 1, maskY = level.height - 1;
        if constexpr (!Linear) {
            texel(s, level, static_cast<int>(std::floor(x)) & maskX, static_cast<int>(std::floor(y)) & maskY, out);
        } else {
            const float fx = x - 0.5f, fy = y - 0.5f;
            const float x0f = std::floor(fx), y0f = std::floor(fy);
            const float tx = fx - x0f, ty = fy - y0f;
            const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
            // The mask also wraps the neighbour: at width 8, texel 7 has neighbour 8 & 7 = 0, and
            // -1 & 7 is 7.
            const int ax0 = x0 & maskX, ax1 = (x0 + 1) & maskX;
            const uint32_t* row0 = level.texels + (y0 & maskY) * level.width;
            const uint32_t* row1 = level.texels + ((y0 + 1) & maskY) * level.width;
#if defined(__SSE2__)
            const __m128 c00 = texelVector(row0[ax0]), c10 = texelVector(row0[ax1]);
            const __m128 c01 = texelVector(row1[ax0]), c11 = texelVector(row1[ax1]);
            const __m128 vtx = _mm_set1_ps(tx), vty = _mm_set1_ps(ty);
            const __m128 top = _mm_add_ps(c00, _mm_mul_ps(_mm_sub_ps(c10, c00), vtx));
            const __m128 bottom = _mm_add_ps(c01, _mm_mul_ps(_mm_sub_ps(c11, c01), vtx));
            _mm_storeu_ps(out, _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), vty)));
#else
            const uint32_t t[4] = {row0[ax0], row0[ax1], row1[ax0], row1[ax1]};
            for (int k = 0; k < 4; ++k) {
                // Gives shifts 16, 8, 0 and 24 for k from 0 to 3, so the channels come out as r,
                // g, b, a.
                const int shift = k == 3 ? 24 : 16 - 8 * k;
                const float c00 = kPixelByteScaled[(t[0] >> shift) & 0xFF];
                const float c10 = kPixelByteScaled[(t[1] >> shift) & 0xFF];
                const float c01 = kPixelByteScaled[(t[2] >> shift) & 0xFF];
                const float c11 = kPixelByteScaled[(t[3] >> shift) & 0xFF];
                const float top = c00 + (c10 - c00) * tx;
                const float bottom = c01 + (c11 - c01) * tx;
                out[k] = top + (bottom - top) * ty;
            }
#endif
        }
    }
}

#if defined(__SSE2__)
template <bool Linear>
void sampleWideMasked(const SamplerSetup& s, __m128 u, __m128 v, __m128 out[4]) {
    SAMPLER_wideMasked<Linear>(s, u, v, out);
}
#endif
#if defined(VANTREL_SAMPLER_AVX2)
// Must run only on a processor with AVX2; SAMPLER_wide hands it out only after SAMPLER_useAvx2
// agrees.
VANTREL_SAMPLER_AVX2_TARGET void sampleWideBilinearAvx2(const SamplerSetup& s, __m128 u, __m128 v, __m128 out[4]) {
    SAMPLER_bilinearAvx2(s, u, v, out);
}
#endif

// Both address modes wrap and both sizes of the level read are powers of two.
bool wrapsByMask(const SamplerSetup& s) {
    // Has to pick the same level as sampleDirect, or the mask would be checked against the wrong
    // sizes. With no levels the index would be -1, so callers test levelCount first.
    const SamplerLevel& level = s.levels[0][std::min(s.maxMipLevel, s.levelCount - 1)];
    return s.addressU == D3DTADDRESS_WRAP && s.addressV == D3DTADDRESS_WRAP &&
           std::has_single_bit(static_cast<unsigned>(level.width)) &&
           std::has_single_bit(static_cast<unsigned>(level.height));
}

}  // namespace

#if defined(__SSE2__)
// Chooses a sampler that takes vectors of coordinates, or returns null when the setup needs
// another path. wrapsByMask stands last in the test because it already reads a level.
SamplerWideFn SAMPLER_wide(const SamplerSetup& s, bool needLod) {
    if (!s.bound || s.levelCount == 0 || s.cube || needLod || !wrapsByMask(s)) return nullptr;
    if (s.magFilter < D3DTEXF_LINEAR) return sampleWideMasked<false>;
#if defined(VANTREL_SAMPLER_AVX2)
    if (SAMPLER_useAvx2()) return sampleWideBilinearAvx2;
#endif
    return sampleWideMasked<true>;
}
#endif

namespace {
// Shared by the whole process and on by default.
std::atomic<bool> gAllowAvx2{true};
}  // namespace

bool SAMPLER_useAvx2() {
#if defined(VANTREL_SAMPLER_AVX2)
    // The processor is asked once, but the switch is read on each call. Relaxed order is enough
    // because the flag guards no other data.
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported && gAllowAvx2.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// Picks a single-sample function with the filter and addressing fixed at compile time, so the
// choice is not repeated per sample. Null means the caller has to use SAMPLER_sample, which
// handles cubes, mip levels and unbound textures.
SamplerDirectFn SAMPLER_direct(const SamplerSetup& s, bool needLod) {
    if (!s.bound || s.levelCount == 0 || s.cube || needLod) return nullptr;
    // Without a level of detail both filters are the same and the most detailed level is read.
    const bool linear = s.magFilter >= D3DTEXF_LINEAR;
    if (wrapsByMask(s)) return linear ? sampleDirect<true, true> : sampleDirect<false, true>;
    return linear ? sampleDirect<true, false> : sampleDirect<false, false>;
}

// The general path: it settles face, level and filter in turn and leaves the reading to
// sampleLevel. A setup with no texture or no levels gives opaque white.
void SAMPLER_sample(const SamplerSetup& s, float u, float v, float w, float lod, float out[4]) {
    if (!s.bound || s.levelCount == 0) {
        out[0] = out[1] = out[2] = out[3] = 1.0f;
        return;
    }
    int face = 0;
    DWORD modeU = s.addressU, modeV = s.addressV;
    if (s.cube) {
        // cubeFace takes the direction by value, so it may write the face coordinates back into u
        // and v. Clamping then keeps filtering inside the chosen face.
        face = cubeFace(u, v, w, &u, &v);
        modeU = modeV = D3DTADDRESS_CLAMP;
    }
    // The bias is added before the sign test, so it can move a sample between the magnification
    // and minification filters.
    lod += s.lodBias;
    if (lod != lod) lod = 0.0f;  // NaN coordinates or bias
    const SamplerLevel* levels = s.levels[face];
    const int first = std::min(s.maxMipLevel, s.levelCount - 1);
    if (lod <= 0.0f || s.mipFilter == D3DTEXF_NONE || s.levelCount == 1) {
        // Reached without magnification too, when mipmapping is off or there is one level; the
        // minification filter then applies.
        const bool linear = lod <= 0.0f ? s.magFilter >= D3DTEXF_LINEAR : s.minFilter >= D3DTEXF_LINEAR;
        sampleLevel(s, levels[first], u, v, linear, modeU, modeV, out);
        return;
    }
    const bool linear = s.minFilter >= D3DTEXF_LINEAR;
    const float last = static_cast<float>(s.levelCount - 1);
    float level = std::min(static_cast<float>(first) + lod, last);
    if (s.mipFilter == D3DTEXF_POINT) {
        // Rounds to the nearest level: 1.3 reads level 1 and 1.5 reads level 2.
        const int nearest = static_cast<int>(std::floor(level + 0.5f));
        sampleLevel(s, levels[std::min(nearest, s.levelCount - 1)], u, v, linear, modeU, modeV, out);
        return;
    }
    const int lower = static_cast<int>(std::floor(level));
    const float t = level - static_cast<float>(lower);
    sampleLevel(s, levels[lower], u, v, linear, modeU, modeV, out);
    // A level of 1.3 reads levels 1 and 2 and moves 0.3 of the way to the second. A whole number,
    // such as the capped last level, needs only one read.
    if (t > 0.0f && lower + 1 < s.levelCount) {
        float upper[4];
        sampleLevel(s, levels[lower + 1], u, v, linear, modeU, modeV, upper);
        for (int k = 0; k < 4; ++k) out[k] += (upper[k] - out[k]) * t;
    }
}

}  // namespace d3d9sim

// Affects later calls of SAMPLER_wide; a function pointer already obtained from it stays as it was
// chosen.
void D3D9SIM_allowAvx2(bool allow) {
    d3d9sim::gAllowAvx2.store(allow, std::memory_order_relaxed);
}
