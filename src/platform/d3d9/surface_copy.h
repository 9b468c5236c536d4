// Copies between colour surfaces of any formats the device knows, with stretching (point or
// bilinear) and DXT re-encoding: StretchRect, ColorFill and D3DXLoadSurfaceFromSurface use it.
#pragma once

#include "platform/d3d9/resources.h"

namespace d3d9sim {

// Rectangles must lie inside their surfaces (callers validate); null means the whole surface.
void SURFACE_blit(SurfaceImpl& source, const RECT* sourceRect, SurfaceImpl& dest, const RECT* destRect, bool linear,
                  const PALETTEENTRY* sourcePalette);
void SURFACE_fill(SurfaceImpl& dest, const RECT* rect, uint32_t argb);
// Whether SURFACE_fillRows writes this surface's format (formats of whole pixels).
bool SURFACE_fillsRows(const SurfaceImpl& dest);
// SURFACE_fill's rows, without marking the surface written, so that several threads may fill
// rows of one rectangle; only for surfaces SURFACE_fillsRows takes (nothing is written otherwise).
void SURFACE_fillRows(SurfaceImpl& dest, const RECT& rect, uint32_t argb);
// Clears the depth (D3DCLEAR_ZBUFFER in flags) and stencil (D3DCLEAR_STENCIL) of a depth
// surface's rectangle, without marking it written, so that several threads may clear rows of one.
void SURFACE_clearDepthRows(SurfaceImpl& depth, const RECT& rect, DWORD flags, float z, uint8_t stencil);
// True when r lies inside a width x height surface and is not empty (null counts as whole).
bool SURFACE_rectInside(const RECT* r, UINT width, UINT height);
// The surface as 0xAARRGGBB pixels, rows packed.
void SURFACE_decodeArgb(SurfaceImpl& surface, const PALETTEENTRY* palette, uint32_t* pixels);
template <class Allocator>
void SURFACE_readArgb(SurfaceImpl& surface, const PALETTEENTRY* palette, std::vector<uint32_t, Allocator>* pixels) {
    pixels->resize(static_cast<size_t>(surface.width) * surface.height);
    SURFACE_decodeArgb(surface, palette, pixels->data());
}
// Region of a width-wide pixel block scaled to outWidth x outHeight (point or bilinear,
// edges clamped).
std::vector<uint32_t> SURFACE_resample(const uint32_t* pixels, UINT width, const RECT& region, UINT outWidth,
                                       UINT outHeight, bool linear);
// Writes rows-packed pixels into a rectangle (null: the whole surface), converting to its format.
void SURFACE_writeRect(SurfaceImpl& dest, const RECT* rect, const std::vector<uint32_t>& pixels);

}  // namespace d3d9sim
