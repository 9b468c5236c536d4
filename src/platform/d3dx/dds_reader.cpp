/*
 * Reads the 128-byte DDS header at fixed offsets and works out where each mip level of each face
 * lies, without copying or decoding a texel. DDS_parse checks the magic through DDS_isDds, then
 * the header's sizes and counts, asks pixelFormat for the matching D3DFORMAT, and last walks the
 * levels, testing each against the bytes left. The result keeps a pointer into the caller's
 * buffer, so that buffer must outlive the DdsImage.
 */
#include "platform/d3dx/dds_reader.h"

#include "platform/d3d9/pixel_format.h"
#include "platform/little_endian.h"

#include <algorithm>

namespace d3dx {
namespace {

constexpr size_t kHeaderEnd = 128;  // magic (4) + header (124)
constexpr DWORD kFlagMipCount = 0x20000;
constexpr DWORD kPixelAlpha = 0x1;
constexpr DWORD kPixelAlphaOnly = 0x2;
constexpr DWORD kPixelFourCC = 0x4;
constexpr DWORD kPixelRgb = 0x40;
constexpr DWORD kPixelLuminance = 0x20000;
constexpr DWORD kCaps2CubeMap = 0x200;
// The six face bits, 0x400 through 0x8000. DDS_parse compares the masked value for equality, so a
// cube with some faces left out is refused.
constexpr DWORD kCaps2AllFaces = 0xFC00;
constexpr DWORD kCaps2Volume = 0x200000;

DWORD u32(const uint8_t* p, size_t offset) {
    return LE_getU32(p + offset);
}

// The flag bits are tried in a fixed order (FourCC, RGB, luminance, alpha only) and the first kind
// that applies decides alone. The caller must have checked that the full header is present. A
// layout without an exact match gives D3DFMT_UNKNOWN, which DDS_parse refuses.
D3DFORMAT pixelFormat(const uint8_t* p) {
    const DWORD flags = u32(p, 80), fourCC = u32(p, 84), bits = u32(p, 88);
    const DWORD r = u32(p, 92), g = u32(p, 96), b = u32(p, 100), a = u32(p, 104);
    if (flags & kPixelFourCC) {
        switch (fourCC) {
            case D3DFMT_DXT1:
            case D3DFMT_DXT2:
            case D3DFMT_DXT3:
            case D3DFMT_DXT4:
            case D3DFMT_DXT5: return static_cast<D3DFORMAT>(fourCC);
            default: return D3DFMT_UNKNOWN;
        }
    }
    const bool alpha = (flags & kPixelAlpha) != 0;
    if (flags & kPixelRgb) {
        if (bits == 32 && r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF) {
            // The alpha mask counts only when the alpha flag is set too; otherwise the top byte is
            // treated as unused.
            return alpha && a == 0xFF000000u ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        }
        if (bits == 32 && r == 0x000000FF && g == 0x0000FF00 && b == 0x00FF0000) {
            return alpha && a == 0xFF000000u ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
        }
        if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return D3DFMT_R8G8B8;
        if (bits == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F) return D3DFMT_R5G6B5;
        if (bits == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F) {
            return alpha && a == 0x8000 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        }
        if (bits == 16 && r == 0x0F00 && g == 0x00F0 && b == 0x000F) {
            return alpha && a == 0xF000 ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
        }
        return D3DFMT_UNKNOWN;
    }
    if (flags & kPixelLuminance) {
        if (bits == 8 && r == 0xFF) return D3DFMT_L8;
        if (bits == 16 && r == 0xFF && alpha && a == 0xFF00) return D3DFMT_A8L8;
        return D3DFMT_UNKNOWN;
    }
    if ((flags & kPixelAlphaOnly) && bits == 8 && a == 0xFF) return D3DFMT_A8;
    return D3DFMT_UNKNOWN;
}

}  // namespace

bool DDS_isDds(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    return data && size >= 4 && p[0] == 'D' && p[1] == 'D' && p[2] == 'S' && p[3] == ' ';
}

bool DDS_parse(const void* data, size_t size, DdsImage* image) {
    if (!DDS_isDds(data, size) || size < kHeaderEnd) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    if (u32(p, 4) != 124 || u32(p, 76) != 32) return false;
    const DWORD flags = u32(p, 8);
    const DWORD height = u32(p, 12), width = u32(p, 16);
    const DWORD caps2 = u32(p, 112);
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return false;
    if (caps2 & kCaps2Volume) return false;
    DWORD mipCount = (flags & kFlagMipCount) ? u32(p, 28) : 1;
    if (mipCount == 0) mipCount = 1;
    // Counts levels until both sides reach 1: 256 x 64 halves eight times, so its chain has 9
    // levels and a header claiming 10 is refused.
    UINT fullChain = 1;
    for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++fullChain;
    if (mipCount > fullChain) return false;
    const D3DFORMAT format = pixelFormat(p);
    if (format == D3DFMT_UNKNOWN) return false;
    UINT faces = 1;
    if (caps2 & kCaps2CubeMap) {
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces || width != height) return false;
        faces = 6;
    }
    // These fields are filled before the levels are measured, so after a false return the image
    // may hold partial values and must not be used.
    image->width = width;
    image->height = height;
    image->levels = mipCount;
    image->faces = faces;
    image->format = format;
    image->data = p;
    image->offsets.clear();
    size_t offset = kHeaderEnd;
    for (UINT face = 0; face < faces; ++face) {
        for (UINT level = 0; level < mipCount; ++level) {
            const UINT w = std::max(1u, width >> level), h = std::max(1u, height >> level);
            const size_t bytes = d3d9sim::FORMAT_surfaceSize(format, w, h);
            // Testing offset first keeps the unsigned subtraction from wrapping. Levels of 64, 16
            // and 4 bytes would get offsets 128, 192 and 208 and need a 212-byte file.
            if (bytes == 0 || offset > size || bytes > size - offset) return false;
            image->offsets.push_back(offset);
            offset += bytes;
        }
    }
    return true;
}

}  // namespace d3dx
