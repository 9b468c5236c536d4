// Per-pixel work: texture stages (or the pixel shader hook), specular, alpha test, fog,
// frame-buffer blending and the colour write.
#include "platform/d3d9/pipeline.h"

#include "platform/d3d9/pixel_format.h"
#include "platform/d3d9/pixel_ops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace d3d9sim {
namespace {

// The values of an argument after its modifiers.
const float* argument(DWORD code, const StageInputs& in, float scratch[4]) {
    // The result points either into the arrays of `in` or into `scratch`, so it is valid only as
    // long as both are and neither is rewritten.
    return PIXELOPS_modify(code, PIXELOPS_source(code, in), scratch);
}

// The base-2 logarithm of the longer side of the pixel's footprint, in texels. If u moves by 1/64
// a pixel on a texture 256 wide, the step is 4 texels and the level 2.
float levelOfDetail(const PixelSetup& setup, const PixelContext& pixel, int slot) {
    const SamplerSetup& s = setup.samplers[slot];
    // Also keeps levelCount - 1 below a valid index.
    if (!s.bound || s.levelCount == 0) return 0.0f;
    const int t = kVaryingTexture + 4 * slot;
    const int components = s.cube ? 3 : 2;
    float dx[3], dy[3];
    for (int k = 0; k < components; ++k) {
        const float value = pixel.v[t + k];
        // The quotient rule: the varyings are interpolated multiplied by q = 1 / w, so the slope
        // of the value itself is (slope of v*q - v * slope of q) / q, and multiplying by w is that
        // last division.
        dx[k] = (pixel.dvqdx[t + k] - value * pixel.dqdx) * pixel.w;
        dy[k] = (pixel.dvqdy[t + k] - value * pixel.dqdy) * pixel.w;
    }
    const int divide = setup.stages[slot].projectDivide;
    float scale = 1.0f;
    // The projective divisor only scales the lengths, so its sign is dropped. One too close to 0
    // leaves them unscaled instead of blowing them up.
    if (divide >= 0) {
        const float d = std::fabs(pixel.v[t + divide]);
        scale = d > 1e-12f ? 1.0f / d : 1.0f;
    }
    // Lengths are measured in texels of the level maxMipLevel picks, held to the last level that
    // exists.
    const SamplerLevel& base = s.levels[0][std::min(s.maxMipLevel, s.levelCount - 1)];
    float lengthX, lengthY;
    if (s.cube) {
        const float major =
            std::max({std::fabs(pixel.v[t]), std::fabs(pixel.v[t + 1]), std::fabs(pixel.v[t + 2]), 1e-12f});
        // Divided by its largest component, a direction spans -1 to 1 across a face, so 2 units
        // cover base.width texels; hence the half. The 1e-12 floor above prevents a division by
        // zero.
        const float k = static_cast<float>(base.width) * 0.5f / major;
        lengthX = std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]) * k;
        lengthY = std::sqrt(dy[0] * dy[0] + dy[1] * dy[1] + dy[2] * dy[2]) * k;
    } else {
        // This w is the scaled texture width, not the pixel's depth.
        const float w = static_cast<float>(base.width) * scale, h = static_cast<float>(base.height) * scale;
        lengthX = std::sqrt(dx[0] * w * dx[0] * w + dx[1] * h * dx[1] * h);
        lengthY = std::sqrt(dy[0] * w * dy[0] * w + dy[1] * h * dy[1] * h);
    }
    const float rho = std::max(lengthX, lengthY);
    // A footprint of zero size would give minus infinity, so it gets a finite, strongly magnified
    // level instead.
    return rho > 0.0f ? std::log2(rho) : -16.0f;
}

}  // namespace

// A negative projectDivide means no projection; otherwise it is the index in `coords` of the
// divisor. A divisor of 0 moves the sample to coordinate 0 rather than to infinity.
void PIXEL_sampleSlot(const PixelSetup& setup, const PixelContext& pixel, int slot, const float* coords, float out[4]) {
    float u = coords[0], v = coords[1], w = coords[2];
    const int divide = setup.stages[slot].projectDivide;
    if (divide >= 0) {
        const float d = coords[divide];
        const float inv = d != 0.0f ? 1.0f / d : 0.0f;
        u *= inv;
        v *= inv;
        w *= inv;
    }
    const float lod = setup.needLod[slot] ? levelOfDetail(setup, pixel, slot) : 0.0f;
    SAMPLER_sample(setup.samplers[slot], u, v, w, lod, out);
}

void PIXEL_shaderSample(const void* context, UINT stage, const float coords[4], float out[4]) {
    const auto* c = static_cast<const ShaderSampleContext*>(context);
    // This has to come first, as the stage number indexes the per-slot arrays below.
    if (stage >= kMaxSlots) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    // A stage with a direct sampler takes only the first two coordinates and no level of detail,
    // so the level is not computed for it.
    if (const SamplerDirectFn direct = c->setup->derived.direct[stage]) {
        direct(c->setup->samplers[stage], coords[0], coords[1], out);
        return;
    }
    // The level comes from the interpolated coordinates of the slot with the same number, so
    // coordinates the shader has altered do not change it.
    const float lod = c->setup->needLod[stage] ? levelOfDetail(*c->setup, *c->pixel, static_cast<int>(stage)) : 0.0f;
    SAMPLER_sample(c->setup->samplers[stage], coords[0], coords[1], coords[2], lod, out);
}

namespace {

constexpr float kInv255 = 1.0f / 255.0f;

// Expands the indices 0..255 into one entry each at compile time. The two forms are kept apart
// because multiplying by a rounded 1 / 255 can differ from dividing in the last bit.
template <size_t... I>
constexpr std::array<float, 256> byteTable(bool divided, std::index_sequence<I...>) {
    return {{(divided ? static_cast<float>(I) / 255.0f : static_cast<float>(I) * kInv255)...}};
}

}  // namespace

const std::array<float, 256> kPixelByteScaled = byteTable(false, std::make_index_sequence<256>{});
const std::array<float, 256> kPixelByteDivided = byteTable(true, std::make_index_sequence<256>{});

bool PIXEL_compare(DWORD func, float value, float reference) {
    return PIXELOPS_compare(func, value, reference);
}

// Returns false when the shader or the alpha test drops the pixel, and `out` must then not be
// written. Only a pixel shader is given `depth`; the fixed stages leave it untouched.
bool PIXEL_shade(const PixelSetup& setup, const PixelContext& pixel, float out[4], float* depth) {
    const float* diffuse = pixel.v + kVaryingDiffuse;
    const float* specular = pixel.v + kVaryingSpecular;
    if (setup.pixelShader) {
        D3D9SIM_PixelInput input;
        for (int k = 0; k < 4; ++k) {
            input.diffuse[k] = diffuse[k];
            input.specular[k] = specular[k];
        }
        for (int slot = 0; slot < kMaxSlots; ++slot) {
            for (int k = 0; k < 4; ++k) {
                // Slots from slotCount on read as 0, and their varyings are not touched.
                input.texcoord[slot][k] = slot < setup.slotCount ? pixel.v[kVaryingTexture + 4 * slot + k] : 0.0f;
            }
        }
        // The context lives on this stack frame, so the sampler serves only during the shader
        // call.
        ShaderSampleContext context{&setup, &pixel};
        D3D9SIM_PixelSampler sampler{PIXEL_shaderSample, &context, setup.shaderStages};
        if (!setup.pixelShader(setup.shaderTokens, setup.shaderTokenCount, input, setup.shaderConstants, sampler, out,
                               depth)) {
            return false;
        }
        // Brings the shader's colour into 0..1, as the fixed stages do, before the alpha test and
        // fog use it.
        for (int k = 0; k < 4; ++k) out[k] = PIXELOPS_saturate(out[k]);
    } else {
        // The first stage thus reads the diffuse colour as its current one. `texture` starts white
        // and outlives each pass, so a stage that samples nothing sees the texel of the last stage
        // that did.
        float current[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        float temp[4] = {0, 0, 0, 0};
        float texture[4] = {1, 1, 1, 1};
        for (int s = 0; s < setup.stageCount; ++s) {
            const StageSetup& st = setup.stages[s];
            if (st.usesTexture) PIXEL_sampleSlot(setup, pixel, s, pixel.v + kVaryingTexture + 4 * s, texture);
            const StageInputs in{diffuse, specular, current, temp, texture, setup.textureFactor, st.constant};
            float s0[4], s1[4], s2[4], result[4];
            // The result goes to an array of its own because the arguments may point straight into
            // `current` or `temp`, which the alpha operation still has to read unchanged.
            PIXELOPS_operate(st.colorOp, argument(st.colorArg[0], in, s0), argument(st.colorArg[1], in, s1),
                             argument(st.colorArg[2], in, s2), in, 0, 3, result);
            if (st.colorOp == D3DTOP_DOTPRODUCT3) {
                result[3] = result[0];  // the dot product goes to all four channels
            } else if (st.alphaOp == D3DTOP_DISABLE) {
                // With alpha disabled the current alpha is carried along, even if the stage's
                // result goes to `temp`.
                result[3] = current[3];
            } else {
                PIXELOPS_operate(st.alphaOp, argument(st.alphaArg[0], in, s0), argument(st.alphaArg[1], in, s1),
                                 argument(st.alphaArg[2], in, s2), in, 3, 1, result);
            }
            float* dest = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? temp : current;
            for (int k = 0; k < 4; ++k) dest[k] = result[k];
        }
        for (int k = 0; k < 4; ++k) out[k] = current[k];
        // Specular is added after the last stage and before fog, to the colour only; alpha keeps
        // its value for the test and the blend.
        if (setup.specularAdd) {
            for (int k = 0; k < 3; ++k) out[k] = PIXELOPS_saturate(out[k] + specular[k]);
        }
    }
    return PIXELOPS_testAndFog(setup, pixel.v, pixel.w, pixel.z, out);
}

// x and y are not checked here, so the caller must keep them inside the target. A format other
// than the two wide ones must be in the format table, since its info is used without a null test.
void PIXEL_write(const PixelSetup& setup, int x, int y, const float color[4]) {
    SurfaceImpl& target = *setup.target;
    uint8_t* texel = target.bits.data() + static_cast<size_t>(y) * target.pitch;
    const D3DFORMAT format = target.format;
    const bool wide = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    const UINT bpp = wide ? 4 : FORMAT_info(format)->bytesPerPixel;
    texel += static_cast<size_t>(x) * bpp;
    float result[4] = {color[0], color[1], color[2], color[3]};
    uint32_t old = 0;
    // The old pixel is read only if blending or a partial write mask needs it.
    const bool needOld = setup.blend || setup.writeMask != 0xF;
    if (needOld) {
        old = wide ? (texel[0] | (texel[1] << 8) | (texel[2] << 16) | (static_cast<uint32_t>(texel[3]) << 24))
                   : FORMAT_decodePixel(format, texel, nullptr);
        // The unused byte counts as an alpha of 1, so blend factors that use destination alpha see
        // an opaque pixel.
        if (format == D3DFMT_X8R8G8B8) old |= 0xFF000000u;
    }
    if (setup.blend) {
        PIXELOPS_blend(setup.derived.srcFactor, setup.derived.destFactor, setup.blendOp, setup.separateAlpha,
                       setup.srcBlendAlpha, setup.destBlendAlpha, setup.blendOpAlpha, setup.blendFactor, color, old,
                       result);
    }
    // Blending can leave 0..1, for instance when adding; packing clamps it.
    uint32_t value = PIXELOPS_pack(result);
    // Bits set in keepMask stay as they were: with 0xFF000000, a new 0x80112233 over an old
    // 0xFF445566 gives 0xFF112233.
    if (setup.writeMask != 0xF) value = (value & ~setup.derived.keepMask) | (old & setup.derived.keepMask);
    if (wide) {
        if (format == D3DFMT_X8R8G8B8) value |= 0xFF000000u;
        texel[0] = static_cast<uint8_t>(value);
        texel[1] = static_cast<uint8_t>(value >> 8);
        texel[2] = static_cast<uint8_t>(value >> 16);
        texel[3] = static_cast<uint8_t>(value >> 24);
    } else {
        // Masked channels survive the round trip through 8 bits: a stored 5-bit 16 was widened to
        // 132, and quantising 132 gives 16 again.
        FORMAT_encodePixel(format, value, texel);
    }
}

}  // namespace d3d9sim
