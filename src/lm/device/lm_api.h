// Video-mode initialisation and the device's default state: formats from the colour depth,
// the mode switch, device creation, the default states and the shared quad-strip index buffer.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cstdint>

constexpr uint32_t LMAPI_QUAD_COUNT = 256;

// Back-buffer and depth-stencil formats for a colour depth: 16 gives R5G6B5 with D16, anything
// else A8R8G8B8 with D24S8.
void LMAPI_formatsForDepth(int32_t colourDepth, D3DFORMAT* backBuffer, D3DFORMAT* depthStencil);

// Switches to the configured video mode and creates the device; 0, or -1 when no device could
// be made. A mode switch the window layer refuses ends the program.
int LMAPI_initVideoMode();
// The engine's default render, stage and sampler states, material and material sources.
void LMAPI_setDefaultStates();
// A write-only 16-bit index buffer drawing quadCount quads of four vertices as one triangle
// strip (degenerate pairs join them); returns the unlock result (or the creation failure).
HRESULT LMAPI_createQuadIndices(uint32_t quadCount);
ULONG LMAPI_releaseQuadIndices();
IDirect3DIndexBuffer9* LMAPI_getQuadIndices();
uint32_t LMAPI_getQuadCount();
// Releases the quad buffer, the device and the Direct3D object. Returns 0.
int LMAPI_shutdown();

// Index count of a strip of n quads.
constexpr uint32_t LMAPI_quadStripIndexCount(uint32_t quads) {
    return quads == 0 ? 0 : 2 * (3 * quads - 1);
}
