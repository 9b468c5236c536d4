// Rows of triangle pixels, with a routine chosen once per draw. The common states (fixed-function
// stages or the device's own shader interpreter, early depth test, an A8R8G8B8 or X8R8G8B8
// target written plainly, alpha-blended or through a colour mask) run a span specialised for
// them: the stage operations and texture reads are routines picked per draw, only the varyings
// the pixel reads are interpolated, and the blend is resolved at compile time where it is the
// usual source-alpha one; the commonest of them, on processors with AVX2, run a routine built
// for their state key (see "state keys of the lean spans"). Everything else runs the general
// path pixel by pixel. All paths compute the same floats in the same order, so the images do
// not depend on the path.
#include "platform/d3d9/pipeline.h"

#include "platform/d3d9/pixel_counts.h"
#include "platform/d3d9/pixel_format.h"
#include "platform/d3d9/pixel_ops.h"
#include "platform/d3d9/sampler_wide.h"
#include "platform/shader/shader_device_hooks.h"
#include "platform/shader/shader_tokens.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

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
        ++gSpanPixelsWritten;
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

#if defined(__SSE2__)
// ---- four pixels at a time ---------------------------------------------------------------------
// The fixed-function span over groups of four pixels, one pixel a lane and one register a
// colour channel. Every lane computes the same float operations in the same order as the span
// above, and the varyings still step pixel by pixel (a step of four would round differently),
// so the image stays the same to the bit; what goes is the per-pixel calls and switches.

// Colour channels r, g, b, a of four pixels (the pixel programs' four-pixel register).
using Quad = SHADER_Wide;

[[gnu::always_inline]] inline __m128 saturateWide(__m128 x) {
    return _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// PIXELOPS_compare of four lanes as a bit mask (bit j: lane j passes).
[[gnu::always_inline]] inline int compareWide(DWORD func, __m128 value, __m128 reference) {
    switch (func) {
        case D3DCMP_NEVER: return 0;
        case D3DCMP_LESS: return _mm_movemask_ps(_mm_cmplt_ps(value, reference));
        case D3DCMP_EQUAL: return _mm_movemask_ps(_mm_cmpeq_ps(value, reference));
        case D3DCMP_LESSEQUAL: return _mm_movemask_ps(_mm_cmple_ps(value, reference));
        case D3DCMP_GREATER: return _mm_movemask_ps(_mm_cmpgt_ps(value, reference));
        case D3DCMP_NOTEQUAL: return _mm_movemask_ps(_mm_cmpneq_ps(value, reference));
        case D3DCMP_GREATEREQUAL: return _mm_movemask_ps(_mm_cmpge_ps(value, reference));
        default: return 0xF;
    }
}

// PIXELOPS_toByte of four lanes.
[[gnu::always_inline]] inline __m128i toBytesWide(__m128 x) {
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(saturateWide(x), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// PIXELOPS_pack of four pixels.
[[gnu::always_inline]] inline __m128i packWide(const Quad& q) {
    const __m128i r = toBytesWide(q.c[0]), g = toBytesWide(q.c[1]), b = toBytesWide(q.c[2]), a = toBytesWide(q.c[3]);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(a, 24), _mm_slli_epi32(r, 16)),
                        _mm_or_si128(_mm_slli_epi32(g, 8), b));
}

using QuadInputs = StageInputsOf<Quad>;

// PIXELOPS_modify of four pixels.
[[gnu::always_inline]] inline const Quad* modifyWide(DWORD code, const Quad* src, Quad* scratch) {
    if ((code & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0) return src;
    *scratch = *src;
    if (code & D3DTA_COMPLEMENT) {
        for (__m128& c : scratch->c) c = _mm_sub_ps(_mm_set1_ps(1.0f), c);
    }
    if (code & D3DTA_ALPHAREPLICATE) scratch->c[0] = scratch->c[1] = scratch->c[2] = scratch->c[3];
    return scratch;
}

// PIXELOPS_operate of four pixels, written product by product in the same order. The operation is
// chosen once for the channels First .. First + Count - 1, which are known at compile time, so each
// case is straight-line code on registers.
template <int First, int Count>
[[gnu::always_inline]] inline void operateWide(DWORD op, const Quad& a0, const Quad& a1, const Quad& a2,
                                               const QuadInputs& in, Quad& out) {
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f);
    auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
    auto add = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };
    auto sub = [](__m128 a, __m128 b) { return _mm_sub_ps(a, b); };
    auto each = [&](auto&& channel) __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (int k = First; k < First + Count; ++k) out.c[k] = saturateWide(channel(k));
    };
    auto blend = [&](__m128 alpha) __attribute__((always_inline)) {
        each([&](int k) { return add(mul(a1.c[k], alpha), mul(a2.c[k], sub(one, alpha))); });
    };
    switch (op) {
        case D3DTOP_SELECTARG2: each([&](int k) { return a2.c[k]; }); break;
        case D3DTOP_MODULATE: each([&](int k) { return mul(a1.c[k], a2.c[k]); }); break;
        case D3DTOP_MODULATE2X: each([&](int k) { return mul(mul(two, a1.c[k]), a2.c[k]); }); break;
        case D3DTOP_MODULATE4X: each([&](int k) { return mul(mul(_mm_set1_ps(4.0f), a1.c[k]), a2.c[k]); }); break;
        case D3DTOP_ADD: each([&](int k) { return add(a1.c[k], a2.c[k]); }); break;
        case D3DTOP_ADDSIGNED: each([&](int k) { return sub(add(a1.c[k], a2.c[k]), half); }); break;
        case D3DTOP_ADDSIGNED2X: each([&](int k) { return mul(two, sub(add(a1.c[k], a2.c[k]), half)); }); break;
        case D3DTOP_SUBTRACT: each([&](int k) { return sub(a1.c[k], a2.c[k]); }); break;
        case D3DTOP_ADDSMOOTH: each([&](int k) { return sub(add(a1.c[k], a2.c[k]), mul(a1.c[k], a2.c[k])); }); break;
        case D3DTOP_BLENDDIFFUSEALPHA: blend(in.diffuse->c[3]); break;
        case D3DTOP_BLENDTEXTUREALPHA: blend(in.texture->c[3]); break;
        case D3DTOP_BLENDFACTORALPHA: blend(in.factor->c[3]); break;
        case D3DTOP_BLENDCURRENTALPHA: blend(in.current->c[3]); break;
        case D3DTOP_BLENDTEXTUREALPHAPM: {
            const __m128 rest = sub(one, in.texture->c[3]);
            each([&](int k) { return add(a1.c[k], mul(a2.c[k], rest)); });
            break;
        }
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            each([&](int k) { return k == 3 ? a1.c[k] : add(a1.c[k], mul(a1.c[3], a2.c[k])); });
            break;
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            each([&](int k) { return k == 3 ? a1.c[k] : add(mul(a1.c[k], a2.c[k]), a1.c[3]); });
            break;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            each([&](int k) { return k == 3 ? a1.c[k] : add(mul(sub(one, a1.c[3]), a2.c[k]), a1.c[k]); });
            break;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            each([&](int k) { return k == 3 ? a1.c[k] : add(mul(sub(one, a1.c[k]), a2.c[k]), a1.c[3]); });
            break;
        case D3DTOP_DOTPRODUCT3: {
            const __m128 dot =
                mul(_mm_set1_ps(4.0f),
                    add(add(mul(sub(a1.c[0], half), sub(a2.c[0], half)), mul(sub(a1.c[1], half), sub(a2.c[1], half))),
                        mul(sub(a1.c[2], half), sub(a2.c[2], half))));
            each([&](int) { return dot; });
            break;
        }
        case D3DTOP_MULTIPLYADD: each([&](int k) { return add(a0.c[k], mul(a1.c[k], a2.c[k])); }); break;
        case D3DTOP_LERP:
            each([&](int k) { return add(mul(a0.c[k], a1.c[k]), mul(sub(one, a0.c[k]), a2.c[k])); });
            break;
        default: each([&](int k) { return a1.c[k]; }); break;  // SELECTARG1, PREMODULATE and the bump operations
    }
}

inline Quad broadcastQuad(const float c[4]) {
    return {{_mm_set1_ps(c[0]), _mm_set1_ps(c[1]), _mm_set1_ps(c[2]), _mm_set1_ps(c[3])}};
}

// Lane j of a quad as r, g, b, a.
inline void quadLane(const Quad& q, int j, float out[4]) {
    alignas(16) float lanes[4][4];
    for (int k = 0; k < 4; ++k) _mm_store_ps(lanes[k], q.c[k]);
    for (int k = 0; k < 4; ++k) out[k] = lanes[k][j];
}

// A stage's texels for four pixels: the wide sampler, else the direct one lane by lane (lanes
// outside `live` read white).
inline void sampleQuad(const CompiledStage& c, const SamplerSetup& sampler, __m128 u, __m128 v, int live,
                       __m128 out[4]) {
    if (c.wide) {
        c.wide(sampler, u, v, out);
        return;
    }
    alignas(16) float us[4], vs[4];
    _mm_store_ps(us, u);
    _mm_store_ps(vs, v);
    __m128 texel[4] = {_mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f)};
    for (int j = 0; j < 4; ++j) {
        if (live & (1 << j)) {
            alignas(16) float t[4];
            c.direct(sampler, us[j], vs[j], t);
            texel[j] = _mm_load_ps(t);
        }
    }
    _MM_TRANSPOSE4_PS(texel[0], texel[1], texel[2], texel[3]);
    for (int k = 0; k < 4; ++k) out[k] = texel[k];
}

// The pixel program's texture reads: every lane, as the one-pixel span samples every pixel it
// shades.
void sampleForProgram(const void* context, uint32_t stage, __m128 u, __m128 v, __m128 out[4]) {
    const auto& px = *static_cast<const PixelSetup*>(context);
    sampleQuad(px.derived.stages[stage], px.samplers[stage], u, v, 0xF, out);
}

// The colour write of four shaded pixels (lanes outside `live` untouched; n of them present).
template <int Write>
[[gnu::always_inline]] inline void storeQuad(const PixelSetup& px, uint8_t* colour, int x, int y, int n, int live,
                                             const Quad& out, __m128i opaque) {
    gSpanPixelsWritten += static_cast<uint64_t>(std::popcount(static_cast<unsigned>(live)));
    uint8_t* texels = colour + static_cast<size_t>(x) * 4;
    if constexpr (Write == kWritePlain || Write == kWriteSourceAlpha) {
        __m128i packed;
        if constexpr (Write == kWritePlain) {
            packed = _mm_or_si128(packWide(out), opaque);
        } else {
            alignas(16) uint32_t oldLanes[4] = {};
            if (n == 4) {
                _mm_store_si128(reinterpret_cast<__m128i*>(oldLanes),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(texels)));
            } else {
                for (int j = 0; j < n; ++j) oldLanes[j] = load32(texels + 4 * j);
            }
            const __m128i old = _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(oldLanes)), opaque);
            const __m128i byte = _mm_set1_epi32(0xFF);
            const __m128 divisor = _mm_set1_ps(255.0f);
            const __m128 dst[4] = {_mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(old, 16), byte)), divisor),
                                   _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(old, 8), byte)), divisor),
                                   _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(old, byte)), divisor),
                                   _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(old, 24)), divisor)};
            const __m128 alpha = out.c[3], rest = _mm_sub_ps(_mm_set1_ps(1.0f), out.c[3]);
            Quad blended;
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                blended.c[k] = _mm_add_ps(_mm_mul_ps(out.c[k], alpha), _mm_mul_ps(dst[k], rest));
            }
            packed = _mm_or_si128(packWide(blended), opaque);
        }
        if (live == 0xF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(texels), packed);
        } else {
            alignas(16) uint32_t values[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(values), packed);
            for (int j = 0; j < n; ++j) {
                if (live & (1 << j)) store32(texels + 4 * j, values[j]);
            }
        }
    } else {
        for (int j = 0; j < n; ++j) {
            if (!(live & (1 << j))) continue;
            float pixel[4];
            quadLane(out, j, pixel);
            writeColour<Write>(px, colour, x + j, y, pixel);
        }
    }
}

// Four pixels at a time through the fixed-function stages, or (Shader) through the pixel
// program when SHADERVM_planWide accepted it.
template <bool Shader, bool Depth, int Write>
void quadSpan(const PixelSetup& px, const SpanInput& s) {
    const PixelDerived& d = px.derived;
    const int groupCount = d.groupCount;
    uint8_t groups[2 + kMaxSlots];
    __m128 vq[2 + kMaxSlots], dvqdx[2 + kMaxSlots];
    for (int g = 0; g < groupCount; ++g) {
        groups[g] = d.groups[g];
        vq[g] = _mm_loadu_ps(s.vq + groups[g]);
        dvqdx[g] = _mm_loadu_ps(s.dvqdx + groups[g]);
    }
    const bool fogFactor = d.fogFactor;
    float fog = fogFactor ? s.vq[kVaryingFog] : 0.0f;
    const float dfog = fogFactor ? s.dvqdx[kVaryingFog] : 0.0f;
    uint8_t* colour = px.target->bits.data() + static_cast<size_t>(s.y) * px.target->pitch;
    float* depthRow =
        px.depthBuffer ? px.depthBuffer->depth.data() + static_cast<size_t>(s.y) * px.depthBuffer->width : nullptr;
    const bool depthTest = Depth && px.depthTest;
    const bool depthWrite = Depth && px.depthWrite;
    const bool tableFog = px.fog && px.fogTableMode != D3DFOG_NONE;
    const bool vertexFog = px.fog && !tableFog;
    const __m128 alphaRef = _mm_set1_ps(static_cast<float>(px.alphaRef));
    const __m128i opaque = _mm_set1_epi32(d.opaqueAlpha ? static_cast<int>(0xFF000000u) : 0);

    // The varyings read by channel: diffuse, specular, then one quad a coordinate set.
    Quad varying[2 + kMaxSlots];
    auto slotQuad = [&](int slot) -> Quad& { return varying[2 + slot]; };
    auto quadFor = [&](int first) -> Quad& {
        return first >= kVaryingTexture ? slotQuad((first - kVaryingTexture) / 4)
                                        : varying[first == kVaryingDiffuse ? 0 : 1];
    };

    const SHADER_WideSampler programSampler{sampleForProgram, &px};
    Quad current, temp, texture, scratch[3];
    const Quad factor = broadcastQuad(px.textureFactor);
    Quad constants[D3D9_STAGE_COUNT];
    QuadInputs inputs[D3D9_STAGE_COUNT];
    const Quad* colorArgs[D3D9_STAGE_COUNT][3];
    const Quad* alphaArgs[D3D9_STAGE_COUNT][3];
    const Quad& diffuse = quadFor(kVaryingDiffuse);
    const Quad& specular = quadFor(kVaryingSpecular);
    Quad* groupQuads[2 + kMaxSlots];
    for (int g = 0; g < groupCount; ++g) groupQuads[g] = &quadFor(groups[g]);
    for (int st = 0; st < px.stageCount; ++st) {
        constants[st] = broadcastQuad(px.stages[st].constant);
        inputs[st] = {&diffuse, &specular, &current, &temp, &texture, &factor, &constants[st]};
        for (int k = 0; k < 3; ++k) {
            colorArgs[st][k] = PIXELOPS_source(px.stages[st].colorArg[k], inputs[st]);
            alphaArgs[st][k] = PIXELOPS_source(px.stages[st].alphaArg[k], inputs[st]);
        }
    }

    float q = s.q, z = s.z;
    for (int x = s.x0; x <= s.x1; x += 4) {
        const int n = std::min(4, s.x1 - x + 1);
        const int present = (1 << n) - 1;
        // Lane values, stepped pixel by pixel as the one-pixel spans step them (built in
        // registers: storing lanes one by one and reading them as a vector stalls the loads).
        const float q1 = q + s.dqdx, q2 = q1 + s.dqdx, q3 = q2 + s.dqdx;
        const float z1 = z + s.dzdx, z2 = z1 + s.dzdx, z3 = z2 + s.dzdx;
        const __m128 qv = _mm_setr_ps(q, q1, q2, q3);
        const __m128 zv = _mm_setr_ps(z, z1, z2, z3);
        q = q3 + s.dqdx;
        z = z3 + s.dzdx;
        __m128 fogv = _mm_setzero_ps();
        if (fogFactor) {
            const float f1 = fog + dfog, f2 = f1 + dfog, f3 = f2 + dfog;
            fogv = _mm_setr_ps(fog, f1, f2, f3);
            fog = f3 + dfog;
        }
        const __m128 clamped = _mm_min_ps(_mm_max_ps(zv, _mm_setzero_ps()), _mm_set1_ps(1.0f));
        alignas(16) float clampedLanes[4];
        _mm_store_ps(clampedLanes, clamped);
        int live = present;
        if (depthTest) {
            if (n == 4) {
                live &= compareWide(px.depthFunc, clamped, _mm_loadu_ps(depthRow + x));
            } else {
                for (int j = 0; j < n; ++j) {
                    if (!PIXELOPS_compare(px.depthFunc, clampedLanes[j], depthRow[x + j])) live &= ~(1 << j);
                }
            }
        }
        // Each group's lanes are stepped in registers and go straight to the quad that reads them.
        if (live == 0) {
            for (int g = 0; g < groupCount; ++g) {
                const __m128 step = dvqdx[g];
                vq[g] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(vq[g], step), step), step), step);
            }
            continue;
        }
        const __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), qv);
        for (int g = 0; g < groupCount; ++g) {
            const __m128 step = dvqdx[g];
            __m128 l0 = vq[g];
            __m128 l1 = _mm_add_ps(l0, step);
            __m128 l2 = _mm_add_ps(l1, step);
            __m128 l3 = _mm_add_ps(l2, step);
            vq[g] = _mm_add_ps(l3, step);
            _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
            Quad& out = *groupQuads[g];
            out.c[0] = _mm_mul_ps(l0, w);
            out.c[1] = _mm_mul_ps(l1, w);
            out.c[2] = _mm_mul_ps(l2, w);
            out.c[3] = _mm_mul_ps(l3, w);
        }

        // Stages, or the program.
        Quad out;
        if constexpr (Shader) {
            SHADERVM_runPixelWide(*d.program, d.widePlan, diffuse, specular, &slotQuad(0), px.shaderConstants.floats,
                                  px.shaderConstants.floatRegisters, programSampler, &out);
        } else {
            current = diffuse;
#pragma GCC unroll 4
            for (__m128& c : temp.c) c = _mm_setzero_ps();
#pragma GCC unroll 4
            for (__m128& c : texture.c) c = _mm_set1_ps(1.0f);
            for (int st = 0; st < px.stageCount; ++st) {
                const StageSetup& stage = px.stages[st];
                const CompiledStage& c = d.stages[st];
                if (c.sample) {
                    const Quad& coords = slotQuad(st);
                    sampleQuad(c, px.samplers[st], coords.c[0], coords.c[1], live, texture.c);
                }
                Quad result;
                const Quad* const* a = colorArgs[st];
                operateWide<0, 3>(stage.colorOp, *modifyWide(stage.colorArg[0], a[0], &scratch[0]),
                                  *modifyWide(stage.colorArg[1], a[1], &scratch[1]),
                                  *modifyWide(stage.colorArg[2], a[2], &scratch[2]), inputs[st], result);
                if (c.dot3) {
                    result.c[3] = result.c[0];
                } else if (!c.alphaFn) {
                    result.c[3] = current.c[3];
                } else {
                    a = alphaArgs[st];
                    operateWide<3, 1>(stage.alphaOp, *modifyWide(stage.alphaArg[0], a[0], &scratch[0]),
                                      *modifyWide(stage.alphaArg[1], a[1], &scratch[1]),
                                      *modifyWide(stage.alphaArg[2], a[2], &scratch[2]), inputs[st], result);
                }
                (c.toTemp ? temp : current) = result;
            }
            out = current;
            if (px.specularAdd) {
#pragma GCC unroll 4
                for (int k = 0; k < 3; ++k) out.c[k] = saturateWide(_mm_add_ps(out.c[k], specular.c[k]));
            }
        }

        // Alpha test and fog.
        if (tableFog) {
            alignas(16) float ws[4], zs[4];
            _mm_store_ps(ws, w);
            _mm_store_ps(zs, zv);
            alignas(16) float pixels[4][4];
            for (int j = 0; j < 4; ++j) quadLane(out, j, pixels[j]);
            for (int j = 0; j < 4; ++j) {
                if ((live & (1 << j)) && !PIXELOPS_testAndFog(px, nullptr, ws[j], zs[j], pixels[j])) live &= ~(1 << j);
            }
            __m128 rows[4] = {_mm_load_ps(pixels[0]), _mm_load_ps(pixels[1]), _mm_load_ps(pixels[2]),
                              _mm_load_ps(pixels[3])};
            _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
            for (int k = 0; k < 4; ++k) out.c[k] = rows[k];
        } else {
            if (px.alphaTest) {
                live &= compareWide(px.alphaFunc, _mm_cvtepi32_ps(toBytesWide(out.c[3])), alphaRef);
            }
            if (vertexFog) {
                const __m128 f = saturateWide(_mm_mul_ps(fogv, w));
                const __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), f);
#pragma GCC unroll 4
                for (int k = 0; k < 3; ++k) {
                    out.c[k] = _mm_add_ps(_mm_mul_ps(f, out.c[k]), _mm_mul_ps(rest, _mm_set1_ps(px.fogColor[k])));
                }
            }
        }
        if (live == 0) continue;
        if (depthWrite) {
            if (live == 0xF) {
                _mm_storeu_ps(depthRow + x, clamped);
            } else {
                for (int j = 0; j < n; ++j) {
                    if (live & (1 << j)) depthRow[x + j] = clampedLanes[j];
                }
            }
        }

        storeQuad<Write>(px, colour, x, s.y, n, live, out, opaque);
    }
}

// ---- the lean span --------------------------------------------------------------------------------
// The fixed-function draws the engine issues most (one or two stages that select, modulate or add
// current, diffuse, the texture and the factor; a wrapped power-of-two texture; a plain or
// source-alpha write) run here: the same lane arithmetic as quadSpan, with the varyings, the
// texels and the colour held in registers rather than in tables of quads reached through pointers,
// and the stage operations picked by switches the branch predictor settles once per draw.

// A lean stage argument's four channels, chosen once for the stage rather than once a channel.
[[gnu::always_inline]] inline Quad leanSource(uint8_t source, const Quad& current, const Quad& diffuse,
                                              const Quad& texture, const Quad& factor) {
    switch (source) {
        case kLeanCurrent: return current;
        case kLeanDiffuse: return diffuse;
        case kLeanTexture: return texture;
        default: return factor;
    }
}

// Channels First .. First + Count - 1 of a lean stage: PIXELOPS_operate's products for the
// operations leanOperation accepts, the operation chosen once for them.
template <int First, int Count>
[[gnu::always_inline]] inline void leanOperate(DWORD op, const Quad& a1, const Quad& a2, Quad& out) {
    auto each = [&](auto&& channel) __attribute__((always_inline)) {
#pragma GCC unroll 4
        for (int k = First; k < First + Count; ++k) out.c[k] = saturateWide(channel(a1.c[k], a2.c[k]));
    };
    switch (op) {
        case D3DTOP_SELECTARG2: each([](__m128, __m128 b) { return b; }); break;
        case D3DTOP_MODULATE: each([](__m128 a, __m128 b) { return _mm_mul_ps(a, b); }); break;
        case D3DTOP_MODULATE2X:
            each([](__m128 a, __m128 b) { return _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), a), b); });
            break;
        case D3DTOP_MODULATE4X:
            each([](__m128 a, __m128 b) { return _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(4.0f), a), b); });
            break;
        case D3DTOP_ADD: each([](__m128 a, __m128 b) { return _mm_add_ps(a, b); }); break;
        default: each([](__m128 a, __m128) { return a; }); break;  // SELECTARG1
    }
}

// Inline texture reads: the wrapped power-of-two level that lean stages require.
[[gnu::always_inline]] inline void leanSample(const SamplerSetup& s, bool linear, __m128 u, __m128 v, __m128 out[4]) {
    if (linear) {
        SAMPLER_wideMasked<true>(s, u, v, out);
    } else {
        SAMPLER_wideMasked<false>(s, u, v, out);
    }
}

// What both lean spans take from the setup and the row before their pixel loop.
struct LeanRow {
    int stageCount;
    LeanStage lean0, lean1;
    bool sample0, sample1, linear0, linear1, clampDiffuse, fogFactor;
    __m128 vqDiffuse, stepDiffuse, vq0, step0, vq1, step1;  // varyings * q at the row start and their steps
    float fog, dfog;
    uint8_t* colour;
    float* depthRow;
    bool depthTest, depthWrite, useZ, alphaTest;
    DWORD depthFunc;
};

template <bool Depth>
[[gnu::always_inline]] inline LeanRow leanRow(const PixelSetup& px, const SpanInput& s) {
    const PixelDerived& d = px.derived;
    LeanRow r;
    r.stageCount = d.leanCount;
    r.lean0 = d.lean[0], r.lean1 = d.lean[1];
    r.sample0 = r.lean0.sample, r.sample1 = r.stageCount > 1 && r.lean1.sample;
    r.linear0 = r.lean0.linear, r.linear1 = r.lean1.linear;
    r.clampDiffuse = d.leanClampDiffuse;
    r.vqDiffuse = _mm_loadu_ps(s.vq + kVaryingDiffuse);
    r.stepDiffuse = _mm_loadu_ps(s.dvqdx + kVaryingDiffuse);
    r.vq0 = _mm_setzero_ps(), r.step0 = _mm_setzero_ps(), r.vq1 = _mm_setzero_ps(), r.step1 = _mm_setzero_ps();
    if (r.sample0) {
        r.vq0 = _mm_loadu_ps(s.vq + kVaryingTexture);
        r.step0 = _mm_loadu_ps(s.dvqdx + kVaryingTexture);
    }
    if (r.sample1) {
        r.vq1 = _mm_loadu_ps(s.vq + kVaryingTexture + 4);
        r.step1 = _mm_loadu_ps(s.dvqdx + kVaryingTexture + 4);
    }
    r.fogFactor = d.fogFactor;
    r.fog = r.fogFactor ? s.vq[kVaryingFog] : 0.0f;
    r.dfog = r.fogFactor ? s.dvqdx[kVaryingFog] : 0.0f;
    r.colour = px.target->bits.data() + static_cast<size_t>(s.y) * px.target->pitch;
    r.depthRow =
        px.depthBuffer ? px.depthBuffer->depth.data() + static_cast<size_t>(s.y) * px.depthBuffer->width : nullptr;
    r.depthTest = Depth && px.depthTest;
    r.depthWrite = Depth && px.depthWrite;
    r.useZ = r.depthTest || r.depthWrite;
    r.depthFunc = px.depthFunc;
    r.alphaTest = px.alphaTest;
    return r;
}

template <bool Depth, int Write>
void leanSpan(const PixelSetup& px, const SpanInput& s) {
    const PixelDerived& d = px.derived;
    LeanRow r = leanRow<Depth>(px, s);
    const __m128 alphaRef = _mm_set1_ps(static_cast<float>(px.alphaRef));
    const __m128i opaque = _mm_set1_epi32(d.opaqueAlpha ? static_cast<int>(0xFF000000u) : 0);
    const Quad factor = broadcastQuad(px.textureFactor);
    const SamplerSetup& sampler0 = px.samplers[0];
    const SamplerSetup& sampler1 = px.samplers[1];

    // The lanes of one group of four varyings, stepped pixel by pixel as the other spans step them,
    // transposed to one register a component.
    auto lanes = [](__m128 & vq, __m128 step, __m128 out[4]) __attribute__((always_inline)) {
        out[0] = vq;
        out[1] = _mm_add_ps(out[0], step);
        out[2] = _mm_add_ps(out[1], step);
        out[3] = _mm_add_ps(out[2], step);
        vq = _mm_add_ps(out[3], step);
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
    };
    auto stage = [&](const LeanStage& st, Quad& current, const Quad& diffuse, const Quad& texture)
        __attribute__((always_inline)) {
        Quad result;
        leanOperate<0, 3>(st.colorOp, leanSource(st.colorArg[0], current, diffuse, texture, factor),
                          leanSource(st.colorArg[1], current, diffuse, texture, factor), result);
        if (st.alphaOp == D3DTOP_DISABLE) {
            result.c[3] = current.c[3];
        } else {
            leanOperate<3, 1>(st.alphaOp, leanSource(st.alphaArg[0], current, diffuse, texture, factor),
                              leanSource(st.alphaArg[1], current, diffuse, texture, factor), result);
        }
        current = result;
    };

    float q = s.q, z = s.z;
    for (int x = s.x0; x <= s.x1; x += 4) {
        const int n = std::min(4, s.x1 - x + 1);
        const float q1 = q + s.dqdx, q2 = q1 + s.dqdx, q3 = q2 + s.dqdx;
        const __m128 qv = _mm_setr_ps(q, q1, q2, q3);
        q = q3 + s.dqdx;
        __m128 clamped = _mm_setzero_ps();
        if (r.useZ) {
            const float z1 = z + s.dzdx, z2 = z1 + s.dzdx, z3 = z2 + s.dzdx;
            clamped = _mm_min_ps(_mm_max_ps(_mm_setr_ps(z, z1, z2, z3), _mm_setzero_ps()), _mm_set1_ps(1.0f));
            z = z3 + s.dzdx;
        }
        __m128 fogv = _mm_setzero_ps();
        if (r.fogFactor) {
            const float f1 = r.fog + r.dfog, f2 = f1 + r.dfog, f3 = f2 + r.dfog;
            fogv = _mm_setr_ps(r.fog, f1, f2, f3);
            r.fog = f3 + r.dfog;
        }
        Quad diffuse, coords0{}, coords1{};
        lanes(r.vqDiffuse, r.stepDiffuse, diffuse.c);
        if (r.sample0) lanes(r.vq0, r.step0, coords0.c);
        if (r.sample1) lanes(r.vq1, r.step1, coords1.c);
        int live = (1 << n) - 1;
        if (r.depthTest) {
            if (n == 4) {
                live &= compareWide(r.depthFunc, clamped, _mm_loadu_ps(r.depthRow + x));
            } else {
                alignas(16) float zs[4];
                _mm_store_ps(zs, clamped);
                for (int j = 0; j < n; ++j) {
                    if (!PIXELOPS_compare(r.depthFunc, zs[j], r.depthRow[x + j])) live &= ~(1 << j);
                }
            }
            if (live == 0) continue;
        }
        const __m128 w = _mm_div_ps(_mm_set1_ps(1.0f), qv);
#pragma GCC unroll 4
        for (__m128& c : diffuse.c) c = _mm_mul_ps(c, w);
        if (r.clampDiffuse) {
#pragma GCC unroll 4
            for (__m128& c : diffuse.c) c = saturateWide(c);
        }

        Quad current = diffuse;
        Quad texture = {{_mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f), _mm_set1_ps(1.0f)}};
        if (r.sample0)
            leanSample(sampler0, r.linear0, _mm_mul_ps(coords0.c[0], w), _mm_mul_ps(coords0.c[1], w), texture.c);
        stage(r.lean0, current, diffuse, texture);
        if (r.stageCount > 1) {
            if (r.sample1)
                leanSample(sampler1, r.linear1, _mm_mul_ps(coords1.c[0], w), _mm_mul_ps(coords1.c[1], w), texture.c);
            stage(r.lean1, current, diffuse, texture);
        }

        if (r.alphaTest) live &= compareWide(px.alphaFunc, _mm_cvtepi32_ps(toBytesWide(current.c[3])), alphaRef);
        if (r.fogFactor) {
            const __m128 f = saturateWide(_mm_mul_ps(fogv, w));
            const __m128 rest = _mm_sub_ps(_mm_set1_ps(1.0f), f);
#pragma GCC unroll 4
            for (int k = 0; k < 3; ++k) {
                current.c[k] = _mm_add_ps(_mm_mul_ps(f, current.c[k]), _mm_mul_ps(rest, _mm_set1_ps(px.fogColor[k])));
            }
        }
        if (live == 0) continue;
        if (r.depthWrite) {
            if (live == 0xF) {
                _mm_storeu_ps(r.depthRow + x, clamped);
            } else {
                alignas(16) float zs[4];
                _mm_store_ps(zs, clamped);
                for (int j = 0; j < n; ++j) {
                    if (live & (1 << j)) r.depthRow[x + j] = zs[j];
                }
            }
        }
        storeQuad<Write>(px, r.colour, x, s.y, n, live, current, opaque);
    }
}

// ---- state keys of the lean spans -------------------------------------------------------------
// The eight-pixel lean span is built once per key below: a key fixes what the draws the engine
// issues most have in common (the stage operations and their arguments, the texture filter, the
// tests, the write), so the pixel loop holds the stage values in registers and carries no test
// it does not run. What a key leaves open is read from the draw; the last keys leave everything
// open and take any draw the lean span can run.

// A choice a key fixes either way or leaves to the draw.
enum LeanChoice : uint8_t { kLeanNo, kLeanYes, kLeanAtRunTime };

template <uint8_t Choice>
[[gnu::always_inline]] inline bool leanChosen(bool atRunTime) {
    if constexpr (Choice == kLeanAtRunTime) {
        return atRunTime;
    } else {
        return Choice == kLeanYes;
    }
}

// A stage in a key: its operations (D3DTOP codes, 0 while the stage is left to run time) and
// LeanSource arguments, whether it reads its texture and whether bilinearly.
struct LeanStageKey {
    uint8_t colorOp = 0, alphaOp = 0;
    uint8_t colorArg[2] = {kLeanCurrent, kLeanCurrent}, alphaArg[2] = {kLeanCurrent, kLeanCurrent};
    uint8_t sample = kLeanAtRunTime, linear = kLeanAtRunTime;
};

struct LeanKey {
    uint8_t stageCount = 0;  // 0: the stages are left to run time
    LeanStageKey stages[2];
    uint8_t write = kWritePlain;  // kWritePlain or kWriteSourceAlpha, always fixed
    uint8_t depthTest = kLeanAtRunTime, depthWrite = kLeanAtRunTime, alphaTest = kLeanAtRunTime;
    uint8_t fog = kLeanAtRunTime;           // the vertex fog factor
    uint8_t clampDiffuse = kLeanAtRunTime;  // diffuse held to 0..1 first (pixel programs)
};

// One spelling for operations that compute the same values: current is diffuse before the first
// stage, a second argument selected is a first one, the operands of a product or a sum may swap
// (each lane rounds the same exact result; doubling or quadrupling the first is exact, and where
// it overflows instead, the clamp gives the same 0 or 1 either way round), and arguments an
// operation ignores do not count.
constexpr void leanCanonicalOperation(uint8_t& op, uint8_t args[2], bool first) {
    if (op == 0 || op == D3DTOP_DISABLE) {
        args[0] = args[1] = kLeanCurrent;
        return;
    }
    if (first) {
        for (int k = 0; k < 2; ++k) {
            if (args[k] == kLeanCurrent) args[k] = kLeanDiffuse;
        }
    }
    if (op == D3DTOP_SELECTARG2) {
        op = D3DTOP_SELECTARG1;
        args[0] = args[1];
    }
    if (op == D3DTOP_SELECTARG1) args[1] = kLeanCurrent;
    const bool commutes =
        op == D3DTOP_MODULATE || op == D3DTOP_MODULATE2X || op == D3DTOP_MODULATE4X || op == D3DTOP_ADD;
    if (commutes && args[0] > args[1]) {
        const uint8_t a = args[0];
        args[0] = args[1];
        args[1] = a;
    }
}

constexpr LeanStageKey leanCanonical(LeanStageKey st, bool first) {
    leanCanonicalOperation(st.colorOp, st.colorArg, first);
    leanCanonicalOperation(st.alphaOp, st.alphaArg, first);
    if (st.sample == kLeanNo) st.linear = kLeanNo;
    return st;
}

// A fixed stage for the keys below: it reads its texture when an argument names it, bilinearly.
constexpr LeanStageKey leanOp(DWORD colorOp, uint8_t colorArg1, uint8_t colorArg2, DWORD alphaOp, uint8_t alphaArg1,
                              uint8_t alphaArg2) {
    LeanStageKey st;
    st.colorOp = static_cast<uint8_t>(colorOp);
    st.alphaOp = static_cast<uint8_t>(alphaOp);
    st.colorArg[0] = colorArg1, st.colorArg[1] = colorArg2;
    st.alphaArg[0] = alphaArg1, st.alphaArg[1] = alphaArg2;
    bool texture = false;
    for (int k = 0; k < 2; ++k) {
        texture =
            texture || st.colorArg[k] == kLeanTexture || (alphaOp != D3DTOP_DISABLE && st.alphaArg[k] == kLeanTexture);
    }
    st.sample = texture ? kLeanYes : kLeanNo;
    st.linear = st.sample;
    return st;
}

// The tests and fog a key fixes: none, depth tested and written, or all left to the draw (which
// leaves the filter to the draw too).
enum LeanTests { kLeanNoTests, kLeanDepth, kLeanAnyTests };

constexpr LeanKey leanKey(int write, LeanTests tests, LeanStageKey stage0, LeanStageKey stage1 = {}) {
    LeanKey key;
    key.write = static_cast<uint8_t>(write);
    key.stageCount = stage1.colorOp ? 2 : 1;
    key.stages[0] = stage0;
    key.stages[1] = stage1;
    if (key.stageCount == 1) key.stages[1].sample = key.stages[1].linear = kLeanNo;
    for (int st = 0; st < key.stageCount; ++st) {
        if (tests == kLeanAnyTests && key.stages[st].sample == kLeanYes) key.stages[st].linear = kLeanAtRunTime;
        key.stages[st] = leanCanonical(key.stages[st], st == 0);
    }
    if (tests != kLeanAnyTests) {
        key.depthTest = key.depthWrite = tests == kLeanDepth ? kLeanYes : kLeanNo;
        key.alphaTest = key.fog = kLeanNo;
    }
    return key;
}

constexpr LeanKey leanAnyKey(int write) {
    LeanKey key;
    key.write = static_cast<uint8_t>(write);
    return key;
}

// Texture modulated by diffuse (alpha too, or the texture's alpha), the texture or diffuse alone,
// their sum; a second stage modulating the first's result by its texture (twice, or the colour
// only); then every other lean draw. First fit wins, so the narrower keys of a stage come first.
constexpr LeanStageKey kLeanModulate =
    leanOp(D3DTOP_MODULATE, kLeanTexture, kLeanDiffuse, D3DTOP_MODULATE, kLeanTexture, kLeanDiffuse);
constexpr LeanStageKey kLeanModulateTextureAlpha =
    leanOp(D3DTOP_MODULATE, kLeanTexture, kLeanCurrent, D3DTOP_SELECTARG1, kLeanTexture, kLeanCurrent);
constexpr LeanStageKey kLeanTextureOnly =
    leanOp(D3DTOP_SELECTARG1, kLeanTexture, kLeanCurrent, D3DTOP_SELECTARG1, kLeanTexture, kLeanCurrent);
constexpr LeanStageKey kLeanDiffuseOnly =
    leanOp(D3DTOP_SELECTARG1, kLeanDiffuse, kLeanCurrent, D3DTOP_SELECTARG1, kLeanDiffuse, kLeanCurrent);
constexpr LeanStageKey kLeanAdd =
    leanOp(D3DTOP_ADD, kLeanTexture, kLeanDiffuse, D3DTOP_MODULATE, kLeanTexture, kLeanDiffuse);
constexpr LeanStageKey kLeanSecondModulate2x =
    leanOp(D3DTOP_MODULATE2X, kLeanTexture, kLeanCurrent, D3DTOP_MODULATE2X, kLeanTexture, kLeanCurrent);
constexpr LeanStageKey kLeanSecondModulateColour =
    leanOp(D3DTOP_MODULATE, kLeanTexture, kLeanCurrent, D3DTOP_DISABLE, kLeanTexture, kLeanCurrent);

constexpr LeanKey kLeanKeys[] = {
    leanKey(kWritePlain, kLeanNoTests, kLeanModulate),
    leanKey(kWritePlain, kLeanDepth, kLeanModulate),
    leanKey(kWritePlain, kLeanAnyTests, kLeanModulate),
    leanKey(kWriteSourceAlpha, kLeanNoTests, kLeanModulate),
    leanKey(kWriteSourceAlpha, kLeanAnyTests, kLeanModulate),
    leanKey(kWritePlain, kLeanNoTests, kLeanModulateTextureAlpha),
    leanKey(kWritePlain, kLeanDepth, kLeanModulateTextureAlpha),
    leanKey(kWritePlain, kLeanAnyTests, kLeanModulateTextureAlpha),
    leanKey(kWriteSourceAlpha, kLeanAnyTests, kLeanModulateTextureAlpha),
    leanKey(kWritePlain, kLeanNoTests, kLeanTextureOnly),
    leanKey(kWritePlain, kLeanDepth, kLeanTextureOnly),
    leanKey(kWritePlain, kLeanAnyTests, kLeanTextureOnly),
    leanKey(kWriteSourceAlpha, kLeanAnyTests, kLeanTextureOnly),
    leanKey(kWritePlain, kLeanNoTests, kLeanDiffuseOnly),
    leanKey(kWritePlain, kLeanDepth, kLeanDiffuseOnly),
    leanKey(kWritePlain, kLeanAnyTests, kLeanDiffuseOnly),
    leanKey(kWriteSourceAlpha, kLeanAnyTests, kLeanDiffuseOnly),
    leanKey(kWritePlain, kLeanAnyTests, kLeanAdd),
    leanKey(kWriteSourceAlpha, kLeanAnyTests, kLeanAdd),
    leanKey(kWritePlain, kLeanNoTests, kLeanModulate, kLeanSecondModulate2x),
    leanKey(kWritePlain, kLeanAnyTests, kLeanModulate, kLeanSecondModulate2x),
    leanKey(kWriteSourceAlpha, kLeanAnyTests, kLeanModulate, kLeanSecondModulate2x),
    leanKey(kWritePlain, kLeanAnyTests, kLeanModulate, kLeanSecondModulateColour),
    leanKey(kWriteSourceAlpha, kLeanAnyTests, kLeanModulate, kLeanSecondModulateColour),
    leanAnyKey(kWritePlain),
    leanAnyKey(kWriteSourceAlpha),
};
static_assert(std::size(kLeanKeys) <= 64, "PIXEL_takeSpecialisedSpansPicked keeps a bit a routine");

constexpr bool leanChoiceFits(uint8_t entry, uint8_t draw) {
    return entry == kLeanAtRunTime || entry == draw;
}

// Whether a routine's key takes a draw's (whose choices are all made).
constexpr bool leanFits(const LeanKey& entry, const LeanKey& draw) {
    if (entry.write != draw.write || !leanChoiceFits(entry.depthTest, draw.depthTest) ||
        !leanChoiceFits(entry.depthWrite, draw.depthWrite) || !leanChoiceFits(entry.alphaTest, draw.alphaTest) ||
        !leanChoiceFits(entry.fog, draw.fog) || !leanChoiceFits(entry.clampDiffuse, draw.clampDiffuse)) {
        return false;
    }
    if (entry.stageCount == 0) return true;
    if (entry.stageCount != draw.stageCount) return false;
    for (int st = 0; st < entry.stageCount; ++st) {
        const LeanStageKey& e = entry.stages[st];
        const LeanStageKey& k = draw.stages[st];
        if (e.colorOp != k.colorOp || e.alphaOp != k.alphaOp || e.colorArg[0] != k.colorArg[0] ||
            e.colorArg[1] != k.colorArg[1] || e.alphaArg[0] != k.alphaArg[0] || e.alphaArg[1] != k.alphaArg[1] ||
            !leanChoiceFits(e.sample, k.sample) || !leanChoiceFits(e.linear, k.linear)) {
            return false;
        }
    }
    return true;
}

// The key of a draw the lean span runs (PixelDerived::lean filled).
LeanKey leanDrawKey(const PixelSetup& px, int write) {
    const PixelDerived& d = px.derived;
    auto choice = [](bool on) { return on ? kLeanYes : kLeanNo; };
    LeanKey key;
    key.stageCount = static_cast<uint8_t>(d.leanCount);
    for (int st = 0; st < d.leanCount; ++st) {
        const LeanStage& lean = d.lean[st];
        LeanStageKey& k = key.stages[st];
        k.colorOp = static_cast<uint8_t>(lean.colorOp);
        k.alphaOp = static_cast<uint8_t>(lean.alphaOp);
        for (int a = 0; a < 2; ++a) {
            k.colorArg[a] = lean.colorArg[a];
            k.alphaArg[a] = lean.alphaArg[a];
        }
        k.sample = choice(lean.sample);
        k.linear = choice(lean.linear);
        k = leanCanonical(k, st == 0);
    }
    key.write = static_cast<uint8_t>(write);
    key.depthTest = choice(px.depthTest);
    key.depthWrite = choice(px.depthWrite);
    key.alphaTest = choice(px.alphaTest);
    key.fog = choice(d.fogFactor);
    key.clampDiffuse = choice(d.leanClampDiffuse);
    return key;
}

#if defined(VANTREL_SAMPLER_AVX2)
// Every function here (the lambdas too, which take no attribute from the function around them)
// is built for AVX2 by its target attribute.
namespace leanavx2 {
// ---- eight pixels at a time --------------------------------------------------------------------
// The lean span again with one AVX2 lane a pixel: the varyings still step pixel by pixel, every
// lane computes the products of the four-pixel span, so the pixels are the same to the bit.

[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256 saturate8(__m256 x) {
    return _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// compareWide of eight lanes (the same predicates: ordered, except not-equal).
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline int compare8(DWORD func, __m256 value, __m256 reference) {
    switch (func) {
        case D3DCMP_NEVER: return 0;
        case D3DCMP_LESS: return _mm256_movemask_ps(_mm256_cmp_ps(value, reference, _CMP_LT_OQ));
        case D3DCMP_EQUAL: return _mm256_movemask_ps(_mm256_cmp_ps(value, reference, _CMP_EQ_OQ));
        case D3DCMP_LESSEQUAL: return _mm256_movemask_ps(_mm256_cmp_ps(value, reference, _CMP_LE_OQ));
        case D3DCMP_GREATER: return _mm256_movemask_ps(_mm256_cmp_ps(value, reference, _CMP_GT_OQ));
        case D3DCMP_NOTEQUAL: return _mm256_movemask_ps(_mm256_cmp_ps(value, reference, _CMP_NEQ_UQ));
        case D3DCMP_GREATEREQUAL: return _mm256_movemask_ps(_mm256_cmp_ps(value, reference, _CMP_GE_OQ));
        default: return 0xFF;
    }
}

// Values already held to 0..1 (a lean stage's results) skip the clamp: min and max would give
// them back unchanged.
template <bool Held = false>
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256i toBytes8(__m256 x) {
    if constexpr (!Held) x = saturate8(x);
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

template <bool Held = false>
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256i pack8(const __m256 c[4]) {
    const __m256i r = toBytes8<Held>(c[0]), g = toBytes8<Held>(c[1]), b = toBytes8<Held>(c[2]),
                  a = toBytes8<Held>(c[3]);
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(a, 24), _mm256_slli_epi32(r, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
}

[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256 floor8(__m256 x) {
    const __m256 t = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
    return _mm256_sub_ps(t, _mm256_and_ps(_mm256_cmp_ps(t, x, _CMP_GT_OS), _mm256_set1_ps(1.0f)));
}

[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256 texelSpace8(__m256 t, __m256 size) {
    __m256 x = _mm256_mul_ps(t, size);
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
    return _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-16777216.0f)), _mm256_set1_ps(16777216.0f));
}

// Half: only the lower four lanes are read (a group of four pixels or fewer), the upper come back
// zero; a gather of four costs the processor much less than one of eight.
template <bool Half = false>
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256i gather8(const uint32_t* texels, __m256i index) {
    if constexpr (Half) {
        return _mm256_zextsi128_si256(
            _mm_i32gather_epi32(reinterpret_cast<const int*>(texels), _mm256_castsi256_si128(index), 4));
    }
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), index, 4);
}

[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline void channels8(__m256i t, __m256 out[4]) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256 scale = _mm256_set1_ps(1.0f / 255.0f);
    // Bytes 2 and 1 of each texel moved down to byte 0 of its lane, the rest zero (-1 clears).
    const __m256i red = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1, 6,
                                         -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    const __m256i green = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1,
                                           5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
    out[0] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(t, red)), scale);
    out[1] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(t, green)), scale);
    out[2] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(t, byte)), scale);
    out[3] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(t, 24)), scale);
}

// What a stage's reads take from its level (a wrapped power-of-two one), looked up once a row:
// the loop's colour stores might alias the setup, so it would read them again every group.
struct Level8 {
    const uint32_t* texels;
    __m256 width, height;
    __m256i maskX, maskY;
    int rowShift;
};

[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline Level8 level8(const LeanLevel& level) {
    return {level.texels,
            _mm256_set1_ps(level.width),
            _mm256_set1_ps(level.height),
            _mm256_set1_epi32(level.maskX),
            _mm256_set1_epi32(level.maskY),
            level.rowShift};
}

// The texel rows a read of eight lanes takes at v: the offsets of the first (and, bilinear, the
// second) row and the weight between them.
struct Rows8 {
    __m256 ty;
    __m256i row0, row1;
};

[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline Rows8 rows8(const Level8& level, bool linear, __m256 v) {
    const __m256 y = texelSpace8(v, level.height);
    const __m256i maskY = level.maskY;
    const int rowShift = level.rowShift;
    if (!linear) {
        const __m256i ay = _mm256_and_si256(_mm256_cvttps_epi32(floor8(y)), maskY);
        return {_mm256_setzero_ps(), _mm256_slli_epi32(ay, rowShift), _mm256_setzero_si256()};
    }
    const __m256 fy = _mm256_sub_ps(y, _mm256_set1_ps(0.5f));
    const __m256 y0f = floor8(fy);
    const __m256i y0 = _mm256_cvttps_epi32(y0f);
    return {_mm256_sub_ps(fy, y0f), _mm256_slli_epi32(_mm256_and_si256(y0, maskY), rowShift),
            _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(y0, _mm256_set1_epi32(1)), maskY), rowShift)};
}

// SAMPLER_wideMasked over eight lanes, the rows already found.
template <bool Half = false>
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline void sampleRows8(const Level8& level, bool linear, __m256 u,
                                                                           const Rows8& rows, __m256 out[4]) {
    const __m256 x = texelSpace8(u, level.width);
    const __m256i maskX = level.maskX;
    if (!linear) {
        const __m256i ax = _mm256_and_si256(_mm256_cvttps_epi32(floor8(x)), maskX);
        channels8(gather8<Half>(level.texels, _mm256_add_epi32(rows.row0, ax)), out);
        return;
    }
    const __m256 fx = _mm256_sub_ps(x, _mm256_set1_ps(0.5f));
    const __m256 x0f = floor8(fx);
    const __m256 tx = _mm256_sub_ps(fx, x0f), ty = rows.ty;
    const __m256i x0 = _mm256_cvttps_epi32(x0f);
    const __m256i ax0 = _mm256_and_si256(x0, maskX);
    const __m256i ax1 = _mm256_and_si256(_mm256_add_epi32(x0, _mm256_set1_epi32(1)), maskX);
    __m256 c00[4], c10[4], c01[4], c11[4];
    channels8(gather8<Half>(level.texels, _mm256_add_epi32(rows.row0, ax0)), c00);
    channels8(gather8<Half>(level.texels, _mm256_add_epi32(rows.row0, ax1)), c10);
    channels8(gather8<Half>(level.texels, _mm256_add_epi32(rows.row1, ax0)), c01);
    channels8(gather8<Half>(level.texels, _mm256_add_epi32(rows.row1, ax1)), c11);
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) {
        const __m256 top = _mm256_add_ps(c00[k], _mm256_mul_ps(_mm256_sub_ps(c10[k], c00[k]), tx));
        const __m256 bottom = _mm256_add_ps(c01[k], _mm256_mul_ps(_mm256_sub_ps(c11[k], c01[k]), tx));
        out[k] = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), ty));
    }
}

struct Oct {
    __m256 c[4];
};

// Eight pixels' values of one group of four varyings, stepped pixel by pixel, one register a component.
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline void lanes8(__m128& vq, __m128 step, __m256 out[4]) {
    __m128 p[8];
    p[0] = vq;
#pragma GCC unroll 8
    for (int j = 1; j < 8; ++j) p[j] = _mm_add_ps(p[j - 1], step);
    vq = _mm_add_ps(p[7], step);
    _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
    _MM_TRANSPOSE4_PS(p[4], p[5], p[6], p[7]);
#pragma GCC unroll 8
    for (int k = 0; k < 4; ++k) out[k] = _mm256_set_m128(p[4 + k], p[k]);
}

// lanes8 for a group of at most four pixels, the row's last: four steps, the upper lanes a copy of
// the lower (values the group's masks drop, as they drop the lanes past the row's end).
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline void lanes4(__m128 vq, __m128 step, __m256 out[4]) {
    __m128 p[4];
    p[0] = vq;
#pragma GCC unroll 4
    for (int j = 1; j < 4; ++j) p[j] = _mm_add_ps(p[j - 1], step);
    _MM_TRANSPOSE4_PS(p[0], p[1], p[2], p[3]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) out[k] = _mm256_set_m128(p[k], p[k]);
}

// steps8 for such a group: `value` is not moved on, no group follows.
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256 steps4(float value, float step) {
    const float v1 = value + step, v2 = v1 + step, v3 = v2 + step;
    const __m128 low = _mm_setr_ps(value, v1, v2, v3);
    return _mm256_set_m128(low, low);
}

// Eight values stepped one at a time from `value`, which moves on past them (built in registers:
// eight stores read back as one vector would stall the load).
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256 steps8(float& value, float step) {
    const float v0 = value, v1 = v0 + step, v2 = v1 + step, v3 = v2 + step;
    const float v4 = v3 + step, v5 = v4 + step, v6 = v5 + step, v7 = v6 + step;
    value = v7 + step;
    return _mm256_setr_ps(v0, v1, v2, v3, v4, v5, v6, v7);
}

// A lean operation as saturate((k * a) * b + c) over the stage registers (LeanSource codes, then
// one and zero). k * a and x * 1 are exact, and adding a zero changes at most the sign of a zero,
// which the clamp removes: each operation gives leanOperate's values to the bit, with no branch
// in the pixel loop. The general routine runs stages this way; the specialised ones apply their
// operation directly (operate8).
constexpr uint8_t kTermOne = 4, kTermZero = 5, kTermRegisters = 6;
struct Term8 {
    __m256 k;
    uint8_t a, b, c;
};

VANTREL_SAMPLER_AVX2_TARGET inline Term8 term8(DWORD op, const uint8_t args[2]) {
    switch (op) {
        case D3DTOP_SELECTARG2: return {_mm256_set1_ps(1.0f), args[1], kTermOne, kTermZero};
        case D3DTOP_MODULATE: return {_mm256_set1_ps(1.0f), args[0], args[1], kTermZero};
        case D3DTOP_MODULATE2X: return {_mm256_set1_ps(2.0f), args[0], args[1], kTermZero};
        case D3DTOP_MODULATE4X: return {_mm256_set1_ps(4.0f), args[0], args[1], kTermZero};
        case D3DTOP_ADD: return {_mm256_set1_ps(1.0f), args[0], kTermOne, args[1]};
        default: return {_mm256_set1_ps(1.0f), args[0], kTermOne, kTermZero};  // SELECTARG1
    }
}

// leanOperate of eight lanes for an operation known at compile time.
template <uint8_t Op>
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256 operate8(__m256 a1, __m256 a2) {
    if constexpr (Op == D3DTOP_SELECTARG2) {
        return saturate8(a2);
    } else if constexpr (Op == D3DTOP_MODULATE) {
        return saturate8(_mm256_mul_ps(a1, a2));
    } else if constexpr (Op == D3DTOP_MODULATE2X) {
        return saturate8(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), a1), a2));
    } else if constexpr (Op == D3DTOP_MODULATE4X) {
        return saturate8(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(4.0f), a1), a2));
    } else if constexpr (Op == D3DTOP_ADD) {
        return saturate8(_mm256_add_ps(a1, a2));
    } else {
        static_assert(Op == D3DTOP_SELECTARG1);
        return saturate8(a1);
    }
}

// Channel k of a stage register named by its LeanSource code, known at compile time.
template <uint8_t Source>
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256 source8(int k, const Oct& current, const Oct& diffuse,
                                                                         const Oct& texture, const Oct& factor) {
    if constexpr (Source == kLeanCurrent) return current.c[k];
    if constexpr (Source == kLeanDiffuse) return diffuse.c[k];
    if constexpr (Source == kLeanTexture) return texture.c[k];
    if constexpr (Source == kLeanFactor) return factor.c[k];
}

// The lanes whose bits are set in live (bit j: lane j) as a store mask. A masked store writes
// only those lanes and never touches, nor faults on, the memory of the others.
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline __m256i liveLanes8(int live) {
    const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(live), bits), bits);
}

// Whether value, stepped by step any number of times, stays value to the bit (the step is zero and
// adding it changes no sign of zero): then every lane of the row holds the row-start value.
[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline bool holds8(float value, float step) {
    return step == 0.0f && std::bit_cast<uint32_t>(value + step) == std::bit_cast<uint32_t>(value);
}

[[gnu::always_inline]] VANTREL_SAMPLER_AVX2_TARGET inline bool holds8(__m128 values, __m128 steps) {
    const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(_mm_add_ps(values, steps)), _mm_castps_si128(values));
    return _mm_movemask_ps(_mm_cmpeq_ps(steps, _mm_setzero_ps())) == 0xF && _mm_movemask_epi8(same) == 0xFFFF;
}

// The eight-pixel lean span for the state key K: what K fixes is a compile-time constant (the
// stage operations as expressions on registers, the texture reads, the tests), what K leaves to
// run time is read from the draw. The key of every run-time choice is the general routine.
// Whether a key's stages read diffuse. leanCanonical made the first stage's current diffuse and
// every argument an operation ignores current, so only diffuse named counts, and the alpha a
// first stage leaves alone (diffuse's).
constexpr bool leanReadsDiffuse(const LeanKey& key) {
    if (key.stageCount == 0) return true;
    for (int st = 0; st < key.stageCount; ++st) {
        const LeanStageKey& stage = key.stages[st];
        if (st == 0 && stage.alphaOp == D3DTOP_DISABLE) return true;
        for (int a = 0; a < 2; ++a) {
            if (stage.colorArg[a] == kLeanDiffuse) return true;
            if (stage.alphaOp != D3DTOP_DISABLE && stage.alphaArg[a] == kLeanDiffuse) return true;
        }
    }
    return false;
}
static_assert(!leanReadsDiffuse(leanKey(kWritePlain, kLeanDepth, kLeanTextureOnly)));
static_assert(leanReadsDiffuse(leanKey(kWritePlain, kLeanDepth, kLeanModulate)));
static_assert(leanReadsDiffuse(leanKey(kWritePlain, kLeanAnyTests, kLeanModulate, kLeanSecondModulateColour)));

template <LeanKey K>
VANTREL_SAMPLER_AVX2_TARGET void leanSpan8(const PixelSetup& px, const SpanInput& s) {
    const PixelDerived& d = px.derived;
    LeanRow r = leanRow<true>(px, s);
    constexpr bool kStagesFixed = K.stageCount != 0;
    // A key whose stages never read diffuse leaves it unstepped: its values could not show.
    constexpr bool kDiffuse = leanReadsDiffuse(K);
    const int stageCount = kStagesFixed ? K.stageCount : r.stageCount;
    const bool sample0 = leanChosen<K.stages[0].sample>(r.sample0);
    const bool sample1 = stageCount > 1 && leanChosen<K.stages[1].sample>(r.sample1);
    const bool linear0 = leanChosen<K.stages[0].linear>(r.linear0);
    const bool linear1 = leanChosen<K.stages[1].linear>(r.linear1);
    const bool depthTest = leanChosen<K.depthTest>(r.depthTest);
    const bool depthWrite = leanChosen<K.depthWrite>(r.depthWrite);
    const bool useZ = depthTest || depthWrite;
    const bool alphaTest = leanChosen<K.alphaTest>(r.alphaTest);
    const bool fogFactor = leanChosen<K.fog>(r.fogFactor);
    const bool clampDiffuse = leanChosen<K.clampDiffuse>(r.clampDiffuse);
    const __m256 alphaRef = _mm256_set1_ps(static_cast<float>(px.alphaRef));
    const __m256i opaque = _mm256_set1_epi32(d.opaqueAlpha ? static_cast<int>(0xFF000000u) : 0);
    const Oct factor = {{_mm256_set1_ps(px.textureFactor[0]), _mm256_set1_ps(px.textureFactor[1]),
                         _mm256_set1_ps(px.textureFactor[2]), _mm256_set1_ps(px.textureFactor[3])}};
    const Level8 level0 = sample0 ? level8(d.leanLevel[0]) : Level8{};
    const Level8 level1 = sample1 ? level8(d.leanLevel[1]) : Level8{};
    const __m256 one = _mm256_set1_ps(1.0f);

    // Run-time stages: the registers they read, by LeanSource code, then one and zero; their terms.
    Oct regs[kTermRegisters];
    Term8 colourTerms[2], alphaTerms[2];
    bool alphaPasses[2];
    if constexpr (!kStagesFixed) {
        regs[kLeanFactor] = factor;
        regs[kTermOne] = {{one, one, one, one}};
        regs[kTermZero] = {{_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()}};
        for (int st = 0; st < stageCount; ++st) {
            const LeanStage& lean = st == 0 ? r.lean0 : r.lean1;
            colourTerms[st] = term8(lean.colorOp, lean.colorArg);
            alphaTerms[st] = term8(lean.alphaOp, lean.alphaArg);
            alphaPasses[st] = lean.alphaOp == D3DTOP_DISABLE;
        }
    }
    auto apply = [&](const Term8& t, int k) __attribute__((always_inline)) VANTREL_SAMPLER_AVX2_TARGET {
        return saturate8(
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(t.k, regs[t.a].c[k]), regs[t.b].c[k]), regs[t.c].c[k]));
    };
    auto stage = [&]<int St>(Oct & current, const Oct& diffuse, const Oct& texture) __attribute__((always_inline))
    VANTREL_SAMPLER_AVX2_TARGET {
        constexpr LeanStageKey kStage = K.stages[St];
        Oct result;
        if constexpr (kStagesFixed) {
#pragma GCC unroll 8
            for (int k = 0; k < 3; ++k) {
                result.c[k] =
                    operate8<kStage.colorOp>(source8<kStage.colorArg[0]>(k, current, diffuse, texture, factor),
                                             source8<kStage.colorArg[1]>(k, current, diffuse, texture, factor));
            }
            if constexpr (kStage.alphaOp == D3DTOP_DISABLE) {
                result.c[3] = current.c[3];
            } else {
                result.c[3] =
                    operate8<kStage.alphaOp>(source8<kStage.alphaArg[0]>(3, current, diffuse, texture, factor),
                                             source8<kStage.alphaArg[1]>(3, current, diffuse, texture, factor));
            }
        } else {
            regs[kLeanCurrent] = current;
            regs[kLeanDiffuse] = diffuse;
            regs[kLeanTexture] = texture;
#pragma GCC unroll 8
            for (int k = 0; k < 3; ++k) result.c[k] = apply(colourTerms[St], k);
            result.c[3] = alphaPasses[St] ? current.c[3] : apply(alphaTerms[St], 3);
        }
        current = result;
    };

    // Rows along which q or the colour does not change (screen-aligned and pre-transformed draws,
    // flat colours) take w and the colour once for the row: the same values every lane would get.
    // A span of one group (most of a small triangle's) would pay the checks for nothing: its one
    // group takes w and the colour once either way.
    const bool oneGroup = s.x1 - s.x0 < 8;
    const bool rowW = !oneGroup && holds8(s.q, s.dqdx);
    const bool rowDiffuseLanes = kDiffuse && !oneGroup && holds8(r.vqDiffuse, r.stepDiffuse);
    const bool rowDiffuse = rowW && rowDiffuseLanes;
    const __m256 wRow = rowW ? _mm256_div_ps(one, _mm256_set1_ps(s.q)) : _mm256_setzero_ps();
    Oct diffuseLanes{};
    if (rowDiffuseLanes) {
        alignas(16) float c[4];
        _mm_store_ps(c, r.vqDiffuse);
#pragma GCC unroll 8
        for (int k = 0; k < 4; ++k) diffuseLanes.c[k] = _mm256_set1_ps(c[k]);
    }
    // Likewise the texel rows of a stage whose v does not change along the row.
    const float* v0 = s.vq + kVaryingTexture + 1;
    const float* v1 = s.vq + kVaryingTexture + 5;
    const bool rowV0 = sample0 && rowW && holds8(*v0, s.dvqdx[kVaryingTexture + 1]);
    const bool rowV1 = sample1 && rowW && holds8(*v1, s.dvqdx[kVaryingTexture + 5]);
    const Rows8 rows0 = rowV0 ? rows8(level0, linear0, _mm256_mul_ps(_mm256_set1_ps(*v0), wRow)) : Rows8{};
    const Rows8 rows1 = rowV1 ? rows8(level1, linear1, _mm256_mul_ps(_mm256_set1_ps(*v1), wRow)) : Rows8{};
    Oct diffuseRow = diffuseLanes;
    if (rowDiffuse) {
#pragma GCC unroll 8
        for (__m256& c : diffuseRow.c) c = _mm256_mul_ps(c, wRow);
        if (clampDiffuse) {
#pragma GCC unroll 8
            for (__m256& c : diffuseRow.c) c = saturate8(c);
        }
    }

    // Every stage's colour result is held to 0..1, and the alpha is when a stage sets it; fog may
    // take the colour out of that range by a rounding.
    const bool alphaHeld =
        kStagesFixed
            ? K.stages[0].alphaOp != D3DTOP_DISABLE || (K.stageCount > 1 && K.stages[1].alphaOp != D3DTOP_DISABLE)
            : r.lean0.alphaOp != D3DTOP_DISABLE || (r.stageCount > 1 && r.lean1.alphaOp != D3DTOP_DISABLE);
    const bool held = alphaHeld && !fogFactor;
    // Nothing that changes along the row (no texture, fog or depth): one colour for the row.
    const bool rowConstant = rowDiffuse && !sample0 && !sample1 && !fogFactor && !useZ;

    float q = s.q, z = s.z;
    for (int x = s.x0; x <= s.x1; x += 8) {
        const int n = std::min(8, s.x1 - x + 1);
        __m256 qv = wRow, clamped = _mm256_setzero_ps(), fogv = _mm256_setzero_ps();
        Oct diffuse = diffuseRow, coords0{}, coords1{};
        if (n <= 4) {
            // A short span's (or a row's last) group of four pixels or fewer: half the stepping.
            if (!rowW) qv = steps4(q, s.dqdx);
            if (useZ) clamped = saturate8(steps4(z, s.dzdx));
            if (fogFactor) fogv = steps4(r.fog, r.dfog);
            if (kDiffuse && !rowDiffuseLanes) lanes4(r.vqDiffuse, r.stepDiffuse, diffuse.c);
            if (sample0) lanes4(r.vq0, r.step0, coords0.c);
            if (sample1) lanes4(r.vq1, r.step1, coords1.c);
        } else {
            if (!rowW) qv = steps8(q, s.dqdx);
            if (useZ) clamped = saturate8(steps8(z, s.dzdx));
            if (fogFactor) fogv = steps8(r.fog, r.dfog);
            if (kDiffuse && !rowDiffuseLanes) lanes8(r.vqDiffuse, r.stepDiffuse, diffuse.c);
            if (sample0) lanes8(r.vq0, r.step0, coords0.c);
            if (sample1) lanes8(r.vq1, r.step1, coords1.c);
        }
        int live = (1 << n) - 1;
        // The lanes of a group the row ends within, for reads that must not go past its end.
        const __m256i present = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        if (depthTest) {
            const __m256 stored =
                n == 8 ? _mm256_loadu_ps(r.depthRow + x) : _mm256_maskload_ps(r.depthRow + x, present);
            live &= compare8(r.depthFunc, clamped, stored);
            if (live == 0) continue;
        }
        const __m256 w = rowW ? wRow : _mm256_div_ps(one, qv);
        if (kDiffuse && !rowDiffuse) {
#pragma GCC unroll 8
            for (__m256& c : diffuse.c) c = _mm256_mul_ps(c, w);
            if (clampDiffuse) {
#pragma GCC unroll 8
                for (__m256& c : diffuse.c) c = saturate8(c);
            }
        }

        Oct current = diffuse;
        Oct texture = {{one, one, one, one}};
        // A stage's texel read: the row's texel rows when v holds along it; four lanes for a
        // group of four pixels or fewer.
        auto sample = [&](const Level8& level, bool linear, const Oct& coords, bool rowV, const Rows8& rowRows)
            __attribute__((always_inline)) VANTREL_SAMPLER_AVX2_TARGET {
            const Rows8 rows = rowV ? rowRows : rows8(level, linear, _mm256_mul_ps(coords.c[1], w));
            if (n <= 4) {
                sampleRows8<true>(level, linear, _mm256_mul_ps(coords.c[0], w), rows, texture.c);
            } else {
                sampleRows8(level, linear, _mm256_mul_ps(coords.c[0], w), rows, texture.c);
            }
        };
        if (sample0) sample(level0, linear0, coords0, rowV0, rows0);
        stage.template operator()<0>(current, diffuse, texture);
        if constexpr (!kStagesFixed || K.stageCount > 1) {
            if (stageCount > 1) {
                if (sample1) sample(level1, linear1, coords1, rowV1, rows1);
                stage.template operator()<1>(current, diffuse, texture);
            }
        }

        if (alphaTest) {
            const __m256i alpha = alphaHeld ? toBytes8<true>(current.c[3]) : toBytes8(current.c[3]);
            live &= compare8(px.alphaFunc, _mm256_cvtepi32_ps(alpha), alphaRef);
        }
        if (fogFactor) {
            const __m256 f = saturate8(_mm256_mul_ps(fogv, w));
            const __m256 rest = _mm256_sub_ps(one, f);
#pragma GCC unroll 8
            for (int k = 0; k < 3; ++k) {
                current.c[k] =
                    _mm256_add_ps(_mm256_mul_ps(f, current.c[k]), _mm256_mul_ps(rest, _mm256_set1_ps(px.fogColor[k])));
            }
        }
        if (live == 0) continue;
        if (depthWrite) {
            if (live == 0xFF) {
                _mm256_storeu_ps(r.depthRow + x, clamped);
            } else {
                _mm256_maskstore_ps(r.depthRow + x, liveLanes8(live), clamped);
            }
        }

        gSpanPixelsWritten += static_cast<uint64_t>(std::popcount(static_cast<unsigned>(live)));
        uint8_t* texels = r.colour + static_cast<size_t>(x) * 4;
        __m256i packed;
        if constexpr (K.write == kWritePlain) {
            packed = _mm256_or_si256(held ? pack8<true>(current.c) : pack8(current.c), opaque);
        } else {
            const __m256i stored = n == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(texels))
                                          : _mm256_maskload_epi32(reinterpret_cast<const int*>(texels), present);
            const __m256i old = _mm256_or_si256(stored, opaque);
            const __m256i byte = _mm256_set1_epi32(0xFF);
            const __m256 divisor = _mm256_set1_ps(255.0f);
            const __m256 dst[4] = {
                _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(old, 16), byte)), divisor),
                _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(old, 8), byte)), divisor),
                _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(old, byte)), divisor),
                _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(old, 24)), divisor)};
            const __m256 alpha = current.c[3], rest = _mm256_sub_ps(one, current.c[3]);
            __m256 blended[4];
#pragma GCC unroll 8
            for (int k = 0; k < 4; ++k) {
                blended[k] = _mm256_add_ps(_mm256_mul_ps(current.c[k], alpha), _mm256_mul_ps(dst[k], rest));
            }
            packed = _mm256_or_si256(pack8(blended), opaque);
        }
        if (live == 0xFF) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(texels), packed);
            if (K.write == kWritePlain && rowConstant) {
                // Every later pixel of the row shades to the same colour: store it.
                int next = x + 8;
                for (; next + 7 <= s.x1; next += 8) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.colour + static_cast<size_t>(next) * 4), packed);
                }
                const uint32_t value = static_cast<uint32_t>(_mm256_cvtsi256_si32(packed));
                for (; next <= s.x1; ++next) store32(r.colour + static_cast<size_t>(next) * 4, value);
                gSpanPixelsWritten += static_cast<uint64_t>(s.x1 - (x + 8) + 1);
                break;
            }
        } else {
            _mm256_maskstore_epi32(reinterpret_cast<int*>(texels), liveLanes8(live), packed);
        }
    }
}

// The routines built for the keys of kLeanKeys, in the same order.
template <size_t... I>
constexpr std::array<SpanFn, sizeof...(I)> leanRoutines(std::index_sequence<I...>) {
    return {leanSpan8<kLeanKeys[I]>...};
}
constexpr std::array<SpanFn, std::size(kLeanKeys)> kLeanRoutines =
    leanRoutines(std::make_index_sequence<std::size(kLeanKeys)>());
}  // namespace leanavx2
#endif

// Specialised routines picked since the last PIXEL_takeSpecialisedSpansPicked, a bit each.
std::atomic<uint64_t> gLeanPicked{0};

// The levels the draw's lean stages read (the most detailed one allowed).
void leanLevels(const PixelSetup& px, PixelDerived& d) {
    for (int st = 0; st < d.leanCount; ++st) {
        const SamplerSetup& s = px.samplers[st];
        if (!d.lean[st].sample || s.levelCount == 0) continue;
        const SamplerLevel& level = s.levels[0][std::min(s.maxMipLevel, s.levelCount - 1)];
        d.leanLevel[st] = {level.texels,
                           static_cast<float>(level.width),
                           static_cast<float>(level.height),
                           level.width - 1,
                           level.height - 1,
                           std::countr_zero(static_cast<unsigned>(level.width))};
    }
}

// The lean span for the draw's state, in the form the processor runs best: on AVX2 the first
// routine whose key fits the draw's, the general one (last) at worst.
SpanFn pickLean(const PixelSetup& px, int write) {
#if defined(VANTREL_SAMPLER_AVX2)
    if (SAMPLER_useAvx2()) {
        const LeanKey key = leanDrawKey(px, write);
        for (size_t i = 0; i < std::size(kLeanKeys); ++i) {
            if (leanFits(kLeanKeys[i], key)) {
                gLeanPicked.fetch_or(uint64_t{1} << i, std::memory_order_relaxed);
                return leanavx2::kLeanRoutines[i];
            }
        }
    }
#endif
    const bool depth = px.depthBuffer != nullptr;
    if (write == kWritePlain) return depth ? leanSpan<true, kWritePlain> : leanSpan<false, kWritePlain>;
    return depth ? leanSpan<true, kWriteSourceAlpha> : leanSpan<false, kWriteSourceAlpha>;
}

// A lean stage's argument, or false when the code has a modifier or names another register.
bool leanArgument(DWORD code, uint8_t* source) {
    switch (code) {
        case D3DTA_CURRENT: *source = kLeanCurrent; return true;
        case D3DTA_DIFFUSE: *source = kLeanDiffuse; return true;
        case D3DTA_TEXTURE: *source = kLeanTexture; return true;
        case D3DTA_TFACTOR: *source = kLeanFactor; return true;
        default: return false;
    }
}

bool leanOperation(DWORD op, const DWORD args[3], uint8_t sources[2]) {
    sources[0] = sources[1] = kLeanCurrent;
    switch (op) {
        case D3DTOP_SELECTARG1: return leanArgument(args[1], &sources[0]);
        case D3DTOP_SELECTARG2: return leanArgument(args[2], &sources[1]);
        case D3DTOP_MODULATE:
        case D3DTOP_MODULATE2X:
        case D3DTOP_MODULATE4X:
        case D3DTOP_ADD: return leanArgument(args[1], &sources[0]) && leanArgument(args[2], &sources[1]);
        default: return false;
    }
}

// Whether one of a stage's operations selects current unchanged (no modifier).
bool selectsCurrent(DWORD op, const DWORD args[3]) {
    return (op == D3DTOP_SELECTARG1 && args[1] == D3DTA_CURRENT) ||
           (op == D3DTOP_SELECTARG2 && args[2] == D3DTA_CURRENT);
}

// How many of the draw's stages the lean span runs: a stage after the first that selects current
// into current, colour and alpha (or leaves the alpha alone), gives back what it is handed,
// since the stages before it hold their colour to 0..1; a selected alpha only where one of
// them held the alpha too (diffuse's alpha is not held). Such stages are left out from the last.
int leanStageCount(const PixelSetup& px) {
    int count = px.stageCount;
    while (count > 1) {
        const StageSetup& stage = px.stages[count - 1];
        if ((stage.resultArg & D3DTA_SELECTMASK) != D3DTA_CURRENT || !selectsCurrent(stage.colorOp, stage.colorArg)) {
            break;
        }
        if (stage.alphaOp != D3DTOP_DISABLE) {
            bool alphaHeld = false;
            for (int st = 0; st < count - 1; ++st) alphaHeld = alphaHeld || px.stages[st].alphaOp != D3DTOP_DISABLE;
            if (!alphaHeld || !selectsCurrent(stage.alphaOp, stage.alphaArg)) break;
        }
        --count;
    }
    return count;
}

// Whether the draw's stages fit the lean span; fills d.lean when they do.
bool leanStages(const PixelSetup& px, PixelDerived& d) {
    const int stageCount = leanStageCount(px);
    if (stageCount < 1 || stageCount > 2 || px.specularAdd) return false;
    if (px.fog && px.fogTableMode != D3DFOG_NONE) return false;
    for (int st = 0; st < stageCount; ++st) {
        const StageSetup& stage = px.stages[st];
        const CompiledStage& c = d.stages[st];
        if (c.toTemp || (c.sample && !c.wide)) return false;
        LeanStage& lean = d.lean[st];
        lean.sample = c.sample;
        lean.linear = px.samplers[st].magFilter >= D3DTEXF_LINEAR;
        lean.colorOp = stage.colorOp;
        lean.alphaOp = stage.alphaOp;
        if (!leanOperation(stage.colorOp, stage.colorArg, lean.colorArg)) return false;
        if (stage.alphaOp != D3DTOP_DISABLE && !leanOperation(stage.alphaOp, stage.alphaArg, lean.alphaArg)) {
            return false;
        }
    }
    d.leanCount = stageCount;
    d.leanClampDiffuse = false;
    return true;
}

// A pixel program that does what one stage does: tex t0, then mov, add or mul into r0 of t0 and
// v0, every component, no modifiers or scales. The program's arithmetic on these values (colour
// input held to 0..1, texels within range, the sum or product held to the range, the output
// saturated) gives what the stage gives when diffuse is held to 0..1 first.
bool leanProgram(const SHADER_Program& program, PixelDerived& d) {
    using namespace shadertoken;
    if (program.code.size() != 2 || !d.stages[0].wide) return false;
    const SHADER_Instruction& tex = program.code[0];
    const SHADER_Instruction& op = program.code[1];
    if (tex.opcode != D3DSIO_TEX || tex.dest.slot != kSlotTexture || tex.coissue) return false;
    if (op.coissue || op.dest.slot != kSlotTemp || op.dest.mask != 0xF || op.dest.shift != 0 || op.dest.saturate) {
        return false;
    }
    DWORD stageOp;
    switch (op.opcode) {
        case D3DSIO_MOV: stageOp = D3DTOP_SELECTARG1; break;
        case D3DSIO_ADD: stageOp = D3DTOP_ADD; break;
        case D3DSIO_MUL: stageOp = D3DTOP_MODULATE; break;
        default: return false;
    }
    LeanStage& lean = d.lean[0];
    lean.colorOp = lean.alphaOp = stageOp;
    lean.colorArg[0] = lean.colorArg[1] = kLeanCurrent;
    for (int k = 0; k < op.sourceCount && k < 2; ++k) {
        const SHADER_Operand& o = op.source[k];
        if (o.kind != kOperandRegister || o.modifier != D3DSPSM_NONE) return false;
        for (int c = 0; c < 4; ++c) {
            if (o.swizzle[c] != c) return false;
        }
        if (o.index == kSlotInput) {
            lean.colorArg[k] = kLeanDiffuse;
        } else if (o.index == kSlotTexture) {
            lean.colorArg[k] = kLeanTexture;
        } else {
            return false;
        }
    }
    lean.alphaArg[0] = lean.colorArg[0];
    lean.alphaArg[1] = lean.colorArg[1];
    lean.sample = true;
    d.leanCount = 1;
    d.leanClampDiffuse = true;
    return true;
}

template <bool Shader, bool Depth>
SpanFn pickQuadWrite(int write) {
    switch (write) {
        case kWritePlain: return quadSpan<Shader, Depth, kWritePlain>;
        case kWriteSourceAlpha: return quadSpan<Shader, Depth, kWriteSourceAlpha>;
        case kWriteBlended: return quadSpan<Shader, Depth, kWriteBlended>;
        default: return quadSpan<Shader, Depth, kWriteGeneral>;
    }
}
#endif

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

int PIXEL_specialisedSpanCount() {
#if defined(VANTREL_SAMPLER_AVX2)
    return static_cast<int>(std::size(kLeanKeys));
#else
    return 0;
#endif
}

uint64_t PIXEL_takeSpecialisedSpansPicked() {
    return gLeanPicked.exchange(0, std::memory_order_relaxed);
}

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
    // Four pixels at a time unless a stage needs a level of detail or a projection per pixel, or
    // the program has instructions only the one-pixel interpreter runs.
    bool quads = !shader;
    if (shader) {
        for (int slot = 0; slot < std::min(px.slotCount, kMaxSlots); ++slot) {
            if (px.shaderSlotsRead & (1u << slot)) addGroup(d, kVaryingTexture + 4 * slot);
        }
#if defined(__SSE2__)
        const uint32_t interpolated = px.shaderSlotsRead & ((1u << std::min(px.slotCount, kMaxSlots)) - 1);
        quads = SHADERVM_planWide(*d.program, &d.widePlan) && (d.widePlan.texcoordsRead & ~interpolated) == 0;
        for (int st = 0; quads && st < kMaxSlots; ++st) {
            if (!(d.widePlan.stagesSampled & (1u << st))) continue;
            CompiledStage& c = d.stages[st];
            c.direct = st < px.slotCount && d.shaderStages[st].projectDivide < 0 ? d.direct[st] : nullptr;
            c.wide = c.direct ? SAMPLER_wide(px.samplers[st], px.needLod[st]) : nullptr;
            quads = c.direct != nullptr;
        }
#endif
    } else {
        for (int st = 0; st < px.stageCount; ++st) {
            const StageSetup& stage = px.stages[st];
            CompiledStage& c = d.stages[st];
            c.sample = stage.usesTexture;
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
            if (c.sample && !c.direct) quads = false;
#if defined(__SSE2__)
            c.wide = c.direct ? SAMPLER_wide(px.samplers[st], px.needLod[st]) : nullptr;
#endif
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
#if defined(__SSE2__)
        if (quads) d.span = depth ? pickQuadWrite<true, true>(write) : pickQuadWrite<true, false>(write);
        const bool leanWrite = write == kWritePlain || write == kWriteSourceAlpha;
        const bool tableFog = px.fog && px.fogTableMode != D3DFOG_NONE;
        d.lean[0].linear = px.samplers[0].magFilter >= D3DTEXF_LINEAR;
        if (quads && leanWrite && !tableFog && (d.widePlan.stagesSampled & 1u) && leanProgram(*d.program, d)) {
            leanLevels(px, d);
            d.span = pickLean(px, write);
        }
#endif
    } else {
        d.span = depth ? pickWrite<false, true>(write) : pickWrite<false, false>(write);
#if defined(__SSE2__)
        if (quads) d.span = depth ? pickQuadWrite<false, true>(write) : pickQuadWrite<false, false>(write);
        if (quads && (write == kWritePlain || write == kWriteSourceAlpha) && leanStages(px, d)) {
            leanLevels(px, d);
            d.span = pickLean(px, write);
        }
#endif
    }
}

}  // namespace d3d9sim
