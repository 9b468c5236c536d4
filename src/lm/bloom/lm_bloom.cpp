/*
 * Draws a glow by passing a copy of the frame through three ever smaller targets and blending the
 * last one over the frame. All state lives in g_bloom: the setters only change its flags and
 * colour, and LMBLOOM_render reads them on its next call. Rendering makes the targets and shader
 * code when they are absent and makes them again when the back buffer's fitted size or format
 * changes, so LMBLOOM_create need not be called first. Each pass reads what the pass before it
 * wrote, so their order is fixed. LMBLOOM_release gives the resources back but keeps the enabled
 * bit and the colour.
 */
#include "lm/bloom/lm_bloom.h"

#include "base/system/debug.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_render_target.h"
#include "lm/draw/lm_render.h"
#include "lm/resources/lm_pshader.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"
#include "platform/d3dx/d3dx_shader.h"

#include <cmath>
#include <cstring>

namespace {

// Each texture register holds one tap of the same source image. The outer taps weigh 0.166 and the
// inner ones 0.333, 0.998 in sum, so a flat area keeps its brightness almost exactly. The
// constants have 0 in alpha, so the result's alpha is 0.
const char kBloomShaderText[] =
    "ps_1_1\n"
    "def c0, 0.166, 0.166, 0.166, 0.0\n"
    "def c1, 0.333, 0.333, 0.333, 0.0\n"
    "tex t0\n"
    "tex t1\n"
    "tex t2\n"
    "tex t3\n"
    "mul r0, c0, t0\n"
    "mad r0, c1, t1, r0\n"
    "mad r0, c1, t2, r0\n"
    "mad r0, c0, t3, r0\n";

const char* const kStageNames[3] = {"BloomStage0", "BloomStage1", "BloomStage2"};

// Entry i of textures is the readable side of entry i of targets, so the two are made and
// destroyed together. Width, height and format are those the targets were made for; LMBLOOM_render
// compares them with the current back buffer.
struct BloomState {
    uint32_t flags;
    float colour[3];
    uint32_t width;
    uint32_t height;
    D3DFORMAT format;
    LM_RenderTarget* targets[3];
    LM_Texture* textures[3];
    ID3DXBuffer* shaderCode;
};
// The colour starts as white, which packs to 0xFFFFFF and leaves the glow untinted.
BloomState g_bloom{0, {1.0f, 1.0f, 1.0f}, 0, 0, D3DFMT_UNKNOWN, {}, {}, nullptr};

// The three vertex structs must match the FVF codes set before their draws: position and rhw
// first, then the diffuse colour if there is one, then the coordinate pairs.
struct ShrinkVertex {
    float x, y, z, rhw;
    float uv[2];
};
struct BlurVertex {
    float x, y, z, rhw;
    float uv[4][2];
};
struct CompositeVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float uv[2];
};
// These sizes are also the strides given to DrawPrimitiveUP. A field added without changing the
// FVF code would make the device read the wrong bytes.
static_assert(sizeof(ShrinkVertex) == 24 && sizeof(BlurVertex) == 48 && sizeof(CompositeVertex) == 28);

// The corners of a strip of two triangles: (0, 0), (1, 0), (0, 1), (1, 1).
constexpr float kStripCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};

// A device that reports both bits accepts other sizes under conditions such as clamped addressing
// and no mipmaps, so only the POW2 bit on its own forces the size to be fitted.
bool needsPowerOfTwo(IDirect3DDevice9* device) {
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    return (caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL);
}

// Without ps_1_1 the blur runs with the stage states alone.
bool hasPixelShaders(IDirect3DDevice9* device) {
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    return caps.PixelShaderVersion >= D3DPS_VERSION(1, 1);
}

// Gives the fitted size, not the raw one, so that LMBLOOM_render compares like with like. On
// failure the outputs are left untouched. GetBackBuffer adds a reference, which is dropped as soon
// as the description has been copied out.
bool backBufferSize(IDirect3DDevice9* device, uint32_t* width, uint32_t* height, D3DFORMAT* format) {
    IDirect3DSurface9* back = nullptr;
    if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK || !back) return false;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    back->Release();
    LMBLOOM_frameSize(desc.Width, desc.Height, needsPowerOfTwo(device) ? 1 : 0, width, height);
    *format = desc.Format;
    return true;
}

void makeTargets() {
    // For a 1280 x 720 frame the targets are 640 x 360, 320 x 360 and 320 x 180. Each blur pass
    // therefore halves just the axis it blurs along.
    const uint32_t sizes[3][2] = {{g_bloom.width / 2, g_bloom.height / 2},
                                  {g_bloom.width / 4, g_bloom.height / 2},
                                  {g_bloom.width / 4, g_bloom.height / 4}};
    for (int i = 0; i < 3; ++i) {
        LM_RenderTargetDesc desc{};
        desc.flags = LM_RT_COLOUR | LM_RT_TARGET_USAGE;
        // A tiny frame can divide down to 0, which is no valid target size, so 1 is the least.
        desc.width = static_cast<int16_t>(sizes[i][0] ? sizes[i][0] : 1);
        desc.height = static_cast<int16_t>(sizes[i][1] ? sizes[i][1] : 1);
        desc.colourFormat = g_bloom.format;
        desc.depthFormat = D3DFMT_UNKNOWN;
        g_bloom.targets[i] = LMRT_createSingle(&desc);
        g_bloom.textures[i] =
            g_bloom.targets[i] ? LMTEXTURE_createProcedural(kStageNames[i], g_bloom.targets[i]) : nullptr;
    }
}

// Gives the passes a known starting point whatever was drawn before. The quads are already in
// screen space, so depth, culling, lighting and a vertex shader have no part in them.
void commonState() {
    LMRS_setDefaults();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_disableAlphaTest();
    LMRS_disableLighting();
    LMRS_setCullMode(LMRS_CULL_NONE);
    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) {
        LMRS_setTexTransform(stage, nullptr, 0);
        LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        LMRS_setTexCoordIndex(stage, stage);
    }
    LMRS_setVertexShader(nullptr);
}

// Takes colour and alpha straight from the stage's texture and ignores the result of the stage
// before.
void selectTexture(uint8_t stage) {
    LMRS_setStageState(stage, LMRS_TSS_COLORARG1, D3DTA_TEXTURE);
    LMRS_setStageState(stage, LMRS_TSS_COLOROP, D3DTOP_SELECTARG1);
    LMRS_setStageState(stage, LMRS_TSS_ALPHAARG1, D3DTA_TEXTURE);
    LMRS_setStageState(stage, LMRS_TSS_ALPHAOP, D3DTOP_SELECTARG1);
}

// The outer blur taps fall outside 0..1 at the borders. Clamping repeats the edge texel there,
// where wrapping would bleed in the opposite side of the image.
void linearClamped(uint8_t stage) {
    LMRS_setAddressU(stage, LMRS_ADDRESS_CLAMP);
    LMRS_setAddressV(stage, LMRS_ADDRESS_CLAMP);
    LMRS_setMinFilter(stage, 2);
    LMRS_setTexFilter(stage, 1);
}

// Draws one quad into a stage target, with the same source bound to every stage and a different
// coordinate pair for each. Width and height are those of the target in pixels. The base moves all
// four taps together, and the step spreads them along one axis: a step of 0 on the other axis
// keeps them in line.
void blurPass(IDirect3DDevice9* device, LM_PShader* shader, int into, LM_Texture* from, float width, float height,
              float baseU, float baseV, float stepU, float stepV) {
    LMRS_setTarget(g_bloom.targets[into]);
    for (uint8_t stage = 0; stage < LMRS_STAGES; ++stage) {
        LMRS_setTexture(from, stage);
        LMRS_setTexCoordIndex(stage, stage);  // one tap per stage
        linearClamped(stage);
    }
    if (shader->shader) LMRS_setPixelShader(shader);
    static constexpr float kTaps[4] = {-3.0f, -1.0f, 1.0f, 3.0f};
    BlurVertex quad[4];
    for (int v = 0; v < 4; ++v) {
        // The positions are final pixel coordinates, and an rhw of 1 keeps the interpolation free
        // of perspective.
        quad[v] = {kStripCorners[v][0] * width, kStripCorners[v][1] * height, 1.0f, 1.0f, {}};
        for (int k = 0; k < 4; ++k) {
            quad[v].uv[k][0] = kStripCorners[v][0] + baseU + kTaps[k] * stepU;
            quad[v].uv[k][1] = kStripCorners[v][1] + baseV + kTaps[k] * stepV;
        }
    }
    LMRS_setFVF(D3DFVF_XYZRHW | D3DFVF_TEX4);
    // The device is done with the vertex memory when the call returns, so an array on the stack is
    // enough.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(BlurVertex));
}

// Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. The two range tests come first so that
// the cast can't overflow a byte.
uint8_t channel(float value) {
    if (value >= 1.0f) return 255;
    if (value <= 0.0f) return 0;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

}  // namespace

void LMBLOOM_frameSize(uint32_t width, uint32_t height, int powerOfTwo, uint32_t* outWidth, uint32_t* outHeight) {
    auto fit = [powerOfTwo](uint32_t size) {
        // Zero and exact powers of two pass unchanged; size & (size - 1) clears the lowest set
        // bit, which leaves 0 just for those.
        if (!powerOfTwo || size == 0 || (size & (size - 1)) == 0) return size;
        uint32_t next = 1;
        while (next < size) next <<= 1;
        // For 1280 the loop stops at 2048 and this gives 1024; 720 gives 512. The result is the
        // largest power of two below the size, so it never exceeds the frame.
        return next / 2;
    };
    *outWidth = fit(width);
    *outHeight = fit(height);
}

void LMBLOOM_create() {
    if (g_bloom.flags & LMBLOOM_CREATED) return;
    IDirect3DDevice9* device = LM_getDevice();
    // Leaving here keeps the created bit clear, so the next LMBLOOM_render tries again.
    if (!device || !backBufferSize(device, &g_bloom.width, &g_bloom.height, &g_bloom.format)) return;
    makeTargets();
    ID3DXBuffer* errors = nullptr;
    if (D3DXAssembleShader(kBloomShaderText, static_cast<UINT>(std::strlen(kBloomShaderText)), nullptr, nullptr, 0,
                           &g_bloom.shaderCode, &errors) != D3D_OK) {
        DEBUG_ABORT("[LM] Cannot assemble bloom pixel shader\n");
    }
    if (errors) errors->Release();
    g_bloom.flags = (g_bloom.flags | LMBLOOM_CREATED) & ~LMBLOOM_SUBTRACT;
}

// Does nothing unless the created bit is set, so a second call is harmless. The pointers are
// cleared because LMBLOOM_render and LMBLOOM_getStage test them for null.
void LMBLOOM_release() {
    if (!(g_bloom.flags & LMBLOOM_CREATED)) return;
    for (int i = 0; i < 3; ++i) {
        // The texture was made over the target, so it goes first.
        if (g_bloom.textures[i]) LMTEXTURE_destroy(g_bloom.textures[i]);
        if (g_bloom.targets[i]) LMRT_destroy(g_bloom.targets[i]);
        g_bloom.textures[i] = nullptr;
        g_bloom.targets[i] = nullptr;
    }
    if (g_bloom.shaderCode) g_bloom.shaderCode->Release();
    g_bloom.shaderCode = nullptr;
    g_bloom.flags &= ~LMBLOOM_CREATED;
}

// Only switches drawing. Turning the effect off keeps the targets, and turning it on makes none
// until the next LMBLOOM_render.
void LMBLOOM_enable(int on) {
    g_bloom.flags = on ? (g_bloom.flags | LMBLOOM_ENABLED) : (g_bloom.flags & ~LMBLOOM_ENABLED);
}

// A call with (-0.5, 0.25, 1.0) stores 1.0, 0.25, 0.5 and sets the subtract bit. The bit covers
// the whole effect, so one negative value makes all three channels subtract, and a call without
// negatives clears it again.
void LMBLOOM_setColour(float x, float y, float z) {
    g_bloom.colour[0] = std::fabs(z);
    g_bloom.colour[1] = std::fabs(y);
    g_bloom.colour[2] = std::fabs(x);
    LMBLOOM_setSubtract(x < 0.0f || y < 0.0f || z < 0.0f);
}

void LMBLOOM_setSubtract(int on) {
    g_bloom.flags = on ? (g_bloom.flags | LMBLOOM_SUBTRACT) : (g_bloom.flags & ~LMBLOOM_SUBTRACT);
}

void LMBLOOM_getColour(float* out) {
    if (!out) return;
    for (int i = 0; i < 3; ++i) out[i] = g_bloom.colour[i];
}

uint32_t LMBLOOM_getFlags() {
    return g_bloom.flags;
}

// Red 1.0, green 0.5 and blue 0 pack to 0xFF8000. Values above 1 are cut to 255 here, while the
// stored colour keeps them.
uint32_t LMBLOOM_packedColour() {
    return (uint32_t{channel(g_bloom.colour[0])} << 16) | (uint32_t{channel(g_bloom.colour[1])} << 8) |
           channel(g_bloom.colour[2]);
}

void LMBLOOM_getSize(uint32_t* width, uint32_t* height) {
    *width = g_bloom.width;
    *height = g_bloom.height;
}

// The bloom keeps ownership. A re-make inside LMBLOOM_render destroys the target, so the pointer
// must not be held across frames.
LM_RenderTarget* LMBLOOM_getStage(int index) {
    return index >= 0 && index < 3 ? g_bloom.targets[index] : nullptr;
}

void LMBLOOM_render() {
    IDirect3DDevice9* device = LM_getDevice();
    // This and the other early returns come before commonState, so a skipped effect leaves the
    // render state as it was.
    if (!device || !(g_bloom.flags & LMBLOOM_ENABLED)) return;
    uint32_t width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (!backBufferSize(device, &width, &height, &format)) return;
    if ((g_bloom.flags & LMBLOOM_CREATED) &&
        (width != g_bloom.width || height != g_bloom.height || format != g_bloom.format)) {
        // LMBLOOM_create clears the subtract bit, so it is saved here and put back after the
        // re-make.
        const uint32_t subtract = g_bloom.flags & LMBLOOM_SUBTRACT;
        LMBLOOM_release();
        LMBLOOM_create();
        g_bloom.flags |= subtract;  // a re-made set keeps its tint
    } else if (!(g_bloom.flags & LMBLOOM_CREATED)) {
        LMBLOOM_create();
    }
    // Covers both a creation that failed outright and one that got only some of its targets.
    if (!g_bloom.targets[0] || !g_bloom.targets[1] || !g_bloom.targets[2]) return;
    LM_Texture* frame = LMRENDER_captureFrameTexture();
    if (!frame) return;
    const float w = static_cast<float>(g_bloom.width);
    const float h = static_cast<float>(g_bloom.height);

    commonState();
    // Pass 1: shrink the frame into stage 0.
    LMRS_setTarget(g_bloom.targets[0]);
    LMRS_setTexture(frame, 0);
    LMRS_setTexture(frame, 1);
    selectTexture(0);
    selectTexture(1);
    // The shrink's vertices carry one coordinate pair: stage 1 reads it too (it selects the
    // same texel as stage 0 instead of the frame's corner).
    LMRS_setTexCoordIndex(1, 0);
    device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    ShrinkVertex shrink[4];
    for (int v = 0; v < 4; ++v) {
        // The quad fills stage 0, half the frame each way. Direct3D 9 has pixel centres at whole
        // numbers, so with the 1 / w shift pixel i reads u = (2i + 1) / w, the border between
        // frame texels 2i and 2i + 1, where a linear filter weighs both alike.
        shrink[v] = {kStripCorners[v][0] * w * 0.5f,
                     kStripCorners[v][1] * h * 0.5f,
                     1.0f,
                     1.0f,
                     {kStripCorners[v][0] + 1.0f / w, kStripCorners[v][1] + 1.0f / h}};
    }
    LMRS_setFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, shrink, sizeof(ShrinkVertex));

    // Passes 2 and 3: blur across, then down, four taps each.
    LM_PShader shader{};
    // The shader object lives for this call only, made from the assembled code kept in g_bloom. If
    // it can't be made the pointer stays null and blurPass draws without it.
    if (g_bloom.shaderCode && hasPixelShaders(device)) {
        device->CreatePixelShader(static_cast<const DWORD*>(g_bloom.shaderCode->GetBufferPointer()), &shader.shader);
    }
    // One texel of stage 0: for a 1280 x 720 frame s is 1/640 and t is 1/360.
    const float s = 1.0f / (w * 0.5f), t = 1.0f / (h * 0.5f);
    // Base s and step s put the taps at -2s, 0, 2s and 4s across, two source texels apart, all on
    // the same row.
    blurPass(device, &shader, 1, g_bloom.textures[0], w * 0.25f, h * 0.5f, s, t * 0.5f, s, 0.0f);
    const float s2 = 1.0f / (w * 0.25f);
    // The same spacing goes down the image: -2t, 0, 2t and 4t. Stage 1 is still half the frame's
    // height, so t is its texel height too.
    blurPass(device, &shader, 2, LMTEXTURE_getFrame(g_bloom.textures[1]), w * 0.25f, h * 0.25f, s2 * 0.5f, t, 0.0f, t);
    LMRS_setPixelShader(nullptr);
    // The blur bound its source to every stage; the composite needs stage 0 alone, so the others
    // are emptied.
    for (uint8_t stage = 1; stage < LMRS_STAGES; ++stage) {
        LMRS_setTexture(nullptr, stage);
        LMRS_setStates(stage, -1);
        LMRS_setStageState(stage, LMRS_TSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    }

    // Pass 4: the blurred image over the whole frame, tinted and added or taken away.
    const uint32_t colour = LMBLOOM_packedColour();
    // Leaves stage 2 as the target before its texture is bound for reading; a surface must not be
    // both at once.
    LMRS_setTarget(nullptr);
    LMRS_setStates(0, colour == 0xFFFFFFu ? 0 : 1);
    LMRS_setBlendMode((g_bloom.flags & LMBLOOM_SUBTRACT) ? 7 : 6);
    LMRS_setTexture(g_bloom.textures[2], 0);
    linearClamped(0);
    CompositeVertex composite[4];
    for (int v = 0; v < 4; ++v) {
        // The half-pixel shift puts pixel centres on texel centres under Direct3D 9's rules.
        // Without it the glow would sit half a pixel off the frame.
        composite[v] = {kStripCorners[v][0] * w - 0.5f,
                        kStripCorners[v][1] * h - 0.5f,
                        1.0f,
                        1.0f,
                        colour,
                        {kStripCorners[v][0], kStripCorners[v][1]}};
    }
    LMRS_setFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, composite, sizeof(CompositeVertex));
    // The shader was unbound after the blur, so its last reference can go.
    if (shader.shader) shader.shader->Release();
    LMRS_setDefaults();
}
