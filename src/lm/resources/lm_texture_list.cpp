// The engine texture list: every texture used by name is shared through it by the hash of its
// canonical path, with a reference count; and the release and reload of textures around a
// device reset.
#include "base/files/environment.h"
#include "base/system/debug.h"
#include "base/text/name_hash.h"
#include "lm/core/lm_locks.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/resources/lm_texture.h"
#include "platform/ascii_case.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Linked through listNext, newest first. Linking and unlinking change it under the engine lock.
LM_Texture* g_textureList = nullptr;
// Holds one reference of its own from the first successful LMTEXTURE_getDefault on.
LM_Texture* g_defaultTexture = nullptr;
// Records whose Direct3D texture was let go and that LMTEXTURE_reloadAll will refill. They stay on
// the texture list with their counts unchanged.
std::vector<LM_Texture*> g_texturesWaiting;

bool textureListed(const LM_Texture* texture) {
    for (const LM_Texture* at = g_textureList; at; at = at->listNext) {
        if (at == texture) return true;
    }
    return false;
}

// Direct3D 9 keeps managed-pool resources across a device reset, so those need no release. The
// cast follows the texture kind because GetLevelDesc belongs to the derived interfaces.
bool textureIsManaged(const LM_Texture* texture) {
    if (!texture->d3dTexture) return false;
    D3DSURFACE_DESC desc{};
    if (texture->textureKind == LM_TEXKIND_CUBE) {
        static_cast<IDirect3DCubeTexture9*>(texture->d3dTexture)->GetLevelDesc(0, &desc);
    } else {
        static_cast<IDirect3DTexture9*>(texture->d3dTexture)->GetLevelDesc(0, &desc);
    }
    return desc.Pool == D3DPOOL_MANAGED;
}

// Releases the record's Direct3D texture with the device-objects-valid byte held at 0.
void releaseTextureForRestore(LM_Texture* texture) {
    LMD3D_Globals* g = LMD3D_getGlobals();
    const uint8_t valid = g->objectsValid;
    g->objectsValid = 0;
    if (texture->d3dTexture) texture->d3dTexture->Release();
    texture->d3dTexture = nullptr;
    // Puts back the value found, not 1, so a byte that was already 0 stays 0.
    g->objectsValid = valid;
    g_texturesWaiting.push_back(texture);
}

// Refills a waiting record from its name; a file that cannot be loaded any more leaves the
// record showing the default texture's image.
void LMTEXTURE_reload(LM_Texture* texture) {
    char resolved[ENV_PATH_SIZE];
    // The image is loaded into the same record, so pointers to it held elsewhere stay good.
    if (LMTEXTURE_resolveFile(texture->name, resolved) && LMTEXTURE_create(resolved, texture)) return;
    DEBUG_printf("[LM] Texture \"%s\" could not be reloaded; the default texture stands in\n", texture->name);
    LM_Texture* fallback = LMTEXTURE_getDefault();
    // There is nothing to borrow when the default is this very record or has no Direct3D texture;
    // the record then stays without an image.
    if (!fallback || fallback == texture || !fallback->d3dTexture) return;
    // Two records now share one Direct3D texture and each releases it for itself, hence the extra
    // reference.
    fallback->d3dTexture->AddRef();
    texture->d3dTexture = fallback->d3dTexture;
    texture->textureKind = fallback->textureKind;
    texture->width = fallback->width;
    texture->height = fallback->height;
}

}  // namespace

// Expands macros, then lower-cases and turns slashes round, so "Tex/Wall.DDS" becomes
// "tex\wall.dds". Null counts as an empty path. The result is cut to LM_TEXTURE_NAME_SIZE - 1
// characters, and out must have room for LM_TEXTURE_NAME_SIZE.
void LMTEXTURE_canonicalPath(const char* path, char* out) {
    char current[ENV_PATH_SIZE];
    char next[ENV_PATH_SIZE];
    std::snprintf(current, sizeof(current), "%s", path ? path : "");
    // An expansion may itself contain a macro, so passes repeat until no "$(" is left; the limit
    // stops macros that refer to each other.
    for (int pass = 0; pass < ENV_MAX_PASSES && std::strstr(current, "$("); ++pass) {
        // A failed expansion keeps the text of the last good pass.
        if (!ENV_expandMacros(current, next)) break;
        std::memcpy(current, next, sizeof(current));
    }
    size_t i = 0;
    for (; current[i] && i < LM_TEXTURE_NAME_SIZE - 1; ++i) {
        const char c = current[i];
        out[i] = c == '/' ? '\\' : PLATFORM_toLowerAscii(c);
    }
    out[i] = '\0';
}

uint32_t LM_hashTextureName(const char* path) {
    char canonical[LM_TEXTURE_NAME_SIZE];
    LMTEXTURE_canonicalPath(path, canonical);
    return STRING_hashNoCase(0, canonical);
}

// Compares hashes only, never the names, and adds no reference to what it finds.
LM_Texture* LMTEXTURE_find(const char* path) {
    const uint32_t hash = LM_hashTextureName(path);
    LM_lock();
    LM_Texture* found = g_textureList;
    while (found && found->nameHash != hash) found = found->listNext;
    LM_unlock();
    return found;
}

LM_Texture* LMTEXTURE_acquire(const char* path) {
    if (!path || !*path) return nullptr;
    // Held from the search to the link, so two threads asking for one name cannot both load it.
    // The search and the link take the lock again inside, so it has to allow nesting.
    LM_lock();
    LM_Texture* texture = LMTEXTURE_find(path);
    if (!texture) {
        char canonical[LM_TEXTURE_NAME_SIZE];
        LMTEXTURE_canonicalPath(path, canonical);
        texture = LMTEXTURE_loadLocked(canonical);
        if (!texture) {
            LM_unlock();
            char fallback[LM_TEXTURE_NAME_SIZE];
            LMTEXTURE_canonicalPath(LMTEXTURE_getSettings()->defaultName, fallback);
            if (std::strcmp(canonical, fallback) == 0) {
                // Asking for the default again would never end.
                DEBUG_printf("[LM] The default texture \"%s\" cannot be loaded\n", fallback);
                return nullptr;
            }
            // Goes one level deep at most: the second call asks for the default name, and if that
            // fails too the comparison above ends it.
            return LMTEXTURE_acquire(LMTEXTURE_getSettings()->defaultName);
        }
        LMTEXTURE_link(texture);
    }
    // Must follow the link, which sets the count of a new record to 0.
    LMTEXTURE_addRef(texture);
    LM_unlock();
    return texture;
}

void LMTEXTURE_release(LM_Texture* texture) {
    if (!texture) return;
    LM_lock();
    if (texture->references == 0) {
        // An extra release: the count stays at 0 rather than wrapping round.
        DEBUG_printf("[LM] Texture \"%s\" released more often than acquired\n", texture->name);
        LM_unlock();
        return;
    }
    // Frames give back a reference at each release of the animated texture, not just the last, and
    // do so while its frame table still exists.
    if (texture->textureKind == LM_TEXKIND_ANIMATED && texture->frames) {
        for (uint32_t i = 0; i < texture->frames->count; ++i) LMTEXTURE_release(texture->frames->frames[i].texture);
    }
    --texture->references;
    // A record that is not on the list is left alive at count 0. A listed one is unlinked before
    // it is destroyed, so no walk of the list meets a freed record.
    if (texture->references == 0 && textureListed(texture)) {
        LMTEXTURE_unlink(texture);
        // The next LMTEXTURE_getDefault then loads the default afresh instead of returning a dead
        // pointer.
        if (texture == g_defaultTexture) g_defaultTexture = nullptr;
        LMTEXTURE_destroy(texture);
    }
    LM_unlock();
}

// Only the call that loads the default adds a reference; later calls return the same pointer
// uncounted. A failed load is not remembered, so the next call tries again.
LM_Texture* LMTEXTURE_getDefault() {
    if (!g_defaultTexture) g_defaultTexture = LMTEXTURE_acquire(LMTEXTURE_getSettings()->defaultName);
    return g_defaultTexture;
}

// Never loads: null until LMTEXTURE_getDefault has succeeded.
LM_Texture* LMTEXTURE_findDefault() {
    return g_defaultTexture;
}

LM_Texture* LMTEXTURE_getList() {
    return g_textureList;
}

// A record whose hash is already listed is left off without any sign to the caller, and its count
// and mark stay as they were.
void LMTEXTURE_link(LM_Texture* texture) {
    LM_lock();
    bool known = false;
    for (const LM_Texture* at = g_textureList; at && !known; at = at->listNext)
        known = at->nameHash == texture->nameHash;
    if (!known) {
        texture->references = 0;
        texture->mark = LM_TEXTURE_LINK_MARK;
        texture->listNext = g_textureList;
        g_textureList = texture;
    }
    LM_unlock();
}

void LMTEXTURE_unlink(LM_Texture* texture) {
    LM_lock();
    // Walking the links rather than the records lets the head and a middle record be removed
    // alike. A record not on the list changes nothing.
    for (LM_Texture** link = &g_textureList; *link; link = &(*link)->listNext) {
        if (*link == texture) {
            *link = texture->listNext;
            texture->listNext = nullptr;
            break;
        }
    }
    LM_unlock();
}

void LMTEXTURE_clearMarks() {
    LM_lock();
    for (LM_Texture* texture = g_textureList; texture; texture = texture->listNext) texture->mark = 0;
    LM_unlock();
}

// Drops the pointers only: no reference, record or Direct3D texture is released here.
void LMTEXTURE_forgetAll() {
    g_textureList = nullptr;
    g_defaultTexture = nullptr;
    g_texturesWaiting.clear();
}

// Direct3D 9 refuses a reset while default-pool resources exist, so file textures outside the
// managed pool are let go and queued.
void LMTEXTURE_releaseForReset() {
    for (LM_Texture* texture = g_textureList; texture; texture = texture->listNext) {
        // Procedural textures show a render target's texture: the render targets rebuild them.
        if (texture->textureKind == LM_TEXKIND_ANIMATED || texture->sourceKind != LM_TEXSOURCE_FILE) continue;
        if (!texture->d3dTexture || textureIsManaged(texture)) continue;
        releaseTextureForRestore(texture);
    }
}

// Unlike the release for a reset, this takes managed textures too. With onlyLoaded 0, records that
// hold no Direct3D texture are queued as well, so the next reload tries to load them.
void LMTEXTURE_unloadAll(int onlyLoaded) {
    for (LM_Texture* texture = g_textureList; texture; texture = texture->listNext) {
        if (texture->textureKind == LM_TEXKIND_ANIMATED || texture->sourceKind != LM_TEXSOURCE_FILE) continue;
        if (onlyLoaded && !texture->d3dTexture) continue;
        releaseTextureForRestore(texture);
    }
}

void LMTEXTURE_reloadAll() {
    LMD3D_Globals* g = LMD3D_getGlobals();
    for (LM_Texture* texture : g_texturesWaiting) {
        const uint8_t valid = g->objectsValid;
        g->objectsValid = 0;
        LMTEXTURE_reload(texture);
        g->objectsValid = valid;
    }
    // Records that failed are dropped with the rest, so a later call does not try them again.
    g_texturesWaiting.clear();
}

uint32_t LMTEXTURE_countWaiting() {
    return static_cast<uint32_t>(g_texturesWaiting.size());
}
