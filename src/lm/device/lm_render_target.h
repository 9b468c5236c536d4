// The render-target record: a colour texture and surface and an optional depth-stencil texture
// and surface, made from a descriptor whose sizes may be codes relative to the screen, and
// registered so that a device reset can make its Direct3D objects again.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

struct LM_Texture;

// Descriptor flags.
constexpr uint32_t LM_RT_COLOUR = 1;        // a colour texture
constexpr uint32_t LM_RT_DEPTH = 2;         // a depth-stencil texture
constexpr uint32_t LM_RT_KEEP_CLEAR = 4;    // keep the clear value
constexpr uint32_t LM_RT_TARGET_USAGE = 8;  // the colour texture can be drawn into
constexpr uint32_t LM_RT_DYNAMIC = 16;      // dynamic usage of the colour texture
constexpr uint32_t LM_RT_MANAGED = 32;      // managed pool (else the default pool)

// Size codes: the current screen size divided by 1, 2, 4 or 8.
constexpr int16_t LM_RT_SCREEN = -1;
constexpr int16_t LM_RT_HALF = -2;
constexpr int16_t LM_RT_QUARTER = -3;
constexpr int16_t LM_RT_EIGHTH = -4;

struct LM_RenderTargetDesc {
    uint32_t flags;
    float clearValue;  // kept only with LM_RT_KEEP_CLEAR
    int16_t width;     // a size, or a size code
    int16_t height;
    D3DFORMAT colourFormat;  // D3DFMT_UNKNOWN: the back buffer's
    D3DFORMAT depthFormat;
};

struct LM_RenderTarget {
    uint32_t size;             // of the record
    LM_RenderTargetDesc desc;  // with the sizes resolved
    int16_t requestedWidth;    // the size codes asked for (0 for absolute sizes)
    int16_t requestedHeight;
    uint32_t levels;
    IDirect3DTexture9* texture;       // colour
    IDirect3DTexture9* depthTexture;  // depth-stencil
    IDirect3DSurface9* colour;        // level 0 of each
    IDirect3DSurface9* depth;
    LM_Texture* textureRecord;  // the engine texture that shows it (LMTEXTURE_createProcedural)
    uint16_t width;             // as made
    uint16_t height;
    float aspect;  // what cameras drawing into it take as its aspect; 0: it follows from the size
};

// A size or size code resolved against a screen size; with powerOfTwo a size that is not a
// power of two is rounded down to the one below it. A size of 0 becomes 2.
uint16_t LMRT_resolveSize(int16_t code, uint32_t screen, int powerOfTwo);
// A render target with its Direct3D objects, registered for device resets; null when they
// cannot be made. The sizes the descriptor's codes resolve to are written back into it (with the
// colour flag, a width or height of 0 comes back as the 2 it is made with); sizes given as sizes
// are left alone, even when the power-of-two rule makes the target smaller.
LM_RenderTarget* LMRT_create(LM_RenderTargetDesc* desc, uint32_t levels);
LM_RenderTarget* LMRT_createSingle(LM_RenderTargetDesc* desc);
// Releases its objects, unregisters and frees it. Null is ignored.
void LMRT_destroy(LM_RenderTarget* target);
// Makes or releases the Direct3D objects of a target (a device reset keeps the record); the
// sizes asked as codes follow the current screen.
HRESULT LMRT_createObjects(LM_RenderTarget* target);
void LMRT_releaseObjects(LM_RenderTarget* target);
// Width or height given relative to the screen.
bool LMRT_isScreenRelative(const LM_RenderTarget* target);

// The target and a texture record point at each other; the record shows the colour texture.
void LMRT_linkTexture(LM_RenderTarget* target, LM_Texture* texture);
// Clears both links and the record's Direct3D texture; the record, or null.
LM_Texture* LMRT_unlinkTexture(LM_RenderTarget* target);
LM_Texture* LMRT_unlinkTextureRecord(LM_Texture* texture);
LM_Texture* LMRT_getTexture(const LM_RenderTarget* target);

// The registry of targets a reset must rebuild, newest first. Each call takes both engine
// locks.
void LMRT_register(LM_RenderTarget* target);
void LMRT_unregister(LM_RenderTarget* target);
// The index-th target from the newest, or null past the end.
LM_RenderTarget* LMRT_get(uint16_t index);
// Forgets every registry entry (their memory goes with "LM POOL" at the engine's close).
void LMRT_forgetAll();
