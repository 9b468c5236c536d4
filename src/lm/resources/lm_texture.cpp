// Contents: settings; loading by name; the "wim", "wff" and D3DX readers; DXT5 recompression;
// references and animation frames; procedural textures; destruction; glyph measuring; sizes.
#include "lm/resources/lm_texture.h"

#include "base/files/environment.h"
#include "base/files/file.h"
#include "base/files/mfs_archive.h"
#include "base/memory/lock_record.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/system/settings.h"
#include "lm/core/lm_clock.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_locks.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/device/lm_render_target.h"
#include "lm/resources/lm_texture_file.h"
#include "platform/ascii_case.h"
#include "platform/d3dx/d3dx9_tex.h"

#include <cstdio>
#include <cstring>

namespace {

// The order is the order of preference: with both "a.wim" and "a.tga" present, the "wim" file is
// used.
constexpr const char* kTextureExtensions[] = {"wim", "wff", "tga", "bmp"};
constexpr const char* kTextureUncompressedNames[] = {"arial"};
// Whole texture files come from "LM POOL", highest block first, 4-byte aligned.
constexpr uint32_t kTextureFileFlags = 0x20001;

// Runs during static initialisation; the name table it points to is a constant, so it is ready by
// then. uncompressedCount must match the length of that table.
LM_TextureSettings makeTextureSettings() {
    LM_TextureSettings settings{};
    settings.mipSkip = 0;
    std::snprintf(settings.whiteName, sizeof(settings.whiteName), "%s", "$(LM)/white");
    std::snprintf(settings.defaultName, sizeof(settings.defaultName), "%s", "$(LM)/default");
    settings.uncompressedNames = kTextureUncompressedNames;
    settings.uncompressedCount = 1;
    return settings;
}

LM_TextureSettings g_textureSettings = makeTextureSettings();

// Tries each start position while enough characters are left for the part. The view limits each
// comparison to the part's length, so "MyArial.tga" matches "arial" at its third character. Empty
// text never matches.
bool textureNameContains(const char* text, const char* part) {
    const size_t partLength = std::strlen(part);
    for (size_t left = std::strlen(text); left >= partLength && *text; --left, ++text) {
        if (PLATFORM_equalsIgnoringCase(std::string_view(text, partLength), part)) return true;
    }
    return false;
}

// Bytes per row and rows of a level as the device lays it out (DXT formats by block rows).
void textureLevelLayout(D3DFORMAT format, UINT width, UINT height, size_t* rowBytes, UINT* rows) {
    switch (format) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT3:
        case D3DFMT_DXT5: {
            // DXT formats store 4 by 4 pixel blocks, and a partly covered block counts whole. A 10
            // by 10 DXT1 level has (10 + 3) / 4 = 3 blocks a row, so 24 bytes a row and 3 rows.
            const size_t block = format == D3DFMT_DXT1 ? 8 : 16;
            *rowBytes = size_t{(width + 3) / 4} * block;
            *rows = (height + 3) / 4;
            return;
        }
        case D3DFMT_P8: *rowBytes = width; break;
        case D3DFMT_R5G6B5: *rowBytes = size_t{width} * 2; break;
        // Any format not listed is taken as 4 bytes a pixel; one of another size needs its own
        // case, or the copy uses wrong row lengths.
        default: *rowBytes = size_t{width} * 4; break;
    }
    *rows = height;
}

// Copies a level's packed file bytes into locked bits, row by row when the pitch has padding.
// A level the file holds fewer bytes of than the device (the smallest DXT levels) keeps the rest.
void copyTextureLevel(const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc, const uint8_t* source, size_t bytes) {
    size_t rowBytes = 0;
    UINT rows = 0;
    textureLevelLayout(desc.Format, desc.Width, desc.Height, &rowBytes, &rows);
    auto* bits = static_cast<uint8_t*>(locked.pBits);
    // Without padding the level is one continuous run. The smaller of the two sizes is copied, so
    // neither the file's bytes nor the locked level is overrun.
    if (static_cast<size_t>(locked.Pitch) == rowBytes) {
        const size_t whole = rowBytes * rows;
        std::memcpy(bits, source, bytes < whole ? bytes : whole);
        return;
    }
    // The target moves on by the pitch and the source by the packed row. With rows of 10 bytes and
    // 25 bytes left, the rows take 10, 10 and 5, and later rows stay untouched.
    for (UINT row = 0; row < rows && bytes > 0; ++row) {
        const size_t take = bytes < rowBytes ? bytes : rowBytes;
        std::memcpy(bits + size_t{row} * static_cast<size_t>(locked.Pitch), source, take);
        source += take;
        bytes -= take;
    }
}

// The plan's offsets count from the start of the file data, and a flat texture uses face 0. A
// failure part way leaves the texture half filled, so the caller must release it.
bool fill2DTexture(IDirect3DTexture9* texture, const uint8_t* data, const LM_TextureCopyPlan& plan) {
    for (uint32_t level = 0; level < plan.levels; ++level) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT locked{};
        // The description is asked for before the lock, so a failure of either call leaves no
        // level locked.
        if (texture->GetLevelDesc(level, &desc) != D3D_OK || texture->LockRect(level, &locked, nullptr, 0) != D3D_OK) {
            return false;
        }
        copyTextureLevel(locked, desc, data + plan.source[0][level], plan.bytes[level]);
        texture->UnlockRect(level);
    }
    return true;
}

bool fillCubeTexture(IDirect3DCubeTexture9* texture, const uint8_t* data, const LM_TextureCopyPlan& plan) {
    for (uint32_t face = 0; face < plan.faces; ++face) {
        for (uint32_t level = 0; level < plan.levels; ++level) {
            D3DSURFACE_DESC desc{};
            D3DLOCKED_RECT locked{};
            const auto cubeFace = static_cast<D3DCUBEMAP_FACES>(face);
            if (texture->GetLevelDesc(level, &desc) != D3D_OK ||
                texture->LockRect(cubeFace, level, &locked, nullptr, 0) != D3D_OK) {
                return false;
            }
            // Each face has its own offsets, but the byte count depends on the level alone, since
            // all faces of a cube have the same size.
            copyTextureLevel(locked, desc, data + plan.source[face][level], plan.bytes[level]);
            texture->UnlockRect(cubeFace, level);
        }
    }
    return true;
}

// Width and height are the size the Direct3D texture is created with; the image size is carried
// separately from the plan and may differ.
void storeTextureSizes(LM_Texture* texture, const LM_TextureCopyPlan& plan) {
    texture->width = plan.width;
    texture->height = plan.height;
    texture->imageWidth = plan.imageWidth;
    texture->imageHeight = plan.imageHeight;
}

void freeTextureRecord(LM_Texture* texture) {
    LM_freeResourceOf(texture, LM_KIND_TEXTURE);
}

}  // namespace

// Hands out the live settings. A change affects later loads only: mipSkip is read in
// LMTEXTURE_readWim and the uncompressed names in LMTEXTURE_readD3DX.
LM_TextureSettings* LMTEXTURE_getSettings() {
    return &g_textureSettings;
}

// Gives the address of the field so that a caller can fill it. LMTEXTURE_deleteData goes by
// hasSource, not by this pointer, when it decides what to release.
void** LMTEXTURE_sourceField(LM_Texture* texture) {
    return &texture->source;
}

// --- Loading ----------------------------------------------------------------------------------

int LMTEXTURE_resolveFile(const char* name, char* resolved) {
    // The extension is appended to whatever name is given, so "a.tga" would be looked for as
    // "a.tga.wim" first. Names must come without one.
    for (const char* extension : kTextureExtensions) {
        char formatted[ENV_PATH_SIZE * 2];
        std::snprintf(formatted, sizeof(formatted), "%s.%s", name, extension);
        char twice[ENV_PATH_SIZE];
        // The path is resolved a second time for the existence test, while the caller receives the
        // result of the first pass. A candidate that cannot be resolved is skipped.
        if (!ENV_resolvePath(formatted, resolved) || !ENV_resolvePath(resolved, twice)) continue;
        // A mounted archive is asked before the disk. After a return of 0, the caller's buffer
        // holds nothing it should use.
        if ((MFS_isMounted() && MFS_findFile(twice, nullptr, nullptr)) || FILE_existsResolved(twice)) return 1;
    }
    return 0;
}

// The returned record has no reference yet: it starts zeroed and the count is left to
// LMTEXTURE_addRef. Null comes back for a null name, a missing file or a failed reader.
LM_Texture* LMTEXTURE_load(const char* name) {
    if (!name) return nullptr;
    auto* texture = LM_allocResourceOf<LM_Texture>(LM_KIND_TEXTURE);
    // The hash covers the full name, even where the stored copy below is cut short.
    texture->nameHash = LM_hashTextureName(name);
    // At most 259 characters, so the name always ends.
    std::snprintf(texture->name, sizeof(texture->name), "%s", name);
    texture->sourceKind = LM_TEXSOURCE_FILE;
    texture->spare = 0;
    texture->textureKind = LM_TEXKIND_NONE;
    char resolved[ENV_PATH_SIZE];
    // The first extension that exists decides, even when its file turns out to be bad.
    if (LMTEXTURE_resolveFile(name, resolved)) {
        if (LMTEXTURE_create(resolved, texture)) return texture;
        DEBUG_printf("[LM] Texture \"%s\" could not be made\n", resolved);
    }
    // Giving back the bare record is enough, because a reader that fails has already released its
    // Direct3D texture and file memory.
    freeTextureRecord(texture);
    return nullptr;
}

// Loads under the loader lock, which is held across file reading and texture creation. While no
// such lock exists, the load runs without it.
LM_Texture* LMTEXTURE_loadLocked(const char* name) {
    LOCK_RECORD* lock = LM_getLoaderLock();
    if (lock) LOCK_enter(lock);
    LM_Texture* texture = LMTEXTURE_load(name);
    if (lock) LOCK_leave(lock);
    return texture;
}

// Picks the reader by extension. A reader that returns 1 has set d3dTexture, the sizes and the
// kind; after 0 some of these may already have changed, so the record should not be used as a
// texture.
int LMTEXTURE_create(const char* fileName, LM_Texture* texture) {
    switch (LMTEXTURE_kindFromExt(fileName)) {
        case LM_TEXREADER_WIM: return LMTEXTURE_loadWim(fileName, texture);
        case LM_TEXREADER_WFF: return LMTEXTURE_readWff(fileName, texture);
        default: return LMTEXTURE_readD3DX(fileName, texture);
    }
}

int LMTEXTURE_loadWim(const char* fileName, LM_Texture* texture) {
    size_t size = 0;
    void* data = FILE_load(LM_POOL_NAME, fileName, kTextureFileFlags, &size, 0);
    if (!data) return 0;
    const int made = LMTEXTURE_readWim(data, size, texture);
    // The file can go whether or not the texture was made, as the pixels have been copied into it.
    // LMTEXTURE_readWff keeps its file instead.
    MEM_freeMemory(data);
    if (!made) DEBUG_printf("[LM] \"%s\" is not a texture this engine can use\n", fileName);
    return made;
}

// Checks the data and works out all offsets in the plan before any Direct3D object exists. The
// image stays the caller's, and nothing in the record points into it afterwards.
int LMTEXTURE_readWim(const void* image, size_t size, LM_Texture* texture) {
    const auto* data = static_cast<const uint8_t*>(image);
    LM_TextureCopyPlan plan;
    const char* reason = nullptr;
    if (!LMTEXFILE_planWim(data, size, g_textureSettings.mipSkip, static_cast<uint32_t>(SYS_getDetailLevel()), &plan,
                           &reason)) {
        DEBUG_printf("[LM] Bad \"wim\" data: %s\n", reason);
        return 0;
    }
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return 0;
    storeTextureSizes(texture, plan);
    // Six faces make a cube texture, whose edge is plan.width; any other count is handled as a
    // flat texture.
    if (plan.faces == 6) {
        texture->textureKind = LM_TEXKIND_CUBE;
        IDirect3DCubeTexture9* cube = nullptr;
        if (device->CreateCubeTexture(plan.width, plan.levels, 0, plan.format, D3DPOOL_MANAGED, &cube, nullptr) !=
            D3D_OK) {
            return 0;
        }
        if (!fillCubeTexture(cube, data, plan)) {
            cube->Release();
            return 0;
        }
        texture->d3dTexture = cube;
        return 1;
    }
    texture->textureKind = LM_TEXKIND_2D;
    IDirect3DTexture9* made = nullptr;
    if (device->CreateTexture(plan.width, plan.height, plan.levels, 0, plan.format, D3DPOOL_MANAGED, &made, nullptr) !=
        D3D_OK) {
        return 0;
    }
    if (!fill2DTexture(made, data, plan)) {
        made->Release();
        return 0;
    }
    // DXT1 and DXT5 data stays as it is. Other formats, DXT3 included, are recompressed when both
    // sides are powers of two, so 256 by 128 qualifies and 300 by 128 does not. If recompression
    // is not possible, the texture just filled is kept.
    if (plan.format != D3DFMT_DXT1 && plan.format != D3DFMT_DXT5 && LMTEXTURE_isPow2(texture->width) &&
        LMTEXTURE_isPow2(texture->height)) {
        LMTEXTURE_toDXT5(&made, plan.levels, D3DFMT_DXT5);
    }
    texture->d3dTexture = made;
    return 1;
}

// The record is written only after the new texture is complete, so a failed reload leaves its
// fields as they were. The old d3dTexture is overwritten without a Release and must be gone before
// the call.
int LMTEXTURE_readWff(const char* fileName, LM_Texture* texture) {
    size_t size = 0;
    void* file = FILE_load(LM_POOL_NAME, fileName, kTextureFileFlags, &size, 0);
    if (!file) return 0;
    const auto* data = static_cast<const uint8_t*>(file);
    LM_TextureCopyPlan plan;
    const char* reason = nullptr;
    IDirect3DDevice9* device = LM_getDevice();
    IDirect3DTexture9* made = nullptr;
    bool done = false;
    if (!LMTEXFILE_planWff(data, size, &plan, &reason)) {
        DEBUG_printf("[LM] Bad \"wff\" file \"%s\": %s\n", fileName, reason);
    } else if (device && device->CreateTexture(plan.width, plan.height, plan.levels, 0, plan.format, D3DPOOL_MANAGED,
                                               &made, nullptr) == D3D_OK) {
        done = fill2DTexture(made, data, plan);
        if (!done) made->Release();
    }
    if (!done) {
        MEM_freeMemory(file);
        return 0;
    }
    storeTextureSizes(texture, plan);
    texture->textureKind = LM_TEXKIND_2D;
    texture->d3dTexture = made;
    // A reload after a device reset brings a fresh copy of the file.
    if (texture->keptData) MEM_freeMemory(texture->keptData);
    // The record now owns the file memory; LMTEXTURE_destroy frees it.
    texture->keptData = file;
    return 1;
}

int LMTEXTURE_readD3DX(const char* fileName, LM_Texture* texture) {
    bool compress = true;
    // The whole path is searched, folders included, and one match is enough. A DXT5 font sheet
    // would be refused by LMTEXTURE_measureGlyphs, which reads 32-bit pixels only.
    for (uint32_t i = 0; i < g_textureSettings.uncompressedCount; ++i) {
        if (textureNameContains(fileName, g_textureSettings.uncompressedNames[i])) compress = false;
    }
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return 0;
    size_t size = 0;
    void* data = FILE_load(LM_POOL_NAME, fileName, kTextureFileFlags, &size, 0);
    if (!data) return 0;
    IDirect3DTexture9* made = nullptr;
    HRESULT result = D3DERR_INVALIDCALL;
    if (compress) {
        // Zero for width, height and mip levels lets D3DX take the size from the image and build
        // the full mip chain.
        result = D3DXCreateTextureFromFileInMemoryEx(device, data, static_cast<UINT>(size), 0, 0, 0, 0, D3DFMT_DXT5,
                                                     D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                     &made);
    } else {
        result = D3DXCreateTextureFromFileInMemory(device, data, static_cast<UINT>(size), &made);
    }
    MEM_freeMemory(data);
    if (result != D3D_OK || !made) {
        DEBUG_printf("[LM] \"%s\" could not be read as an image\n", fileName);
        return 0;
    }
    // The sizes are read back from level 0 because D3DX may have rounded them, so the image size
    // here is the texture's size and not necessarily the file's.
    D3DSURFACE_DESC desc{};
    made->GetLevelDesc(0, &desc);
    texture->width = desc.Width;
    texture->height = desc.Height;
    texture->imageWidth = static_cast<uint16_t>(desc.Width);
    texture->imageHeight = static_cast<uint16_t>(desc.Height);
    texture->textureKind = LM_TEXKIND_2D;
    texture->d3dTexture = made;
    return 1;
}

// Replaces the caller's texture with a compressed copy, or leaves pointer and texture untouched
// when the format, the device or the new texture is not available. The old texture is released
// only after the copy, so the caller always owns exactly one.
void LMTEXTURE_toDXT5(IDirect3DTexture9** texture, uint32_t levels, D3DFORMAT format) {
    if (!LMD3D_isTextureFormatSupported(format)) return;
    IDirect3DDevice9* device = LM_getDevice();
    if (!device || !*texture) return;
    D3DSURFACE_DESC desc{};
    if ((*texture)->GetLevelDesc(0, &desc) != D3D_OK) return;
    IDirect3DTexture9* made = nullptr;
    if (device->CreateTexture(desc.Width, desc.Height, levels, 0, format, D3DPOOL_MANAGED, &made, nullptr) != D3D_OK) {
        return;
    }
    // GetSurfaceLevel adds a reference to each surface, so both are released on every pass;
    // otherwise they would keep their textures alive.
    for (uint32_t level = 0; level < levels; ++level) {
        IDirect3DSurface9* from = nullptr;
        IDirect3DSurface9* to = nullptr;
        (*texture)->GetSurfaceLevel(level, &from);
        made->GetSurfaceLevel(level, &to);
        if (from && to)
            D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0);
        if (from) from->Release();
        if (to) to->Release();
    }
    (*texture)->Release();
    *texture = made;
}

int LMTEXTURE_kindFromExt(const char* fileName) {
    if (!fileName || !*fileName) return LM_TEXREADER_D3DX;
    // The search starts at the second character, so a name such as ".wim" has no extension and
    // goes to D3DX. The empty-name test above makes that step valid.
    const char* dot = std::strrchr(fileName + 1, '.');
    if (!dot) return LM_TEXREADER_D3DX;
    if (PLATFORM_equalsIgnoringCase(dot + 1, "wim")) return LM_TEXREADER_WIM;
    if (PLATFORM_equalsIgnoringCase(dot + 1, "wff")) return LM_TEXREADER_WFF;
    return LM_TEXREADER_D3DX;
}

// --- References, frames, procedural textures, destruction -------------------------------------

void LMTEXTURE_addRef(LM_Texture* texture) {
    if (!texture) return;
    ++texture->references;
    if (texture->textureKind == LM_TEXKIND_ANIMATED && texture->frames) {
        for (uint32_t i = 0; i < texture->frames->count; ++i) LMTEXTURE_addRef(texture->frames->frames[i].texture);
    }
}

// Mirrors LMTEXTURE_addRef but destroys nothing, even at 0. The count stops at 0 because going
// lower would wrap an unsigned value.
void LMTEXTURE_removeRef(LM_Texture* texture) {
    if (!texture) return;
    if (texture->references > 0) --texture->references;
    if (texture->textureKind == LM_TEXKIND_ANIMATED && texture->frames) {
        for (uint32_t i = 0; i < texture->frames->count; ++i) LMTEXTURE_removeRef(texture->frames->frames[i].texture);
    }
}

LM_Texture* LMTEXTURE_getFrame(LM_Texture* texture) {
    LM_TextureFrameList* list = texture->frames;
    if (!list) return texture;
    const LM_FrameClock* clock = LM_getFrameClock();
    // The choice is made once per engine frame, so all users in that frame see the same image. A
    // null current is not taken as a stored answer.
    if (list->stamp == clock->frame && list->current) return list->current;
    list->stamp = clock->frame;
    if (list->count == 0) {
        list->current = nullptr;
        return nullptr;
    }
    const uint32_t period = static_cast<uint32_t>(list->length * 1000.0f);
    // A length under one millisecond gives a period of 0, which would divide by zero below, so the
    // first frame is shown.
    if (period == 0) {
        list->current = list->frames[0].texture;
        return list->current;
    }
    // The modulo is taken in whole milliseconds, before the change to float, so precision does not
    // fade as the timer grows. With length 2.0 and timer 4500, t is 500 ms, or 0.5.
    const float t = static_cast<float>(LM_getTimerMs() % period) * 0.001f;
    // The last frame is the fallback, as it has no following start to compare with. For starts 0,
    // 0.4 and 1.0, t = 0.5 picks the second frame and t = 1.7 the third. The starts must be in
    // rising order.
    uint32_t chosen = list->count - 1;
    for (uint32_t i = 0; i + 1 < list->count; ++i) {
        if (list->frames[i].start <= t && t < list->frames[i + 1].start) {
            chosen = i;
            break;
        }
    }
    list->current = list->frames[chosen].texture;
    return list->current;
}

// Copies the frame pointers and start times, in seconds, so the caller's arrays may go afterwards.
// No references are added to the frames here, although LMTEXTURE_destroy later releases each of
// them.
LM_Texture* LMTEXTURE_createAnimated(const char* name, LM_Texture* const* frames, const float* starts, uint32_t count,
                                     float length) {
    auto* list = static_cast<LM_TextureFrameList*>(LM_alloc(sizeof(LM_TextureFrameList), MEM_ZERO));
    auto* entries =
        count ? static_cast<LM_TextureFrame*>(LM_alloc(sizeof(LM_TextureFrame) * count, MEM_ZERO)) : nullptr;
    // Both blocks are obtained before the texture record, so a failure frees only what was
    // allocated and no record has to leave the kind's list. A count of 0 is valid and needs no
    // entries.
    if (!list || (count && !entries)) {
        if (list) MEM_freeMemory(list);
        if (entries) MEM_freeMemory(entries);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) entries[i] = LM_TextureFrame{frames[i], starts[i], 0};
    // The list has no current frame yet, so the first LMTEXTURE_getFrame makes a choice whatever
    // this stamp says.
    list->stamp = 0xFFFFFFFFu;
    list->length = length;
    list->count = count;
    list->frames = entries;
    auto* texture = LM_allocResourceOf<LM_Texture>(LM_KIND_TEXTURE);
    if (name) {
        texture->nameHash = LM_hashTextureName(name);
        std::snprintf(texture->name, sizeof(texture->name), "%s", name);
    }
    texture->sourceKind = LM_TEXSOURCE_FILE;
    texture->textureKind = LM_TEXKIND_ANIMATED;
    texture->frames = list;
    return texture;
}

// Wraps a render target in a texture record without making a Direct3D texture here. The target
// must not be null, as its size is read at once.
LM_Texture* LMTEXTURE_createProcedural(const char* name, LM_RenderTarget* target) {
    auto* texture = LM_allocResourceOf<LM_Texture>(LM_KIND_TEXTURE);
    if (name) {
        texture->nameHash = LM_hashTextureName(name);
        std::snprintf(texture->name, sizeof(texture->name), "%s", name);
    }
    texture->sourceKind = LM_TEXSOURCE_PROCEDURAL;
    texture->textureKind = LM_TEXKIND_2D;
    texture->width = target->width;
    texture->height = target->height;
    texture->imageWidth = target->width;
    texture->imageHeight = target->height;
    LMRT_linkTexture(target, texture);
    return texture;
}

// The old Direct3D objects are released before new ones are created, so the two sets never exist
// together. Callers get the target's record, which can be null if no texture is linked.
LM_Texture* LMTEXTURE_rebuildTarget(LM_RenderTarget* target) {
    LMRT_releaseObjects(target);
    LMRT_createObjects(target);
    return target->textureRecord;
}

void LMTEXTURE_deleteData(LM_Texture* texture) {
    if (texture->sourceKind != LM_TEXSOURCE_FILE) {
        DEBUG_ABORT("The 'delete data' method is not implemented for this type of texture!");
    }
    // A texture with a source hands it to its callback, if it has one, and returns without
    // touching d3dTexture. Both paths clear what they release, so a second call finds nothing to
    // release twice.
    if (texture->hasSource) {
        if (texture->source && texture->releaseSource) texture->releaseSource(texture->source);
        texture->source = nullptr;
        texture->hasSource = 0;
        return;
    }
    if (texture->d3dTexture) texture->d3dTexture->Release();
    texture->d3dTexture = nullptr;
}

// Frees the record whatever its reference count says, so the caller must know that nobody uses it
// any more. What is released first depends on the kind, and the record itself goes last.
void LMTEXTURE_destroy(LM_Texture* texture) {
    if (!texture) return;
    if (texture->textureKind == LM_TEXKIND_ANIMATED) {
        if (LM_TextureFrameList* list = texture->frames) {
            // The frames are released before the array that holds their pointers is freed.
            for (uint32_t i = 0; i < list->count; ++i) LMTEXTURE_release(list->frames[i].texture);
            if (list->frames) MEM_freeMemory(list->frames);
            MEM_freeMemory(list);
        }
        texture->frames = nullptr;
    } else if (texture->sourceKind == LM_TEXSOURCE_PROCEDURAL) {
        // The render target belongs to its owner, who destroys it.
        if (texture->renderTarget) LMRT_unlinkTexture(texture->renderTarget);
        texture->renderTarget = nullptr;
        // Cleared without a Release, because the Direct3D texture belongs to the render target.
        texture->d3dTexture = nullptr;
    } else {
        LMTEXTURE_deleteData(texture);
    }
    if (texture->keptData) MEM_freeMemory(texture->keptData);
    texture->keptData = nullptr;
    freeTextureRecord(texture);
}

// --- Fonts and sizes --------------------------------------------------------------------------

int LMTEXTURE_measureGlyphs(LM_FontGlyphs* font) {
    LM_Texture* record = font->texture;
    if (!record || !record->d3dTexture || record->textureKind != LM_TEXKIND_2D || font->columns == 0 ||
        font->rows == 0) {
        return 0;
    }
    auto* texture = static_cast<IDirect3DTexture9*>(record->d3dTexture);
    D3DSURFACE_DESC desc{};
    if (texture->GetLevelDesc(0, &desc) != D3D_OK) return 0;
    // In both formats alpha is the fourth byte of a pixel, which is what the + 3 below relies on.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) return 0;
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) return 0;
    const auto* bits = static_cast<const uint8_t*>(locked.pBits);
    const uint32_t cellWidth = desc.Width / font->columns;
    const uint32_t cellHeight = desc.Height / font->rows;
    const float width = static_cast<float>(desc.Width);
    for (uint32_t glyph = 0; glyph < LM_FONT_GLYPHS; ++glyph) {
        font->left[glyph] = 0.0f;
        font->right[glyph] = 0.0f;
        const uint32_t column = glyph % font->columns;
        const uint32_t row = glyph / font->columns;
        // Glyphs beyond the grid keep 0 for both edges. Cells under 3 pixels have no inside once
        // the border is left out, and a size of 0 would make the unsigned ends wrap.
        if (row >= font->rows || cellWidth < 3 || cellHeight < 3) continue;
        // One pixel is left out on each side, so a neighbour's edge is not measured. With cells 16
        // wide, column 1 is scanned from 17 to 30.
        const uint32_t x0 = column * cellWidth + 1, x1 = (column + 1) * cellWidth - 1;
        const uint32_t y0 = row * cellHeight + 1, y1 = (row + 1) * cellHeight - 1;
        int64_t first = -1, last = -1;
        for (uint32_t x = x0; x < x1; ++x) {
            for (uint32_t y = y0; y < y1; ++y) {
                const uint8_t alpha = bits[size_t{y} * static_cast<size_t>(locked.Pitch) + size_t{x} * 4 + 3];
                // One visible pixel settles a column, so the inner loop stops there. The outer
                // loop goes on, which leaves last at the rightmost such column.
                if (alpha != 0) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
            }
        }
        if (first >= 0) {
            // Both edges are pixel indices divided by the full width: columns 20 to 27 of 256 give
            // 0.078125 and 0.10546875. The right edge names the last visible column, not the one
            // after it.
            font->left[glyph] = static_cast<float>(first) / width;
            font->right[glyph] = static_cast<float>(last) / width;
        }
    }
    texture->UnlockRect(0);
    return 1;
}

uint32_t LMTEXTURE_nextPow2(uint32_t n) {
    if (n == 0) return 0;
    // Doubling stops at the first power not below n: 5 gives 8, and 8 stays 8. The limit at
    // 0x80000000 keeps the shift from reaching 0 and looping for ever, so larger inputs give that
    // limit.
    uint32_t p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

uint32_t LMTEXTURE_roundUp(uint32_t n, uint32_t m) {
    if (n == 0) return 0;
    // This test also covers an n below one step, so 3 with step 4 gives 4. A step of 0 passes it,
    // since n is at least 1, and is caught next, before the division.
    if (n <= m) return m;
    if (m == 0) return n;
    // Adding m - 1 makes the division round up: 10 with step 4 gives 13 / 4 = 3, then 12. The sum
    // must fit in 32 bits.
    return (n + m - 1) / m * m;
}

int LMTEXTURE_isPow2(uint32_t n) {
    // Subtracting 1 flips the lowest set bit and those below it, so a single-bit number leaves
    // nothing: 8 & 7 is 0, while 6 & 5 is 4. Zero also gives 1.
    return (n & (n - 1)) == 0 ? 1 : 0;
}
