/*
 * Describes the device's texel formats and converts texels between their stored bytes and
 * 0xAARRGGBB words. The size functions rest on one constant table, found through FORMAT_info,
 * while stencil depth and the presence of alpha come from switches of their own. Whole surfaces
 * are converted row by row through the single-texel routines, or block by block through the DXT
 * codec, with a plain copy for A8R8G8B8. A format added to the table also needs its cases in the
 * two texel switches, or it decodes to 0 and encodes to nothing. The only state is the constant
 * table.
 */
#include "platform/d3d9/pixel_format.h"

#include "platform/d3d9/dxt.h"
#include "platform/little_endian.h"

#include <cstring>

namespace d3d9sim {
namespace {

struct Entry {
    D3DFORMAT format;
    FormatInfo info;
};

// Fields follow FormatInfo: bytes per pixel, bytes per block, depth, render target, texture. A row
// has either a pixel size or a block size, the other being 0, and the conversions pick their path
// by that. A format without a row is unknown: it has no info and a pitch of 0.
constexpr Entry kFormats[] = {
    {D3DFMT_R8G8B8, {3, 0, false, false, true}},       {D3DFMT_A8R8G8B8, {4, 0, false, true, true}},
    {D3DFMT_X8R8G8B8, {4, 0, false, true, true}},      {D3DFMT_R5G6B5, {2, 0, false, true, true}},
    {D3DFMT_X1R5G5B5, {2, 0, false, true, true}},      {D3DFMT_A1R5G5B5, {2, 0, false, true, true}},
    {D3DFMT_A4R4G4B4, {2, 0, false, true, true}},      {D3DFMT_X4R4G4B4, {2, 0, false, true, true}},
    {D3DFMT_R3G3B2, {1, 0, false, false, true}},       {D3DFMT_A8, {1, 0, false, false, true}},
    {D3DFMT_A8R3G3B2, {2, 0, false, false, true}},     {D3DFMT_A8B8G8R8, {4, 0, false, true, true}},
    {D3DFMT_X8B8G8R8, {4, 0, false, true, true}},      {D3DFMT_A8P8, {2, 0, false, false, true}},
    {D3DFMT_P8, {1, 0, false, false, true}},           {D3DFMT_L8, {1, 0, false, false, true}},
    {D3DFMT_A8L8, {2, 0, false, false, true}},         {D3DFMT_A4L4, {1, 0, false, false, true}},
    {D3DFMT_L16, {2, 0, false, false, true}},          {D3DFMT_DXT1, {0, 8, false, false, true}},
    {D3DFMT_DXT2, {0, 16, false, false, true}},        {D3DFMT_DXT3, {0, 16, false, false, true}},
    {D3DFMT_DXT4, {0, 16, false, false, true}},        {D3DFMT_DXT5, {0, 16, false, false, true}},
    {D3DFMT_D16_LOCKABLE, {2, 0, true, false, false}}, {D3DFMT_D32, {4, 0, true, false, false}},
    {D3DFMT_D15S1, {2, 0, true, false, false}},        {D3DFMT_D24S8, {4, 0, true, false, false}},
    {D3DFMT_D24X8, {4, 0, true, false, false}},        {D3DFMT_D24X4S4, {4, 0, true, false, false}},
    {D3DFMT_D16, {2, 0, true, false, false}},          {D3DFMT_D32F_LOCKABLE, {4, 0, true, false, false}},
    {D3DFMT_D24FS8, {4, 0, true, false, false}},
};

// Each channel must already lie in 0..255; nothing is masked, so a larger value would spill into
// the channel above.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}
// Scales 0..255 to 0..2^bits - 1, rounding to nearest through the + 127. With 5 bits, 128 gives
// (128 * 31 + 127) / 255 = 16 and 255 gives 31.
uint32_t quantise(uint32_t v, int bits) {
    uint32_t max = (1u << bits) - 1;
    return (v * max + 127) / 255;
}
// The alpha comes from peFlags. The index is not checked, so a palette must have an entry for
// whatever index byte the texels hold, up to 255.
uint32_t paletteColour(const PALETTEENTRY* palette, uint32_t index) {
    if (!palette) return argb(255, index, index, index);
    const PALETTEENTRY& e = palette[index];
    return argb(e.peFlags, e.peRed, e.peGreen, e.peBlue);
}
// The weights add up to 256 and the 128 rounds, so a grey keeps its value: 255 gives (255 * 256 +
// 128) >> 8 = 255. Grey texels therefore survive a trip through L8 unchanged.
uint32_t luminance(uint32_t c) {
    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return (r * 77 + g * 150 + b * 29 + 128) >> 8;
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed.
const FormatInfo* FORMAT_info(D3DFORMAT format) {
    for (const Entry& e : kFormats) {
        if (e.format == format) return &e.info;
    }
    return nullptr;
}

// False for an unknown format as well, so a false answer does not mean that the format has a pixel
// size.
bool FORMAT_isCompressed(D3DFORMAT format) {
    const FormatInfo* info = FORMAT_info(format);
    return info && info->blockBytes != 0;
}

bool FORMAT_isDepth(D3DFORMAT format) {
    const FormatInfo* info = FORMAT_info(format);
    return info && info->depth;
}

int FORMAT_stencilBits(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D24S8:
        case D3DFMT_D24FS8: return 8;
        case D3DFMT_D24X4S4: return 4;
        case D3DFMT_D15S1: return 1;
        default: return 0;
    }
}

// P8 counts because its palette entries carry an alpha, and DXT1 because its blocks can hold
// transparent texels. The X formats do not: their spare bits are ignored and read as opaque.
bool FORMAT_hasAlpha(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8B8G8R8:
        case D3DFMT_A8P8:
        case D3DFMT_A8L8:
        case D3DFMT_A4L4:
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case D3DFMT_P8: return true;
        default: return false;
    }
}

// A partly covered block takes its full size: a DXT1 row 5 pixels wide has (5 + 3) / 4 = 2 blocks,
// 16 bytes. Rows of plain formats are packed without padding, so 3 pixels of R5G6B5 take 6 bytes.
UINT FORMAT_pitch(D3DFORMAT format, UINT width) {
    const FormatInfo* info = FORMAT_info(format);
    if (!info) return 0;
    if (info->blockBytes) return ((width + 3) / 4) * info->blockBytes;
    return width * info->bytesPerPixel;
}

UINT FORMAT_rows(D3DFORMAT format, UINT height) {
    return FORMAT_isCompressed(format) ? (height + 3) / 4 : height;
}

// The cast comes before the multiplication so that the product is formed in size_t rather than in
// 32 bits. An unknown format gives 0 through its pitch.
size_t FORMAT_surfaceSize(D3DFORMAT format, UINT width, UINT height) {
    return static_cast<size_t>(FORMAT_pitch(format, width)) * FORMAT_rows(format, height);
}

// Multi-byte texels are little-endian, so blue comes first in R8G8B8. The texel must have all its
// bytes readable. Formats without a case, the depth and DXT ones among them, give 0.
uint32_t FORMAT_decodePixel(D3DFORMAT format, const uint8_t* t, const PALETTEENTRY* palette) {
    switch (format) {
        case D3DFMT_R8G8B8: return argb(255, t[2], t[1], t[0]);
        case D3DFMT_A8R8G8B8: return LE_getU32(t);
        case D3DFMT_X8R8G8B8: return LE_getU32(t) | 0xFF000000u;
        case D3DFMT_A8B8G8R8: return argb(t[3], t[0], t[1], t[2]);
        case D3DFMT_X8B8G8R8: return argb(255, t[0], t[1], t[2]);
        case D3DFMT_R5G6B5: {
            // For example, the bytes 00 F8 read as 0xF800: red 31 widens to 255, green and blue
            // are 0, and the result is 0xFFFF0000.
            uint32_t v = LE_getU16(t);
            return argb(255, FORMAT_expandBits((v >> 11) & 31, 5), FORMAT_expandBits((v >> 5) & 63, 6),
                        FORMAT_expandBits(v & 31, 5));
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            uint32_t v = LE_getU16(t);
            // The single alpha bit widens to 0 or 255; X1R5G5B5 ignores the bit and is opaque.
            uint32_t a = format == D3DFMT_A1R5G5B5 ? FORMAT_expandBits(v >> 15, 1) : 255;
            return argb(a, FORMAT_expandBits((v >> 10) & 31, 5), FORMAT_expandBits((v >> 5) & 31, 5),
                        FORMAT_expandBits(v & 31, 5));
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            uint32_t v = LE_getU16(t);
            uint32_t a = format == D3DFMT_A4R4G4B4 ? FORMAT_expandBits(v >> 12, 4) : 255;
            return argb(a, FORMAT_expandBits((v >> 8) & 15, 4), FORMAT_expandBits((v >> 4) & 15, 4),
                        FORMAT_expandBits(v & 15, 4));
        }
        case D3DFMT_R3G3B2: {
            uint32_t v = t[0];
            return argb(255, FORMAT_expandBits(v >> 5, 3), FORMAT_expandBits((v >> 2) & 7, 3),
                        FORMAT_expandBits(v & 3, 2));
        }
        case D3DFMT_A8R3G3B2: {
            uint32_t v = LE_getU16(t);
            return argb(v >> 8, FORMAT_expandBits((v >> 5) & 7, 3), FORMAT_expandBits((v >> 2) & 7, 3),
                        FORMAT_expandBits(v & 3, 2));
        }
        case D3DFMT_A8: return argb(t[0], 0, 0, 0);
        case D3DFMT_L8: return argb(255, t[0], t[0], t[0]);
        case D3DFMT_L16: {
            // Only the top byte is kept, as the working form has 8 bits a channel.
            uint32_t l = LE_getU16(t) >> 8;
            return argb(255, l, l, l);
        }
        case D3DFMT_A8L8: return argb(t[1], t[0], t[0], t[0]);
        case D3DFMT_A4L4: {
            // Luminance is the low nibble and alpha the high one: 0xF8 gives luminance 0x88 and
            // alpha 0xFF.
            uint32_t l = FORMAT_expandBits(t[0] & 15, 4);
            return argb(FORMAT_expandBits(t[0] >> 4, 4), l, l, l);
        }
        case D3DFMT_P8: return paletteColour(palette, t[0]);
        // The texel's own second byte replaces the alpha of the palette entry.
        case D3DFMT_A8P8: return (paletteColour(palette, t[0]) & 0x00FFFFFFu) | (static_cast<uint32_t>(t[1]) << 24);
        default: return 0;
    }
}

// The reverse of FORMAT_decodePixel, rounding each channel to the width stored. A format without a
// case leaves the texel's bytes as they were.
void FORMAT_encodePixel(D3DFORMAT format, uint32_t c, uint8_t* t) {
    uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (format) {
        case D3DFMT_R8G8B8:
            t[0] = static_cast<uint8_t>(b);
            t[1] = static_cast<uint8_t>(g);
            t[2] = static_cast<uint8_t>(r);
            break;
        case D3DFMT_A8R8G8B8: LE_putU32(t, c); break;
        case D3DFMT_X8R8G8B8: LE_putU32(t, c | 0xFF000000u); break;
        // Red and blue change places because the word is stored low byte first, which puts the
        // bytes in memory as r, g, b, a.
        case D3DFMT_A8B8G8R8: LE_putU32(t, argb(a, b, g, r)); break;
        case D3DFMT_X8B8G8R8: LE_putU32(t, argb(255, b, g, r)); break;
        case D3DFMT_R5G6B5: LE_putU16(t, (quantise(r, 5) << 11) | (quantise(g, 6) << 5) | quantise(b, 5)); break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            // One bit of alpha is set from 128 upwards; the X format stores its spare bit as 1.
            uint32_t abit = format == D3DFMT_A1R5G5B5 ? (a >= 128 ? 1u : 0u) : 1u;
            LE_putU16(t, (abit << 15) | (quantise(r, 5) << 10) | (quantise(g, 5) << 5) | quantise(b, 5));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            uint32_t a4 = format == D3DFMT_A4R4G4B4 ? quantise(a, 4) : 15u;
            LE_putU16(t, (a4 << 12) | (quantise(r, 4) << 8) | (quantise(g, 4) << 4) | quantise(b, 4));
            break;
        }
        case D3DFMT_R3G3B2:
            t[0] = static_cast<uint8_t>((quantise(r, 3) << 5) | (quantise(g, 3) << 2) | quantise(b, 2));
            break;
        case D3DFMT_A8R3G3B2:
            LE_putU16(t, (a << 8) | (quantise(r, 3) << 5) | (quantise(g, 3) << 2) | quantise(b, 2));
            break;
        case D3DFMT_A8: t[0] = static_cast<uint8_t>(a); break;
        case D3DFMT_L8: t[0] = static_cast<uint8_t>(luminance(c)); break;
        // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255
        // becomes 65535; the decoder gets the same byte back from the top half.
        case D3DFMT_L16: LE_putU16(t, luminance(c) * 257); break;
        case D3DFMT_A8L8:
            t[0] = static_cast<uint8_t>(luminance(c));
            t[1] = static_cast<uint8_t>(a);
            break;
        case D3DFMT_A4L4: t[0] = static_cast<uint8_t>((quantise(a, 4) << 4) | quantise(luminance(c), 4)); break;
        // No palette is searched: the index stored is the luminance, which reads back as that grey
        // when decoding without a palette.
        case D3DFMT_P8: t[0] = static_cast<uint8_t>(luminance(c)); break;
        case D3DFMT_A8P8:
            t[0] = static_cast<uint8_t>(luminance(c));
            t[1] = static_cast<uint8_t>(a);
            break;
        default: break;
    }
}

// `out` must have room for width * height words, with no gap between rows, whatever the pitch of
// the source.
void FORMAT_decodeSurface(D3DFORMAT format, const uint8_t* bits, UINT pitch, UINT width, UINT height,
                          const PALETTEENTRY* palette, uint32_t* out) {
    const FormatInfo* info = FORMAT_info(format);
    if (!info) {
        std::memset(out, 0, sizeof(uint32_t) * width * height);
        return;
    }
    if (info->blockBytes) {
        uint32_t block[16];
        for (UINT by = 0; by < (height + 3) / 4; ++by) {
            for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
                // A block always yields 16 texels, so the loops below drop those outside the
                // surface. At width 5 the second block supplies only its first column.
                DXT_decodeBlock(format, bits + by * pitch + bx * info->blockBytes, block);
                for (UINT y = 0; y < 4 && by * 4 + y < height; ++y) {
                    for (UINT x = 0; x < 4 && bx * 4 + x < width; ++x) {
                        out[(by * 4 + y) * width + bx * 4 + x] = block[y * 4 + x];
                    }
                }
            }
        }
        return;
    }
    for (UINT y = 0; y < height; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(y) * pitch;
        uint32_t* dst = out + static_cast<size_t>(y) * width;
        // On a little-endian machine the stored bytes already are the word, so no texel needs
        // converting. The copy goes row by row because the pitch may exceed the width in bytes.
        if (format == D3DFMT_A8R8G8B8) {
            std::memcpy(dst, row, sizeof(uint32_t) * width);
            continue;
        }
        for (UINT x = 0; x < width; ++x) dst[x] = FORMAT_decodePixel(format, row + x * info->bytesPerPixel, palette);
    }
}

// Bytes between the end of a row and the pitch are left untouched, as is the whole destination
// when the format is unknown.
void FORMAT_encodeSurface(D3DFORMAT format, const uint32_t* pixels, UINT width, UINT height, uint8_t* bits,
                          UINT pitch) {
    const FormatInfo* info = FORMAT_info(format);
    if (!info) return;
    if (info->blockBytes) {
        uint32_t block[16];
        for (UINT by = 0; by < (height + 3) / 4; ++by) {
            for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
                // Texels past the edge repeat the last row and column, so they add no new colour.
                for (UINT y = 0; y < 4; ++y) {
                    // At height 5 the second block row reads rows 4, 4, 4, 4. height - 1 cannot
                    // wrap, since a height of 0 never enters the loop.
                    UINT sy = by * 4 + y < height ? by * 4 + y : height - 1;
                    for (UINT x = 0; x < 4; ++x) {
                        UINT sx = bx * 4 + x < width ? bx * 4 + x : width - 1;
                        block[y * 4 + x] = pixels[sy * width + sx];
                    }
                }
                DXT_encodeBlock(format, block, bits + by * pitch + bx * info->blockBytes);
            }
        }
        return;
    }
    for (UINT y = 0; y < height; ++y) {
        uint8_t* row = bits + static_cast<size_t>(y) * pitch;
        const uint32_t* src = pixels + static_cast<size_t>(y) * width;
        if (format == D3DFMT_A8R8G8B8) {
            std::memcpy(row, src, sizeof(uint32_t) * width);
            continue;
        }
        for (UINT x = 0; x < width; ++x) FORMAT_encodePixel(format, src[x], row + x * info->bytesPerPixel);
    }
}

}  // namespace d3d9sim
