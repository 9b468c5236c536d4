// Engine-wide words and the Direct3D interfaces the whole engine draws through.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct LM_EngineWords {
    uint32_t open;            // non-zero while the engine is open
    uint32_t fogOff;          // non-zero: the blend set-up leaves the fog states alone
    uint32_t translationRow;  // non-zero: a texture program's translation goes to the fourth row
    uint32_t noDepth;         // non-zero: a target change without a target binds no depth surface
    uint32_t frameMode;       // 1: each frame is drawn into an off-screen texture
};

LM_EngineWords* LM_getEngineWords();

// What the device set-up records from the device's capabilities for the state cache.
struct LM_DeviceCapsFlags {
    uint32_t borderAddressing;       // D3DPTADDRESSCAPS_BORDER
    uint32_t depthBias;              // D3DPRASTERCAPS_DEPTHBIAS or D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS
    uint32_t vertexShaderConstants;  // MaxVertexShaderConst: the float constant registers
};

LM_DeviceCapsFlags* LM_getDeviceCapsFlags();
// Records the flags and the constant register count from a device's capabilities.
void LM_recordDeviceCaps(const D3DCAPS9& caps);

// The Direct3D object and device (null while none exists).
IDirect3D9* LM_getDirect3D();
void LM_setDirect3D(IDirect3D9* direct3d);
IDirect3DDevice9* LM_getDevice();
void LM_setDevice(IDirect3DDevice9* device);

// The depth-stencil surface the engine made for the frame (null while none exists).
IDirect3DSurface9* LM_getDepthSurface();
void LM_setDepthSurface(IDirect3DSurface9* surface);
