#include "lm/core/lm_locks.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/resources/lm_texture.h"

#include <vector>

namespace {

LM_Texture* g_list = nullptr;
LMTEXTURE_Reloader g_reloader = nullptr;
std::vector<LM_Texture*> g_waiting;

bool managed(const LM_Texture* texture) {
    if (!texture->d3dTexture) return false;
    if (texture->textureKind == LM_TEXKIND_CUBE) {
        D3DSURFACE_DESC desc{};
        static_cast<IDirect3DCubeTexture9*>(texture->d3dTexture)->GetLevelDesc(0, &desc);
        return desc.Pool == D3DPOOL_MANAGED;
    }
    D3DSURFACE_DESC desc{};
    static_cast<IDirect3DTexture9*>(texture->d3dTexture)->GetLevelDesc(0, &desc);
    return desc.Pool == D3DPOOL_MANAGED;
}

void release(LM_Texture* texture) {
    LMD3D_Globals* g = LMD3D_getGlobals();
    const uint8_t valid = g->objectsValid;
    g->objectsValid = 0;
    if (texture->d3dTexture) texture->d3dTexture->Release();
    texture->d3dTexture = nullptr;
    g->objectsValid = valid;
    g_waiting.push_back(texture);
}

}  // namespace

LM_Texture* LMTEXTURE_getList() {
    return g_list;
}

void LMTEXTURE_link(LM_Texture* texture) {
    texture->listNext = g_list;
    g_list = texture;
}

void LMTEXTURE_unlink(LM_Texture* texture) {
    for (LM_Texture** link = &g_list; *link; link = &(*link)->listNext) {
        if (*link == texture) {
            *link = texture->listNext;
            return;
        }
    }
}

void LMTEXTURE_forgetAll() {
    g_list = nullptr;
    g_waiting.clear();
}

void LMTEXTURE_setReloader(LMTEXTURE_Reloader reloader) {
    g_reloader = reloader;
}

void LMTEXTURE_releaseForReset() {
    for (LM_Texture* texture = g_list; texture; texture = texture->listNext) {
        // Procedural textures show a render target's texture: the render targets rebuild them.
        if (texture->textureKind == LM_TEXKIND_ANIMATED || texture->sourceKind != LM_TEXSOURCE_FILE) continue;
        if (!texture->d3dTexture || managed(texture)) continue;
        release(texture);
    }
}

void LMTEXTURE_unloadAll(int onlyLoaded) {
    for (LM_Texture* texture = g_list; texture; texture = texture->listNext) {
        if (texture->textureKind == LM_TEXKIND_ANIMATED || texture->sourceKind != LM_TEXSOURCE_FILE) continue;
        if (onlyLoaded && !texture->d3dTexture) continue;
        release(texture);
    }
}

void LMTEXTURE_reloadAll() {
    LMD3D_Globals* g = LMD3D_getGlobals();
    for (LM_Texture* texture : g_waiting) {
        const uint8_t valid = g->objectsValid;
        g->objectsValid = 0;
        if (g_reloader) g_reloader(texture);
        g->objectsValid = valid;
    }
    g_waiting.clear();
}

uint32_t LMTEXTURE_countWaiting() {
    return static_cast<uint32_t>(g_waiting.size());
}
