// Texel formats of the software device: sizes, and conversion of texels to and from
// 0xAARRGGBB words (the form the sampler, blender and readback work in).
#pragma once

#include "platform/d3d9/d3d9_types.h"

#include <cstddef>
#include <cstdint>

namespace d3d9sim {

struct FormatInfo {
    UINT bytesPerPixel;  // 0 for block-compressed formats
    UINT blockBytes;     // bytes per 4x4 block for DXT formats, else 0
    bool depth;
    bool renderTarget;  // can be drawn into
    bool texture;       // can be sampled
};

// Null for formats the device does not know.
const FormatInfo* FORMAT_info(D3DFORMAT format);
bool FORMAT_isCompressed(D3DFORMAT format);
bool FORMAT_isDepth(D3DFORMAT format);
// Bits of stencil a depth format keeps (0 for formats without stencil).
int FORMAT_stencilBits(D3DFORMAT format);
bool FORMAT_hasAlpha(D3DFORMAT format);

// Bytes of one row of pixels (of one row of 4x4 blocks for DXT) and the number of such rows.
UINT FORMAT_pitch(D3DFORMAT format, UINT width);
UINT FORMAT_rows(D3DFORMAT format, UINT height);
size_t FORMAT_surfaceSize(D3DFORMAT format, UINT width, UINT height);

// A channel of `bits` bits widened to 8 by repeating its bits from the top (the way the texel
// formats read: 0 stays 0, the largest value gives 255); a wider channel keeps its top 8 bits.
// Inline, so that the texel decoders' constant widths fold to a shift or two.
inline uint32_t FORMAT_expandBits(uint32_t value, int bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return (value >> (bits - 8)) & 0xFF;
    value &= (1u << bits) - 1;
    // The value at the top of the byte, then its copies below it down to the last bit.
    uint32_t result = 0;
    for (int shift = 8 - bits; shift > -bits; shift -= bits) result |= shift >= 0 ? value << shift : value >> -shift;
    return result;
}

// One uncompressed texel; palette is used by P8 and A8P8 (null: the index as grey).
uint32_t FORMAT_decodePixel(D3DFORMAT format, const uint8_t* texel, const PALETTEENTRY* palette);
void FORMAT_encodePixel(D3DFORMAT format, uint32_t argb, uint8_t* texel);

// Whole surfaces: width x height pixels to or from rows of `pitch` bytes (any format,
// DXT included). The decoder writes rows of width words.
void FORMAT_decodeSurface(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height,
                          const PALETTEENTRY* palette, uint32_t* out);
void FORMAT_encodeSurface(D3DFORMAT format, const uint32_t* pixels, UINT width, UINT height, uint8_t* bits, UINT pitch);

}  // namespace d3d9sim
