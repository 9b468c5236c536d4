/*
 * Holds the engine-wide words, capability flags and Direct3D pointers in statics that start at
 * zero or null. The setters store the bare pointer, neither adding a reference nor releasing the
 * one replaced, so lifetimes are the caller's to manage.
 */
#include "lm/core/lm_engine.h"

namespace {

LM_EngineWords g_words{};
LM_DeviceCapsFlags g_caps{};
IDirect3D9* g_direct3d = nullptr;
IDirect3DDevice9* g_device = nullptr;
IDirect3DSurface9* g_depthSurface = nullptr;

}  // namespace

LM_EngineWords* LM_getEngineWords() {
    return &g_words;
}

LM_DeviceCapsFlags* LM_getDeviceCapsFlags() {
    return &g_caps;
}

void LM_recordDeviceCaps(const D3DCAPS9& caps) {
    g_caps.borderAddressing = (caps.TextureAddressCaps & D3DPTADDRESSCAPS_BORDER) ? 1 : 0;
    // Either capability sets the flag, so 1 does not tell which one the device has.
    g_caps.depthBias = (caps.RasterCaps & (D3DPRASTERCAPS_DEPTHBIAS | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS)) ? 1 : 0;
    g_caps.vertexShaderConstants = caps.MaxVertexShaderConst;
}

IDirect3D9* LM_getDirect3D() {
    return g_direct3d;
}

void LM_setDirect3D(IDirect3D9* direct3d) {
    g_direct3d = direct3d;
}

IDirect3DDevice9* LM_getDevice() {
    return g_device;
}

void LM_setDevice(IDirect3DDevice9* device) {
    g_device = device;
}

IDirect3DSurface9* LM_getDepthSurface() {
    return g_depthSurface;
}

void LM_setDepthSurface(IDirect3DSurface9* surface) {
    g_depthSurface = surface;
}
