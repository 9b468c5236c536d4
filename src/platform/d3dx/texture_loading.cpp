// D3DX texture creation from files in memory and surface-to-surface loading.
#include "platform/d3dx/d3dx9_tex.h"

#include "platform/d3d9/pixel_format.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/surface_copy.h"
#include "platform/d3dx/dds_reader.h"
#include "platform/d3dx/image_reader.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using d3d9sim::SurfaceImpl;

// A decoded source image: per face and level, 0xAARRGGBB pixels.
struct SourceImage {
    UINT width = 0, height = 0, levels = 1, faces = 1;
    D3DFORMAT fileFormat = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT fileType = D3DXIFF_BMP;
    // Filled only when the source is read with decode set; buildTexture indexes it without a
    // check, so it needs a decoded source.
    std::vector<std::vector<uint32_t>> pixels;  // face * levels + level
    // Holds a pointer into the caller's file bytes, so a SourceImage must not outlive the call
    // that was given them.
    d3dx::DdsImage dds;
    bool isDds = false;
    // Each level halves the side and rounds down, but never below 1: a width of 5 gives 5, 2, 1,
    // 1.
    UINT levelWidth(UINT level) const { return std::max(1u, width >> level); }
    UINT levelHeight(UINT level) const { return std::max(1u, height >> level); }
};

bool isPng(const uint8_t* p, UINT size) {
    return size >= 4 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G';
}

bool isJpeg(const uint8_t* p, UINT size) {
    return size >= 2 && p[0] == 0xFF && p[1] == 0xD8;
}

// D3DX has no way to say why a file was refused; the user reads it on stderr.
HRESULT refuseImage(const std::string& reason) {
    std::fprintf(stderr, "D3DX: image refused: %s\n", reason.c_str());
    return D3DXERR_INVALIDDATA;
}

// Copies the parsed header into the common fields and, with decode, turns each level into ARGB.
// The parsed DDS is kept as well, because buildTexture can then copy a level's original bytes
// instead of encoding the decoded ones again.
HRESULT readDds(const void* data, UINT size, bool decode, SourceImage* out) {
    if (!d3dx::DDS_parse(data, size, &out->dds)) return refuseImage("DDS: a malformed, cut short or unread layout");
    out->isDds = true;
    out->width = out->dds.width;
    out->height = out->dds.height;
    out->levels = out->dds.levels;
    out->faces = out->dds.faces;
    out->fileFormat = out->dds.format;
    out->fileType = D3DXIFF_DDS;
    if (!decode) return D3D_OK;
    for (UINT face = 0; face < out->faces; ++face) {
        for (UINT level = 0; level < out->levels; ++level) {
            const UINT w = out->levelWidth(level), h = out->levelHeight(level);
            std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
            // With 6 faces of 3 levels, level 1 of face 2 is entry 2 * 3 + 1 = 7. The push_back
            // below follows the same face-then-level order, so the offsets and the decoded pixels
            // share one index.
            d3d9sim::FORMAT_decodeSurface(out->fileFormat, out->dds.data + out->dds.offsets[face * out->levels + level],
                                          d3d9sim::FORMAT_pitch(out->fileFormat, w), w, h, nullptr, pixels.data());
            out->pixels.push_back(std::move(pixels));
        }
    }
    return D3D_OK;
}

// PNG and JPEG through stb_image.
HRESULT readWithStb(const stbi_uc* bytes, UINT size, bool decode, SourceImage* out) {
    // stb_image takes the length as an int, so a larger size would turn negative in the casts
    // below.
    if (size > static_cast<UINT>(INT_MAX)) return D3DXERR_INVALIDDATA;
    int w = 0, h = 0, components = 0;
    // The header is read first, so the side limit is enforced before stb_image allocates memory
    // for the texels.
    if (!stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &components) || w <= 0 || h <= 0 ||
        w > static_cast<int>(d3dx::IMAGE_MAX_SIDE) || h > static_cast<int>(d3dx::IMAGE_MAX_SIDE)) {
        return refuseImage(std::string(isPng(bytes, size) ? "PNG" : "JPEG") + ": a malformed or unread header");
    }
    out->width = static_cast<UINT>(w);
    out->height = static_cast<UINT>(h);
    out->fileType = isPng(bytes, size) ? D3DXIFF_PNG : D3DXIFF_JPG;
    // The file's own channel count decides the reported format, although the texels are always
    // decoded to four channels below.
    switch (components) {
        case 1: out->fileFormat = D3DFMT_L8; break;
        case 2: out->fileFormat = D3DFMT_A8L8; break;
        case 3: out->fileFormat = D3DFMT_R8G8B8; break;
        default: out->fileFormat = D3DFMT_A8R8G8B8; break;
    }
    if (!decode) return D3D_OK;
    // The final 4 makes stb_image return RGBA whatever the file holds; components still receives
    // the file's count.
    stbi_uc* rgba = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &components, 4);
    if (!rgba) return refuseImage(std::string(isPng(bytes, size) ? "PNG" : "JPEG") + ": " + stbi_failure_reason());
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const stbi_uc* p = rgba + 4 * i;
        // Reorders the bytes R, G, B, A into one 0xAARRGGBB value: 10 20 30 FF becomes 0xFF102030.
        pixels[i] = (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[0]) << 16) |
                    (static_cast<uint32_t>(p[1]) << 8) | p[2];
    }
    // The buffer belongs to stb_image and must go back through its own free function once the
    // texels are copied.
    stbi_image_free(rgba);
    out->pixels.push_back(std::move(pixels));
    return D3D_OK;
}

// Picks the reader by the leading bytes. Kinds with a signature are tested first, because TGA has
// none and takes whatever is left; a new format must be recognised before that point. No data is
// an invalid call, while bytes that cannot be read are invalid data.
HRESULT readSource(const void* data, UINT size, bool decode, SourceImage* out) {
    if (!data || size == 0) return D3DERR_INVALIDCALL;
    if (d3dx::DDS_isDds(data, size)) return readDds(data, size, decode, out);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (isPng(bytes, size) || isJpeg(bytes, size)) return readWithStb(bytes, size, decode, out);
    const bool bmp = d3dx::BMP_isBmp(data, size);
    d3dx::DecodedImage image;
    std::string reason;
    if (!(bmp ? d3dx::BMP_read(data, size, decode, &image, &reason)
              : d3dx::TGA_read(data, size, decode, &image, &reason)))
        return refuseImage(reason);
    // Levels and faces keep their defaults of 1 here, since these readers deliver a single image.
    out->width = image.width;
    out->height = image.height;
    out->fileFormat = image.format;
    out->fileType = bmp ? D3DXIFF_BMP : D3DXIFF_TGA;
    if (decode) out->pixels.push_back(std::move(image.pixels));
    return D3D_OK;
}

// Smallest power of two not below n: 300 gives 512, 256 stays 256 and 0 gives 1. The loop ends
// only for n up to 2^31, which the 16384 side limit keeps far away.
UINT nextPow2(UINT n) {
    UINT p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Zero and D3DX_DEFAULT round the file's side up to a power of two, the two special values in the
// second test keep it exactly, and any other number is taken as the size itself.
UINT resolveSize(UINT requested, UINT fromFile) {
    if (requested == 0 || requested == D3DX_DEFAULT) return nextPow2(fromFile);
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE) return fromFile;
    return requested;
}

// Counts the levels down to 1 x 1, with the shorter side staying at 1 while the longer one goes on
// halving: 512 x 256 has 10.
UINT fullChain(UINT w, UINT h) {
    UINT levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++levels;
    }
    return levels;
}

// The format a texture takes when the caller leaves it to the file.
D3DFORMAT textureFormatFor(D3DFORMAT fileFormat) {
    // A 24-bit file becomes a 32-bit texture with an unused top byte; other formats are requested
    // as they are.
    return fileFormat == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : fileFormat;
}

// Averages each 2 x 2 block of src into one texel, channel by channel. src must hold w * h texels.
// With an odd side above 1 the last row or column is left out: a width of 5 gives 2 texels, made
// from columns 0 to 3.
std::vector<uint32_t> halve(const std::vector<uint32_t>& src, UINT w, UINT h) {
    const UINT ow = std::max(1u, w / 2), oh = std::max(1u, h / 2);
    std::vector<uint32_t> out(static_cast<size_t>(ow) * oh);
    for (UINT y = 0; y < oh; ++y) {
        for (UINT x = 0; x < ow; ++x) {
            // The clamp matters when a side is already 1: both samples then fall on the same row
            // or column, so a 4 x 1 level still averages correctly down to 2 x 1.
            const UINT x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
            const UINT y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
            const uint32_t c[4] = {src[y0 * w + x0], src[y0 * w + x1], src[y1 * w + x0], src[y1 * w + x1]};
            uint32_t result = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Starting at 2 rounds the division by 4 to nearest: 10, 11, 11 and 11 add up to
                // 43, and 45 / 4 gives 11 where 43 / 4 would give 10.
                uint32_t sum = 2;
                for (uint32_t t : c) sum += (t >> shift) & 0xFF;
                result |= (sum / 4) << shift;
            }
            out[static_cast<size_t>(y) * ow + x] = result;
        }
    }
    return out;
}

// The low byte holds the filter kind and the higher bits hold options, so point filtering combined
// with dithering still counts as point. D3DX_DEFAULT and other kinds lead to linear sampling.
bool pointFilter(DWORD filter) {
    const DWORD kind = filter & 0xFF;
    return filter != D3DX_DEFAULT && (kind == D3DX_FILTER_POINT || kind == D3DX_FILTER_NONE);
}

// Turns texels equal to the key into transparent black. The comparison covers all 32 bits, alpha
// included, so 0xFFFF00FF matches opaque magenta but not a half-transparent one. A key of 0 means
// no keying.
void applyColourKey(std::vector<uint32_t>& pixels, D3DCOLOR key) {
    if (key == 0) return;
    for (uint32_t& p : pixels) {
        if (p == key) p = 0;
    }
}

// Creates the texture (2D or cube) and fills every level of every face.
HRESULT buildTexture(IDirect3DDevice9* device, const SourceImage& src, UINT width, UINT height, UINT mipLevels,
                     DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                     bool cube, IDirect3DBaseTexture9** out) {
    UINT w = resolveSize(width, src.width), h = resolveSize(height, src.height);
    // Cube faces are square, so the width decides and the requested height is ignored.
    if (cube) h = w;
    UINT levels;
    if (mipLevels == 0 || mipLevels == D3DX_DEFAULT) {
        levels = fullChain(w, h);
    } else if (mipLevels == D3DX_FROM_FILE) {
        levels = src.levels;
    } else {
        // A request for more levels than the size allows is cut to the full chain: 20 levels for
        // 256 x 256 become 9.
        levels = std::min(mipLevels, fullChain(w, h));
    }
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) format = textureFormatFor(src.fileFormat);
    // The second choice if the device refuses the wanted format: plain 32-bit, with alpha kept
    // when the file's format has it.
    const D3DFORMAT fallback = d3d9sim::FORMAT_hasAlpha(src.fileFormat) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    IDirect3DBaseTexture9* texture = nullptr;
    // Tries the wanted format, then the fallback. When both are the same, the first failure
    // already returns, so the same creation is not repeated.
    for (D3DFORMAT candidate : {format, fallback}) {
        HRESULT hr;
        if (cube) {
            IDirect3DCubeTexture9* t = nullptr;
            hr = device->CreateCubeTexture(w, levels, usage, candidate, pool, &t, nullptr);
            texture = t;
        } else {
            IDirect3DTexture9* t = nullptr;
            hr = device->CreateTexture(w, h, levels, usage, candidate, pool, &t, nullptr);
            texture = t;
        }
        if (SUCCEEDED(hr)) {
            // The level loop compares this with the file's format, so it must name the format
            // really created, not the one asked for.
            format = candidate;
            break;
        }
        if (candidate == fallback) return hr;
    }
    d3d9sim::BaseTextureStore* store = d3d9sim::TEXTURE_store(texture);
    // Affects only the resizing of level 0; generated mip levels use the box average in halve.
    const bool linear = !pointFilter(filter);
    // The device's queued draws may read the levels written here.
    store->surface(0, 0)->finishDraws();
    for (UINT face = 0; face < store->faceCount; ++face) {
        // Clamped to the faces the source has, so a 2D texture made from a cube file takes its
        // first face.
        const UINT sourceFace = std::min(face, src.faces - 1);
        // The ARGB texels of the level just written, from which the next one is halved when the
        // file does not supply it.
        std::vector<uint32_t> previous;
        // Cleared at the first generated level so that the rest of the chain derives from it. A 5
        // x 5 file put into a 4 x 4 texture shows why: both have a 2 x 2 level 1, but the file's
        // no longer belongs to the resampled level 0.
        bool fromFile = true;
        for (UINT level = 0; level < store->levelCount; ++level) {
            SurfaceImpl* surface = store->surface(face, level);
            // For a 256 x 256 file with 3 levels and a texture with 9, levels 0 to 2 come from the
            // file and 3 to 8 are halved from level 2 onwards.
            const bool fileHasLevel = fromFile && level < src.levels && src.levelWidth(level) == surface->width &&
                                      src.levelHeight(level) == surface->height;
            const size_t index = sourceFace * src.levels + level;
            // A colour key rules out the direct copy because it has to be applied to decoded
            // texels.
            if (fileHasLevel && src.isDds && format == src.fileFormat && colorKey == 0) {
                // Same format and size: the file's texels, DXT blocks included, go in unchanged.
                const uint8_t* bytes = src.dds.data + src.dds.offsets[index];
                // The length is the surface's own, so this relies on the surface storing a level
                // in the same layout and size as the DDS file does.
                std::memcpy(surface->bits.data(), bytes, surface->bits.size());
                surface->markWritten();
                // The next level may have to be halved, which needs decoded texels rather than the
                // bytes copied above.
                previous = src.pixels[index];
                continue;
            }
            std::vector<uint32_t> pixels;
            if (fileHasLevel) {
                pixels = src.pixels[index];
                applyColourKey(pixels, colorKey);
            } else if (level == 0) {
                // The key is applied before resampling, since blended edge texels would no longer
                // equal it. The copy leaves src untouched.
                std::vector<uint32_t> keyed = src.pixels[sourceFace * src.levels];
                applyColourKey(keyed, colorKey);
                const RECT all{0, 0, static_cast<LONG>(src.width), static_cast<LONG>(src.height)};
                pixels =
                    d3d9sim::SURFACE_resample(keyed.data(), src.width, all, surface->width, surface->height, linear);
                fromFile = false;
            } else {
                (void)mipFilter;  // every mip filter is a box filter here
                // The sizes come from the level above because previous holds exactly that level's
                // texels.
                pixels =
                    halve(previous, store->surface(face, level - 1)->width, store->surface(face, level - 1)->height);
                fromFile = false;
            }
            d3d9sim::SURFACE_writeRect(*surface, nullptr, pixels);
            previous = std::move(pixels);
        }
    }
    *out = texture;
    return D3D_OK;
}

// Reports the file as it was read, not the texture made from it, so the size may differ from the
// created texture's. A null info is accepted and skipped.
void fillInfo(const SourceImage& src, D3DXIMAGE_INFO* info) {
    if (!info) return;
    info->Width = src.width;
    info->Height = src.height;
    info->Depth = 1;
    info->MipLevels = src.levels;
    info->Format = src.fileFormat;
    info->ResourceType = src.faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE;
    info->ImageFileFormat = src.fileType;
}

}  // namespace

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
    if (!info) return D3DERR_INVALIDCALL;
    SourceImage src;
    // Without decode no texels are produced, so querying a file is much cheaper than loading it.
    HRESULT hr = readSource(data, size, false, &src);
    if (FAILED(hr)) return hr;
    fillInfo(src, info);
    return D3D_OK;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture) {
    // With these defaults a 300 x 200 file becomes a managed 512 x 256 texture with a full chain
    // of 10 levels, in the file's format where the device accepts it.
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                               nullptr, texture);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                                            PALETTEENTRY* palette, IDirect3DTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    SourceImage src;
    HRESULT hr = readSource(data, size, true, &src);
    if (FAILED(hr)) return hr;
    // No palette is delivered, but the caller's array is cleared, so it must have room for 256
    // entries.
    if (palette) std::memset(palette, 0, sizeof(PALETTEENTRY) * 256);
    IDirect3DBaseTexture9* made = nullptr;
    hr = buildTexture(device, src, width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, false,
                      &made);
    if (FAILED(hr)) return hr;
    // Filled only after the texture exists, so info stays untouched when loading fails.
    fillInfo(src, info);
    *texture = static_cast<IDirect3DTexture9*>(made);
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                              IDirect3DCubeTexture9** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    SourceImage src;
    HRESULT hr = readSource(data, size, true, &src);
    if (FAILED(hr)) return hr;
    // Checked before any texture is created: a 2D file is refused rather than repeated on six
    // faces.
    if (src.faces != 6) return D3DXERR_INVALIDDATA;
    IDirect3DBaseTexture9* made = nullptr;
    hr = buildTexture(device, src, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                      D3DX_DEFAULT, D3DX_DEFAULT, 0, true, &made);
    if (FAILED(hr)) return hr;
    *texture = static_cast<IDirect3DCubeTexture9*>(made);
    return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY*, const RECT* destRect,
                                   IDirect3DSurface9* sourceSurface, const PALETTEENTRY* sourcePalette,
                                   const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey) {
    // The casts assume that both surfaces come from this implementation; an object of another
    // class behind the interface would be misread.
    auto* dest = static_cast<SurfaceImpl*>(destSurface);
    auto* source = static_cast<SurfaceImpl*>(sourceSurface);
    if (!dest || !source || dest->bits.empty() || source->bits.empty()) return D3DERR_INVALIDCALL;
    // The device's queued draws may write the source or read the destination.
    source->finishDraws();
    dest->finishDraws();
    // The rectangles are checked before anything is read or written, so an invalid one leaves the
    // destination unchanged. A null rectangle stands for the whole surface, as filled in below.
    if (!d3d9sim::SURFACE_rectInside(destRect, dest->width, dest->height) ||
        !d3d9sim::SURFACE_rectInside(sourceRect, source->width, source->height)) {
        return D3DERR_INVALIDCALL;
    }
    const RECT s =
        sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(source->width), static_cast<LONG>(source->height)};
    const RECT d = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dest->width), static_cast<LONG>(dest->height)};
    std::vector<uint32_t> pixels;
    // The whole source is decoded even for a small rectangle, because the resampling step
    // addresses it by full rows of source->width and picks out s itself.
    d3d9sim::SURFACE_readArgb(*source, sourcePalette, &pixels);
    applyColourKey(pixels, colorKey);
    // The source rectangle is scaled to the size of the destination one: a 64 x 64 source with d
    // from 10,10 to 42,42 is reduced to 32 x 32 texels before it is written.
    d3d9sim::SURFACE_writeRect(
        *dest, &d,
        d3d9sim::SURFACE_resample(pixels.data(), source->width, s, static_cast<UINT>(d.right - d.left),
                                  static_cast<UINT>(d.bottom - d.top), !pointFilter(filter)));
    return D3D_OK;
}
