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
