/*
 * Converts, stretches and fills rectangles of surfaces, using 0xAARRGGBB pixels as the common form
 * between formats. A blit decodes the whole source, resamples the wanted region to the
 * destination's size and encodes the result. Compressed destinations are decoded, patched and
 * encoded again as a whole; others are written in place. Solid fills avoid this route when one
 * encoded pixel can simply be repeated. The row functions do not mark the surface as written, so
 * whoever calls them directly has to do that afterwards.
 */
#include "platform/d3d9/surface_copy.h"

#include "platform/d3d9/pixel_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d9sim {
namespace {

RECT wholeOf(const SurfaceImpl& s) {
    return RECT{0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)};
}

uint32_t lerpArgb(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
        // Adding 0.5 before the cast rounds to nearest: from 10 to 20 at t 0.25 gives 12.5 + 0.5,
        // so 13. The limit of 255 below keeps a channel from spilling into the next one.
        auto c = static_cast<uint32_t>(ca + (cb - ca) * t + 0.5f);
        out |= std::min(c, 255u) << shift;
    }
    return out;
}

}  // namespace

bool SURFACE_rectInside(const RECT* r, UINT width, UINT height) {
    if (!r) return true;
    // Right and bottom are exclusive, so 0 to 64 fits a width of 64, while 64 to 64 is refused as
    // empty.
    return r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom &&
           r->right <= static_cast<LONG>(width) && r->bottom <= static_cast<LONG>(height);
}

void SURFACE_decodeArgb(SurfaceImpl& surface, const PALETTEENTRY* palette, uint32_t* pixels) {
    // A surface without stored bits reads as transparent black. The caller's buffer must hold
    // width times height pixels in either case.
    if (surface.bits.empty()) {
        std::fill_n(pixels, static_cast<size_t>(surface.width) * surface.height, 0u);
        return;
    }
    FORMAT_decodeSurface(surface.format, surface.bits.data(), surface.pitch, surface.width, surface.height, palette,
                         pixels);
}

// Maps each output pixel's centre back into the region. The region must be at least one pixel wide
// and high, since the clamps below need a valid range.
std::vector<uint32_t> SURFACE_resample(const uint32_t* src, UINT width, const RECT& s, UINT dw, UINT dh, bool linear) {
    const UINT sw = static_cast<UINT>(s.right - s.left), sh = static_cast<UINT>(s.bottom - s.top);
    std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
    // Coordinates are relative to the region and clamped to it, not to the surface, so bilinear
    // filtering never mixes in pixels from outside the rectangle. Rows are still a full source
    // width apart.
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, static_cast<int>(sw) - 1);
        y = std::clamp(y, 0, static_cast<int>(sh) - 1);
        return src[static_cast<size_t>(s.top + y) * width + s.left + x];
    };
    const float scaleX = static_cast<float>(sw) / static_cast<float>(dw);
    const float scaleY = static_cast<float>(sh) / static_cast<float>(dh);
    for (UINT y = 0; y < dh; ++y) {
        // Halving 4 pixels to 2 gives a scale of 2: output 0 has its centre at 1.0 and output 1 at
        // 3.0, so point sampling takes pixels 1 and 3.
        const float fy = (static_cast<float>(y) + 0.5f) * scaleY;
        for (UINT x = 0; x < dw; ++x) {
            const float fx = (static_cast<float>(x) + 0.5f) * scaleX;
            uint32_t c;
            // At equal sizes the bilinear weights would all be zero, so the plain copy gives the
            // same pixels for less work.
            if (!linear || (sw == dw && sh == dh)) {
                c = at(static_cast<int>(fx), static_cast<int>(fy));
            } else {
                const float px = fx - 0.5f, py = fy - 0.5f;
                // Enlarging makes the first position negative: from 2 to 4 pixels it is -0.25.
                // Floor gives -1 with weight 0.75, and the clamp turns both neighbours into pixel
                // 0; a plain cast would give a negative weight.
                const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
                const float tx = px - static_cast<float>(x0), ty = py - static_cast<float>(y0);
                c = lerpArgb(lerpArgb(at(x0, y0), at(x0 + 1, y0), tx), lerpArgb(at(x0, y0 + 1), at(x0 + 1, y0 + 1), tx),
                             ty);
            }
            out[static_cast<size_t>(y) * dw + x] = c;
        }
    }
    return out;
}

// The source is decoded into its own buffer before anything is written, so source and destination
// may be the same surface, even with overlapping rectangles.
void SURFACE_blit(SurfaceImpl& source, const RECT* sourceRect, SurfaceImpl& dest, const RECT* destRect, bool linear,
                  const PALETTEENTRY* sourcePalette) {
    const RECT s = sourceRect ? *sourceRect : wholeOf(source);
    const RECT d = destRect ? *destRect : wholeOf(dest);
    std::vector<uint32_t> src;
    SURFACE_readArgb(source, sourcePalette, &src);
    SURFACE_writeRect(dest, &d,
                      SURFACE_resample(src.data(), source.width, s, static_cast<UINT>(d.right - d.left),
                                       static_cast<UINT>(d.bottom - d.top), linear));
}

void SURFACE_writeRect(SurfaceImpl& dest, const RECT* rect, const std::vector<uint32_t>& pixels) {
    const RECT r = rect ? *rect : wholeOf(dest);
    const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
    // A compressed block stores several pixels together, so a rectangle cannot be written alone.
    // Pixels outside it are decoded and encoded again too.
    if (FORMAT_isCompressed(dest.format)) {
        std::vector<uint32_t> whole;
        SURFACE_readArgb(dest, nullptr, &whole);
        for (UINT y = 0; y < h; ++y) {
            for (UINT x = 0; x < w; ++x) whole[(r.top + y) * dest.width + r.left + x] = pixels[y * w + x];
        }
        FORMAT_encodeSurface(dest.format, whole.data(), dest.width, dest.height, dest.bits.data(), dest.pitch);
    } else {
        const UINT bpp = FORMAT_info(dest.format)->bytesPerPixel;
        for (UINT y = 0; y < h; ++y) {
            // Rows are a pitch apart in bytes, which may be more than the width times the pixel
            // size.
            uint8_t* row = dest.bits.data() + static_cast<size_t>(r.top + y) * dest.pitch + r.left * bpp;
            for (UINT x = 0; x < w; ++x) FORMAT_encodePixel(dest.format, pixels[y * w + x], row + x * bpp);
        }
    }
    dest.markWritten();
}

namespace {
// Bytes a pixel for formats of whole pixels a fill encodes once; 0 for the others.
constexpr UINT kMostFillBytes = 16;
// The upper limit guarantees that one encoded pixel fits the buffer in SURFACE_fillRows.
// Compression is tested first because such formats have no single-pixel size to repeat.
UINT fillBytesPerPixel(D3DFORMAT format) {
    const UINT bpp = FORMAT_isCompressed(format) ? 0 : FORMAT_info(format)->bytesPerPixel;
    return bpp <= kMostFillBytes ? bpp : 0;
}
}  // namespace

void SURFACE_clearDepthRows(SurfaceImpl& depth, const RECT& rect, DWORD flags, float z, uint8_t stencil) {
    const auto width = static_cast<size_t>(rect.right - rect.left);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        // Depth and stencil hold one entry per pixel with rows a surface width apart, so no pitch
        // is involved.
        const size_t start = static_cast<size_t>(y) * depth.width + static_cast<size_t>(rect.left);
        if (flags & D3DCLEAR_ZBUFFER) std::fill_n(depth.depth.begin() + static_cast<ptrdiff_t>(start), width, z);
        if (flags & D3DCLEAR_STENCIL)
            std::fill_n(depth.stencil.begin() + static_cast<ptrdiff_t>(start), width, stencil);
    }
}

bool SURFACE_fillsRows(const SurfaceImpl& dest) {
    return fillBytesPerPixel(dest.format) != 0;
}

void SURFACE_fillRows(SurfaceImpl& dest, const RECT& d, uint32_t argb) {
    const UINT w = static_cast<UINT>(d.right - d.left), h = static_cast<UINT>(d.bottom - d.top);
    const UINT bpp = fillBytesPerPixel(dest.format);
    uint8_t encoded[kMostFillBytes];
    if (bpp == 0) return;
    // Every pixel encodes alike: encode once, then copy the bytes (a clear runs every frame).
    FORMAT_encodePixel(dest.format, argb, encoded);
    for (UINT y = 0; y < h; ++y) {
        uint8_t* row =
            dest.bits.data() + static_cast<size_t>(d.top + y) * dest.pitch + static_cast<size_t>(d.left) * bpp;
        // The word is loaded with memcpy, so its bytes stay in the order the encoder wrote them,
        // and whole words can then be filled at once.
        if (bpp == 4) {
            uint32_t value;
            std::memcpy(&value, encoded, 4);
            std::fill_n(reinterpret_cast<uint32_t*>(row), w, value);
        } else {
            for (UINT x = 0; x < w; ++x) std::memcpy(row + static_cast<size_t>(x) * bpp, encoded, bpp);
        }
    }
}

void SURFACE_fill(SurfaceImpl& dest, const RECT* rect, uint32_t argb) {
    const RECT d = rect ? *rect : wholeOf(dest);
    // SURFACE_writeRect marks the surface itself, hence the early return; the row path below does
    // not and needs the explicit mark.
    if (!SURFACE_fillsRows(dest)) {
        const UINT w = static_cast<UINT>(d.right - d.left), h = static_cast<UINT>(d.bottom - d.top);
        SURFACE_writeRect(dest, &d, std::vector<uint32_t>(static_cast<size_t>(w) * h, argb));
        return;
    }
    SURFACE_fillRows(dest, d, argb);
    dest.markWritten();
}

}  // namespace d3d9sim
