/*
 * Draws the texture already bound to stage 0 over a whole render target, or just clears the target
 * when a switch is off. LMUI_drawPass clips the source rectangle, builds four pre-transformed
 * vertices and sets the states through the cache before drawing. Each path that begins a scene
 * also ends it, and the target stays bound afterwards. The caller binds the source texture first.
 */
#include "lm/device/lm_render_target_copy.h"

#include "lm/core/lm_engine.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/device/lm_render_target.h"
#include "lm/state/lm_render_state.h"

namespace {

// Callers get a pointer to this one instance, so a change holds for later passes until it is
// changed back.
LMUI_DrawPassSwitches g_drawPassSwitches{1, 1};

constexpr uint32_t kCopyQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;  // 0x104

struct CopyQuadVertex {
    float x, y, z, rhw, u, v;
};
// The size is also the vertex stride: four position floats and two texture coordinates, 6 x 4 = 24
// bytes, as the vertex format declares.
static_assert(sizeof(CopyQuadVertex) == 24);

void clearCopyTarget(IDirect3DDevice9* device, D3DCOLOR colour) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

}  // namespace

LMUI_DrawPassSwitches* LMUI_getDrawPassSwitches() {
    return &g_drawPassSwitches;
}

void LMUI_drawPass(LM_RenderTarget* target, const LMUI_SourceRect* rect) {
    IDirect3DDevice9* device = LM_getDevice();
    if (!device || !target) return;
    LMRS_beginScene();
    if (!g_drawPassSwitches.copy) {
        LMRS_setTarget(target);
        clearCopyTarget(device, 0);
        LMRS_endScene();
        return;
    }
    if (!g_drawPassSwitches.deviceCopy) {
        LMRS_setTarget(target);
        clearCopyTarget(device, 0xFFFFFFFFu);
        LMRS_endScene();
        return;
    }
    float left = 0.0f, top = 0.0f, width = 1.0f, height = 1.0f;
    float halfU = 0.0f, halfV = 0.0f;
    if (rect) {
        left = rect->left;
        top = rect->top;
        width = rect->width;
        height = rect->height;
        // What lies outside the source is cut off: left -0.25 with width 1 becomes left 0 with
        // width 0.75. The quad still fills the target, so the remaining part is stretched.
        if (left < 0.0f) {
            width += left;
            left = 0.0f;
        }
        if (top < 0.0f) {
            height += top;
            top = 0.0f;
        }
        if (left + width > 1.0f) width = 1.0f - left;
        if (top + height > 1.0f) height = 1.0f - top;
        // Nothing of the source is left to draw; the scene must still be closed.
        if (width <= 0.0f || height <= 0.0f) {
            LMRS_endScene();
            return;
        }
        const D3DPRESENT_PARAMETERS* present = LMD3D_getPresentParameters();
        // Half a back-buffer pixel in texture space, 0.5 / 1280 for a width of 1280. Without a
        // rectangle the shift stays 0.
        if (present->BackBufferWidth) halfU = 0.5f / static_cast<float>(present->BackBufferWidth);
        if (present->BackBufferHeight) halfV = 0.5f / static_cast<float>(present->BackBufferHeight);
    }
    const float u0 = left + halfU, u1 = left + width + halfU;
    const float v0 = top + halfV, v1 = top + height + halfV;
    const float w = static_cast<float>(target->width), h = static_cast<float>(target->height);
    const CopyQuadVertex quad[4] = {{0.0f, 0.0f, 0.0f, 1.0f, u0, v0},
                                    {w, 0.0f, 0.0f, 1.0f, u1, v0},
                                    {0.0f, h, 0.0f, 1.0f, u0, v1},
                                    {w, h, 0.0f, 1.0f, u1, v1}};

    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_setTarget(target);
    const D3DMATERIAL9 material{};
    device->SetMaterial(&material);
    LMRS_setCullMode(LMRS_CULL_NONE);
    LMRS_setAddressU(0, LMRS_ADDRESS_CLAMP);
    LMRS_setAddressV(0, LMRS_ADDRESS_CLAMP);
    LMRS_setMinFilter(0, 2);  // linear minification and mip filtering
    LMRS_setTexFilter(0, 1);  // linear magnification
    LMRS_setStates(0, 0);     // the texture's colour and alpha
    LMRS_setStates(1, -1);
    LMRS_setVertexShader(nullptr);
    LMRS_setFVF(kCopyQuadFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CopyQuadVertex));
    LMRS_endScene();
}
