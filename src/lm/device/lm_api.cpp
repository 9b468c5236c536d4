/*
 * Brings the Direct3D 9 device up and down for the engine and owns the index buffer shared by quad
 * drawing. Start-up picks surface formats from the colour depth, has the video mode approved,
 * starts the device, sends two sets of default states and then builds the quad indices. The steps
 * depend on each other: states and indices need a live device, and the indices are released before
 * the device is cleaned up.
 */
#include "lm/device/lm_api.h"

#include "base/system/app_info.h"
#include "base/system/debug.h"
#include "base/system/renderer.h"
#include "base/system/settings.h"
#include "lm/core/lm_engine.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/state/lm_render_state.h"

namespace {

IDirect3DIndexBuffer9* g_quadIndices = nullptr;
// The count last asked for, stored even when creating the buffer fails, and kept after a release.
uint32_t g_quadCount = 0;

}  // namespace

void LMAPI_formatsForDepth(int32_t colourDepth, D3DFORMAT* backBuffer, D3DFORMAT* depthStencil) {
    *backBuffer = colourDepth == 16 ? D3DFMT_R5G6B5 : D3DFMT_A8R8G8B8;
    *depthStencil = colourDepth == 16 ? D3DFMT_D16 : D3DFMT_D24S8;
}

// Sends the states straight to the device. Does nothing when there is none.
void LMAPI_setDefaultStates() {
    IDirect3DDevice9* d = LM_getDevice();
    if (!d) return;
    D3DCAPS9 caps{};
    d->GetDeviceCaps(&caps);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    // Blending is on, but with factors one and zero the result is the source colour alone, until a
    // pass changes the factors.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    // With the reference of 100, a pixel of alpha 100 is drawn and one of 99 is dropped.
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_ALPHAREF, 100);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_DEPTHBIAS, 0);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    // The stage count comes from the device's caps, so only stages it reports are touched. Each is
    // left without a texture and with its operations disabled; the arguments and filters are ready
    // for whoever enables it.
    for (DWORD stage = 0; stage < caps.MaxTextureBlendStages; ++stage) {
        d->SetTexture(stage, nullptr);
        d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(stage, D3DSAMP_BORDERCOLOR, 0);
    }
    // White diffuse and ambient: vertex colours, which the sources below select, do the rest.
    D3DMATERIAL9 material{};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    d->SetMaterial(&material);
    d->SetRenderState(D3DRS_COLORVERTEX, 1);
    d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    // Emissive is the one source taken from the vertex's first colour; the other three read the
    // material set above.
    d->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1);
    d->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
}

// Fills the buffer as one triangle strip: four corners per quad and two joining indices between
// neighbours. Indices are 16-bit, so 16384 quads, ending at index 65535, is the most that can be
// addressed. Release an existing buffer first, since the pointer is overwritten.
HRESULT LMAPI_createQuadIndices(uint32_t quadCount) {
    g_quadCount = quadCount;
    IDirect3DDevice9* d = LM_getDevice();
    if (!d || quadCount == 0) return D3DERR_INVALIDCALL;
    // This is 6 * quadCount - 2 indices of two bytes each, the last quad needing no join. Two
    // quads take 10 indices, or 20 bytes.
    const UINT bytes = (3 * quadCount - 1) * 4;
    HRESULT result =
        d->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &g_quadIndices, nullptr);
    if (result != D3D_OK) return result;
    void* data = nullptr;
    result = g_quadIndices->Lock(0, bytes, &data, 0);
    if (result != D3D_OK) return result;
    auto* out = static_cast<uint16_t*>(data);
    for (uint32_t quad = 0; quad < quadCount; ++quad) {
        const auto first = static_cast<uint16_t>(4 * quad);
        // Repeats the last corner of the quad before and the first of this one, so the triangles
        // between them have no area. Two quads give 0 1 2 3, 3 4, 4 5 6 7. Two extra indices, an
        // even number, keep the winding the same for each quad.
        if (quad > 0) {
            *out++ = static_cast<uint16_t>(first - 1);
            *out++ = first;
        }
        for (uint16_t corner = 0; corner < 4; ++corner) *out++ = static_cast<uint16_t>(first + corner);
    }
    return g_quadIndices->Unlock();
}

// Answers the reference count Release reports, or 0 without a buffer. Clearing the pointer makes a
// second call harmless.
ULONG LMAPI_releaseQuadIndices() {
    ULONG result = 0;
    if (g_quadIndices) result = g_quadIndices->Release();
    g_quadIndices = nullptr;
    return result;
}

IDirect3DIndexBuffer9* LMAPI_getQuadIndices() {
    return g_quadIndices;
}

uint32_t LMAPI_getQuadCount() {
    return g_quadCount;
}

int LMAPI_shutdown() {
    // The buffer was created by the device, so it gives up its reference before the device is
    // cleaned up.
    LMAPI_releaseQuadIndices();
    LMD3D_cleanup();
    return 0;
}

int LMAPI_initVideoMode() {
    LMD3D_Globals* g = LMD3D_getGlobals();
    SYS_VIDEOMODE_VALUES mode = SYS_getVideoMode();
    // The formats go into the device globals as requests, before the device is started further
    // down.
    LMAPI_formatsForDepth(mode.format, &g->backBufferRequest, &g->depthRequest);
    LMD3D_createDeviceObject();
    if (!LMD3D_getDeviceObject()) return -1;
    LM_setDirect3D(nullptr);
    g->objectsValid = 0;
    g->fullScreen = 0;
    // The registered video-mode check must approve the mode; what it answers is kept (it turns
    // the windowed setting into the full-screen bit).
    SYS_setVideoMode(&mode);
    // An answer of 0 means the mode was refused. The check gets the address of the local copy and
    // may alter it, hence the second store after it.
    if (SYS_callRenderer(SYS_RENDERER_VIDEO_MODE, &mode) == 0) DEBUG_ABORT("Error initialising videomode");
    SYS_setVideoMode(&mode);
    // From here on a failure cleans up before returning -1. Any negative answer counts as failure
    // here, but only -1 from LMD3D_initialise.
    if (LMD3D_start(SYS_getAppInfo()->window) < 0) {
        LMD3D_cleanup();
        return -1;
    }
    if (LMD3D_initialise() == -1) {
        LMD3D_cleanup();
        return -1;
    }
    // The device's own defaults first, then the engine's: the render-state cache records what
    // the engine's defaults send, so they must be the last word (the device's counter-clockwise
    // culling and alpha reference 100 would otherwise stay while the cache holds no culling and
    // 0, and a pass asking for those would never reach the device).
    LMAPI_setDefaultStates();
    LMD3D_setDefaultStates();
    LMAPI_createQuadIndices(LMAPI_QUAD_COUNT);
    return 0;
}
