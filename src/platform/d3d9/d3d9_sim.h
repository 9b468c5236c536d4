// Controls of the software Direct3D 9 device that Direct3D itself does not have: the
// simulated adapters, a lost-device switch, a call log, the presented frames, surface
// readback that ignores lock rules, and the seams where the shader interpreter and the
// window back end plug in.
#pragma once

#include "platform/d3d9/d3d9_interfaces.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- simulated adapters (read when Direct3DCreate9 is called) -----------------------------------
struct D3D9SIM_Adapter {
    D3DADAPTER_IDENTIFIER9 identifier;
    D3DDISPLAYMODE desktopMode;
    std::vector<D3DDISPLAYMODE> modes;      // every format's display modes
    std::vector<D3DFORMAT> displayFormats;  // formats CheckDeviceType accepts as adapter format
    bool hasHal = true;
    bool hasRef = false;
    D3DCAPS9 halCaps;
    D3DCAPS9 refCaps;
    std::vector<D3DFORMAT> textureFormats;  // CheckDeviceFormat answers for textures
    std::vector<D3DFORMAT> renderTargetFormats;
    std::vector<D3DFORMAT> depthFormats;
};

struct D3D9SIM_Config {
    std::vector<D3D9SIM_Adapter> adapters;
    bool failCreateDevice = false;
    // Reset refuses (D3DERR_INVALIDCALL) while default-pool resources or references to the
    // back buffer or the implicit depth surface are still held, as the hardware runtime does.
    bool strictReset = true;
};

// The configuration later Direct3DCreate9 calls copy; starts as the default (one HAL adapter).
D3D9SIM_Config& D3D9SIM_config();
void D3D9SIM_resetConfig();
D3D9SIM_Adapter D3D9SIM_defaultAdapter();
D3DCAPS9 D3D9SIM_defaultCaps(D3DDEVTYPE type);

// ---- raster threads ------------------------------------------------------------------------------
// How many threads shade a draw's rows: 0 (the default) one a core for draws large enough to
// gain from it, 1 the drawing thread alone, more: that many for every draw. Images are the same
// for every count.
void D3D9SIM_setRasterThreads(unsigned count);
// The pixels handed to the spans of filled triangles since the program started, on every thread
// and device: each is depth-tested, and shaded and written where it passes. Over the pixels of
// the frames drawn, it says how many times each was drawn. D3D9SIM_writtenPixels: those of them
// that passed every test and had their colour written. A program started with
// VANTREL_PIXEL_COUNTS=<file> writes both there ("span_pixels <count>", "written_pixels <count>")
// as it ends.
uint64_t D3D9SIM_spanPixels();
uint64_t D3D9SIM_writtenPixels();
// The times the queued draws' pixels were drawn since the program started, on every device: a
// finish wakes the raster threads and waits for them. Written as "finishes <count>" with the
// pixel counts.
uint64_t D3D9SIM_finishes();

// ---- instruction sets ----------------------------------------------------------------------------
// Whether the spans and texture reads may take their AVX2 forms where the processor has AVX2
// (the default). Off keeps to the SSE2 forms; images are the same either way.
void D3D9SIM_allowAvx2(bool allow);

// ---- lost device ----------------------------------------------------------------------------------
// The device becomes lost: TestCooperativeLevel answers D3DERR_DEVICELOST for the next
// lostChecks calls, then D3DERR_DEVICENOTRESET until Reset succeeds.
void D3D9SIM_loseDevice(IDirect3DDevice9* device, UINT lostChecks);
bool D3D9SIM_isDeviceLost(IDirect3DDevice9* device);

// ---- call log (off by default) --------------------------------------------------------------------
// Entries read like "SetRenderState(7, 1)"; objects appear as "#n" (creation order), null as "null".
void D3D9SIM_enableCallLog(IDirect3DDevice9* device, bool enable);
std::vector<std::string> D3D9SIM_callLog(IDirect3DDevice9* device);
void D3D9SIM_clearCallLog(IDirect3DDevice9* device);

// ---- presented frames -----------------------------------------------------------------------------
// The back end's hook receives every presented back buffer as 0xAARRGGBB pixels (rows packed).
using D3D9SIM_PresentHook = void (*)(void* user, const uint32_t* pixels, UINT width, UINT height);
void D3D9SIM_setPresentHook(D3D9SIM_PresentHook hook, void* user);
// The last presented frame of a device (headless screenshots and tests); false before the first.
bool D3D9SIM_lastPresentedFrame(IDirect3DDevice9* device, std::vector<uint32_t>* pixels, UINT* width, UINT* height);
UINT D3D9SIM_presentCount(IDirect3DDevice9* device);
// Draws the pixels of the device's queued draws now, as a read-back or Present would, without
// reading anything: the end of a frame for a caller that measures the drawing alone.
void D3D9SIM_finishDraws(IDirect3DDevice9* device);

// ---- readback -------------------------------------------------------------------------------------
// Any colour surface as 0xAARRGGBB pixels, whatever its pool, usage or format.
bool D3D9SIM_readSurface(IDirect3DSurface9* surface, std::vector<uint32_t>* pixels, UINT* width, UINT* height);
// Depth values (0..1) of a depth-stencil surface.
bool D3D9SIM_readDepth(IDirect3DSurface9* surface, std::vector<float>* depth, UINT* width, UINT* height);

// ---- shader seam ----------------------------------------------------------------------------------
// The shader interpreter (platform/shader) is installed from the start; with the hooks set to
// null, draws with a shader set use the fixed-function path.
struct D3D9SIM_ShaderConstants {
    const float* floats;  // 4 per register
    UINT floatRegisters;
    const int* ints;  // 4 per register
    UINT intRegisters;
    const BOOL* bools;
    UINT boolRegisters;
};

struct D3D9SIM_VertexAttribute {
    BYTE usage;  // D3DDECLUSAGE_*
    BYTE usageIndex;
    float value[4];  // expanded as the declaration type says (missing components 0, w 1)
};

struct D3D9SIM_VertexOutput {
    float position[4];     // oPos, clip space
    float diffuse[4];      // oD0
    float specular[4];     // oD1
    float texcoord[8][4];  // oT0..oT7
    float fog;             // oFog
    float pointSize;       // oPts
};

// Returns false when the shader cannot run (the vertex is then dropped with its primitives).
using D3D9SIM_VertexShaderFn = bool (*)(const DWORD* tokens, UINT tokenCount, const D3D9SIM_VertexAttribute* inputs,
                                        UINT inputCount, const D3D9SIM_ShaderConstants& constants,
                                        D3D9SIM_VertexOutput* out);

struct D3D9SIM_PixelInput {
    float diffuse[4];      // v0
    float specular[4];     // v1
    float texcoord[8][4];  // t0..t7, perspective-corrected
};

// Texture-stage values that pixel shader instructions read: the bump-mapping matrix and
// luminance (texbem, texbeml, bem) and the projected divide of tex (-1 none, else the
// component x, y and z are divided by).
struct D3D9SIM_PixelStage {
    float bumpMatrix[4];  // D3DTSS_BUMPENVMAT00, 01, 10, 11
    float luminanceScale;
    float luminanceOffset;
    int projectDivide;
};

// Samples sampler `stage` at coords (u, v, w for cube maps) with the sampler's filter and
// address states; the level of detail is that of the pixel's texture coordinate set `stage`.
// `stages` (8 entries, may be null) are the stage values above.
struct D3D9SIM_PixelSampler {
    void (*sample)(const void* context, UINT stage, const float coords[4], float out[4]);
    const void* context;
    const D3D9SIM_PixelStage* stages = nullptr;
};

// Returns false to discard the pixel (texkill); else writes the colour, and replaces *outDepth
// (the interpolated depth on entry) when the shader writes depth (texdepth, texm3x2depth).
using D3D9SIM_PixelShaderFn = bool (*)(const DWORD* tokens, UINT tokenCount, const D3D9SIM_PixelInput& input,
                                       const D3D9SIM_ShaderConstants& constants, const D3D9SIM_PixelSampler& sampler,
                                       float outColor[4], float* outDepth);

void D3D9SIM_setShaderHooks(D3D9SIM_VertexShaderFn vertexShader, D3D9SIM_PixelShaderFn pixelShader);

// Token stream of a shader object (what CreateVertexShader/CreatePixelShader copied).
std::vector<DWORD> D3D9SIM_shaderTokens(IUnknown* shader);
