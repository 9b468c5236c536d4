// Per-pixel work: texture stages (or the pixel shader hook), specular, alpha test, fog,
// frame-buffer blending and the colour write.
#include "platform/d3d9/pipeline.h"

#include "platform/d3d9/pixel_format.h"

#include <algorithm>
#include <cmath>

namespace d3d9sim {
namespace {

float saturate(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;  // NaN gives 0
}

struct StageInputs {
    const float* diffuse;
    const float* specular;
    const float* current;
    const float* temp;
    const float* texture;
    const float* factor;
    const float* constant;
};

// The values of an argument: its source itself when no modifier applies (the common case, no
// copy), else the modified values in `scratch`.
const float* argument(DWORD code, const StageInputs& in, float scratch[4]) {
    const float* src;
    switch (code & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: src = in.diffuse; break;
        case D3DTA_CURRENT: src = in.current; break;
        case D3DTA_TEXTURE: src = in.texture; break;
        case D3DTA_TFACTOR: src = in.factor; break;
        case D3DTA_SPECULAR: src = in.specular; break;
        case D3DTA_TEMP: src = in.temp; break;
        case D3DTA_CONSTANT: src = in.constant; break;
        default: src = in.current; break;
    }
    if ((code & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0) return src;
    for (int k = 0; k < 4; ++k) scratch[k] = src[k];
    if (code & D3DTA_COMPLEMENT) {
        for (int k = 0; k < 4; ++k) scratch[k] = 1.0f - scratch[k];
    }
    if (code & D3DTA_ALPHAREPLICATE) scratch[0] = scratch[1] = scratch[2] = scratch[3];
    return scratch;
}

// One texture operation on components [first, first + count) of the arguments.
void operate(DWORD op, const float* a0, const float* a1, const float* a2, const StageInputs& in, int first, int count,
             float* out) {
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
        out[k] = saturate(r);
    }
}

float levelOfDetail(const PixelSetup& setup, const PixelContext& pixel, int slot) {
    const SamplerSetup& s = setup.samplers[slot];
    if (!s.bound || s.levelCount == 0) return 0.0f;
    const int t = kVaryingTexture + 4 * slot;
    const int components = s.cube ? 3 : 2;
    float dx[3], dy[3];
    for (int k = 0; k < components; ++k) {
        const float value = pixel.v[t + k];
        dx[k] = (pixel.dvqdx[t + k] - value * pixel.dqdx) * pixel.w;
        dy[k] = (pixel.dvqdy[t + k] - value * pixel.dqdy) * pixel.w;
    }
    const int divide = setup.stages[slot].projectDivide;
    float scale = 1.0f;
    if (divide >= 0) {
        const float d = std::fabs(pixel.v[t + divide]);
        scale = d > 1e-12f ? 1.0f / d : 1.0f;
    }
    const SamplerLevel& base = s.levels[0][std::min(s.maxMipLevel, s.levelCount - 1)];
    float lengthX, lengthY;
    if (s.cube) {
        const float major =
            std::max({std::fabs(pixel.v[t]), std::fabs(pixel.v[t + 1]), std::fabs(pixel.v[t + 2]), 1e-12f});
        const float k = static_cast<float>(base.width) * 0.5f / major;
        lengthX = std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]) * k;
        lengthY = std::sqrt(dy[0] * dy[0] + dy[1] * dy[1] + dy[2] * dy[2]) * k;
    } else {
        const float w = static_cast<float>(base.width) * scale, h = static_cast<float>(base.height) * scale;
        lengthX = std::sqrt(dx[0] * w * dx[0] * w + dx[1] * h * dx[1] * h);
        lengthY = std::sqrt(dy[0] * w * dy[0] * w + dy[1] * h * dy[1] * h);
    }
    const float rho = std::max(lengthX, lengthY);
    return rho > 0.0f ? std::log2(rho) : -16.0f;
}

void sampleSlot(const PixelSetup& setup, const PixelContext& pixel, int slot, const float* coords, float out[4]) {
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

struct ShaderSampleContext {
    const PixelSetup* setup;
    const PixelContext* pixel;
};

void shaderSample(const void* context, UINT stage, const float coords[4], float out[4]) {
    const auto* c = static_cast<const ShaderSampleContext*>(context);
    if (stage >= kMaxSlots) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const float lod = c->setup->needLod[stage] ? levelOfDetail(*c->setup, *c->pixel, static_cast<int>(stage)) : 0.0f;
    SAMPLER_sample(c->setup->samplers[stage], coords[0], coords[1], coords[2], lod, out);
}

float blendFactor(DWORD factor, int k, const float* src, const float* dst, const float* constant) {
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

float blendOne(DWORD op, float s, float sf, float d, float df) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return s * sf - d * df;
        case D3DBLENDOP_REVSUBTRACT: return d * df - s * sf;
        case D3DBLENDOP_MIN: return std::min(s, d);
        case D3DBLENDOP_MAX: return std::max(s, d);
        default: return s * sf + d * df;
    }
}

uint32_t toByte(float x) {
    return static_cast<uint32_t>(saturate(x) * 255.0f + 0.5f);
}

}  // namespace

bool PIXEL_compare(DWORD func, float value, float reference) {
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
                input.texcoord[slot][k] = slot < setup.slotCount ? pixel.v[kVaryingTexture + 4 * slot + k] : 0.0f;
            }
        }
        ShaderSampleContext context{&setup, &pixel};
        D3D9SIM_PixelSampler sampler{shaderSample, &context, setup.shaderStages};
        if (!setup.pixelShader(setup.shaderTokens, setup.shaderTokenCount, input, setup.shaderConstants, sampler, out,
                               depth)) {
            return false;
        }
        for (int k = 0; k < 4; ++k) out[k] = saturate(out[k]);
    } else {
        float current[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        float temp[4] = {0, 0, 0, 0};
        float texture[4] = {1, 1, 1, 1};
        for (int s = 0; s < setup.stageCount; ++s) {
            const StageSetup& st = setup.stages[s];
            if (st.usesTexture) {
                if (setup.samplers[s].bound) {
                    sampleSlot(setup, pixel, s, pixel.v + kVaryingTexture + 4 * s, texture);
                } else {
                    // An empty stage's texture argument is what enters the stage.
                    for (int k = 0; k < 4; ++k) texture[k] = current[k];
                }
            }
            const StageInputs in{diffuse, specular, current, temp, texture, setup.textureFactor, st.constant};
            float s0[4], s1[4], s2[4], result[4];
            operate(st.colorOp, argument(st.colorArg[0], in, s0), argument(st.colorArg[1], in, s1),
                    argument(st.colorArg[2], in, s2), in, 0, 3, result);
            if (st.colorOp == D3DTOP_DOTPRODUCT3) {
                result[3] = result[0];  // the dot product goes to all four channels
            } else if (st.alphaOp == D3DTOP_DISABLE) {
                result[3] = current[3];
            } else {
                operate(st.alphaOp, argument(st.alphaArg[0], in, s0), argument(st.alphaArg[1], in, s1),
                        argument(st.alphaArg[2], in, s2), in, 3, 1, result);
            }
            float* dest = (st.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? temp : current;
            for (int k = 0; k < 4; ++k) dest[k] = result[k];
        }
        for (int k = 0; k < 4; ++k) out[k] = current[k];
        if (setup.specularAdd) {
            for (int k = 0; k < 3; ++k) out[k] = saturate(out[k] + specular[k]);
        }
    }
    if (setup.alphaTest) {
        const float alpha = static_cast<float>(toByte(out[3]));
        if (!PIXEL_compare(setup.alphaFunc, alpha, static_cast<float>(setup.alphaRef))) return false;
    }
    if (setup.fog) {
        float f;
        if (setup.fogTableMode == D3DFOG_NONE) {
            f = pixel.v[kVaryingFog];
        } else {
            const float d = setup.fogUsesW ? pixel.w : pixel.z;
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
        f = saturate(f);
        for (int k = 0; k < 3; ++k) out[k] = f * out[k] + (1.0f - f) * setup.fogColor[k];
    }
    return true;
}

void PIXEL_write(const PixelSetup& setup, int x, int y, const float color[4]) {
    SurfaceImpl& target = *setup.target;
    uint8_t* texel = target.bits.data() + static_cast<size_t>(y) * target.pitch;
    const D3DFORMAT format = target.format;
    const bool wide = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    const UINT bpp = wide ? 4 : FORMAT_info(format)->bytesPerPixel;
    texel += static_cast<size_t>(x) * bpp;
    float result[4] = {color[0], color[1], color[2], color[3]};
    uint32_t old = 0;
    const bool needOld = setup.blend || setup.writeMask != 0xF;
    if (needOld) {
        old = wide ? (texel[0] | (texel[1] << 8) | (texel[2] << 16) | (static_cast<uint32_t>(texel[3]) << 24))
                   : FORMAT_decodePixel(format, texel, nullptr);
        if (format == D3DFMT_X8R8G8B8) old |= 0xFF000000u;
    }
    if (setup.blend) {
        const float dst[4] = {static_cast<float>((old >> 16) & 0xFF) / 255.0f,
                              static_cast<float>((old >> 8) & 0xFF) / 255.0f, static_cast<float>(old & 0xFF) / 255.0f,
                              static_cast<float>(old >> 24) / 255.0f};
        DWORD src = setup.srcBlend, dest = setup.destBlend;
        if (src == D3DBLEND_BOTHSRCALPHA) {
            src = D3DBLEND_SRCALPHA;
            dest = D3DBLEND_INVSRCALPHA;
        } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
            src = D3DBLEND_INVSRCALPHA;
            dest = D3DBLEND_SRCALPHA;
        }
        for (int k = 0; k < 3; ++k) {
            result[k] = blendOne(setup.blendOp, color[k], blendFactor(src, k, color, dst, setup.blendFactor), dst[k],
                                 blendFactor(dest, k, color, dst, setup.blendFactor));
        }
        if (setup.separateAlpha) {
            result[3] = blendOne(setup.blendOpAlpha, color[3],
                                 blendFactor(setup.srcBlendAlpha, 3, color, dst, setup.blendFactor), dst[3],
                                 blendFactor(setup.destBlendAlpha, 3, color, dst, setup.blendFactor));
        } else {
            result[3] = blendOne(setup.blendOp, color[3], blendFactor(src, 3, color, dst, setup.blendFactor), dst[3],
                                 blendFactor(dest, 3, color, dst, setup.blendFactor));
        }
    }
    uint32_t value =
        (toByte(result[3]) << 24) | (toByte(result[0]) << 16) | (toByte(result[1]) << 8) | toByte(result[2]);
    if (setup.writeMask != 0xF) {
        uint32_t keep = 0;
        if (!(setup.writeMask & D3DCOLORWRITEENABLE_RED)) keep |= 0x00FF0000u;
        if (!(setup.writeMask & D3DCOLORWRITEENABLE_GREEN)) keep |= 0x0000FF00u;
        if (!(setup.writeMask & D3DCOLORWRITEENABLE_BLUE)) keep |= 0x000000FFu;
        if (!(setup.writeMask & D3DCOLORWRITEENABLE_ALPHA)) keep |= 0xFF000000u;
        value = (value & ~keep) | (old & keep);
    }
    if (wide) {
        if (format == D3DFMT_X8R8G8B8) value |= 0xFF000000u;
        texel[0] = static_cast<uint8_t>(value);
        texel[1] = static_cast<uint8_t>(value >> 8);
        texel[2] = static_cast<uint8_t>(value >> 16);
        texel[3] = static_cast<uint8_t>(value >> 24);
    } else {
        FORMAT_encodePixel(format, value, texel);
    }
}

}  // namespace d3d9sim
