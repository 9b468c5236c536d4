// The texture record: one image and the Direct3D texture made from it, a procedural texture
// showing a render target, or an animated sequence of other textures. Loading by name, the
// "wim" and "wff" readers, the D3DX path, recompression to DXT5, reference counts, animation
// frames, destruction and the engine texture list (the registry that shares textures by their
// canonical path).
#pragma once

#include "lm/resources/lm_resource.h"
#include "platform/d3d9/d3d9.h"

#include <cstddef>
#include <cstdint>

struct LM_RenderTarget;
struct LM_Texture;

constexpr int LM_TEXTURE_NAME_SIZE = 260;

// Source kinds.
constexpr uint8_t LM_TEXSOURCE_FILE = 1;
constexpr uint8_t LM_TEXSOURCE_PROCEDURAL = 2;
// Texture kinds.
constexpr uint8_t LM_TEXKIND_NONE = 0;
constexpr uint8_t LM_TEXKIND_ANIMATED = 1;
constexpr uint8_t LM_TEXKIND_2D = 2;
constexpr uint8_t LM_TEXKIND_CUBE = 3;
// Reader kinds (LMTEXTURE_kindFromExt).
constexpr int LM_TEXREADER_D3DX = 0;
constexpr int LM_TEXREADER_WIM = 1;
constexpr int LM_TEXREADER_WFF = 2;
// The mark a texture gets when it joins the engine list.
constexpr uint16_t LM_TEXTURE_LINK_MARK = 3244;
// Flag bits.
constexpr uint8_t LM_TEXFLAG_RESIDENT = 1;  // never freed by a purge

struct LM_TextureFrame {
    LM_Texture* texture;
    float start;  // seconds; rising from frame to frame
    uint32_t spare;
};

struct LM_TextureFrameList {
    uint32_t stamp;  // engine frame number of the last lookup
    LM_Texture* current;
    float length;  // seconds
    uint32_t count;
    LM_TextureFrame* frames;
};

struct LM_Texture {
    LM_BaseResource resource;
    LM_RenderTarget* renderTarget;  // procedural textures only
    uint32_t nameHash;
    uint16_t references;
    uint16_t mark;
    LM_Texture* listNext;  // the engine texture list
    char name[LM_TEXTURE_NAME_SIZE];
    uint8_t spare;
    uint8_t sourceKind;
    uint8_t textureKind;
    uint8_t flags;
    uint32_t width;  // of the Direct3D texture
    uint32_t height;
    uint16_t imageWidth;  // as the image declares
    uint16_t imageHeight;
    IDirect3DBaseTexture9* d3dTexture;
    LM_TextureFrameList* frames;  // animated textures only
    void* keptData;               // a "wff" file, kept while the texture lives
    uint32_t hasSource;
    void* source;                         // a video source that supplies the texture
    void (*releaseSource)(void* source);  // how deleting the data lets the source go
};

// The address of the attached-source field.
void** LMTEXTURE_sourceField(LM_Texture* texture);

// --- Settings -------------------------------------------------------------------------------

struct LM_TextureSettings {
    int32_t mipSkip;  // largest levels a "wim" drops (the application gives 0)
    // The start-up configuration's two default textures: the plain white one, for whoever draws
    // with a flat colour through a textured path, and the one a texture that cannot be loaded
    // becomes.
    char whiteName[LM_TEXTURE_NAME_SIZE];
    char defaultName[LM_TEXTURE_NAME_SIZE];
    const char* const* uncompressedNames;  // names containing one of these keep their own format
    uint32_t uncompressedCount;
};

// Starts as mip-skip 0, "$(LM)/white", "$(LM)/default" and the one uncompressed text "arial". The detail level
// is the base library's (SYS_getDetailLevel): below 2 large "wim" textures drop their top level.
LM_TextureSettings* LMTEXTURE_getSettings();

// --- Loading ----------------------------------------------------------------------------------

// A texture record loaded from the first of "<name>.wim", ".wff", ".tga", ".bmp" that exists
// (archives first, then the disk), or null when none exists or the one found cannot be made.
LM_Texture* LMTEXTURE_load(const char* name);
// The once-resolved file name (ENV_PATH_SIZE bytes) of the first of those files that exists.
// 1 found, 0 none.
int LMTEXTURE_resolveFile(const char* name, char* resolved);
// The same under the texture loader's lock.
LM_Texture* LMTEXTURE_loadLocked(const char* name);
// Makes the Direct3D texture of a record from a resolved file name by its reader kind. 1 done,
// 0 when the file cannot be read, is not valid or the device refuses the texture (the record
// then holds no Direct3D texture).
int LMTEXTURE_create(const char* fileName, LM_Texture* texture);
int LMTEXTURE_loadWim(const char* fileName, LM_Texture* texture);
// A "wim" image of size bytes already in memory. 1 done, 0 refused (with a message).
int LMTEXTURE_readWim(const void* image, size_t size, LM_Texture* texture);
int LMTEXTURE_readWff(const char* fileName, LM_Texture* texture);
int LMTEXTURE_readD3DX(const char* fileName, LM_Texture* texture);
// Replaces a 2D texture by a DXT5 copy of its first `levels` levels when the device can hold
// `format`; otherwise the texture is left as it is.
void LMTEXTURE_toDXT5(IDirect3DTexture9** texture, uint32_t levels, D3DFORMAT format);
// 1 "wim", 2 "wff", 0 anything else: the text after the last '.' of the file name.
int LMTEXTURE_kindFromExt(const char* fileName);

// --- References, frames, procedural textures, destruction -------------------------------------

// One reference more or less (each frame's too for an animated texture). removeRef never
// destroys and never takes a count below 0.
void LMTEXTURE_addRef(LM_Texture* texture);
void LMTEXTURE_removeRef(LM_Texture* texture);
// The frame an animated texture shows at the engine's current time (looked up once per engine
// frame). A list without frames gives null; a zero length shows the first frame.
LM_Texture* LMTEXTURE_getFrame(LM_Texture* texture);
// An animated texture over count frame textures (starts in seconds, rising) repeating every
// length seconds. The frames' references pass to it: destroying it releases each frame once.
LM_Texture* LMTEXTURE_createAnimated(const char* name, LM_Texture* const* frames, const float* starts, uint32_t count,
                                     float length);
// A texture showing a render target's colour texture (name may be null).
LM_Texture* LMTEXTURE_createProcedural(const char* name, LM_RenderTarget* target);
// Makes a render target's Direct3D objects anew and refreshes the texture record it points to.
LM_Texture* LMTEXTURE_rebuildTarget(LM_RenderTarget* target);
// Releases a file texture's Direct3D texture (or its attached source). Fatal for other kinds.
void LMTEXTURE_deleteData(LM_Texture* texture);
void LMTEXTURE_destroy(LM_Texture* texture);

// --- Fonts and sizes --------------------------------------------------------------------------

constexpr int LM_FONT_GLYPHS = 94;

struct LM_FontGlyphs {
    LM_Texture* texture;  // 32-bit texels, alpha in the top byte
    uint32_t columns;
    uint32_t rows;
    float left[LM_FONT_GLYPHS];  // texture coordinates of each glyph's first and last column
    float right[LM_FONT_GLYPHS];
};

// For each of the 94 cells of the font grid (row order), the first and last texel column
// inside the cell (its one-texel border left out) holding non-zero alpha, over the texture
// width. 1 done, 0 when the texture cannot be read as 32-bit texels.
int LMTEXTURE_measureGlyphs(LM_FontGlyphs* font);

uint32_t LMTEXTURE_nextPow2(uint32_t n);
uint32_t LMTEXTURE_roundUp(uint32_t n, uint32_t m);
int LMTEXTURE_isPow2(uint32_t n);

// --- The engine texture list --------------------------------------------------------------------

// The path with every $(NAME) expanded, A-Z lowered and '/' turned into '\', at most 259
// characters, into out (LM_TEXTURE_NAME_SIZE bytes).
void LMTEXTURE_canonicalPath(const char* path, char* out);
// The name hash of a texture: the no-case hash of its canonical path.
uint32_t LM_hashTextureName(const char* path);
// The listed texture with the path's name hash, or null.
LM_Texture* LMTEXTURE_find(const char* path);
// The listed texture with one more reference, loaded and listed on first use. A path that
// cannot be loaded gives the default texture; null for an empty path or when the default
// texture itself cannot be loaded (reported once per attempt).
LM_Texture* LMTEXTURE_acquire(const char* path);
// One reference less (each frame's first); at 0 a listed texture leaves the list and is
// destroyed. A count already at 0 stays there.
void LMTEXTURE_release(LM_Texture* texture);
// The default texture (acquired once and held by the engine), or null when it cannot be loaded.
LM_Texture* LMTEXTURE_getDefault();
// The default texture when it is loaded, else null: never loads it.
LM_Texture* LMTEXTURE_findDefault();
LM_Texture* LMTEXTURE_getList();
// Puts the texture at the head of the engine list with count 0 and the link mark, unless a
// texture of the same name hash is listed already.
void LMTEXTURE_link(LM_Texture* texture);
void LMTEXTURE_unlink(LM_Texture* texture);
void LMTEXTURE_clearMarks();
// Forgets the list (its records go with the resource lists at the engine's close).
void LMTEXTURE_forgetAll();

// --- Device resets --------------------------------------------------------------------------

// A device reset's release: the Direct3D texture of every file texture that is not animated
// and not in the managed pool goes, and the record waits on the restore list with its count.
void LMTEXTURE_releaseForReset();
// The same for every non-animated file texture (with onlyLoaded, only those holding data).
void LMTEXTURE_unloadAll(int onlyLoaded);
// Loads every record on the restore list again from its name and empties the list; a record
// whose file cannot be loaded any more shows the default texture's image.
void LMTEXTURE_reloadAll();
// Records waiting on the restore list.
uint32_t LMTEXTURE_countWaiting();
