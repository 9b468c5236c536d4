// The per-draw pipeline of the software device. Before a draw rasterises anything, the
// device state is resolved once into these records (vertex set-up, samplers, texture stages,
// depth, blending, target), so the inner loops read a few plain fields and never the state
// tables. The rasteriser is given a clip rectangle, so screen tiles could be shaded on
// several cores by drawing the same primitives once per tile.
#pragma once

#include "platform/d3d9/d3d9_sim.h"
#include "platform/d3d9/resources.h"

#include <cstdint>
#include <memory>

#include "platform/shader/shader_vm.h"
#include "platform/shader/shader_vm_wide.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace d3d9sim {

// ---- varyings: what is interpolated across a primitive ---------------------------------------------
constexpr int kVaryingDiffuse = 0;   // 4 floats
constexpr int kVaryingSpecular = 4;  // 4 floats
constexpr int kVaryingFog = 8;       // vertex fog factor
constexpr int kVaryingTexture = 9;   // 4 floats per texture-coordinate slot
constexpr int kMaxSlots = 8;
constexpr int kMaxVaryings = kVaryingTexture + 4 * kMaxSlots;
constexpr int kMaxClipPlanes = 6;  // user clip planes the device reports and honours

// A vertex after vertex processing: clip-space position (or, pre-transformed, screen x, y, z
// and 1/w), its varyings and its signed distances to the enabled user clip planes.
struct ClipVertex {
    float pos[4];
    float v[kMaxVaryings];
    float userClip[kMaxClipPlanes];
    float pointSize;  // in pixels, clamped (when RasterSetup::perVertexPointSize)
};

// A vertex in screen space: x, y in pixels (centres at integers), z in 0..1, q = 1/w.
struct ScreenVertex {
    float x, y, z, q;
    float v[kMaxVaryings];
};

// ---- samplers -------------------------------------------------------------------------------------
constexpr int kMaxLevels = 16;

struct SamplerLevel {
    const uint32_t* texels;  // 0xAARRGGBB, rows packed
    int width;
    int height;
};

struct SamplerSetup {
    bool bound = false;  // a texture is set; unbound samplers give opaque white
    bool cube = false;
    int levelCount = 0;
    SamplerLevel levels[6][kMaxLevels];
    DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP, addressW = D3DTADDRESS_WRAP;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    float lodBias = 0.0f;
    int maxMipLevel = 0;  // the most detailed level that may be used
    float border[4] = {0, 0, 0, 0};
};

// Samples at (u, v) or, for cube maps, along direction (u, v, w); lod is log2 of the texel
// footprint (<= 0 magnifies). Writes r, g, b, a in 0..1.
void SAMPLER_sample(const SamplerSetup& sampler, float u, float v, float w, float lod, float out[4]);

// A sampler that needs no level of detail (a 2-D texture, one filter for magnifying and
// minifying, one level or no mip filter) reads its most detailed level through one of these,
// chosen once per draw; the same values as SAMPLER_sample at level of detail 0.
using SamplerDirectFn = void (*)(const SamplerSetup& sampler, float u, float v, float out[4]);
SamplerDirectFn SAMPLER_direct(const SamplerSetup& sampler, bool needLod);

#if defined(__SSE2__)
// Four pixels' coordinates at once (u, v one pixel a lane), writing r, g, b, a one register a
// channel: the values SAMPLER_direct's routine gives pixel by pixel. Only for the samplers most
// draws use (both address modes wrapping a power-of-two level); null for the others.
using SamplerWideFn = void (*)(const SamplerSetup& sampler, __m128 u, __m128 v, __m128 out[4]);
SamplerWideFn SAMPLER_wide(const SamplerSetup& sampler, bool needLod);
#endif

// True when the AVX2 forms of the spans and texture reads are to run (the processor has AVX2 and
// D3D9SIM_allowAvx2 has not turned them off).
bool SAMPLER_useAvx2();

// ---- pixel stage ----------------------------------------------------------------------------------
struct StageSetup {
    DWORD colorOp, alphaOp;
    DWORD colorArg[3], alphaArg[3];  // arg0, arg1, arg2
    DWORD resultArg;
    bool usesTexture;   // the texture is bound and read (an operation that would read an unbound one selects current)
    int projectDivide;  // component the coordinates are divided by per pixel, -1 none
    float constant[4];
};

// One face's stencil test and operations (D3DSTENCILOP_* codes).
struct StencilFace {
    DWORD func = D3DCMP_ALWAYS;
    DWORD fail = D3DSTENCILOP_KEEP, depthFail = D3DSTENCILOP_KEEP, pass = D3DSTENCILOP_KEEP;
};

struct PixelSetup;

// One row of a triangle: pixels x0..x1 of row y, with depth, q = 1/w and the varyings * q at
// x0 and their steps along the row (and down, for texture levels of detail).
struct SpanInput {
    int x0, x1, y;
    float z, q;
    const float* vq;
    const float* dvqdx;
    const float* dvqdy;
    float dzdx, dqdx, dqdy;
    bool ccw;
};
using SpanFn = void (*)(const PixelSetup& setup, const SpanInput& span);

// A fixed-function stage as the specialised spans run it: argument sources as indices into
// the pixel's registers, the operations as routines chosen once per draw.
template <class Channels>
struct StageInputsOf;
using StageInputs = StageInputsOf<float>;
using StageOpFn = void (*)(const float* a0, const float* a1, const float* a2, const StageInputs& in, float* out);
struct CompiledStage {
    bool colorModified, alphaModified;  // an argument has a complement or alpha-replicate
    StageOpFn colorFn, alphaFn;         // alphaFn null: the alpha of current passes
    bool dot3;                          // the colour result goes to all four channels
    bool toTemp;
    bool sample;             // a bound texture is read
    SamplerDirectFn direct;  // null: through the general sampler with its level of detail
#if defined(__SSE2__)
    SamplerWideFn wide;  // null: the four-pixel spans read `direct` a pixel at a time
#endif
};

// A stage of the common kind (selects, modulates and adds of current, diffuse, texture and
// factor, no modifiers, into current), which the lean span runs with every value in registers.
struct LeanStage {
    DWORD colorOp, alphaOp;            // alphaOp D3DTOP_DISABLE: the alpha of current passes
    uint8_t colorArg[2], alphaArg[2];  // LeanSource codes of arg1 and arg2
    bool sample;                       // the stage's texture is read first
    bool linear;                       // bilinear, else point (a wrapped power-of-two level)
};
enum LeanSource : uint8_t { kLeanCurrent, kLeanDiffuse, kLeanTexture, kLeanFactor };
// The level a lean stage reads, as the eight-pixel span takes it: found once a draw rather than
// at the start of every row.
struct LeanLevel {
    const uint32_t* texels = nullptr;
    float width = 0, height = 0;
    int maskX = 0, maskY = 0;  // width - 1 and height - 1 (powers of two)
    int rowShift = 0;          // log2 of the width
};

// Per-draw choices that PIXEL_prepare derives from the state above.
struct PixelDerived {
    SpanFn span = nullptr;
    // Varyings the specialised spans read: groups of four from these first indices (diffuse,
    // specular, coordinate sets) and the vertex fog factor.
    int groupCount = 0;
    uint8_t groups[2 + kMaxSlots] = {};
    bool fogFactor = false;
    CompiledStage stages[D3D9_STAGE_COUNT] = {};
    // When the lean span runs the draw: its stages, and whether diffuse is held to 0..1 first
    // (as a pixel program reads its colour input).
    LeanStage lean[2] = {};
    LeanLevel leanLevel[2] = {};  // of the stages that sample
    int leanCount = 0;
    bool leanClampDiffuse = false;
    DWORD srcFactor = D3DBLEND_ONE, destFactor = D3DBLEND_ZERO;  // BOTH* split
    uint32_t keepMask = 0;                                       // frame-buffer bits the colour mask keeps
    bool opaqueAlpha = false;
    // The shader interpreter's decoded program, when the device's own interpreter runs the
    // pixel shader; held for the draw.
    std::shared_ptr<const SHADER_Program> program;
    SHADER_StageState shaderStages[kShaderStages];
#if defined(__SSE2__)
    SHADER_WidePlan widePlan;  // when the program runs four pixels at a time
#endif
    SamplerDirectFn direct[kMaxSlots] = {};
};

struct PixelSetup {
    // Fixed-function stages (stageCount active stages) or a pixel shader hook.
    int stageCount = 0;
    StageSetup stages[D3D9_STAGE_COUNT];
    SamplerSetup samplers[kMaxSlots];
    bool needLod[kMaxSlots] = {};
    float textureFactor[4];
    bool specularAdd = false;
    D3D9SIM_PixelShaderFn pixelShader = nullptr;
    const DWORD* shaderTokens = nullptr;
    UINT shaderTokenCount = 0;
    D3D9SIM_ShaderConstants shaderConstants{};
    D3D9SIM_PixelStage shaderStages[kMaxSlots] = {};
    // Per-pixel tests and fog.
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    int alphaRef = 0;
    bool fog = false;
    DWORD fogTableMode = D3DFOG_NONE;  // NONE: the interpolated vertex fog factor
    bool fogUsesW = false;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    float fogColor[3] = {0, 0, 0};
    bool depthTest = false;
    DWORD depthFunc = D3DCMP_LESSEQUAL;
    bool depthWrite = false;
    float depthBias = 0, slopeScaleBias = 0;
    // Stencil: faces[0] for clockwise triangles, lines and points, faces[1] for counter-
    // clockwise triangles (the same as faces[0] unless two-sided mode is on).
    bool stencil = false;
    StencilFace stencilFaces[2];
    uint32_t stencilRef = 0, stencilMask = 0xFF, stencilWriteMask = 0xFF, stencilMax = 0xFF;
    // Shade before the depth and stencil tests: the tests have side effects a discarded pixel
    // must not cause (stencil), or the shader replaces the depth.
    bool lateTests = false;
    // Frame-buffer blending and output.
    bool blend = false;
    bool separateAlpha = false;
    DWORD srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    DWORD srcBlendAlpha = D3DBLEND_ONE, destBlendAlpha = D3DBLEND_ZERO, blendOpAlpha = D3DBLENDOP_ADD;
    float blendFactor[4] = {1, 1, 1, 1};
    DWORD writeMask = 0xF;
    SurfaceImpl* target = nullptr;
    SurfaceImpl* depthBuffer = nullptr;
    int varyingCount = kVaryingTexture;
    int slotCount = 0;
    uint8_t shaderSlotsRead = 0xFF;  // coordinate sets the pixel shader names, bit per set
    PixelDerived derived;
};

// Chooses the per-draw routines and constants (PixelSetup::derived) once the state is set.
void PIXEL_prepare(PixelSetup& setup);
// The span routines built for the commonest states (where the processor runs the eight-pixel
// form): how many, and a bit for each that PIXEL_prepare has picked since the last take, for
// tests that must see every one compared with the general path.
int PIXEL_specialisedSpanCount();
uint64_t PIXEL_takeSpecialisedSpansPicked();
// Shades one pixel already inside the primitive through the general path: depth and stencil
// tests, shading, depth and colour writes.
void PIXEL_process(const PixelSetup& px, int x, int y, float z, float q, const float* vq, int count, const float* dvqdx,
                   const float* dvqdy, float dqdx, float dqdy, bool ccw);

// One pixel as the rasteriser hands it over: perspective-correct varyings, and the screen
// gradients of varying * q and of q (for texture level of detail).
struct PixelContext {
    const float* v;
    float w;
    float q;
    float z;
    const float* dvqdx;
    const float* dvqdy;
    float dqdx, dqdy;
};

// Colour of one pixel (stages or shader, specular, fog) before the frame-buffer tests;
// false when the pixel is discarded (alpha test, texkill). A shader that writes depth
// replaces *depth.
bool PIXEL_shade(const PixelSetup& setup, const PixelContext& pixel, float out[4], float* depth);
// Blends and writes one colour into the target at (x, y) through the write mask.
void PIXEL_write(const PixelSetup& setup, int x, int y, const float color[4]);
bool PIXEL_compare(DWORD func, float value, float reference);

// ---- rasteriser -----------------------------------------------------------------------------------
struct RasterSetup {
    const PixelSetup* pixel;
    RECT clip;  // pixels outside are never touched (viewport, scissor, target, depth)
    D3DVIEWPORT9 viewport;
    DWORD cullMode = D3DCULL_CCW;
    DWORD fillMode = D3DFILL_SOLID;
    bool flatShade = false;
    bool pretransformed = false;  // vertices carry screen positions already (no clipping)
    bool lastPixel = true;
    float pointSize = 1.0f;           // D3DRS_POINTSIZE, clamped
    bool perVertexPointSize = false;  // points take ClipVertex::pointSize (vertex sizes or scaling)
    bool pointSprite = false;
    int userClipPlanes = 0;  // ClipVertex::userClip entries in use
    // Rows in bands of kRasterBandRows dealt out in turn to bandCount jobs: this one draws the
    // rows of band numbers equal to `band` modulo bandCount.
    int bandCount = 1;
    int band = 0;
    // The varyings filled triangles interpolate: groups of four from these first indices, and
    // the fog factor; those the draw's span reads (PixelDerived::groups), or all.
    int gradientGroupCount = 0;
    uint8_t gradientGroups[2 + kMaxSlots] = {};
    bool gradientFog = false;
};

// Fills RasterSetup's gradient groups from the pixel set-up's span choice.
void RASTER_chooseGradients(RasterSetup& setup);

// Bands of 16 rows: a small triangle crosses into a second band, and is set up twice, half as
// often as with 8, and a target of 240 rows or more still deals every worker about as many.
constexpr int kRasterBandShift = 4;

inline bool RASTER_ownsRow(const RasterSetup& setup, int64_t y) {
    return setup.bandCount == 1 || (y >> kRasterBandShift) % setup.bandCount == setup.band;
}

// A processed vertex with what every triangle that uses it needs, worked out once a draw: its
// clip outcode and, when it needs no clipping (inside every plane, or pre-transformed), its
// screen position.
struct RasterVertex {
    const ClipVertex* clip = nullptr;
    int outcode = 0;
    bool screenReady = false;
    bool usable = false;  // the screen position is finite and within range
    ScreenVertex screen;
    int64_t fixedX = 0, fixedY = 0;  // the position on the rasteriser's sub-pixel grid, when usable
};
void RASTER_prepareVertex(const RasterSetup& setup, const ClipVertex& vertex, RasterVertex* out);

// A filled triangle (the solid fill mode) from prepared corners: flat shading, clipping,
// culling, set-up and the rows of the setup's band. A band worker skips a triangle whose rows
// lie in other bands before setting it up.
void RASTER_fillTriangle(const RasterSetup& setup, const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);

// Triangles in the winding the program gave (strip callers swap the odd ones).
void RASTER_triangle(const RasterSetup& setup, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
void RASTER_line(const RasterSetup& setup, const ClipVertex& a, const ClipVertex& b);
void RASTER_point(const RasterSetup& setup, const ClipVertex& a);

}  // namespace d3d9sim
