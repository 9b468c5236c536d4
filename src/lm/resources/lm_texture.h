// The texture record: one image and the Direct3D texture made from it, a procedural texture
// showing a render target, or an animated sequence of other textures.
#pragma once

#include "lm/resources/lm_resource.h"
#include "platform/d3d9/d3d9.h"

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
    LM_Texture* listNext;  // the engine texture list
    char name[LM_TEXTURE_NAME_SIZE];
    uint8_t spare;
    uint8_t sourceKind;
    uint8_t textureKind;
    uint32_t width;
    uint32_t height;
    uint16_t imageWidth;
    uint16_t imageHeight;
    IDirect3DBaseTexture9* d3dTexture;
    LM_TextureFrameList* frames;  // animated textures only
    void* keptData;
    uint32_t hasSource;
    void* source;
};

// The frame an animated texture shows at the engine's current time (looked up once per engine
// frame). A list without frames gives null; a zero length shows the first frame.
LM_Texture* LMTEXTURE_getFrame(LM_Texture* texture);

// --- The engine texture list and device resets ------------------------------------------------

LM_Texture* LMTEXTURE_getList();
// Puts the texture at the head of the engine list / takes it off.
void LMTEXTURE_link(LM_Texture* texture);
void LMTEXTURE_unlink(LM_Texture* texture);
// Forgets the list (its records go with the resource lists at the engine's close).
void LMTEXTURE_forgetAll();

// Refills a texture record's Direct3D texture from its name: 1 done, 0 not. The texture
// loader installs it; without one a released texture comes back without a Direct3D texture.
using LMTEXTURE_Reloader = int (*)(LM_Texture* texture);
void LMTEXTURE_setReloader(LMTEXTURE_Reloader reloader);

// A device reset's release: the Direct3D texture of every file texture that is not animated
// and not in the managed pool goes, and the record waits on the restore list with its count.
void LMTEXTURE_releaseForReset();
// The same for every non-animated file texture (with onlyLoaded, only those holding data).
void LMTEXTURE_unloadAll(int onlyLoaded);
// Refills every record on the restore list and empties it.
void LMTEXTURE_reloadAll();
// Records waiting on the restore list.
uint32_t LMTEXTURE_countWaiting();
