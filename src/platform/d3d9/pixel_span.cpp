// Rows of triangle pixels, with a routine chosen once per draw. The common states (fixed-function
// stages or the device's own shader interpreter, early depth test, an A8R8G8B8 or X8R8G8B8
// target written plainly, alpha-blended or through a colour mask) run a span specialised for
// them: the stage operations and texture reads are routines picked per draw, only the varyings
// the pixel reads are interpolated, and the blend is resolved at compile time where it is the
// usual source-alpha one. Everything else runs the general path pixel by pixel. Both paths
// compute the same floats in the same order, so the images do not depend on the path.
#include "platform/d3d9/pipeline.h"

#include "platform/d3d9/pixel_format.h"
#include "platform/d3d9/pixel_ops.h"
#include "platform/shader/shader_device_hooks.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9sim {
namespace {

// ---- fixed-function stage operations, one routine per operation ---------------------------------
template <DWORD Op, int First, int Count>
void stageOp(const float* a0, const float* a1, const float* a2, const StageInputs& in, float* out) {
    PIXELOPS_operate(Op, a0, a1, a2, in, First, Count, out);
}

template <int First, int Count>
StageOpFn pickStageOp(DWORD op) {
    switch (op) {
        case D3DTOP_SELECTARG1: return stageOp<D3DTOP_SELECTARG1, First, Count>;
        case D3DTOP_SELECTARG2: return stageOp<D3DTOP_SELECTARG2, First, Count>;
        case D3DTOP_MODULATE: return stageOp<D3DTOP_MODULATE, First, Count>;
        case D3DTOP_MODULATE2X: return stageOp<D3DTOP_MODULATE2X, First, Count>;
        case D3DTOP_MODULATE4X: return stageOp<D3DTOP_MODULATE4X, First, Count>;
        case D3DTOP_ADD: return stageOp<D3DTOP_ADD, First, Count>;
        case D3DTOP_ADDSIGNED: return stageOp<D3DTOP_ADDSIGNED, First, Count>;
        case D3DTOP_ADDSIGNED2X: return stageOp<D3DTOP_ADDSIGNED2X, First, Count>;
        case D3DTOP_SUBTRACT: return stageOp<D3DTOP_SUBTRACT, First, Count>;
        case D3DTOP_ADDSMOOTH: return stageOp<D3DTOP_ADDSMOOTH, First, Count>;
        case D3DTOP_BLENDDIFFUSEALPHA: return stageOp<D3DTOP_BLENDDIFFUSEALPHA, First, Count>;
        case D3DTOP_BLENDTEXTUREALPHA: return stageOp<D3DTOP_BLENDTEXTUREALPHA, First, Count>;
        case D3DTOP_BLENDFACTORALPHA: return stageOp<D3DTOP_BLENDFACTORALPHA, First, Count>;
        case D3DTOP_BLENDCURRENTALPHA: return stageOp<D3DTOP_BLENDCURRENTALPHA, First, Count>;
        case D3DTOP_BLENDTEXTUREALPHAPM: return stageOp<D3DTOP_BLENDTEXTUREALPHAPM, First, Count>;
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return stageOp<D3DTOP_MODULATEALPHA_ADDCOLOR, First, Count>;
        case D3DTOP_MODULATECOLOR_ADDALPHA: return stageOp<D3DTOP_MODULATECOLOR_ADDALPHA, First, Count>;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return stageOp<D3DTOP_MODULATEINVALPHA_ADDCOLOR, First, Count>;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return stageOp<D3DTOP_MODULATEINVCOLOR_ADDALPHA, First, Count>;
        case D3DTOP_DOTPRODUCT3: return stageOp<D3DTOP_DOTPRODUCT3, First, Count>;
        case D3DTOP_MULTIPLYADD: return stageOp<D3DTOP_MULTIPLYADD, First, Count>;
        case D3DTOP_LERP: return stageOp<D3DTOP_LERP, First, Count>;
        default: return stageOp<D3DTOP_SELECTARG1, First, Count>;  // the others pass their first argument
    }
}

bool readsSpecular(DWORD code) {
    return (code & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
}

// ---- writing ---------------------------------------------------------------------------------------
enum SpanWrite {
    kWriteGeneral,      // any format, through PIXEL_write
    kWritePlain,        // 32-bit ARGB, no blend, every channel
    kWriteSourceAlpha,  // 32-bit ARGB, SRCALPHA / INVSRCALPHA added, every channel
    kWriteBlended,      // 32-bit ARGB, any blend or colour mask
};

inline uint32_t load32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void store32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

template <int Write>
[[gnu::always_inline]] inline void writeColour(const PixelSetup& px, uint8_t* row, int x, int y, const float color[4]) {
    if constexpr (Write == kWriteGeneral) {
        PIXEL_write(px, x, y, color);
    } else {
        uint8_t* texel = row + static_cast<size_t>(x) * 4;
        const uint32_t opaque = px.derived.opaqueAlpha ? 0xFF000000u : 0u;
        if constexpr (Write == kWritePlain) {
            store32(texel, PIXELOPS_pack(color) | opaque);
        } else {
            const uint32_t old = load32(texel) | opaque;
            float result[4] = {color[0], color[1], color[2], color[3]};
            if constexpr (Write == kWriteSourceAlpha) {
                PIXELOPS_blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, 0, 0, 0, px.blendFactor,
                               color, old, result);
            } else if (px.blend) {
                PIXELOPS_blend(px.derived.srcFactor, px.derived.destFactor, px.blendOp, px.separateAlpha,
                               px.srcBlendAlpha, px.destBlendAlpha, px.blendOpAlpha, px.blendFactor, color, old,
                               result);
            }
            const uint32_t keep = px.derived.keepMask;
            store32(texel, ((PIXELOPS_pack(result) & ~keep) | (old & keep)) | opaque);
        }
    }
}

// ---- spans -------------------------------------------------------------------------------------------
// What a specialised span keeps for its row: the varyings it interpolates (the groups copied
// here, so the pixel loop reads no setup through pointers that floats might alias) and the row
// pointers.
struct SpanRow {
    float vq[kMaxVaryings];
    float v[kMaxVaryings];
    int groupCount;
    uint8_t groups[2 + kMaxSlots];
    bool fog;
    uint8_t* colour;
    float* depth;
};

inline void startRow(const PixelSetup& px, const SpanInput& s, SpanRow& row) {
    const PixelDerived& d = px.derived;
    row.groupCount = d.groupCount;
    for (int g = 0; g < d.groupCount; ++g) {
        row.groups[g] = d.groups[g];
        for (int k = 0; k < 4; ++k) row.vq[d.groups[g] + k] = s.vq[d.groups[g] + k];
    }
    row.fog = d.fogFactor;
    if (row.fog) row.vq[kVaryingFog] = s.vq[kVaryingFog];
    row.colour = px.target->bits.data() + static_cast<size_t>(s.y) * px.target->pitch;
    row.depth =
        px.depthBuffer ? px.depthBuffer->depth.data() + static_cast<size_t>(s.y) * px.depthBuffer->width : nullptr;
}

// The early depth test of the pixel at x; clamped is its depth held to 0..1.
template <bool Depth>
[[gnu::always_inline]] inline bool depthPasses(const PixelSetup& px, const SpanRow& row, int x, float clamped) {
    if constexpr (Depth) {
        return !px.depthTest || PIXELOPS_compare(px.depthFunc, clamped, row.depth[x]);
    } else {
        return true;
    }
}

[[gnu::always_inline]] inline void toVaryings(SpanRow& row, float w) {
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(w);
    for (int g = 0; g < row.groupCount; ++g) {
        float* v = row.v + row.groups[g];
        _mm_storeu_ps(v, _mm_mul_ps(_mm_loadu_ps(row.vq + row.groups[g]), scale));
    }
#else
    for (int g = 0; g < row.groupCount; ++g) {
        for (int k = row.groups[g]; k < row.groups[g] + 4; ++k) row.v[k] = row.vq[k] * w;
    }
#endif
    if (row.fog) row.v[kVaryingFog] = row.vq[kVaryingFog] * w;
}

[[gnu::always_inline]] inline void stepRow(const float* dvqdx, SpanRow& row) {
#if defined(__SSE2__)
    for (int g = 0; g < row.groupCount; ++g) {
        float* vq = row.vq + row.groups[g];
        _mm_storeu_ps(vq, _mm_add_ps(_mm_loadu_ps(vq), _mm_loadu_ps(dvqdx + row.groups[g])));
    }
#else
    for (int g = 0; g < row.groupCount; ++g) {
        for (int k = row.groups[g]; k < row.groups[g] + 4; ++k) row.vq[k] += dvqdx[k];
    }
#endif
    if (row.fog) row.vq[kVaryingFog] += dvqdx[kVaryingFog];
}

// The pixel loop every specialised span shares: early depth test, varyings, shade(row, w, q, z,
// out) (false discards), alpha test and fog, depth write, colour write.
template <bool Depth, int Write, class Shade>
[[gnu::always_inline]] inline void runSpan(const PixelSetup& px, const SpanInput& s, SpanRow& row, Shade&& shade) {
    float q = s.q, z = s.z;
    for (int x = s.x0; x <= s.x1; ++x, q += s.dqdx, z += s.dzdx, stepRow(s.dvqdx, row)) {
        const float clamped = z < 0.0f ? 0.0f : (z > 1.0f ? 1.0f : z);
        if (!depthPasses<Depth>(px, row, x, clamped)) continue;
        const float w = 1.0f / q;
        toVaryings(row, w);
        float out[4];
        if (!shade(w, q, z, out)) continue;
        if (!PIXELOPS_testAndFog(px, row.v, w, z, out)) continue;
        if constexpr (Depth) {
            if (px.depthWrite) row.depth[x] = clamped;
        }
        writeColour<Write>(px, row.colour, x, s.y, out);
    }
}

template <bool Depth, int Write>
void fixedSpan(const PixelSetup& px, const SpanInput& s) {
    const PixelDerived& d = px.derived;
    SpanRow row;
    startRow(px, s, row);
    float current[4], temp[4], texture[4];
    const float* diffuse = row.v + kVaryingDiffuse;
    const float* specular = row.v + kVaryingSpecular;
    StageInputs inputs[D3D9_STAGE_COUNT];
    const float* colorArgs[D3D9_STAGE_COUNT][3];
    const float* alphaArgs[D3D9_STAGE_COUNT][3];
    for (int st = 0; st < px.stageCount; ++st) {
        const StageSetup& stage = px.stages[st];
        inputs[st] = {diffuse, specular, current, temp, texture, px.textureFactor, stage.constant};
        for (int k = 0; k < 3; ++k) {
            colorArgs[st][k] = PIXELOPS_source(stage.colorArg[k], inputs[st]);
            alphaArgs[st][k] = PIXELOPS_source(stage.alphaArg[k], inputs[st]);
        }
    }
    runSpan<Depth, Write>(px, s, row, [&](float w, float q, float z, float out[4]) {
        for (int k = 0; k < 4; ++k) current[k] = diffuse[k];
        for (int k = 0; k < 4; ++k) temp[k] = 0.0f;
        for (int k = 0; k < 4; ++k) texture[k] = 1.0f;
        for (int st = 0; st < px.stageCount; ++st) {
            const StageSetup& stage = px.stages[st];
            const CompiledStage& c = d.stages[st];
            const float* coords = row.v + kVaryingTexture + 4 * st;
            if (c.sample) {
                if (c.direct) {
                    c.direct(px.samplers[st], coords[0], coords[1], texture);
                } else {
                    const PixelContext pixel{row.v, w, q, z, s.dvqdx, s.dvqdy, s.dqdx, s.dqdy};
                    PIXEL_sampleSlot(px, pixel, st, coords, texture);
                }
            } else if (c.passCurrent) {
                for (int k = 0; k < 4; ++k) texture[k] = current[k];
            }
            float s0[4], s1[4], s2[4], result[4];
            const float* const* a = colorArgs[st];
            if (c.colorModified) {
                c.colorFn(PIXELOPS_modify(stage.colorArg[0], a[0], s0), PIXELOPS_modify(stage.colorArg[1], a[1], s1),
                          PIXELOPS_modify(stage.colorArg[2], a[2], s2), inputs[st], result);
            } else {
                c.colorFn(a[0], a[1], a[2], inputs[st], result);
            }
            if (c.dot3) {
                result[3] = result[0];
            } else if (!c.alphaFn) {
                result[3] = current[3];
            } else {
                a = alphaArgs[st];
                if (c.alphaModified) {
                    c.alphaFn(PIXELOPS_modify(stage.alphaArg[0], a[0], s0),
                              PIXELOPS_modify(stage.alphaArg[1], a[1], s1),
                              PIXELOPS_modify(stage.alphaArg[2], a[2], s2), inputs[st], result);
                } else {
                    c.alphaFn(a[0], a[1], a[2], inputs[st], result);
                }
            }
            float* dest = c.toTemp ? temp : current;
            for (int k = 0; k < 4; ++k) dest[k] = result[k];
        }
        for (int k = 0; k < 4; ++k) out[k] = current[k];
        if (px.specularAdd) {
            for (int k = 0; k < 3; ++k) out[k] = PIXELOPS_saturate(out[k] + specular[k]);
        }
        return true;
    });
}

template <bool Depth, int Write>
void shaderSpan(const PixelSetup& px, const SpanInput& s) {
    const PixelDerived& d = px.derived;
    SpanRow row;
    startRow(px, s, row);
    SHADER_PixelInput input;
    std::memset(&input, 0, sizeof input);
    const int slots = std::min(px.slotCount, kMaxSlots);
    runSpan<Depth, Write>(px, s, row, [&](float w, float q, float z, float out[4]) {
        for (int k = 0; k < 4; ++k) {
            input.diffuse[k] = row.v[kVaryingDiffuse + k];
            input.specular[k] = row.v[kVaryingSpecular + k];
        }
        for (int slot = 0; slot < slots; ++slot) {
            if (!(px.shaderSlotsRead & (1u << slot))) continue;
            for (int k = 0; k < 4; ++k) input.texcoord[slot][k] = row.v[kVaryingTexture + 4 * slot + k];
        }
        const PixelContext pixel{row.v, w, q, z, s.dvqdx, s.dvqdy, s.dqdx, s.dqdy};
        const ShaderSampleContext context{&px, &pixel};
        const SHADER_Sampler sampler{PIXEL_shaderSample, &context};
        SHADER_PixelOutput result;
        if (!SHADERVM_runPixel(*d.program, input, px.shaderConstants.floats, px.shaderConstants.floatRegisters, sampler,
                               d.shaderStages, &result)) {
            return false;
        }
        for (int k = 0; k < 4; ++k) out[k] = PIXELOPS_saturate(result.color[k]);
        return true;
    });
}

void generalSpan(const PixelSetup& px, const SpanInput& s) {
    const int count = px.varyingCount;
    float vq[kMaxVaryings];
    for (int k = 0; k < count; ++k) vq[k] = s.vq[k];
    float q = s.q, z = s.z;
    for (int x = s.x0; x <= s.x1; ++x) {
        PIXEL_process(px, x, s.y, z, q, vq, count, s.dvqdx, s.dvqdy, s.dqdx, s.dqdy, s.ccw);
        q += s.dqdx;
        z += s.dzdx;
        for (int k = 0; k < count; ++k) vq[k] += s.dvqdx[k];
    }
}

template <bool Shader, bool Depth>
SpanFn pickWrite(int write) {
    switch (write) {
        case kWritePlain: return Shader ? shaderSpan<Depth, kWritePlain> : fixedSpan<Depth, kWritePlain>;
        case kWriteSourceAlpha:
            return Shader ? shaderSpan<Depth, kWriteSourceAlpha> : fixedSpan<Depth, kWriteSourceAlpha>;
        case kWriteBlended: return Shader ? shaderSpan<Depth, kWriteBlended> : fixedSpan<Depth, kWriteBlended>;
        default: return Shader ? shaderSpan<Depth, kWriteGeneral> : fixedSpan<Depth, kWriteGeneral>;
    }
}

void addGroup(PixelDerived& d, int first) {
    for (int g = 0; g < d.groupCount; ++g) {
        if (d.groups[g] == first) return;
    }
    d.groups[d.groupCount++] = static_cast<uint8_t>(first);
}

}  // namespace

void PIXEL_prepare(PixelSetup& px) {
    PixelDerived& d = px.derived;
    d.srcFactor = px.srcBlend;
    d.destFactor = px.destBlend;
    if (px.srcBlend == D3DBLEND_BOTHSRCALPHA) {
        d.srcFactor = D3DBLEND_SRCALPHA;
        d.destFactor = D3DBLEND_INVSRCALPHA;
    } else if (px.srcBlend == D3DBLEND_BOTHINVSRCALPHA) {
        d.srcFactor = D3DBLEND_INVSRCALPHA;
        d.destFactor = D3DBLEND_SRCALPHA;
    }
    d.keepMask = 0;
    if (!(px.writeMask & D3DCOLORWRITEENABLE_RED)) d.keepMask |= 0x00FF0000u;
    if (!(px.writeMask & D3DCOLORWRITEENABLE_GREEN)) d.keepMask |= 0x0000FF00u;
    if (!(px.writeMask & D3DCOLORWRITEENABLE_BLUE)) d.keepMask |= 0x000000FFu;
    if (!(px.writeMask & D3DCOLORWRITEENABLE_ALPHA)) d.keepMask |= 0xFF000000u;
    const D3DFORMAT format = px.target ? px.target->format : D3DFMT_UNKNOWN;
    d.opaqueAlpha = format == D3DFMT_X8R8G8B8;
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        d.direct[slot] = slot < px.slotCount ? SAMPLER_direct(px.samplers[slot], px.needLod[slot]) : nullptr;
    }
    d.program.reset();
    d.span = generalSpan;

    // Which span: the general one for late depth and stencil tests and for shader hooks other
    // than the device's interpreter.
    if (px.lateTests || px.target == nullptr) return;
    const bool shader = px.pixelShader != nullptr;
    if (shader) {
        if (px.pixelShader != SHADERDEVICE_runPixel) return;
        d.program = SHADERDEVICE_pixelProgram(px.shaderTokens, px.shaderTokenCount);
        if (!d.program) return;
        SHADERDEVICE_stageStates(px.shaderStages, d.shaderStages);
    }
    d.groupCount = 0;
    addGroup(d, kVaryingDiffuse);
    bool specular = px.specularAdd || shader;
    if (shader) {
        for (int slot = 0; slot < std::min(px.slotCount, kMaxSlots); ++slot) {
            if (px.shaderSlotsRead & (1u << slot)) addGroup(d, kVaryingTexture + 4 * slot);
        }
    } else {
        for (int st = 0; st < px.stageCount; ++st) {
            const StageSetup& stage = px.stages[st];
            CompiledStage& c = d.stages[st];
            c.sample = stage.usesTexture && px.samplers[st].bound;
            c.passCurrent = stage.usesTexture && !px.samplers[st].bound;
            c.direct = stage.projectDivide < 0 ? d.direct[st] : nullptr;
            c.colorFn = pickStageOp<0, 3>(stage.colorOp);
            c.dot3 = stage.colorOp == D3DTOP_DOTPRODUCT3;
            c.alphaFn = stage.alphaOp == D3DTOP_DISABLE ? nullptr : pickStageOp<3, 1>(stage.alphaOp);
            c.colorModified = c.alphaModified = false;
            for (int k = 0; k < 3; ++k) {
                c.colorModified = c.colorModified || (stage.colorArg[k] & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE));
                c.alphaModified = c.alphaModified || (stage.alphaArg[k] & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE));
                specular = specular || readsSpecular(stage.colorArg[k]) || readsSpecular(stage.alphaArg[k]);
            }
            c.toTemp = (stage.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP;
            if (c.sample) addGroup(d, kVaryingTexture + 4 * st);
        }
    }
    if (specular) addGroup(d, kVaryingSpecular);
    d.fogFactor = px.fog && px.fogTableMode == D3DFOG_NONE;

    const bool wide = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    int write = kWriteGeneral;
    if (wide) {
        if (!px.blend && px.writeMask == 0xF) {
            write = kWritePlain;
        } else if (px.blend && px.writeMask == 0xF && d.srcFactor == D3DBLEND_SRCALPHA &&
                   d.destFactor == D3DBLEND_INVSRCALPHA && px.blendOp == D3DBLENDOP_ADD && !px.separateAlpha) {
            write = kWriteSourceAlpha;
        } else {
            write = kWriteBlended;
        }
    }
    const bool depth = px.depthBuffer != nullptr;
    if (shader) {
        d.span = depth ? pickWrite<true, true>(write) : pickWrite<true, false>(write);
    } else {
        d.span = depth ? pickWrite<false, true>(write) : pickWrite<false, false>(write);
    }
}

}  // namespace d3d9sim
