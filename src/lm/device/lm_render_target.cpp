/*
 * Makes and frees render targets and keeps a linked list of them. LMRT_create fills a zeroed
 * record from the descriptor, has LMRT_createObjects make the Direct3D side and registers the
 * result; LMRT_destroy undoes all of it. Screen-relative codes are kept apart from the resolved
 * sizes, so releasing the objects and making them again on the same record follows a new screen
 * size. A linked texture record borrows the target's colour texture, and its pointer is refreshed
 * or cleared along with the target's objects.
 */
#include "lm/device/lm_render_target.h"

#include "base/memory/memory_pool.h"
#include "lm/core/lm_engine.h"
#include "lm/core/lm_locks.h"
#include "lm/core/lm_pool.h"
#include "lm/device/lm_d3d_device.h"
#include "lm/resources/lm_texture.h"

namespace {

// A node points at its target without owning it: unregistering frees the node and leaves the
// target to its caller.
struct RenderTargetEntry {
    LM_RenderTarget* target;
    RenderTargetEntry* next;
};

RenderTargetEntry* g_renderTargets = nullptr;

template <class T>
void releaseTargetObject(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

// Codes -1 to -4 become shifts of 0 to 3: on a screen 1280 wide, -3 gives 1280 >> 2 = 320, and the
// power-of-two rule then lowers that to 256. A code below -4 counts as the full screen size.
uint16_t LMRT_resolveSize(int16_t code, uint32_t screen, int powerOfTwo) {
    uint32_t size = static_cast<uint32_t>(code);
    if (code < 0) {
        const int shift = code >= LM_RT_EIGHTH ? -code - 1 : 0;
        size = screen >> shift;
    }
    if (size == 0) size = 2;
    if (powerOfTwo && (size & (size - 1)) != 0) {
        uint32_t below = 1;
        while (below * 2 <= size) below *= 2;
        size = below;
    }
    // The result has to fit 16 bits; a larger size becomes 0x8000, which is itself a power of two.
    return static_cast<uint16_t>(size > 0xFFFF ? 0x8000 : size);
}

bool LMRT_isScreenRelative(const LM_RenderTarget* target) {
    return target->requestedWidth < 0 || target->requestedHeight < 0;
}

// On failure, whatever was already made stays in the target, so the caller has to follow up with
// LMRT_releaseObjects.
HRESULT LMRT_createObjects(LM_RenderTarget* target) {
    IDirect3DDevice9* device = LM_getDevice();
    if (!device) return E_FAIL;
    const D3DPRESENT_PARAMETERS* present = LMD3D_getPresentParameters();
    const int powerOfTwo = LMD3D_getGlobals()->powerOfTwoOnly ? 1 : 0;
    LM_RenderTargetDesc& desc = target->desc;
    // An earlier call has overwritten the descriptor with resolved sizes, so the code is put back
    // first; otherwise the old screen size would stick.
    if (target->requestedWidth < 0) desc.width = target->requestedWidth;
    if (target->requestedHeight < 0) desc.height = target->requestedHeight;
    target->width = LMRT_resolveSize(desc.width, present->BackBufferWidth, powerOfTwo);
    target->height = LMRT_resolveSize(desc.height, present->BackBufferHeight, powerOfTwo);
    desc.width = static_cast<int16_t>(target->width);
    desc.height = static_cast<int16_t>(target->height);
    if (desc.flags & LM_RT_COLOUR) {
        const D3DFORMAT format = desc.colourFormat != D3DFMT_UNKNOWN ? desc.colourFormat : present->BackBufferFormat;
        DWORD usage = 0;
        if (desc.flags & LM_RT_TARGET_USAGE) usage |= D3DUSAGE_RENDERTARGET;
        if (desc.flags & LM_RT_DYNAMIC) usage |= D3DUSAGE_DYNAMIC;
        // Direct3D 9 wants default-pool objects released before a device reset, while managed ones
        // survive it.
        const D3DPOOL pool = (desc.flags & LM_RT_MANAGED) ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
        const HRESULT result = device->CreateTexture(target->width, target->height, target->levels, usage, format, pool,
                                                     &target->texture, nullptr);
        if (result != D3D_OK) return result;
        // GetSurfaceLevel adds a reference of its own, which LMRT_releaseObjects drops separately
        // from the texture's.
        target->texture->GetSurfaceLevel(0, &target->colour);
    }
    if (desc.flags & LM_RT_DEPTH) {
        const HRESULT result = device->CreateTexture(target->width, target->height, 1, D3DUSAGE_DEPTHSTENCIL,
                                                     desc.depthFormat, D3DPOOL_DEFAULT, &target->depthTexture, nullptr);
        if (result != D3D_OK) return result;
        target->depthTexture->GetSurfaceLevel(0, &target->depth);
    }
    // The linked record still holds the pointer and size from before, so both are brought up to
    // the new texture.
    if (LM_Texture* record = target->textureRecord) {
        record->d3dTexture = target->texture;
        record->width = target->width;
        record->height = target->height;
    }
    return D3D_OK;
}

// Each pointer is nulled after its release, so a half-made target or a second call does no harm.
void LMRT_releaseObjects(LM_RenderTarget* target) {
    releaseTargetObject(target->colour);
    releaseTargetObject(target->texture);
    releaseTargetObject(target->depth);
    releaseTargetObject(target->depthTexture);
    if (target->textureRecord) target->textureRecord->d3dTexture = nullptr;
}

LM_RenderTarget* LMRT_create(LM_RenderTargetDesc* desc, uint32_t levels) {
    LM_lock();
    // The zeroed memory matters on failure: pointers that were never filled are null and the
    // release skips them.
    auto* target = static_cast<LM_RenderTarget*>(LM_alloc(sizeof(LM_RenderTarget), MEM_ZERO));
    if (!target) {
        LM_unlock();
        return nullptr;
    }
    target->size = sizeof(LM_RenderTarget);
    target->levels = levels;
    // The codes asked for stay with the target: a reset resolves them again for the new screen.
    target->requestedWidth = desc->width < 0 ? desc->width : 0;
    target->requestedHeight = desc->height < 0 ? desc->height : 0;
    target->desc = *desc;
    if (!(desc->flags & LM_RT_KEEP_CLEAR)) target->desc.clearValue = 0.0f;
    // The result is checked after the sizes are written back, so the descriptor is updated even
    // when the creation fails.
    const HRESULT made = LMRT_createObjects(target);
    // The caller learns the sizes its codes came to, and the 2 a colour texture of no width or
    // height is made with; a size it gave itself is left as given.
    if (desc->width < 0 || (desc->width == 0 && (desc->flags & LM_RT_COLOUR)))
        desc->width = static_cast<int16_t>(target->width);
    if (desc->height < 0 || (desc->height == 0 && (desc->flags & LM_RT_COLOUR)))
        desc->height = static_cast<int16_t>(target->height);
    if (made != D3D_OK) {
        // The colour texture may exist although the depth texture failed, so the release covers
        // both.
        LMRT_releaseObjects(target);
        MEM_freeMemory(target);
        LM_unlock();
        return nullptr;
    }
    LMRT_register(target);
    LM_unlock();
    return target;
}

LM_RenderTarget* LMRT_createSingle(LM_RenderTargetDesc* desc) {
    return LMRT_create(desc, 1);
}

void LMRT_destroy(LM_RenderTarget* target) {
    if (!target) return;
    LMRT_releaseObjects(target);
    if (target->textureRecord) LMRT_unlinkTexture(target);
    // The list entry has to go before the memory does, or LMRT_get could hand out a freed target.
    LMRT_unregister(target);
    MEM_freeMemory(target);
}

void LMRT_linkTexture(LM_RenderTarget* target, LM_Texture* texture) {
    target->textureRecord = texture;
    texture->renderTarget = target;
    texture->d3dTexture = target->texture;
}

LM_Texture* LMRT_unlinkTexture(LM_RenderTarget* target) {
    LM_Texture* texture = target->textureRecord;
    target->textureRecord = nullptr;
    if (texture) {
        texture->renderTarget = nullptr;
        texture->d3dTexture = nullptr;
    }
    return texture;
}

LM_Texture* LMRT_unlinkTextureRecord(LM_Texture* texture) {
    // Going through the target clears both ends of the link; an unlinked record has just its own
    // pointer to clear.
    if (texture->renderTarget) return LMRT_unlinkTexture(texture->renderTarget);
    texture->d3dTexture = nullptr;
    return texture;
}

LM_Texture* LMRT_getTexture(const LM_RenderTarget* target) {
    return target->textureRecord;
}

void LMRT_register(LM_RenderTarget* target) {
    LM_lock();
    auto* entry = static_cast<RenderTargetEntry*>(LM_alloc(sizeof(RenderTargetEntry), 0));
    if (entry) {
        entry->target = target;
        entry->next = g_renderTargets;
        g_renderTargets = entry;
    }
    LM_unlock();
}

void LMRT_unregister(LM_RenderTarget* target) {
    LM_lock();
    // Walking the links rather than the nodes lets the head be removed like any other entry. A
    // target that is not listed changes nothing.
    for (RenderTargetEntry** link = &g_renderTargets; *link; link = &(*link)->next) {
        if ((*link)->target == target) {
            RenderTargetEntry* entry = *link;
            *link = entry->next;
            MEM_freeMemory(entry);
            break;
        }
    }
    LM_unlock();
}

LM_RenderTarget* LMRT_get(uint16_t index) {
    LM_lock();
    RenderTargetEntry* entry = g_renderTargets;
    // Positions shift when a target is registered or unregistered, so an index is good for a walk
    // over an unchanged list.
    for (uint16_t i = 0; entry && i < index; ++i) entry = entry->next;
    LM_RenderTarget* target = entry ? entry->target : nullptr;
    LM_unlock();
    return target;
}

void LMRT_forgetAll() {
    g_renderTargets = nullptr;
}
