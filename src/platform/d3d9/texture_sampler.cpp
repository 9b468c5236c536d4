// Texture sampling: address modes, point and bilinear filters, mip selection and cube faces.
#include "platform/d3d9/pipeline.h"

#include <algorithm>
#include <cmath>

namespace d3d9sim {
namespace {

constexpr float kInv255 = 1.0f / 255.0f;

// Maps an integer texel coordinate into 0..size-1 by the address mode; -1 = border.
int address(int i, int size, DWORD mode) {
    switch (mode) {
        case D3DTADDRESS_WRAP: {
            // Power-of-two sizes (nearly every texture) wrap by mask, negative coordinates too.
            if ((size & (size - 1)) == 0) return i & (size - 1);
            int r = i % size;
            return r < 0 ? r + size : r;
        }
        case D3DTADDRESS_MIRROR: {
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
    out[0] = static_cast<float>((t >> 16) & 0xFF) * kInv255;
    out[1] = static_cast<float>((t >> 8) & 0xFF) * kInv255;
    out[2] = static_cast<float>(t & 0xFF) * kInv255;
    out[3] = static_cast<float>(t >> 24) * kInv255;
}

// A texel-space coordinate held where floor() fits an int; NaN reads as 0. Beyond 2^24 a float
// no longer tells texels apart, so nothing is lost.
float texelSpace(float t, int size) {
    const float x = t * static_cast<float>(size);
    return x != x ? 0.0f : std::clamp(x, -16777216.0f, 16777216.0f);
}

void sampleLevel(const SamplerSetup& s, const SamplerLevel& level, float u, float v, bool linear, DWORD modeU,
                 DWORD modeV, float out[4]) {
    const float x = texelSpace(u, level.width);
    const float y = texelSpace(v, level.height);
    if (!linear) {
        texel(s, level, address(static_cast<int>(std::floor(x)), level.width, modeU),
              address(static_cast<int>(std::floor(y)), level.height, modeV), out);
        return;
    }
    const float fx = x - 0.5f, fy = y - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    const int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    // Each column and row is addressed once for the four texels.
    const int ax0 = address(x0, level.width, modeU), ax1 = address(x0 + 1, level.width, modeU);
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
    if (ma <= 0.0f) ma = 1.0f;
    *u = 0.5f * (sc / ma + 1.0f);
    *v = 0.5f * (tc / ma + 1.0f);
    return face;
}

}  // namespace

void SAMPLER_sample(const SamplerSetup& s, float u, float v, float w, float lod, float out[4]) {
    if (!s.bound || s.levelCount == 0) {
        out[0] = out[1] = out[2] = out[3] = 1.0f;
        return;
    }
    int face = 0;
    DWORD modeU = s.addressU, modeV = s.addressV;
    if (s.cube) {
        face = cubeFace(u, v, w, &u, &v);
        modeU = modeV = D3DTADDRESS_CLAMP;
    }
    lod += s.lodBias;
    if (lod != lod) lod = 0.0f;  // NaN coordinates or bias
    const SamplerLevel* levels = s.levels[face];
    const int first = std::min(s.maxMipLevel, s.levelCount - 1);
    if (lod <= 0.0f || s.mipFilter == D3DTEXF_NONE || s.levelCount == 1) {
        const bool linear = lod <= 0.0f ? s.magFilter >= D3DTEXF_LINEAR : s.minFilter >= D3DTEXF_LINEAR;
        sampleLevel(s, levels[first], u, v, linear, modeU, modeV, out);
        return;
    }
    const bool linear = s.minFilter >= D3DTEXF_LINEAR;
    const float last = static_cast<float>(s.levelCount - 1);
    float level = std::min(static_cast<float>(first) + lod, last);
    if (s.mipFilter == D3DTEXF_POINT) {
        const int nearest = static_cast<int>(std::floor(level + 0.5f));
        sampleLevel(s, levels[std::min(nearest, s.levelCount - 1)], u, v, linear, modeU, modeV, out);
        return;
    }
    const int lower = static_cast<int>(std::floor(level));
    const float t = level - static_cast<float>(lower);
    sampleLevel(s, levels[lower], u, v, linear, modeU, modeV, out);
    if (t > 0.0f && lower + 1 < s.levelCount) {
        float upper[4];
        sampleLevel(s, levels[lower + 1], u, v, linear, modeU, modeV, upper);
        for (int k = 0; k < 4; ++k) out[k] += (upper[k] - out[k]) * t;
    }
}

}  // namespace d3d9sim
