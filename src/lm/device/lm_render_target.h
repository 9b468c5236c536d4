// The render-target record: a colour texture and surface, an optional depth surface, and the
// size they were made at. Widths and heights below 0 are relative to the back buffer.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct LM_Texture;

// Creation flags.
constexpr uint32_t LM_RT_COLOUR = 1;  // holds a colour texture and surface
constexpr uint32_t LM_RT_SECOND = 2;  // holds a second surface and texture
constexpr uint32_t LM_RT_DEPTH = 8;   // holds its own depth surface

struct LM_RenderTargetDesc {
    uint32_t flags;
    int16_t width;  // negative: a code relative to the back buffer (-1 its size, -2 half, -3 quarter)
    int16_t height;
    D3DFORMAT colourFormat;
    D3DFORMAT depthFormat;
    float scale;
};

struct LM_RenderTarget {
    LM_RenderTargetDesc desc;
    IDirect3DTexture9* texture;
    IDirect3DSurface9* colour;
    IDirect3DSurface9* depth;
    IDirect3DTexture9* secondTexture;
    IDirect3DSurface9* secondSurface;
    LM_Texture* textureRecord;
    uint16_t width;
    uint16_t height;
};

// Size codes relative to the back buffer.
constexpr int16_t LM_RT_SCREEN = -1;
constexpr int16_t LM_RT_HALF = -2;
constexpr int16_t LM_RT_QUARTER = -3;

// A render target of the descriptor's size (codes resolved against the back buffer) with its
// Direct3D objects, registered for device resets; null when the objects cannot be made.
LM_RenderTarget* LMRT_create(const LM_RenderTargetDesc* desc);
// Releases its objects, unregisters and frees it. Null is ignored.
void LMRT_destroy(LM_RenderTarget* target);
// Makes or releases the Direct3D objects of a target (a device reset keeps the record).
HRESULT LMRT_createObjects(LM_RenderTarget* target);
void LMRT_releaseObjects(LM_RenderTarget* target);
// Width or height given relative to the back buffer.
bool LMRT_isScreenRelative(const LM_RenderTarget* target);

// The registry of targets a reset must rebuild, newest first. Each call takes both engine
// locks.
void LMRT_register(LM_RenderTarget* target);
void LMRT_unregister(LM_RenderTarget* target);
// The index-th target from the newest, or null past the end.
LM_RenderTarget* LMRT_get(uint16_t index);
// Forgets every registry entry (their memory goes with "LM POOL" at the engine's close).
void LMRT_forgetAll();
